#include "core/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SafeFile {
namespace {

bool insideDataFolder(const QString& canonical)
{
    const QString data =
        QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).canonicalFilePath();
    return !data.isEmpty() && canonical.startsWith(data + QLatin1Char('/'));
}

// A link is followed only to a regular file, and for the program's own files
// only inside the data folder: a link elsewhere would let a write replace a
// file the program does not own.
bool linkAllowed(const QString& path, Links links)
{
    const QString target = QFileInfo(path).canonicalFilePath(); // empty when dangling
    if (target.isEmpty() || !QFileInfo(target).isFile())
        return false;
    return links == Links::ToAnyRegularFile || insideDataFolder(target);
}

// Something at the path, even a dangling link.
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Reads in chunks, so that a file growing after the size check still stops
// at the cap.
Contents readOpened(QFile& file, qint64 maxBytes)
{
    Contents out;
    char chunk[16 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            out.status = Status::Failed;
            out.bytes.clear();
            return out;
        }
        if (n == 0)
            break;
        if (out.bytes.size() + n > maxBytes) {
            out.status = Status::TooLarge;
            out.bytes.clear();
            return out;
        }
        out.bytes.append(chunk, qsizetype(n));
    }
    out.status = Status::Ok;
    return out;
}

Contents withStatus(Status status)
{
    Contents out;
    out.status = status;
    return out;
}

// The names of the kept copies of a file, oldest first: the stamp and the
// zero-padded counter sort by age.
QStringList damagedCopies(const QFileInfo& info)
{
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    QStringList copies = QDir(info.absolutePath())
                             .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                        QDir::Unsorted);
    copies.removeIf([&prefix](const QString& name) { return !name.startsWith(prefix); });
    std::sort(copies.begin(), copies.end());
    return copies;
}

// A name after every copy of the same second, so that sorting by name stays
// sorting by age even when an older copy of that second was removed.
QString nextCopyName(const QFileInfo& info, const QStringList& copies)
{
    const QString base = info.fileName() + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    int next = 0;
    for (const QString& name : copies) {
        if (name == base) {
            next = std::max(next, 1);
        } else if (name.startsWith(base + QLatin1Char('-'))) {
            bool ok = false;
            const int n = QStringView(name).mid(base.size() + 1).toInt(&ok);
            if (ok)
                next = std::max(next, n + 1);
        }
    }
    if (next == 0)
        return base;
    if (next > 99)
        return QString();
    return base + QLatin1Char('-') + QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0'));
}

void pruneDamaged(const QFileInfo& info)
{
    const QDir dir(info.absolutePath());
    const QStringList copies = damagedCopies(info);
    qsizetype excess = copies.size() - kMaxDamagedCopies;
    for (qsizetype i = 0; i < copies.size() && excess > 0; ++i) {
        const QString path = dir.filePath(copies.at(i));
        const QFileInfo copy(path);
        if (copy.isDir() && !copy.isSymLink())
            continue; // not one of ours
        // Removes a link itself, never what it points to.
        if (QFile::remove(path))
            --excess;
    }
}

} // namespace

#ifdef Q_OS_UNIX

Contents read(const QString& path, qint64 maxBytes, Links links)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return withStatus(errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Failed);

    // Non-blocking: opening a named pipe for reading would wait for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (S_ISLNK(st.st_mode)) {
        if (!linkAllowed(path, links))
            return withStatus(Status::Irregular);
    } else if (S_ISREG(st.st_mode)) {
        flags |= O_NOFOLLOW;
    } else {
        return withStatus(Status::Irregular);
    }

    const int fd = ::open(native.constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP)
            return withStatus(Status::Irregular);
        return withStatus(errno == ENOENT ? Status::Missing : Status::Failed);
    }
    // The path may have changed since the look above; what counts is what was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return withStatus(Status::Irregular);
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return withStatus(Status::TooLarge);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return withStatus(Status::Failed);
    }
    return readOpened(file, maxBytes);
}

#else

Contents read(const QString& path, qint64 maxBytes, Links links)
{
    const QFileInfo info(path);
    if (!present(path))
        return withStatus(Status::Missing);
    if (info.isSymLink() && !linkAllowed(path, links))
        return withStatus(Status::Irregular);
    if (!info.isFile())
        return withStatus(Status::Irregular);
    if (info.size() > maxBytes)
        return withStatus(Status::TooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return withStatus(Status::Failed);
    return readOpened(file, maxBytes);
}

#endif

namespace {

CopyCreatedHook copyCreatedHook = nullptr;

#ifdef Q_OS_UNIX

// QSaveFile makes its temporary copy with 0666 minus the umask when the
// target does not exist yet, and setPermissions() comes only after that: for
// a moment a secret would be readable by every local user. QTemporaryFile
// creates its file 0600, and rename() replaces the target atomically.
bool writeOwnerOnly(const QString& target, const QByteArray& bytes)
{
    if (QFileInfo(target).isDir())
        return false;
    QTemporaryFile copy(target + QStringLiteral(".XXXXXX"));
    copy.setAutoRemove(true);
    if (!copy.open())
        return false;
    if (copyCreatedHook)
        copyCreatedHook(copy.fileName());
    if (copy.write(bytes) != bytes.size() || !copy.flush() || ::fsync(copy.handle()) != 0)
        return false;
    copy.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    copy.setAutoRemove(false);
    return true;
}

#endif

} // namespace

void setCopyCreatedHookForTesting(CopyCreatedHook hook)
{
    copyCreatedHook = hook;
}

bool write(const QString& path, const QByteArray& bytes, Access access)
{
    // QSaveFile writes to the end of a link; only a link a read would follow may stay.
    const QFileInfo info(path);
    if (info.isSymLink() && !linkAllowed(path, Links::IntoDataFolder))
        return false;

#ifdef Q_OS_UNIX
    if (access == Access::OwnerOnly)
        return writeOwnerOnly(info.isSymLink() ? info.canonicalFilePath() : path, bytes);
#endif

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (access == Access::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // QSaveFile buffers: a full disk may show only at the flush, and commit()
    // would still put the short copy in place of the old file.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool keepDamaged(const QString& path)
{
    const QFileInfo info(path);
    if (!present(path))
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;

    const QString name = nextCopyName(info, damagedCopies(info));
    if (name.isEmpty())
        return false;
    const QString target = info.absolutePath() + QLatin1Char('/') + name;
    if (present(target))
        return false;
    // std::rename moves a link itself; QFile::rename would fall back to
    // copying what it points to (endless for /dev/zero).
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    pruneDamaged(info);
    return true;
}

bool discard(const QString& path)
{
    const QFileInfo info(path);
    if (!present(path))
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;
    // unlink() removes a link itself and never blocks on a pipe.
    return QFile::remove(path) || !present(path);
}

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList missing;
    for (QString level = folder; !present(level);) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& level : std::as_const(missing)) {
        // Another thread may make the same folder meanwhile: made is made.
        if (!QDir().mkdir(level, ownerOnly) && !QFileInfo(level).isDir())
            return false;
    }
    return QFileInfo(folder).isDir();
}

bool replace(const QString& path, const QByteArray& bytes, bool damaged, Access access)
{
    if (damaged && !keepDamaged(path))
        return false;
    return write(path, bytes, access);
}

} // namespace SafeFile
