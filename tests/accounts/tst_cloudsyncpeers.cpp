// Two machines of one account, each a real main window in a process and home
// folder of its own, on one fake database: what one plays reaches the other,
// and after plays on both in quick turns both end with the same history.

#include "core/Config.h"
#include "support/FakeFirebase.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kEmail = QStringLiteral("max@example.com");
// The account, the name record set up in init() and both peers' tokens carry this one uid, so the
// owner rules see the two machines as the same owner.
const QString kUid = QStringLiteral("maxUid0000000000000000000000");

// One machine: its process, its home folder, and a line protocol.
class Peer
{
public:
    // Gives false when the temporary folder could not be made, when the program does not start
    // within 10 s, or when its first protocol line within 30 s is anything but "ready". That last
    // wait goes through next(), which keeps serving the fake database while the peer starts up.
    bool start(const QString& name, const QJsonObject& config, const QJsonObject& session)
    {
        if (!home.isValid())
            return false;
        const QString root = home.path();
        for (const char* dir : {"data", "config", "cache"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
        TestEnv::writeFile(root + QStringLiteral("/tarvelo.json"), QJsonDocument(config).toJson());
        TestEnv::writeFile(root + QStringLiteral("/session.json"), QJsonDocument(session).toJson());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, data, config, cache and runtime folders all point below this peer's own root. With
        // a folder in common, a play could reach the other peer through the disk and the test
        // would pass without any sync.
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
        env.insert(QStringLiteral("TARVELO_CONFIG"), root + QStringLiteral("/tarvelo.json"));
        // Qt's offscreen platform draws the main window without a display, so the test also runs
        // where no screen is attached.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        // Standard output carries the protocol read by next(); standard error stays apart so that
        // errors() can show it when a start fails.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setObjectName(name);
        process.start(QStringLiteral(TARVELO_SYNCPEER_BINARY), {root + QStringLiteral("/session.json")});
        return process.waitForStarted(10000) && next(30000) == "ready";
    }

    // Answers carry no mark of the command they belong to: the next protocol line counts as the
    // answer. So send one command at a time. An empty result means that the time ran out or the
    // process ended.
    QByteArray ask(const QByteArray& command, int timeoutMs = 10000)
    {
        process.write(command + "\n");
        return next(timeoutMs);
    }

    // Asks the program to end by itself first and kills it only if it is still running after 10 s;
    // the last wait collects the killed process. A peer that never started or has already ended is
    // left alone.
    void quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ask("quit");
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }

    QByteArray errors() { return process.readAllStandardError(); }

private:
    // Returns the next line that starts with "> ", without that mark: "> ready" comes back as
    // "ready". Other output on the same channel is dropped.
    QByteArray next(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Lines already received are read before the process state is looked at, so the last
            // answer of a program that ends right after writing it is not lost.
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith("> "))
                    return line.mid(2);
            }
            if (process.state() == QProcess::NotRunning)
                return QByteArray();
            // The fake database lives on this process's event loop.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForReadyRead(20);
        }
        return QByteArray();
    }

    // Declared before the process on purpose of order: members are destroyed in reverse, so
    // QProcess ends the program first and the folder it works in is removed afterwards.
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/tarvelo-peer-XXXXXX")};
    QProcess process;
};

// Takes an array of objects with a "showTitle" as well as an array of plain strings. Anything that
// is not a JSON array, such as the empty answer of a timeout, gives an empty list, and value(0) on
// it is an empty string, so the comparison simply fails.
QStringList titlesOf(const QByteArray& json)
{
    QStringList titles;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& v : array)
        titles.append(v.isObject() ? v.toObject().value(QStringLiteral("showTitle")).toString() : v.toString());
    return titles;
}

} // namespace

// The test process hosts the fake database on its own event loop, while the peers are child
// processes that reach it over the network. Every wait here must therefore keep that loop running;
// a plain blocking wait would stall the very sync being waited for.
class TestCloudSyncPeers : public QObject
{
    Q_OBJECT

    FakeFirebase* fake = nullptr;

    QJsonObject configJson() const
    {
        Config config;
        fake->applyTo(config);
        // Nothing else is configured: no catalogue, no sites, no update checks.
        return QJsonObject{{QStringLiteral("catalogueBaseUrl"), QString()},
                           {QStringLiteral("catalogueImageBaseUrl"), QString()},
                           {QStringLiteral("identityUrl"), config.identityUrl},
                           {QStringLiteral("tokenUrl"), config.tokenUrl},
                           {QStringLiteral("cloudDatabaseUrl"), config.cloudDatabaseUrl},
                           {QStringLiteral("cloudApiKey"), config.cloudApiKey}};
    }

    // Issues new tokens at each call. The test calls it once per peer, and pollsAfter() tells the
    // machines apart by their identity token. The expiry lies one hour ahead, well beyond the
    // waits in the test.
    QJsonObject sessionJson()
    {
        return QJsonObject{{QStringLiteral("uid"), kUid},
                           {QStringLiteral("email"), kEmail},
                           {QStringLiteral("username"), QStringLiteral("max")},
                           {QStringLiteral("idToken"), fake->issueIdToken(kUid)},
                           {QStringLiteral("refreshToken"), fake->issueRefreshToken(kUid)},
                           {QStringLiteral("expiresAtMs"),
                            double(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000)}};
    }

    // Waits while serving the fake database.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (condition())
                return true;
            QTest::qWait(50);
        }
        // One last look after the deadline, as the condition may have come true during the final
        // wait.
        return condition();
    }

    // Polls that the machine holding token finished after the request log
    // had from entries: a history read followed by that machine's
    // watch-state read, which goes out only once the history answer was
    // merged.
    int pollsAfter(qsizetype from, const QString& token) const
    {
        const QList<FakeRequest> log = fake->database()->requests();
        int polls = 0;
        bool historyRead = false;
        // Example: history, watch state, watch state, history, watch state counts as 2, because
        // the second watch-state read has no history read of its own before it. A history read
        // still waiting for its partner adds nothing.
        for (qsizetype i = from; i < log.size(); ++i) {
            const FakeRequest& r = log.at(i);
            if (r.method != "GET" || r.queryValue(QStringLiteral("auth")) != token)
                continue;
            if (r.path == QLatin1String("/usernames/max/history.json")) {
                historyRead = true;
            } else if (r.path == QLatin1String("/usernames/max/watchState.json") && historyRead) {
                historyRead = false;
                ++polls;
            }
        }
        return polls;
    }

    // An unanswered "status" parses to an empty object and so counts as not synced; the
    // surrounding waitFor() then asks again.
    static bool synced(Peer& peer)
    {
        const QJsonObject o = QJsonDocument::fromJson(peer.ask("status")).object();
        return !o.value(QStringLiteral("key")).toString().isEmpty();
    }

private Q_SLOTS:
    void init()
    {
        TestEnv::resetDataFolder();
        fake = new FakeFirebase(this);
        QVERIFY(fake->listen());
        fake->addUser(kEmail, QStringLiteral("geheim123"), kUid);
        fake->setNode(QStringLiteral("/usernames/max"),
                      QJsonObject{{QStringLiteral("email"), kEmail}, {QStringLiteral("uid"), kUid}});
        fake->setRules(FakeFirebase::Rules::Owner);
    }

    void cleanup()
    {
        delete fake;
        fake = nullptr;
    }

    void playsReachTheOtherMachineAndHistoriesConverge()
    {
#ifndef Q_OS_UNIX
        QSKIP("the peer program reads its commands from a pipe on Unix only");
#endif
        Peer a;
        Peer b;
        // Kept in a variable because the token in it is needed later to find b's requests in the
        // log.
        const QJsonObject sessionB = sessionJson();
        const QString tokenB = sessionB.value(QStringLiteral("idToken")).toString();
        QVERIFY2(a.start(QStringLiteral("a"), configJson(), sessionJson()), a.errors().constData());
        QVERIFY2(b.start(QStringLiteral("b"), configJson(), sessionB), b.errors().constData());
        QVERIFY(waitFor([&] { return synced(a) && synced(b); }, 20000));

        // One play on a has reached b by the second poll b finished after it
        // (the first may have read the node just before a's write landed).
        // Counted in b's polls, not in time: a loaded machine stretches both.
        const qsizetype mark = fake->database()->requests().size();
        QCOMPARE(a.ask("play 101 Serie 1"), QByteArray("ok"));
        QVERIFY(waitFor([&] { return pollsAfter(mark, tokenB) >= 2; }, 60000));
        QCOMPARE(titlesOf(b.ask("history")).value(0), QStringLiteral("Serie 1"));
        QVERIFY(waitFor([&] { return titlesOf(b.ask("strip")).value(0) == QLatin1String("Serie 1"); }, 10000));

        // Twenty plays in quick turns on both machines.
        QStringList expected{QStringLiteral("Serie 1")};
        // Even numbers play on b and odd ones on a, ten each: 2 is id 102 on b, 3 is id 103 on a,
        // up to 21 with id 121 on a. With "Serie 1" that makes 21 expected titles.
        for (int i = 2; i <= 21; ++i) {
            Peer& peer = (i % 2 == 0) ? b : a;
            const QByteArray title = "Serie " + QByteArray::number(i);
            QCOMPARE(peer.ask("play " + QByteArray::number(100 + i) + ' ' + title), QByteArray("ok"));
            expected.append(QString::fromUtf8(title));
            // Serves the database between the plays, so writes and polls of both peers fall in
            // among them.
            QTest::qWait(150);
        }

        QByteArray historyA;
        QByteArray historyB;
        const bool converged = waitFor(
            [&] {
                historyA = a.ask("history");
                historyB = b.ask("history");
                // Equality alone is not enough: two histories that both lack a play, or two empty
                // answers after timeouts, are equal too. The size must also reach 21.
                return historyA == historyB && titlesOf(historyA).size() == expected.size();
            },
            30000);
        QVERIFY2(converged, QByteArray(historyA + "\n" + historyB).constData());

        const QStringList titles = titlesOf(historyA);
        // Compared as sets, since the order of plays made on two machines in quick turns is not
        // fixed here. A set hides repeats, hence the size check that follows.
        QCOMPARE(QSet<QString>(titles.begin(), titles.end()), QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(titles.size(), expected.size()); // no duplicates
        // The database holds the same list, and both strips show it.
        QVERIFY(waitFor([&] { return QJsonDocument(fake->node("/usernames/max/history").toArray())
                                         .toJson(QJsonDocument::Compact) == historyA; },
                        10000));
        QCOMPARE(b.ask("strip"), a.ask("strip"));

        // The peers end while the fake still answers; cleanup() deletes it only after this
        // function returns.
        a.quit();
        b.quit();
    }
};

TARVELO_TEST_MAIN(TestCloudSyncPeers)
#include "tst_cloudsyncpeers.moc"
