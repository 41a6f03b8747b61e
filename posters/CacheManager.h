#pragma once

#include <QString>
#include <QtGlobal>

// The poster cache ("posters") and the network disk cache ("net-cache") in
// the application data folder: their paths, the poster cache's size limit and
// the maintenance action that empties both. Static members only; every
// operation may run on any thread.
class CacheManager
{
public:
    CacheManager() = delete;

    // Pruning starts above the limit and removes the oldest posters until the
    // cache is at or below the target.
    static constexpr qint64 PruneLimitBytes = Q_INT64_C(2147483648);  // 2 GiB
    static constexpr qint64 PruneTargetBytes = Q_INT64_C(1887436800); // 1800 MiB
    // A reader refreshes a poster's age stamp at most once per this period.
    static constexpr qint64 TouchIntervalSecs = 3600;

    static QString posterDir();       // data folder + "/posters"
    static QString networkCacheDir(); // data folder + "/net-cache"

    // Makes sure the poster folder exists (with all parents). Cheap after the
    // first success; creates the folder again when it has vanished since.
    // False when the folder cannot be made (a file in its place, no rights).
    static bool ensurePosterDir();

    // "<lower-case hex MD5 of the UTF-8 path>.hq.img"; empty for an empty path.
    // The poster path never becomes part of a file path itself.
    static QString posterCacheFileName(const QString& posterPath);
    // Absolute path of the poster's cache file in posterDir(); empty for an
    // empty poster path. Ensures the poster folder exists.
    static QString posterCacheFile(const QString& posterPath);

    // Refreshes the file's modification time when it is at least an hour old
    // (or unknown). Nothing for an empty path or anything but a regular file.
    static void touch(const QString& path);

    // Trims the poster cache to PruneTargetBytes, oldest files first, once it
    // exceeds PruneLimitBytes. Returns the bytes removed. Only one prune runs
    // at a time in the process: a call while another runs returns 0 at once.
    static qint64 prunePosters();

    // Empties both cache folders and creates them again; returns the bytes of
    // the files deleted. Symbolic links inside are removed as links, never
    // followed, so nothing outside the two folders is touched. The network
    // cache's own subfolders go too: a running QNetworkDiskCache must be
    // given its folder again (setCacheDirectory) to go on caching.
    static qint64 clearDisposableCaches();

    // "512 B", "1.5 KB", "12.3 MB", "1.00 GB".
    static QString formatBytes(qint64 bytes);

    // Called by prunePosters() while it holds the prune lock, after listing
    // and before deleting. Lets tests hold a prune in progress; nullptr clears.
    using PruneHook = void (*)();
    static void setPruneHookForTesting(PruneHook hook);
};
