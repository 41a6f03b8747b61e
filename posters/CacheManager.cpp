#include "posters/CacheManager.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Set once the poster folder has been made in this run; the folder is still
// checked on every use, because it can be deleted from outside.
std::atomic<bool> cacheDirReady{false};

// Serialises prunes: overlapping prunes would walk the same oldest files and
// together remove more than the limit asks for.
std::mutex pruneMutex;

std::atomic<CacheManager::PruneHook> pruneHook{nullptr};

QString dataFolderChild(const QString& name)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data folder there is no cache; never fall back to "/<name>",
    // which clearing would then empty.
    if (data.isEmpty())
        return QString();
    return data + QLatin1Char('/') + name;
}

// Removes a link itself. A directory link on Windows needs rmdir; neither call
// touches the link's target.
void removeLink(const QString& path)
{
    if (!QFile::remove(path))
        QDir().rmdir(path);
}

// Deletes everything below dirPath, adding the sizes of deleted regular files
// to *bytes. Links are removed, not followed, so a link to a folder elsewhere
// cannot make clearing the cache delete files outside it.
void removeContents(const QString& dirPath, qint64* bytes)
{
    QDir dir(dirPath);
    if (dirPath.isEmpty() || !dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : entries) {
        const QString path = info.absoluteFilePath();
        if (info.isSymLink() || info.isJunction()) {
            removeLink(path);
        } else if (info.isDir()) {
            removeContents(path, bytes);
            dir.rmdir(info.fileName());
        } else {
            const qint64 size = info.isFile() ? info.size() : 0;
            if (QFile::remove(path))
                *bytes += size;
        }
    }
}

struct PruneEntry
{
    QString path;
    qint64 size = 0;
    qint64 age = 0; // modification time in ms; worked out once, not per comparison
};

qint64 ageKey(const QDateTime& time)
{
    // An unknown stamp counts as the oldest.
    return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

QString CacheManager::posterDir()
{
    return dataFolderChild(QStringLiteral("posters"));
}

QString CacheManager::networkCacheDir()
{
    return dataFolderChild(QStringLiteral("net-cache"));
}

bool CacheManager::ensurePosterDir()
{
    const QString dir = posterDir();
    if (dir.isEmpty())
        return false;
    if (cacheDirReady.load(std::memory_order_acquire) && QFileInfo(dir).isDir())
        return true;
    // mkpath is safe to race: a folder that another thread made counts as made.
    const bool ok = QDir().mkpath(dir);
    cacheDirReady.store(ok, std::memory_order_release);
    return ok;
}

QString CacheManager::posterCacheFileName(const QString& posterPath)
{
    if (posterPath.isEmpty())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(posterPath.toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex()) + QStringLiteral(".hq.img");
}

QString CacheManager::posterCacheFile(const QString& posterPath)
{
    const QString dir = posterDir();
    if (posterPath.isEmpty() || dir.isEmpty())
        return QString();
    ensurePosterDir();
    return dir + QLatin1Char('/') + posterCacheFileName(posterPath);
}

void CacheManager::touch(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime stamp = info.lastModified();
    // Readers call this on every display; write the stamp at most hourly.
    if (stamp.isValid() && stamp.secsTo(now) < TouchIntervalSecs)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.setFileTime(now, QFileDevice::FileModificationTime);
}

qint64 CacheManager::prunePosters()
{
    std::unique_lock<std::mutex> lock(pruneMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 0; // another prune is doing the work; never make a caller wait

    const QString dirPath = posterDir();
    QDir dir(dirPath);
    if (dirPath.isEmpty() || !dir.exists())
        return 0;

    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.hq.img")},
                                                  QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                  QDir::Unsorted);
    std::vector<PruneEntry> entries;
    entries.reserve(size_t(files.size()));
    qint64 total = 0;
    for (const QFileInfo& info : files) {
        entries.push_back({info.absoluteFilePath(), info.size(), ageKey(info.lastModified())});
        total += info.size();
    }

    if (PruneHook hook = pruneHook.load())
        hook();

    if (total <= PruneLimitBytes)
        return 0;

    std::sort(entries.begin(), entries.end(), [](const PruneEntry& a, const PruneEntry& b) {
        return a.age < b.age;
    });

    qint64 freed = 0;
    for (const PruneEntry& entry : entries) {
        if (QFile::remove(entry.path)) {
            freed += entry.size;
            total -= entry.size;
        }
        if (total <= PruneTargetBytes)
            break;
    }
    return freed;
}

qint64 CacheManager::clearDisposableCaches()
{
    qint64 freed = 0;
    const QString posters = posterDir();
    const QString network = networkCacheDir();
    // A cache folder that is itself a link goes as a link: its target lies
    // outside the data folder.
    for (const QString& folder : {posters, network}) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && (info.isSymLink() || info.isJunction()))
            removeLink(folder);
    }
    removeContents(posters, &freed);
    removeContents(network, &freed);
    if (!posters.isEmpty())
        cacheDirReady.store(QDir().mkpath(posters), std::memory_order_release);
    if (!network.isEmpty())
        QDir().mkpath(network);
    return freed;
}

QString CacheManager::formatBytes(qint64 bytes)
{
    constexpr double KiB = 1024.0;
    constexpr double MiB = KiB * 1024.0;
    constexpr double GiB = MiB * 1024.0;
    const double x = double(bytes);
    if (x >= GiB)
        return QString::number(x / GiB, 'f', 2) + QStringLiteral(" GB");
    if (x >= MiB)
        return QString::number(x / MiB, 'f', 1) + QStringLiteral(" MB");
    if (x >= KiB)
        return QString::number(x / KiB, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

void CacheManager::setPruneHookForTesting(PruneHook hook)
{
    pruneHook.store(hook);
}
