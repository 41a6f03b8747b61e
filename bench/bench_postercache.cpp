// Figures for the poster cache: how long a prune takes over 1,000 and 10,000
// files, split at the point where the listing is done, how long a prune takes
// that finds the cache below its limit (the common case after every 48th
// save), and how long clearing the cache takes. The files are sparse, so the
// cache can exceed its limit without using the disk; the folder is freshly
// written, so its entries are in the kernel's caches, as they are after a
// session of browsing. Nothing here passes or fails.

#include "posters/CacheManager.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {

using namespace Bench;

QString grouped(qint64 n)
{
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

Clock::time_point listedAt;

void markListed()
{
    listedAt = Clock::now();
}

int fileCount(const QString& dir)
{
    return int(QDir(dir).entryList({QStringLiteral("*.hq.img")}, QDir::Files).size());
}

// count sparse files whose sizes add up to `total`, with modification times
// one minute apart in an order unrelated to the order of creation, as the
// reads of a session leave them.
bool fillCache(int count, qint64 total)
{
    if (!CacheManager::ensurePosterDir())
        return false;
    const qint64 each = (total + count - 1) / count;
    std::vector<int> age(static_cast<size_t>(count));
    std::iota(age.begin(), age.end(), 0);
    std::shuffle(age.begin(), age.end(), std::mt19937(20240101));
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        QFile file(CacheManager::posterCacheFile(QStringLiteral("/prune-%1.jpg").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(each))
            return false;
        if (!file.setFileTime(now.addSecs(-60 * qint64(age[size_t(i)] + 1)), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

void benchPrune(int count)
{
    // An eighth above the limit: the prune has to take the cache down to its
    // target, about a fifth of the files.
    const qint64 total = CacheManager::PruneLimitBytes + CacheManager::PruneLimitBytes / 8;
    CacheManager::clearDisposableCaches();
    if (!fillCache(count, total)) {
        say(QStringLiteral("prune %1 files: could not make the files").arg(grouped(count)));
        return;
    }
    const QString dir = CacheManager::posterDir();

    CacheManager::setPruneHookForTesting(&markListed);
    const Clock::time_point start = Clock::now();
    const qint64 freed = CacheManager::prunePosters();
    const Clock::time_point end = Clock::now();
    const Clock::time_point listed = listedAt;
    const int removed = count - fileCount(dir);

    const Clock::time_point againStart = Clock::now();
    const qint64 freedAgain = CacheManager::prunePosters();
    const Clock::time_point againEnd = Clock::now();
    CacheManager::setPruneHookForTesting(nullptr);

    const int left = fileCount(dir);
    const Clock::time_point clearStart = Clock::now();
    CacheManager::clearDisposableCaches();
    const Clock::time_point clearEnd = Clock::now();

    const double ms = msBetween(start, end);
    QString text = QStringLiteral("prune %1 files (%2 over the limit): %3 ms, %4 ms per 1,000 files "
                                  "(listing %5 ms, sorting and removing %6 ms; %7 files, %8 removed); "
                                  "below the limit %9 ms")
                       .arg(grouped(count), CacheManager::formatBytes(total))
                       .arg(ms, 0, 'f', 1)
                       .arg(ms * 1000.0 / count, 0, 'f', 1)
                       .arg(msBetween(start, listed), 0, 'f', 1)
                       .arg(msBetween(listed, end), 0, 'f', 1)
                       .arg(grouped(removed), CacheManager::formatBytes(freed))
                       .arg(msBetween(againStart, againEnd), 0, 'f', 1);
    text += QStringLiteral("; clearing %1 files %2 ms").arg(grouped(left)).arg(msBetween(clearStart, clearEnd), 0, 'f', 1);
    if (freedAgain != 0)
        text += QStringLiteral(" (the second prune removed %1)").arg(CacheManager::formatBytes(freedAgain));
    say(text);
}

} // namespace

int main(int argc, char** argv)
{
    BenchEnv env;
    if (!env.isValid()) {
        std::fprintf(stderr, "bench_postercache: no temporary folder\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));

    const Clock::time_point start = Clock::now();
    benchPrune(1000);
    benchPrune(10000);
    say(QStringLiteral("(bench_postercache: %1 s)").arg(msBetween(start, Clock::now()) / 1000.0, 0, 'f', 1));
    return 0;
}
