/*
 * Drives UpdateDownload against a fake HTTP server and checks what ends up on disk, which outcome
 * is reported and how often. A test sets a route on the shared server, builds a download for the
 * shared target path, and then either lets run() collect the signals until the end or starts it by
 * hand to interrupt it midway. init() clears server faults and the target before each test
 * function and data row, so the tests don't depend on each other's files. The time-out rows and
 * the waits need a running event loop, which the QTest wait helpers provide.
 */
#include "settings/UpdateDownload.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTemporaryDir>

using Outcome = UpdateDownload::Outcome;

class TestUpdateDownload : public QObject
{
    Q_OBJECT

    // Short limits so that the slow cases end quickly.
    static constexpr UpdateDownload::Limits kTestLimits{1024 * 1024, 4000, 1000};

    // What run() gathers from the signals of one download.
    struct Result
    {
        bool finished = false;
        // Means something only once finished is true, because the initial value is Complete as
        // well.
        Outcome outcome = Outcome::Complete;
        QString errorText;
        QList<int> progress;
    };

    static QByteArray randomBytes(int size)
    {
        // The buffer may start uninitialized because the loop overwrites each byte. The upper
        // limit of bounded() is exclusive, so values run from 0 to 255 and include zero bytes and
        // line ends, which a text-mode write would damage.
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    // Runs one download to its end (or waitMs).
    static Result run(UpdateDownload& download, int waitMs = 15000)
    {
        // Both signals are connected before start(), so that one emitted during the call is not
        // lost.
        Result result;
        connect(&download, &UpdateDownload::progress, &download, [&result](int p) { result.progress.append(p); });
        connect(&download, &UpdateDownload::finished, &download, [&result](Outcome o, const QString& text) {
            result.finished = true;
            result.outcome = o;
            result.errorText = text;
        });
        // When start() returns false there is nothing to wait for and finished stays false. The
        // wait's own result is dropped because result.finished tells the same.
        if (download.start())
            (void)QTest::qWaitFor([&result] { return result.finished; }, waitMs);
        return result;
    }

    // Members are destroyed in reverse order: the manager goes before the server it talks to, and
    // the directory is removed last.
    QTemporaryDir dir;
    FakeHttpServer server;
    QNetworkAccessManager nam;
    QString target;

private Q_SLOTS:
    void initTestCase()
    {
        // Without this a proxy configured on the machine could come between the manager and the
        // test server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY(dir.isValid());
        QVERIFY(server.listen());
        target = dir.filePath(QStringLiteral("Tarvelo-Setup-1.1.26.exe"));
    }

    void init()
    {
        // QFile::remove() returns false when there is no file, which is fine here. On a link it
        // removes the link, not what the link points to.
        server.resetFaults();
        QFile::remove(target);
    }

    void completeFileOnDisk_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("announced length") << true;
        QTest::newRow("ends with the connection") << false;
    }

    void completeFileOnDisk()
    {
        QFETCH(bool, withLength);
        const QByteArray bytes = randomBytes(300 * 1024);
        FakeResponse answer = FakeResponse::text(bytes, 200, "application/octet-stream");
        if (!withLength) {
            // A length of -1 announces none, so only the closing connection marks the end of the
            // file. This must count as success here, unlike a close before an announced length is
            // reached.
            answer = FakeResponse::endless(bytes, -1, 0);
        }
        server.route("GET", QStringLiteral("/setup.exe"), answer);
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/setup.exe"))), target, kTestLimits);
        const Result r = run(download);
        QVERIFY(r.finished);
        QCOMPARE(r.outcome, Outcome::Complete);
        QCOMPARE(TestEnv::readFile(target), bytes);
        // With a known length the last progress value must be 100. Without one the loop leaves out
        // the last entry, since only that one may differ from 0, and an empty list passes.
        if (withLength) {
            QVERIFY(!r.progress.isEmpty());
            QCOMPARE(r.progress.last(), 100);
        } else {
            // No total: the bar stays at 0 until the end.
            for (qsizetype i = 0; i + 1 < r.progress.size(); ++i)
                QCOMPARE(r.progress.at(i), 0);
        }
        for (int p : r.progress)
            QVERIFY(p >= 0 && p <= 100);

        // The digest is computed from the file on disk and compared with one of the bytes in
        // memory. toHex() writes lower case, so sha256OfFile() has to do the same.
        QString hex;
        QVERIFY(UpdateDownload::sha256OfFile(target, &hex));
        QCOMPARE(hex, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));

        // Both rows use the same path, so the newest request is the one this run made.
        const FakeRequest request = server.requestsFor(QStringLiteral("/setup.exe")).constLast();
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Tarvelo-Updater"));
        // Qt otherwise asks for compressed answers by itself and unpacks them on the way, and then
        // the announced length would no longer match the bytes received.
        QCOMPARE(request.headers.value("accept-encoding"), QByteArray("identity"));
    }

    // Installers are often behind a "latest" address that redirects. The
    // redirect's own length says nothing about the file's.
    void followsARedirectOnTheSameSite_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        const QByteArray bytes = randomBytes(200 * 1024);
        QTest::newRow("final answer with its length") << FakeResponse::text(bytes, 200, "application/octet-stream");
        FakeResponse chunked = FakeResponse::text(bytes, 200, "application/octet-stream");
        chunked.chunked = true;
        QTest::newRow("final answer chunked, no length") << chunked;
        QTest::newRow("final answer ends with the connection") << FakeResponse::endless(bytes, -1, 0);
    }

    void followsARedirectOnTheSameSite()
    {
        QFETCH(FakeResponse, answer);
        // The redirect carries a body of 29 bytes while the real file has 204800. Taking the first
        // length as the total would spoil the progress or end the download far too early.
        FakeResponse moved = FakeResponse::text("<a href=\"/real.exe\">moved</a>", 302);
        moved.headers.append(qMakePair(QByteArray("Location"), server.url(QStringLiteral("/real.exe")).toUtf8()));
        server.route("GET", QStringLiteral("/latest.exe"), moved);
        server.route("GET", QStringLiteral("/real.exe"), answer);
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/latest.exe"))), target, kTestLimits);
        const Result r = run(download);
        QCOMPARE(r.outcome, Outcome::Complete);
        // Proves that the file holds the final answer and none of the redirect's HTML.
        QCOMPARE(TestEnv::readFile(target), answer.body);
        // The rows share this path, so the count has to start from zero for each of them.
        QCOMPARE(server.requestCount(QStringLiteral("/real.exe")), 1);
    }

    // Every way a download can end early leaves no file behind.
    void failuresRemoveTheFile_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<Outcome>("outcome");
        // Four times the 1 MiB cap, that is 4194304 bytes.
        const qint64 overCap = 4 * kTestLimits.maxBytes;
        QTest::newRow("404") << FakeResponse::error(404) << Outcome::NetworkError;
        QTest::newRow("500") << FakeResponse::error(500) << Outcome::NetworkError;
        QTest::newRow("connection reset") << FakeResponse::reset() << Outcome::NetworkError;
        // Announces 524288 bytes but sends only 102400. Both are below the cap, so the early close
        // is the only reason to fail.
        QTest::newRow("closed mid-body") << FakeResponse::endless("MZ", 512 * 1024, 100 * 1024) << Outcome::NetworkError;
        QTest::newRow("announced over the cap") << FakeResponse::endless("MZ", overCap, overCap) << Outcome::TooLarge;
        // With no length to judge by, the cap has to be applied to the bytes as they arrive.
        QTest::newRow("sent over the cap, no length") << FakeResponse::endless("MZ") << Outcome::TooLarge;
        QTest::newRow("server hangs") << FakeResponse::hang() << Outcome::TimedOut;
        // Passes the silence time-out, not the overall deadline.
        QTest::newRow("server trickles") << FakeResponse::trickle("MZ", 50, "application/octet-stream")
                                         << Outcome::TimedOut;
    }

    void failuresRemoveTheFile()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(Outcome, outcome);
        server.route("GET", QStringLiteral("/setup.exe"), answer);
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/setup.exe"))), target, kTestLimits);
        const Result r = run(download);
        QVERIFY(r.finished);
        QCOMPARE(r.outcome, outcome);
        // A failure has to bring a text along with its outcome.
        QVERIFY(!r.errorText.isEmpty());
        QVERIFY(!QFileInfo::exists(target));
        for (int p : r.progress)
            QVERIFY(p >= 0 && p <= 100);
    }

    void cancelEndsAtOnce()
    {
        server.route("GET", QStringLiteral("/slow.exe"), FakeResponse::trickle("MZ", 20, "application/octet-stream"));
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/slow.exe"))), target, kTestLimits);
        QSignalSpy finished(&download, &UpdateDownload::finished);
        QVERIFY(download.start());
        // The body starts with the 2 bytes of "MZ", so a size above 2 shows that trickled data has
        // reached the disk and the download is really under way. A new QFileInfo is made at each
        // poll, because an existing one may return a cached size.
        QTRY_VERIFY(QFileInfo(target).size() > 2);
        download.cancel();
        // Already over when cancel() returns: the caller may release everything.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Canceled);
        QVERIFY(!QFileInfo::exists(target));
        // A second cancel() must change nothing and must not emit finished again.
        download.cancel();
        QCOMPARE(finished.count(), 1);
    }

    void destroyedMidwayRemovesThePartialFile()
    {
        server.route("GET", QStringLiteral("/slow.exe"), FakeResponse::trickle("MZ", 20, "application/octet-stream"));
        {
            UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/slow.exe"))), target, kTestLimits);
            QVERIFY(download.start());
            QTRY_VERIFY(QFileInfo(target).size() > 2);
        }
        // Checked right after the block ends, with no turn of the event loop between: the
        // destructor itself has to remove the file.
        QVERIFY(!QFileInfo::exists(target));
    }

    // The manager deletes its replies when it goes (the main window's goes
    // before the download): the download ends without touching the reply.
    void managerGoneEndsTheDownload()
    {
        server.route("GET", QStringLiteral("/slow.exe"), FakeResponse::trickle("MZ", 20, "application/octet-stream"));
        // Created on the heap so that it can be deleted while the download still exists.
        auto* manager = new QNetworkAccessManager;
        UpdateDownload download(manager, QUrl(server.url(QStringLiteral("/slow.exe"))), target, kTestLimits);
        QSignalSpy finished(&download, &UpdateDownload::finished);
        QVERIFY(download.start());
        QTRY_VERIFY(QFileInfo(target).size() > 2);
        delete manager;
        QVERIFY(!QFileInfo::exists(target));
        // Waits, because finished may arrive through the event loop here, while the file must
        // already be gone when the delete returns.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::Canceled);
        download.cancel();
        // Gives a queued second signal time to arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
    }

    // A directory where the file should be: nothing is asked of the server.
    void unwritableTargetSendsNothing()
    {
        // A path of its own, because init() removes the target with QFile::remove(), which can't
        // clear a directory with contents and would leave later tests blocked.
        const QString blocked = dir.filePath(QStringLiteral("blocked.exe"));
        // The inner directory keeps the outer one from being empty, so a plain remove can't clear
        // the way.
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/inner")));
        server.route("GET", QStringLiteral("/setup.exe"), FakeResponse::text("MZ", 200, "application/octet-stream"));
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/setup.exe"))), blocked, kTestLimits);
        QVERIFY(!download.start());
        // Leaves time for a wrongly sent request to reach the server, as a count taken at once
        // could be 0 too early.
        QTest::qWait(100);
        QCOMPARE(server.requestCount(QStringLiteral("/setup.exe")), 0);
        QVERIFY(QFileInfo(blocked).isDir());
    }

    // A link planted under the installer's name is replaced, never written through.
    void plantedLinkIsNotFollowed()
    {
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        TestEnv::writeFile(victim, "keep me");
        // Needs a free target name, which init() has provided.
        QVERIFY(QFile::link(victim, target));
        server.route("GET", QStringLiteral("/setup.exe"), FakeResponse::text("MZ-new", 200, "application/octet-stream"));
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/setup.exe"))), target, kTestLimits);
        const Result r = run(download);
        QCOMPARE(r.outcome, Outcome::Complete);
        QCOMPARE(TestEnv::readFile(victim), QByteArray("keep me"));
        // Both halves matter: the victim keeps its text, and the name now belongs to a regular
        // file with the new bytes.
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(TestEnv::readFile(target), QByteArray("MZ-new"));
    }

    // A full disk stops the download with its own outcome, not a bad digest later.
    void fullDiskStopsTheDownload()
    {
        const QString folder = dir.filePath(QStringLiteral("small"));
        // The body of 600 KiB is larger than this 128 KiB file system but smaller than the 1 MiB
        // cap, so the disk fills up before TooLarge could apply.
        SmallTmpfs tmpfs(folder, 128 * 1024);
        if (!tmpfs.mounted())
            QSKIP(qPrintable(tmpfs.reason()));
        const QString smallTarget = folder + QStringLiteral("/Tarvelo-Setup-1.1.26.exe");
        server.route("GET", QStringLiteral("/big.exe"),
                     FakeResponse::text(randomBytes(600 * 1024), 200, "application/octet-stream"));
        UpdateDownload download(&nam, QUrl(server.url(QStringLiteral("/big.exe"))), smallTarget, kTestLimits);
        const Result r = run(download);
        QVERIFY(r.finished);
        QCOMPARE(r.outcome, Outcome::WriteFailed);
        QVERIFY(!QFileInfo::exists(smallTarget));
    }

    // The installer must not push the posters out of the shared disk cache.
    void bypassesTheDiskCache()
    {
        // Declared before the manager, so the directory outlives the cache that writes into it.
        QTemporaryDir cacheDir;
        QNetworkAccessManager cached;
        auto* cache = new QNetworkDiskCache(&cached);
        cache->setCacheDirectory(cacheDir.path());
        // The manager takes ownership of the cache, so nothing here deletes it.
        cached.setCache(cache);
        FakeResponse answer = FakeResponse::text(randomBytes(64 * 1024), 200, "application/octet-stream");
        // Makes the answer cacheable. Without it an empty cache would prove nothing about the
        // request.
        answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
        server.route("GET", QStringLiteral("/cacheable.exe"), answer);
        UpdateDownload download(&cached, QUrl(server.url(QStringLiteral("/cacheable.exe"))), target, kTestLimits);
        QCOMPARE(run(download).outcome, Outcome::Complete);
        QCOMPARE(cache->cacheSize(), 0);
    }

    void digestOfUnreadableFileFails()
    {
        // A marker value: on failure the output string must keep what the caller had in it.
        QString hex = QStringLiteral("untouched");
        QVERIFY(!UpdateDownload::sha256OfFile(dir.filePath(QStringLiteral("missing.exe")), &hex));
        // A directory exists but can't be read as a file, so it must fail like the absent file
        // above.
        QVERIFY(!UpdateDownload::sha256OfFile(dir.path(), &hex));
        QCOMPARE(hex, QStringLiteral("untouched"));
    }
};

// The class is declared in a source file and has Q_OBJECT, so its moc output has to be included
// below.
TARVELO_TEST_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
