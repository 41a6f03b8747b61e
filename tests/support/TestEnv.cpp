/*
 * Builds the throwaway surroundings a test executable runs in, plus the file, tooltip and
 * disk-full helpers its test cases call. setUpProcess makes one temporary folder and points HOME,
 * the XDG variables and TARVELO_CONFIG into it; nameApplication then sets the names from which Qt
 * derives the data folder and the settings store. Both have to run before dataFolder or
 * resetDataFolder is used. SmallTmpfs stands apart: its constructor tries the mount, and fill and
 * the destructor act only if that worked.
 */
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

namespace {

// Returns a reference so that setUpProcess and its exit handler can replace the pointer itself. It
// is null before set-up and again after the handler ran.
QTemporaryDir*& tempRoot()
{
    static QTemporaryDir* dir = nullptr;
    return dir;
}

} // namespace

void TestEnv::setUpProcess()
{
    // A second call keeps the existing folder and only sets the variables again.
    if (!tempRoot()) {
        tempRoot() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tarvelo-test-XXXXXX"));
        // Removed when the process exits, after the application object is gone.
        std::atexit([] {
            delete tempRoot();
            tempRoot() = nullptr;
        });
    }
    const QString root = tempRoot()->path();
    QDir().mkpath(root + QStringLiteral("/data"));
    QDir().mkpath(root + QStringLiteral("/config"));
    QDir().mkpath(root + QStringLiteral("/cache"));
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.toLocal8Bit());
    // A platform already chosen in the environment wins over offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A configuration file of the test's own: no real service is ever asked.
    qputenv("TARVELO_CONFIG", (root + QStringLiteral("/tarvelo.json")).toLocal8Bit());
}

void TestEnv::nameApplication()
{
    // Both names become part of the path: on Linux dataFolder() ends in data/Tarvelo/Tarvelo under
    // the root.
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
}

QString TestEnv::root()
{
    return tempRoot() ? tempRoot()->path() : QString();
}

QString TestEnv::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString TestEnv::fixturePath(const QString& relative)
{
    return QStringLiteral(TARVELO_FIXTURE_DIR "/") + relative;
}

QByteArray TestEnv::readFixture(const QString& relative)
{
    QFile f(fixturePath(relative));
    // Ends the whole executable, so a missing fixture can't pass for an empty one.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return f.readAll();
}

void TestEnv::resetDataFolder()
{
    // Deletes recursively whatever dataFolder() names right now, hence the need for the redirected
    // environment.
    QDir(dataFolder()).removeRecursively();
    QSettings().clear();
}

void TestEnv::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed check marks the test as failed but returns from this helper only; the calling test
    // function carries on.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray TestEnv::readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString TestEnv::shownToolTip(const QString& tip)
{
    // "<b>Hi</b>" comes back as "Hi", while "a < b" is no markup and stays unchanged.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

bool TestEnv::makeFifo(const QString& path)
{
#ifdef Q_OS_UNIX
    QDir().mkpath(QFileInfo(path).absolutePath());
    // mkfifo also fails when something already exists at path.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

QStringList TestEnv::damagedCopies(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    QStringList copies;
    // System includes entries such as pipes and broken links. The order is by name, so it is by
    // age only while the suffixes sort by time.
    const QStringList names = QDir(info.absolutePath())
                                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QString& name : names) {
        if (name.startsWith(prefix))
            copies.append(info.absolutePath() + QLatin1Char('/') + name);
    }
    return copies;
}

SmallTmpfs::SmallTmpfs(const QString& folder, qint64 bytes)
    : folder(folder)
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        why = QStringLiteral("mounting a tmpfs needs root");
        return;
    }
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0) {
        why = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Set only after a successful mount, since the destructor must not unmount anything else.
    isMounted = true;
#else
    Q_UNUSED(bytes);
    why = QStringLiteral("tmpfs only on Linux");
#endif
}

SmallTmpfs::~SmallTmpfs()
{
#ifdef Q_OS_LINUX
    // MNT_DETACH lets the unmount succeed even while files in the folder are still open.
    if (isMounted && ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH) != 0)
        qWarning("could not unmount %s", qPrintable(folder));
#endif
}

bool SmallTmpfs::fill()
{
    if (!isMounted)
        return false;
    // Unbuffered page-sized writes: the first refused one means no page is left.
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray page(4096, 'x');
    // Stops after 1048576 pages of 4096 bytes, 4 GiB, and reports false if nothing was refused by
    // then. The filler file is left in place, so the space stays used after the return.
    for (int i = 0; i < 1 << 20; ++i) {
        if (filler.write(page) != page.size())
            return true;
    }
    return false;
}
