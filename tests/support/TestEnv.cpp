#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>

#include <cstdlib>

namespace {

QTemporaryDir*& tempRoot()
{
    static QTemporaryDir* dir = nullptr;
    return dir;
}

} // namespace

void TestEnv::setUpProcess()
{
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A configuration file of the test's own: no real service is ever asked.
    qputenv("TARVELO_CONFIG", (root + QStringLiteral("/tarvelo.json")).toLocal8Bit());
}

void TestEnv::nameApplication()
{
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
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return f.readAll();
}

void TestEnv::resetDataFolder()
{
    QDir(dataFolder()).removeRecursively();
    QSettings().clear();
}

void TestEnv::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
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
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}
