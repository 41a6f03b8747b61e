/*
 * Exercises the on-disk cache of posters and network data: which file a poster path maps to, when
 * a time stamp is renewed, how the poster folder is trimmed by age and how both folders are
 * emptied. Tests lay out files of chosen size and age with makeFile, call CacheManager, then
 * compare the returned byte count and the names left on disk. Before each test and data row, init
 * wipes the folders and clears the prune hook, so a test starts without cache folders. The overlap
 * test parks one prune in that hook, using two semaphores shared between the threads.
 */
#include "posters/CacheManager.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

namespace {

// Held in 64 bits, since the sizes used here go past 2 GiB and would overflow an int.
constexpr qint64 MiB = Q_INT64_C(1024) * 1024;
constexpr qint64 GiB = MiB * 1024;

// A cache file of the given size whose modification time lies ageSecs in the
// past. Sparse, so gigabytes cost nothing on disk.
void makeFile(const QString& path, qint64 size, qint64 ageSecs = 0)
{
    // The folders do not exist after init, so every missing parent is made first; this also builds
    // nested trees such as data8/3.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but its
    // caller runs on.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QVERIFY(file.resize(size));
    // Must follow the resize, which would itself renew the modification time. A negative age gives
    // a stamp in the future.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs),
                             QFileDevice::FileModificationTime));
}

// Builds a new QFileInfo per call, because one object may go on answering from the file data it
// has cached.
QDateTime modified(const QString& path)
{
    return QFileInfo(path).lastModified();
}

QStringList entriesOf(const QString& dir)
{
    // Hidden brings in dot files and System brings in dangling links; without these flags a
    // leftover of either kind would go unnoticed after a clear.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                            | QDir::NoDotAndDotDot);
    // Sorted the same way as the expected lists in the tests, so that the comparison does not
    // depend on the order in which the folder is read.
    names.sort();
    return names;
}

// A folder beside the data folder, so that clearing the cache must never reach it.
QString outsideFolder()
{
    return TestEnv::root() + QStringLiteral("/outside");
}

// One row entry for the prune tests, handed to makeFile as it stands: the larger ageSecs, the
// older the file.
struct CacheFile
{
    QString name;
    qint64 size;
    qint64 ageSecs;
};

// Handshake with a parked prune: the prune thread releases pruneEntered, then waits for a permit
// of pruneMayGoOn. Both start at zero and live as long as the program, so a test has to use up the
// permits it hands out.
QSemaphore pruneEntered;
QSemaphore pruneMayGoOn;

// Runs on the thread that calls prunePosters. It reports its arrival before it blocks, so the test
// knows that a prune is under way and not merely started.
void holdPrune()
{
    pruneEntered.release();
    pruneMayGoOn.acquire();
}

} // namespace

// Lets the list travel as a test data column. It stands at global scope because the macro
// specialises a Qt template, which cannot be done inside the unnamed namespace.
Q_DECLARE_METATYPE(QList<CacheFile>)

class TestCacheManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each of its data rows, so rows do not see
    // one another's files.
    void init()
    {
        TestEnv::resetDataFolder();
        QDir(outsideFolder()).removeRecursively();
        CacheManager::setPruneHookForTesting(nullptr);
    }

    void foldersLieInTheDataFolder()
    {
        // Checked first, because with an empty data folder the two comparisons below could still
        // agree on a bare "/posters" and "/net-cache".
        QVERIFY(!TestEnv::dataFolder().isEmpty());
        QCOMPARE(CacheManager::posterDir(), TestEnv::dataFolder() + QStringLiteral("/posters"));
        QCOMPARE(CacheManager::networkCacheDir(), TestEnv::dataFolder() + QStringLiteral("/net-cache"));
    }

    void cacheFileNameIsTheDigest_data()
    {
        QTest::addColumn<QString>("posterPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("/abc.jpg")
                               << QStringLiteral("29d6cfae8d39eccbba6f0e897fc2c2ca.hq.img");
        QTest::newRow("catalogue style") << QStringLiteral("/kqjL17yufvn9OVLyXYpvtyrFfak.jpg")
                                         << QStringLiteral("1158780a91ef39304a17046b63512ff4.hq.img");
        // Pins the encoding: hashing the same text in another encoding would give another name and
        // orphan the files already cached.
        QTest::newRow("non-ascii hashed as utf-8") << QStringLiteral("/Übersicht.jpg")
                                                   << QStringLiteral("15fdd19b516761faf08a288654e5da48.hq.img");
        QTest::newRow("empty") << QString() << QString();
    }

    void cacheFileNameIsTheDigest()
    {
        QFETCH(QString, posterPath);
        QFETCH(QString, expected);
        QCOMPARE(CacheManager::posterCacheFileName(posterPath), expected);
        // No poster path must yield no file path either, rather than the folder name with a slash
        // at its end.
        if (expected.isEmpty())
            QVERIFY(CacheManager::posterCacheFile(posterPath).isEmpty());
        else
            QCOMPARE(CacheManager::posterCacheFile(posterPath),
                     CacheManager::posterDir() + QLatin1Char('/') + expected);
    }

    // Poster paths come from outside; none may steer the file out of the folder.
    void hostilePosterPathsStayInTheFolder_data()
    {
        QTest::addColumn<QString>("posterPath");
        QTest::newRow("parent") << QStringLiteral("/../../../etc/passwd");
        QTest::newRow("absolute") << QStringLiteral("/tmp/x");
        QTest::newRow("backslashes") << QStringLiteral("\\..\\..\\x");
        QTest::newRow("no slash") << QStringLiteral("x.jpg");
        // QString carries the null character along, whereas a C string would end there; the name
        // must still come out as a full digest.
        QTest::newRow("nul") << QStringLiteral("/a") + QChar(0) + QStringLiteral("b");
    }

    void hostilePosterPathsStayInTheFolder()
    {
        QFETCH(QString, posterPath);
        const QString file = CacheManager::posterCacheFile(posterPath);
        const QFileInfo info(file);
        // Two checks together: the parent folder is the poster folder itself, and the file name is
        // 32 hex digits plus the suffix, so no character of the incoming path is carried over as a
        // separator or a dot segment.
        QCOMPARE(info.absolutePath(), CacheManager::posterDir());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.hq\\.img$")).match(info.fileName()).hasMatch());
    }

    void posterFolderIsMadeOnFirstUseAndAgainWhenDeleted()
    {
        const QString dir = CacheManager::posterDir();
        // Asking for the folder's path alone creates nothing; it takes posterCacheFile or
        // ensurePosterDir to make it.
        QVERIFY(!QFileInfo::exists(dir));
        CacheManager::posterCacheFile(QStringLiteral("/a.jpg"));
        QVERIFY(QFileInfo(dir).isDir());

        // Deleted from outside during the run: the next use makes it again.
        QVERIFY(QDir(dir).removeRecursively());
        QVERIFY(!QFileInfo::exists(dir));
        const QString file = CacheManager::posterCacheFile(QStringLiteral("/a.jpg"));
        QVERIFY(QFileInfo(dir).isDir());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));

        // This time the parent is gone as well, so ensurePosterDir has to make the whole chain and
        // not just the last folder.
        QVERIFY(QDir(TestEnv::dataFolder()).removeRecursively());
        QVERIFY(CacheManager::ensurePosterDir());
        QVERIFY(QFileInfo(dir).isDir());
    }

    void posterFolderBlockedByAFile()
    {
        const QString dir = CacheManager::posterDir();
        // Puts a regular file of 10 bytes where the folder belongs, so the folder cannot be made.
        makeFile(dir, 10);
        QVERIFY(!CacheManager::ensurePosterDir());
        QCOMPARE(CacheManager::prunePosters(), qint64(0));
        // The 10 bytes of the blocking file are neither counted nor deleted, and the network
        // folder is still made although the poster folder fails.
        QCOMPARE(CacheManager::clearDisposableCaches(), qint64(0));
        QVERIFY(QFileInfo(dir).isFile());
        QVERIFY(QFileInfo(CacheManager::networkCacheDir()).isDir());
        // Once the obstacle is gone the folder is made again.
        QVERIFY(QFile::remove(dir));
        QVERIFY(CacheManager::ensurePosterDir());
        QVERIFY(QFileInfo(dir).isDir());
    }

    void touchRefreshesOnlyOldStamps_data()
    {
        QTest::addColumn<qint64>("ageSecs");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("fresh") << qint64(0) << false;
        // The two rows around the hour fix the limit: an age of 3599 s keeps its stamp, 3600 s
        // renews it.
        QTest::newRow("just under an hour") << qint64(3599) << false;
        QTest::newRow("an hour") << qint64(3600) << true;
        QTest::newRow("a month") << qint64(30 * 24 * 3600) << true;
        // A stamp ahead of the clock has a negative age, which counts as fresh and is left alone.
        QTest::newRow("in the future") << qint64(-7200) << false;
    }

    void touchRefreshesOnlyOldStamps()
    {
        QFETCH(qint64, ageSecs);
        QFETCH(bool, refreshed);
        const QString path = CacheManager::posterDir() + QStringLiteral("/a.hq.img");
        makeFile(path, 100);
        // Stamps on whole seconds, so the file system's precision cannot shift
        // them; rounded so that the time the test takes only moves a stamp
        // away from the hour, never across it.
        QDateTime now = QDateTime::currentDateTime();
        // Example: at 12:00:00.400 the cut gives 12:00:00. The 3600 s row is stamped 11:00:00, a
        // true age of 3600.4 s. The 3599 s row starts from 12:00:01 and is stamped 11:00:02, a
        // true age of 3598.4 s, which leaves over a second before the hour.
        now = now.addMSecs(-now.time().msec());
        if (!refreshed)
            now = now.addSecs(1);
        const QDateTime stamp = now.addSecs(-ageSecs);
        {
            // Opened for reading so that the 100 bytes stay, and closed by the end of the block
            // before touch works on the same file.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QDateTime before = QDateTime::currentDateTime();
        CacheManager::touch(path);
        const QDateTime after = modified(path);
        if (refreshed) {
            // The renewed stamp is the time of the call, so two seconds of slack cover both the
            // run time and a coarse file system clock.
            QVERIFY2(qAbs(after.secsTo(before)) <= 2, qPrintable(after.toString(Qt::ISODateWithMs)));
        } else {
            QCOMPARE(after, stamp);
        }
        // Renewing the stamp must leave the content alone; a touch that truncated the file would
        // show here.
        QCOMPARE(QFileInfo(path).size(), qint64(100));
    }

    void touchIgnoresWhatIsNotACacheFile()
    {
        const QString missing = CacheManager::posterDir() + QStringLiteral("/missing.hq.img");
        CacheManager::touch(missing);
        QVERIFY(!QFileInfo::exists(missing)); // touching must not create the file
        // An empty path, which posterCacheFile gives for an empty poster path, must be accepted
        // quietly.
        CacheManager::touch(QString());

        // A link in the cache does not lead to a file elsewhere being written.
        const QString target = outsideFolder() + QStringLiteral("/old.jpg");
        // Three days old, so far past the hour that a touch following the link would certainly
        // renew it.
        makeFile(target, 10, 3 * 24 * 3600);
        const QDateTime stamp = modified(target);
        const QString link = CacheManager::posterDir() + QStringLiteral("/link.hq.img");
        // No file has been made in the poster folder yet, and the link cannot be created without
        // it.
        QVERIFY(CacheManager::ensurePosterDir());
        QVERIFY(QFile::link(target, link));
        CacheManager::touch(link);
        QCOMPARE(modified(target), stamp);
    }

    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("below a KB") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("one KB") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("one and a half KB") << qint64(1536) << QStringLiteral("1.5 KB");
        // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, still KB, and one
        // decimal turns it into 1024.0.
        QTest::newRow("just below a MB") << (MiB - 1) << QStringLiteral("1024.0 KB");
        QTest::newRow("one MB") << MiB << QStringLiteral("1.0 MB");
        QTest::newRow("rounded MB") << qint64(12.34 * MiB) << QStringLiteral("12.3 MB");
        QTest::newRow("one GB") << GiB << QStringLiteral("1.00 GB");
        QTest::newRow("rounded GB") << qint64(1.234 * GiB) << QStringLiteral("1.23 GB");
        // GB is the largest unit, so bigger values just grow in digits: 3 * 1024 GiB reads 3072.00
        // GB.
        QTest::newRow("beyond GB") << 3 * 1024 * GiB << QStringLiteral("3072.00 GB");
        // Negative amounts stay in plain bytes instead of being scaled.
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5 B");
    }

    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(CacheManager::formatBytes(bytes), text);
    }

    void pruneTrimsOldestFirst_data()
    {
        QTest::addColumn<QList<CacheFile>>("files");
        QTest::addColumn<QStringList>("deleted");

        const qint64 day = 24 * 3600;
        // Created in an order unlike their ages, so that listing order cannot
        // pass for age order.
        QList<CacheFile> nine;
        const int ages[] = {5, 9, 1, 7, 3, 8, 2, 6, 4};
        for (int age : ages)
            nine.append({QStringLiteral("f%1.hq.img").arg(age), 256 * MiB, age * day});

        // 1.5 GiB in total: below the limit of 2 GiB, so even a file nine days old stays.
        QTest::newRow("under the limit") << QList<CacheFile>{{"a.hq.img", GiB, 9 * day}, {"b.hq.img", 512 * MiB, 1}}
                                         << QStringList();
        QTest::newRow("exactly at the limit")
            << QList<CacheFile>{{"a.hq.img", GiB, 9 * day}, {"b.hq.img", GiB, 1 * day}} << QStringList();
        // 2304 MiB: the two oldest leave 1792 MiB.
        QTest::newRow("oldest until under the target") << nine << QStringList{"f8.hq.img", "f9.hq.img"};

        // One byte over: the tiny oldest file alone is not enough.
        QList<CacheFile> oneOver = nine.mid(0, 8);
        // Dividing the age by a day gives back the number used in the name: 9 * day becomes g9.
        for (CacheFile& f : oneOver)
            f.name = QStringLiteral("g%1.hq.img").arg(f.ageSecs / day);
        oneOver.append({"tiny.hq.img", 1, 20 * day});
        // Eight of the 256 MiB files (g4 left out) plus tiny: 2 GiB + 1 B.
        QTest::newRow("one byte over") << oneOver << QStringList{"g9.hq.img", "tiny.hq.img"};

        // The oldest file alone brings the total from far above down to 0.
        QTest::newRow("one huge file")
            << QList<CacheFile>{{"huge.hq.img", 3 * GiB, 2 * day}, {"new.hq.img", 10, 0}}
            << QStringList{"huge.hq.img"};
        // Exactly the target remains after the first deletion: stop there.
        QTest::newRow("stops at the target")
            << QList<CacheFile>{{"old.hq.img", 300 * MiB, 3 * day},
                                {"mid.hq.img", 900 * MiB, 2 * day},
                                {"new.hq.img", 900 * MiB, 1 * day}}
            << QStringList{"old.hq.img"};
    }

    void pruneTrimsOldestFirst()
    {
        QFETCH(QList<CacheFile>, files);
        QFETCH(QStringList, deleted);
        const QString dir = CacheManager::posterDir();
        qint64 expectedFreed = 0;
        for (const CacheFile& f : files) {
            // The expected byte count is summed from the row's own sizes, so a row has to name
            // just the files that go.
            makeFile(dir + QLatin1Char('/') + f.name, f.size, f.ageSecs);
            if (deleted.contains(f.name))
                expectedFreed += f.size;
        }

        QCOMPARE(CacheManager::prunePosters(), expectedFreed);

        QStringList kept;
        for (const CacheFile& f : files)
            if (!deleted.contains(f.name))
                kept.append(f.name);
        kept.sort();
        QCOMPARE(entriesOf(dir), kept);
    }

    // Only regular "*.hq.img" files directly in the folder count: other
    // names, sub-folders and links neither add to the total nor get deleted.
    void pruneCountsOnlyCacheFiles()
    {
        const QString dir = CacheManager::posterDir();
        // 1.5 GiB lies below the limit of 2 GiB, but any one of the other entries, at 1 GiB or
        // more, would push the total over it. They are also older, so they would be the first to
        // go if they counted.
        makeFile(dir + QStringLiteral("/a.hq.img"), GiB + 512 * MiB, 10 * 24 * 3600);
        makeFile(dir + QStringLiteral("/other.jpg"), GiB, 20 * 24 * 3600);
        makeFile(dir + QStringLiteral("/a.hq.img.tmp"), GiB, 20 * 24 * 3600);
        makeFile(dir + QStringLiteral("/sub.hq.img/b.hq.img"), GiB, 20 * 24 * 3600);
        makeFile(outsideFolder() + QStringLiteral("/big.hq.img"), 2 * GiB, 20 * 24 * 3600);
        QVERIFY(QFile::link(outsideFolder() + QStringLiteral("/big.hq.img"), dir + QStringLiteral("/link.hq.img")));
        const QStringList before = entriesOf(dir);

        QCOMPARE(CacheManager::prunePosters(), qint64(0));
        QCOMPARE(entriesOf(dir), before);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/sub.hq.img/b.hq.img")));
        QVERIFY(QFileInfo::exists(outsideFolder() + QStringLiteral("/big.hq.img")));
    }

    void pruneWithoutFolder()
    {
        // Pruning a missing folder frees nothing and, unlike clearing, does not create it.
        QCOMPARE(CacheManager::prunePosters(), qint64(0));
        QVERIFY(!QFileInfo::exists(CacheManager::posterDir()));
    }

    // A prune that finds another one running returns at once with 0 and
    // deletes nothing; the running prune alone trims the cache.
    void overlappingPruneReturnsAtOnce()
    {
        const QString dir = CacheManager::posterDir();
        const qint64 day = 24 * 3600;
        // Nine files of 256 MiB aged one to nine days, 2304 MiB in all; f8 is the oldest and f7
        // the next.
        for (int i = 0; i < 9; ++i)
            makeFile(dir + QStringLiteral("/f%1.hq.img").arg(i), 256 * MiB, (i + 1) * day);
        const QStringList all = entriesOf(dir);

        // -1 marks a prune that never returned, which 0, the answer of a refused prune, could not
        // show.
        std::atomic<qint64> firstFreed{-1};
        std::atomic<qint64> secondFreed{-1};
        std::unique_ptr<QThread> first(QThread::create([&] { firstFreed = CacheManager::prunePosters(); }));
        // The second prune runs on a thread too, so a prune that waited for
        // the lock fails the test instead of hanging it.
        std::unique_ptr<QThread> second(QThread::create([&] { secondFreed = CacheManager::prunePosters(); }));
        // On every way out of this test no prune stays parked in the hook.
        const auto letGo = [&] {
            // The hook goes first, so a prune arriving late is not parked. Two permits cover both
            // threads, and waiting for a thread that was never started returns at once. With both
            // ended, the permits left over are taken back, leaving the semaphore at zero.
            CacheManager::setPruneHookForTesting(nullptr);
            pruneMayGoOn.release(2);
            first->wait();
            second->wait();
            pruneMayGoOn.acquire(pruneMayGoOn.available());
        };
        // Covers the early return of a failing check; on the normal path it is dismissed and letGo
        // is called by hand, so it runs once.
        auto guard = qScopeGuard(letGo);

        CacheManager::setPruneHookForTesting(&holdPrune);
        first->start();
        // From here the first prune is known to be inside the hook. Starting the second any
        // earlier would leave open which of them came first.
        QVERIFY(pruneEntered.tryAcquire(1, 10000));

        QElapsedTimer timer;
        timer.start();
        second->start();
        const bool secondReturned = second->wait(5000);
        const qint64 secondMs = timer.elapsed();
        // Read while the first prune is still parked, but compared further down, after both
        // threads have ended.
        const QStringList duringFirst = entriesOf(dir);
        guard.dismiss();
        letGo();

        QVERIFY2(secondReturned, "a second prune waited for the running one");
        QVERIFY2(secondMs < 2000, qPrintable(QString::number(secondMs)));
        QCOMPARE(secondFreed.load(), qint64(0));
        QCOMPARE(duringFirst, all);
        // 2304 MiB less the two oldest files, 2 * 256 MiB, leaves seven files with 1792 MiB.
        QCOMPARE(firstFreed.load(), 512 * MiB);
        QCOMPARE(entriesOf(dir).size(), 7);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/f8.hq.img")));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/f7.hq.img")));

        // The lock is free again afterwards.
        makeFile(dir + QStringLiteral("/big.hq.img"), GiB, 30 * day);
        // 1792 MiB plus 1 GiB is over the limit again; removing the oldest file, big, is enough to
        // get back to 1792 MiB.
        QCOMPARE(CacheManager::prunePosters(), GiB);
    }

    void clearEmptiesBothFoldersAndCountsBytes()
    {
        const QString posters = CacheManager::posterDir();
        const QString net = CacheManager::networkCacheDir();
        // The sizes differ so that any file missed gives a different sum; a lost hidden file, for
        // instance, shows up as 30 bytes less.
        makeFile(posters + QStringLiteral("/a.hq.img"), 1000);
        makeFile(posters + QStringLiteral("/b.hq.img"), 2000);
        makeFile(posters + QStringLiteral("/.hidden"), 30);
        makeFile(net + QStringLiteral("/data8/3/abc.d"), 400);
        makeFile(net + QStringLiteral("/data8/f/def.d"), 5000);
        makeFile(net + QStringLiteral("/prepared/x.d"), 60000);
        // Empty folders add no bytes but have to disappear too.
        QVERIFY(QDir().mkpath(net + QStringLiteral("/empty/deeper")));
        // Outside the two folders: must survive.
        makeFile(TestEnv::dataFolder() + QStringLiteral("/category_cache.json"), 77);

        QCOMPARE(CacheManager::clearDisposableCaches(), qint64(1000 + 2000 + 30 + 400 + 5000 + 60000));
        QVERIFY(QFileInfo(posters).isDir());
        QVERIFY(QFileInfo(net).isDir());
        QCOMPARE(entriesOf(posters), QStringList());
        QCOMPARE(entriesOf(net), QStringList());
        QVERIFY(QFileInfo::exists(TestEnv::dataFolder() + QStringLiteral("/category_cache.json")));

        // Nothing left: a second clear frees nothing.
        QCOMPARE(CacheManager::clearDisposableCaches(), qint64(0));
    }

    void clearOnMissingFoldersCreatesThem()
    {
        // The precondition: init has removed the whole data folder, so clearing must create it
        // along with both caches.
        QVERIFY(!QFileInfo::exists(TestEnv::dataFolder()));
        QCOMPARE(CacheManager::clearDisposableCaches(), qint64(0));
        QVERIFY(QFileInfo(CacheManager::posterDir()).isDir());
        QVERIFY(QFileInfo(CacheManager::networkCacheDir()).isDir());
    }

    // Links inside the caches are removed as links; their targets, and
    // whatever lies below them, stay.
    void clearNeverFollowsLinks()
    {
        const QString posters = CacheManager::posterDir();
        const QString net = CacheManager::networkCacheDir();
        const QString outside = outsideFolder();
        makeFile(outside + QStringLiteral("/keep.txt"), 111);
        makeFile(outside + QStringLiteral("/nested/keep.bin"), 222);
        makeFile(outside + QStringLiteral("/file.hq.img"), 333);
        makeFile(posters + QStringLiteral("/a.hq.img"), 10);
        makeFile(net + QStringLiteral("/data8/b.d"), 20);

        QVERIFY(QFile::link(outside, posters + QStringLiteral("/escape")));
        QVERIFY(QFile::link(outside + QStringLiteral("/file.hq.img"), posters + QStringLiteral("/file.hq.img")));
        QVERIFY(QFile::link(outside + QStringLiteral("/nested"), net + QStringLiteral("/data8/escape")));
        // A link to nothing; a check with exists() would report it as absent, so it is easily left
        // behind.
        QVERIFY(QFile::link(outside + QStringLiteral("/gone"), net + QStringLiteral("/dangling")));

        // Just the two real files count, 10 + 20. Neither the links nor the 333 bytes behind one
        // of them are added.
        QCOMPARE(CacheManager::clearDisposableCaches(), qint64(30));
        QCOMPARE(entriesOf(posters), QStringList());
        QCOMPARE(entriesOf(net), QStringList());
        QCOMPARE(QFileInfo(outside + QStringLiteral("/keep.txt")).size(), qint64(111));
        QCOMPARE(QFileInfo(outside + QStringLiteral("/nested/keep.bin")).size(), qint64(222));
        QCOMPARE(QFileInfo(outside + QStringLiteral("/file.hq.img")).size(), qint64(333));
    }
};

TARVELO_TEST_MAIN(TestCacheManager)
#include "tst_cachemanager.moc"
