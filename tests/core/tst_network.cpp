/*
 * Exercises the request helpers and the configuration loader, running transfers against a fake
 * HTTP server inside the same process. Tests that transfer data build their own server and access
 * manager, register the route before asking for it, and then compare what the server recorded or
 * what the reply carried. Plain requests go through a helper that hands back the finished reply,
 * while size- and time-limited ones go through a helper that turns the handler's callback into a
 * value. Both helpers spin the event loop, because client and server need it to make progress. The
 * configuration tests need no server and compare parsed values with those of a default-constructed
 * object.
 */
#include "core/Config.h"
#include "core/Network.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>


// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// the slot of the same name without the suffix, which then runs once per row.
class TestNetwork : public QObject
{
    Q_OBJECT

    static QNetworkReply* getAndWait(QNetworkAccessManager& nam, const QNetworkRequest& request)
    {
        // The caller owns the returned reply. After five seconds without an end it comes back
        // unfinished, so callers have to check its error, its body or the server's count
        // themselves.
        QNetworkReply* reply = nam.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A reply that has already finished will not emit the signal again, so waiting for it
        // regardless would use up the whole five seconds.
        if (!reply->isFinished())
            finished.wait(5000);
        return reply;
    }

    // Waits for the handler of a bounded request; the answer it got.
    struct Outcome
    {
        // Stays false when the wait runs out, which tells a missing callback apart from an answer
        // that merely holds default values.
        bool called = false;
        Net::Answer answer;
        qint64 elapsedMs = 0;
    };

    // The wait has to be longer than the time limit inside the limits, or the helper gives up
    // before the deadline under test can fire. With the default of 5000 ms a limit of 1500 ms
    // leaves ample room.
    static Outcome boundedGet(QNetworkAccessManager& nam, const QUrl& url, const Net::Limits& limits,
                              int waitMs = 5000)
    {
        Outcome out;
        // The context dies with this function. If the wait runs out, that ends the transfer, so
        // the handler cannot write later through its references to locals that are gone;
        // boundedGetStopsWithoutItsHandler checks this rule.
        QObject context;
        QElapsedTimer clock;
        clock.start();
        Net::get(&nam, Net::freshRequest(url), limits, &context, [&out, &clock](const Net::Answer& a) {
            out.called = true;
            out.answer = a;
            // Taken inside the handler, so the polling interval of the wait below does not inflate
            // the measured time.
            out.elapsedMs = clock.elapsed();
        });
        (void)QTest::qWaitFor([&out] { return out.called; }, waitMs);
        return out;
    }

private Q_SLOTS:
    void encodesQueryValuesFully_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plus and ampersand") << "C++ & Co" << QByteArray("C%2B%2B%20%26%20Co");
        QTest::newRow("equals and hash") << "a=b#c" << QByteArray("a%3Db%23c");
        // The input is plain text, not something already encoded: its percent sign must become
        // %25. Left as it is, "100%41" would be decoded by a server as "100A".
        QTest::newRow("percent stays literal") << "100%41" << QByteArray("100%2541");
        // Non-ASCII text is escaped byte by byte from its UTF-8 form, so this one character gives
        // two escapes.
        QTest::newRow("umlaut") << "Ä" << QByteArray("%C3%84");
        QTest::newRow("unreserved untouched") << "a-b_c.d~e" << QByteArray("a-b_c.d~e");
    }

    void encodesQueryValuesFully()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(Net::encodeQueryComponent(value), encoded);
    }

    // What the server decodes must be exactly what was given, in order, and
    // no value may add an item of its own.
    void serverReadsItemsBackUnchanged()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", QStringLiteral("/q"), FakeResponse::json("{}"));
        // An unescaped & would split the first value into two items, and a bare + could be read
        // back as a blank. The last value already looks encoded: one round of decoding has to give
        // back the text %2B, not a plus sign.
        const Net::QueryItems items = {
            {QStringLiteral("query"), QStringLiteral("Love+Hate & more=1")},
            {QStringLiteral("page"), QStringLiteral("2")},
            {QStringLiteral("odd"), QStringLiteral("50%2B?#/")},
        };
        QUrl url(server.url(QStringLiteral("/q")));
        Net::setQuery(url, items);
        QNetworkAccessManager nam;
        // Declared after the manager, so the reply is deleted first. The manager is the reply's
        // parent, and a reply outliving it here would be deleted twice.
        std::unique_ptr<QNetworkReply> reply(getAndWait(nam, Net::request(url)));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.requests().first().query, items);
    }

    void pathSegmentCannotLeaveItsSegment_data()
    {
        QTest::addColumn<QString>("text");
        // Once the slashes are escaped, the dots are ordinary characters within one segment and
        // can no longer climb to a parent folder.
        QTest::newRow("slash and dots") << "../../admin";
        QTest::newRow("query and fragment") << "a?b=c#d";
        QTest::newRow("blank and plus") << "Dr. House + Co";
    }

    void pathSegmentCannotLeaveItsSegment()
    {
        QFETCH(QString, text);
        const QString segment = Net::encodePathSegment(text);
        QVERIFY(!segment.contains(QLatin1Char('/')));
        QVERIFY(!segment.contains(QLatin1Char('?')));
        QVERIFY(!segment.contains(QLatin1Char('#')));
        const QUrl url(QStringLiteral("http://127.0.0.1/stream/") + segment);
        // Equality shows that QUrl took the segment over unchanged: nothing was split off as query
        // or fragment, and no escape was resolved or added. The next check decodes once and must
        // arrive at the original text.
        QCOMPARE(url.path(QUrl::FullyEncoded), QStringLiteral("/stream/") + segment);
        QCOMPARE(QUrl::fromPercentEncoding(segment.toLatin1()), text);
    }

    void everyRequestHasTheTransferTimeout()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1/x"));
        QCOMPARE(Net::request(url).transferTimeout(), Net::kTransferTimeoutMs);
        QCOMPARE(Net::freshRequest(url).transferTimeout(), Net::kTransferTimeoutMs);
        // Pins the number itself, since the two comparisons above would hold for whatever value
        // the constant had, even a zero that switches the timeout off.
        QCOMPARE(Net::kTransferTimeoutMs, 30000);
    }

    // An ordinary request may be served from the disk cache; a fresh one
    // always reaches the server and leaves nothing in the cache.
    void freshRequestBypassesTheDiskCache()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Both routes send the same cacheable answer, so a difference in behaviour can only come
        // from how the request was built.
        FakeResponse cacheable = FakeResponse::json("{\"n\":1}");
        cacheable.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
        server.route("GET", QStringLiteral("/cached"), cacheable);
        server.route("GET", QStringLiteral("/fresh"), cacheable);

        // Declared before the manager, so the folder is removed only after the manager and the
        // cache it owns are gone.
        QTemporaryDir cacheDir;
        QNetworkAccessManager nam;
        auto* cache = new QNetworkDiskCache(&nam);
        cache->setCacheDirectory(cacheDir.path());
        nam.setCache(cache);

        const QUrl cached(server.url(QStringLiteral("/cached")));
        for (int i = 0; i < 2; ++i) {
            QNetworkRequest req = Net::request(cached);
            // Makes the cache the first choice for this request. The first round fills it and the
            // second is answered from disk, which is why the server counts one request for two
            // replies.
            req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
            std::unique_ptr<QNetworkReply> reply(getAndWait(nam, req));
            QCOMPARE(reply->readAll(), QByteArray("{\"n\":1}"));
        }
        QCOMPARE(server.requestCount(QStringLiteral("/cached")), 1);

        const QUrl fresh(server.url(QStringLiteral("/fresh")));
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<QNetworkReply> reply(getAndWait(nam, Net::freshRequest(fresh)));
            QCOMPARE(reply->readAll(), QByteArray("{\"n\":1}"));
        }
        QCOMPARE(server.requestCount(QStringLiteral("/fresh")), 2);
        // The request count alone would also fit a request that skips reading the cache but still
        // stores its answer, so the entry itself is looked up. The lookup of the other address
        // shows that such an entry can be found at all.
        QVERIFY(!cache->metaData(fresh).isValid());
        QVERIFY(cache->metaData(cached).isValid());
    }

    // Every way an answer can be too long or never end gets one clear
    // outcome, quickly and without holding more than the cap.
    void boundedGetEndsEveryAnswer_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("keepPartial");
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("bodySize");
        // Names the one flag expected to be set in the answer; an empty string means that none of
        // the three may be set.
        QTest::addColumn<QString>("flag");

        const qint64 cap = 100 * 1024;
        QTest::newRow("small answer") << FakeResponse::json(QByteArray(1000, 'a')) << cap << false
                                      << int(QNetworkReply::NoError) << qint64(1000) << QString();
        QTest::newRow("exactly the cap") << FakeResponse::json(QByteArray(cap, 'a')) << cap << false
                                         << int(QNetworkReply::NoError) << cap << QString();
        // A refused body is dropped as a whole: the expected size is 0, not the 102400 bytes that
        // would still fit under the cap.
        QTest::newRow("one byte over") << FakeResponse::json(QByteArray(cap + 1, 'a')) << cap << false
                                       << int(QNetworkReply::UnknownContentError) << qint64(0)
                                       << QStringLiteral("tooLarge");
        QTest::newRow("announced too large")
            << FakeResponse::endless("x", 1000 * 1000 * 1000) << cap << false
            << int(QNetworkReply::UnknownContentError) << qint64(0) << QStringLiteral("tooLarge");
        QTest::newRow("endless, refused") << FakeResponse::endless("{") << cap << false
                                          << int(QNetworkReply::UnknownContentError) << qint64(0)
                                          << QStringLiteral("tooLarge");
        // With keepPartial the same kind of overrun is no error. The body ends at exactly the cap
        // and only the cut flag tells that more was coming.
        QTest::newRow("endless, kept to the cap") << FakeResponse::endless("<html>") << cap << true
                                                  << int(QNetworkReply::NoError) << cap << QStringLiteral("cut");
        // Running out of time is a failure even with keepPartial set, and whatever had arrived by
        // then is not handed over.
        QTest::newRow("trickle") << FakeResponse::trickle("<html>", 50) << cap << true
                                 << int(QNetworkReply::TimeoutError) << qint64(0) << QStringLiteral("timedOut");
        FakeResponse chunkedOver = FakeResponse::json(QByteArray(cap + 1, 'a'));
        // Chunked transfer announces no total length, so the extra byte can only be noticed by
        // counting what arrives.
        chunkedOver.chunked = true;
        QTest::newRow("chunked, one byte over") << chunkedOver << cap << false
                                                << int(QNetworkReply::UnknownContentError) << qint64(0)
                                                << QStringLiteral("tooLarge");
        FakeResponse missing = FakeResponse::error(404);
        QTest::newRow("error status keeps its body") << missing << cap << false
                                                     << int(QNetworkReply::ContentNotFoundError)
                                                     << qint64(missing.body.size()) << QString();
        // Being cut does not hide the HTTP error: the 404 is still reported, together with the
        // first 102400 bytes of the page.
        FakeResponse missingPage = FakeResponse::endless("<title>404</title>");
        missingPage.status = 404;
        QTest::newRow("cut error page") << missingPage << cap << true << int(QNetworkReply::ContentNotFoundError)
                                        << cap << QStringLiteral("cut");
    }

    void boundedGetEndsEveryAnswer()
    {
        QFETCH(FakeResponse, response);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, keepPartial);
        QFETCH(int, error);
        QFETCH(qint64, bodySize);
        QFETCH(QString, flag);

        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", QStringLiteral("/a"), response);
        QNetworkAccessManager nam;
        // The 1500 ms deadline sits between the 1400 ms allowed below for answers that do not time
        // out and the 5000 ms that boundedGet waits, so the elapsed time shows which of them ended
        // the transfer.
        const Net::Limits limits{maxBytes, 1500, keepPartial};
        const Outcome out = boundedGet(nam, QUrl(server.url(QStringLiteral("/a"))), limits);
        QVERIFY(out.called);
        QCOMPARE(int(out.answer.error), error);
        QCOMPARE(out.answer.body.size(), bodySize);
        QCOMPARE(out.answer.timedOut, flag == QLatin1String("timedOut"));
        QCOMPARE(out.answer.tooLarge, flag == QLatin1String("tooLarge"));
        QCOMPARE(out.answer.cut, flag == QLatin1String("cut"));
        // Size faults end at once, not at the deadline.
        if (!out.answer.timedOut)
            QVERIFY2(out.elapsedMs < 1400, qPrintable(QString::number(out.elapsedMs)));
    }

    // Each read takes what has arrived, not room for the whole cap: memory
    // follows the answer (a poster of a few KiB under a 16 MiB cap), and
    // big, chunked and streamed answers still arrive whole.
    void boundedGetReadsWhatArrived_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QByteArray>("body");

        const QByteArray small(3000, 's');
        QTest::newRow("small answer") << FakeResponse::json(small) << small;
        QByteArray big(6 * Net::kMiB, 'b');
        // A distinct last byte reveals a wrong tail that a uniform filling with the right length
        // would hide.
        big[big.size() - 1] = 'e';
        QTest::newRow("big answer") << FakeResponse::json(big) << big;
        FakeResponse chunked = FakeResponse::json(QByteArray(700 * 1024, 'c'));
        chunked.chunked = true;
        QTest::newRow("chunked answer") << chunked << chunked.body;
        QTest::newRow("streamed in 64 KiB pieces")
            << FakeResponse::endless("{", -1, 2 * Net::kMiB) << QByteArray("{") + QByteArray(2 * Net::kMiB, ' ');
    }

    void boundedGetReadsWhatArrived()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", QStringLiteral("/a"), response);
        QNetworkAccessManager nam;
        const Outcome out = boundedGet(nam, QUrl(server.url(QStringLiteral("/a"))), Net::kPosterLimits, 15000);
        QVERIFY(out.called);
        QCOMPARE(int(out.answer.error), int(QNetworkReply::NoError));
        QCOMPARE(out.answer.body.size(), body.size());
        // Compared as a plain condition, so a failure does not print megabytes of content; the
        // size check before it gives the useful numbers.
        QVERIFY(out.answer.body == body);
        const qint64 held = out.answer.body.capacity();
        // Allows for doubling growth plus 1 MiB of slack. For the 3000-byte answer that is 1054576
        // bytes, far below what reserving the full cap would take.
        QVERIFY2(held <= 2 * body.size() + Net::kMiB, qPrintable(QString::number(held)));
    }

    // A context that goes away, or a cancel, ends the transfer and the
    // handler never runs.
    void boundedGetStopsWithoutItsHandler()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", QStringLiteral("/slow"), FakeResponse::trickle("x", 20));
        QNetworkAccessManager nam;
        const QUrl url(server.url(QStringLiteral("/slow")));
        // The 60-second limit lies well beyond the waits in this test, so it cannot be what ends
        // the two transfers.
        const Net::Limits limits{Net::kMiB, 60000, false};

        bool called = false;
        auto* context = new QObject;
        QPointer<QNetworkReply> first = Net::get(&nam, Net::request(url), limits, context,
                                                 [&called](const Net::Answer&) { called = true; });
        QObject keep;
        QPointer<QNetworkReply> second = Net::get(&nam, Net::request(url), limits, &keep,
                                                  [&called](const Net::Answer&) { called = true; });
        QVERIFY(first && second);
        // Both requests must have reached the server first; otherwise the deletion and the cancel
        // would only stop transfers that had not really begun.
        QTRY_COMPARE(server.requestCount(QStringLiteral("/slow")), 2);
        delete context;
        Net::cancel(second);
        Net::cancel(second); // twice is harmless
        // The guarded pointers turn null once the replies are destroyed, so this also checks that
        // neither way of stopping leaks its reply.
        QTRY_VERIFY(!first && !second);
        // Gives a handler that was already queued the chance to run and be noticed.
        QTest::qWait(100);
        QVERIFY(!called);
        Net::cancel(nullptr);
    }

    void configReadsKnownKeysAndKeepsDefaults()
    {
        // Mixes two valid keys with a number where a string belongs and a key the loader does not
        // know. Neither of the bad entries may spoil the good ones, and keys left out keep their
        // defaults.
        const Config c = Config::fromJson(
            "{\"catalogueApiKey\": \"0123456789abcdef0123456789abcdef\","
            " \"catalogueBaseUrl\": \"http://127.0.0.1:1/3/\","
            " \"showSiteUrl\": 5, \"unknown\": \"x\"}");
        QCOMPARE(c.catalogueApiKey, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(c.catalogueBaseUrl, QStringLiteral("http://127.0.0.1:1/3/"));
        QCOMPARE(c.showSiteUrl, QString());                     // wrong type: default
        QCOMPARE(c.catalogueImageBaseUrl, Config().catalogueImageBaseUrl);
        QCOMPARE(c.adminName, QStringLiteral("admin"));
    }

    void configFallsBackOnBrokenFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("{not json");
        // Valid JSON, but its top level is not an object, so a check for parse errors alone would
        // let it through.
        QTest::newRow("array") << QByteArray("[1,2]");
    }

    void configFallsBackOnBrokenFiles()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarvelo.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const Config c = Config::fromFile(path);
        QCOMPARE(c.catalogueBaseUrl, Config().catalogueBaseUrl);
        QCOMPARE(c.catalogueApiKey, QString());
        // A file that does not exist is handled like a broken one and yields defaults.
        QCOMPARE(Config::fromFile(dir.filePath(QStringLiteral("missing.json"))).adminPin, QString());
    }

    void configPathComesFromTheEnvironment()
    {
        QCOMPARE(Config::defaultPath(), qEnvironmentVariable("TARVELO_CONFIG"));
    }
};

TARVELO_TEST_MAIN(TestNetwork)
#include "tst_network.moc"
