/*
 * Runs CloudSync against a local fake of the database and the token service, and checks what ends
 * up on both sides: the requests sent, the nodes in the fake, the local history and watch-state
 * files, and the signals raised. A typical test fills the local stores, queues special answers in
 * the fake, lets the first poll finish, then drives further polls by hand and compares. Local
 * stores, configuration and current user id are global state, so each test starts from a fresh
 * data folder, fake and CloudSync. Queued answers must be in place before the call that is to meet
 * them.
 */
#include "accounts/AuthService.h"
#include "accounts/CloudSync.h"
#include "core/Config.h"
#include "core/UserScope.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "support/FakeFirebase.h"
#include "support/LogCapture.h"
#include "support/HistoryEntries.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The account most tests sign in with. kOtherUid below belongs to a second account, used as the
// owner of foreign records and as the next session.
const QString kEmail = QStringLiteral("max@example.com");
const QString kUid = QStringLiteral("maxUid0000000000000000000000");
const QString kOtherUid = QStringLiteral("evaUid0000000000000000000000");

// Builds the two fields that tie a record below /usernames to an account. Tests pass another uid
// here to make a name belong to someone else.
QJsonObject record(const QString& email, const QString& uid)
{
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("uid"), uid}};
}

// Derives the fields a test does not name from the title and id: ("Dark", 70523, 1, 2) gives the
// urlName "dark" and the posterPath "/p70523.jpg". The row "equal once cleaned" of
// watchStateAdoption_data spells out those same values, so a change here breaks that row. The
// backdrop and the movie flag keep their defaults.
WatchState state(const QString& title, int id, int season, int episode)
{
    WatchState s;
    s.showTitle = title;
    s.showId = id;
    s.season = season;
    s.episode = episode;
    s.urlName = title.toLower();
    s.posterPath = QStringLiteral("/p%1.jpg").arg(id);
    return s;
}

// Puts both sides of a comparison into the program's own canonical form, so that spacing and key
// order do not make equal content look different.
QByteArray canonical(const QByteArray& json)
{
    return CloudSync::canonicalJson(json);
}

// A good answer that the fake keeps back until release() is called, so that a test can change
// something while the request is still open.
FakeResponse held(const QByteArray& body)
{
    FakeResponse r = FakeResponse::json(body);
    r.mode = FakeResponse::Mode::Hold;
    return r;
}

// Builds a list with the newest entry first by counting down: numbered(300, 1000) starts with
// "Serie 299" watched at 1299 and ends with "Serie 0" at 1000. Every entry has its own show id, so
// no two of them merge into one.
QList<HistoryEntry> numbered(int count, qint64 firstAt)
{
    QList<HistoryEntry> list;
    for (int i = count - 1; i >= 0; --i)
        list.append(showEntry(QStringLiteral("Serie %1").arg(i), 1000 + i, 1, 1, firstAt + i));
    return list;
}

} // namespace

class TestCloudSync : public QObject
{
    Q_OBJECT

    FakeFirebase* fake = nullptr;
    QNetworkAccessManager* nam = nullptr;
    // Owned by nam, so cleanup() has no separate delete for it.
    QNetworkDiskCache* cache = nullptr;
    CloudSync* sync = nullptr;

    // Both tokens are issued by the fake, so expireIdTokens() and revokeRefreshToken() can later
    // make exactly these invalid. The session itself is complete and differs between accounts only
    // by the arguments.
    AuthSession sessionFor(const QString& uid, const QString& email, const QString& username)
    {
        AuthSession s;
        s.uid = uid;
        s.email = email;
        s.username = username;
        s.idToken = fake->issueIdToken(uid);
        s.refreshToken = fake->issueRefreshToken(uid);
        // One hour ahead by the local clock. Where a test expires the token on the fake, the
        // session still looks valid here, so the sync learns of it from a refused request.
        s.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        return s;
    }

    AuthSession maxSession() { return sessionFor(kUid, kEmail, QStringLiteral("max")); }

    // The address as it is requested: nodePath("history") gives "/usernames/max/history.json". The
    // fake's node() and setNode() take the same path without ".json".
    static QString nodePath(const QString& node, const QString& key = QStringLiteral("max"))
    {
        return QStringLiteral("/usernames/") + key + QLatin1Char('/') + node + QStringLiteral(".json");
    }

    // Matches the path exactly and without the query, since the token travels in the query and
    // changes with a renewal. The order of the fake's request list is kept, so first() and last()
    // mean the earliest and latest.
    QList<FakeRequest> requests(const QByteArray& method, const QString& path) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : fake->database()->requests())
            if (r.method == method && r.path == path)
                out.append(r);
        return out;
    }

    // Counts attempts, not successes: a write the fake answered with an error is included.
    int puts(const QString& node) const { return int(requests("PUT", nodePath(node)).size()); }

    // What the fake now holds, as compact JSON. An absent node gives an empty array of bytes, and
    // so does a plain number or text, so a comparison with an expected list or object fails in
    // those cases.
    QByteArray remote(const QString& node) const
    {
        const QJsonValue v = fake->node(QStringLiteral("/usernames/max/") + node);
        if (v.isArray())
            return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        if (v.isObject())
            return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        return QByteArray();
    }

    // Started for the session, key checked, first poll done; the timer is
    // stopped so that each test drives the polls itself.
    bool startSettled(const AuthSession& session)
    {
        sync->start(session);
        sync->timer()->stop();
        // Both conditions are needed: after a failed lookup the sync is idle with an empty key, as
        // keyLookupFailureIsNoAnswer shows. The wait runs the event loop and gives up after 10
        // seconds.
        if (!QTest::qWaitFor([this] { return !sync->cloudKey().isEmpty() && !sync->isBusy(); }, 10000))
            return false;
        return true;
    }

    // Waits until the current round of requests is over and reports false after 10 seconds. Called
    // right after poll() or pushNode(), it relies on those marking the sync busy before they
    // return; otherwise it would come back too early.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !sync->isBusy(); }, 10000);
    }

    // Goes through the store instead of reading the file's bytes, so it shows the history as the
    // rest of the program would load it.
    static QByteArray localHistory() { return canonical(WatchHistoryStore::toJson()); }

private Q_SLOTS:
    // Runs once, before the first test, so that cleanup() can look through what each test logged.
    void initTestCase() { LogCapture::install(); }

    // Runs before each test function and again before each data row, so a queued answer or a
    // stored file of one row cannot reach the next. The fake's addresses are put into the global
    // Config before CloudSync is created.
    void init()
    {
        TestEnv::resetDataFolder();
        fake = new FakeFirebase(this);
        QVERIFY(fake->listen());
        Config config;
        fake->applyTo(config);
        Config::setInstance(config);
        fake->addUser(kEmail, QStringLiteral("geheim123"), kUid);
        // With this record the name "max" belongs to the test account, which is why the helpers
        // above can assume the key "max". Tests about the key remove or replace it.
        fake->setNode(QStringLiteral("/usernames/max"), record(kEmail, kUid));
        // Chooses whose local files the stores read and write. It is not tied to the session given
        // to CloudSync, so a test that changes accounts has to set both.
        UserScope::mutableId() = kUid;

        nam = new QNetworkAccessManager(this);
        // A real disk cache on the shared network manager, so that nothingReachesTheDiskCache
        // tests answers that could have been cached.
        cache = new QNetworkDiskCache(nam);
        cache->setCacheDirectory(TestEnv::root() + QStringLiteral("/net-cache"));
        nam->setCache(cache);
        sync = new CloudSync(nam, this);
    }

    void cleanup()
    {
        // The sync goes first because it was given nam and may still have requests running on it.
        // The fake server goes last, after everything that talks to it.
        delete sync;
        sync = nullptr;
        delete nam;
        nam = nullptr;
        delete fake;
        fake = nullptr;
        // Applies to every test in the class: the id token is sent as "auth=" in the address and
        // the refresh token in a form body, and neither may show up in a log line. The check comes
        // after the deletes, so lines logged while tearing down count as well.
        for (const QString& line : std::as_const(LogCapture::lines()))
            QVERIFY2(!line.contains(QLatin1String("auth=")) && !line.contains(QLatin1String("refresh_token")),
                     qPrintable(line));
        LogCapture::lines().clear();
    }

    // Covers two ways of having no usable session: start() was not called at all, and start() was
    // given a session without an id token. In both, calls that would normally send something must
    // return without a request.
    void signedOutSendsNothing()
    {
        int calls = 0;
        int status = -1;
        // Start values the callback cannot be expected to deliver, so the checks below prove that
        // it really set the status to 0 and the body to empty.
        QByteArray body = "x";
        sync->push();
        sync->poll();
        sync->pushNode(QStringLiteral("history"), "[]");
        sync->nodeRequest(QStringLiteral("history"), QByteArray(), false, false, [&](int s, const QByteArray& b) {
            ++calls;
            status = s;
            body = b;
        });
        QCOMPARE(calls, 1); // before returning
        QCOMPARE(status, 0);
        QVERIFY(body.isEmpty());

        // The refresh token is still there, but start() does not use it to fetch an id token: the
        // sync stays stopped.
        AuthSession noToken = maxSession();
        noToken.idToken.clear();
        sync->start(noToken);
        QVERIFY(!sync->isRunning());
        QVERIFY(!sync->timer()->isActive());
        sync->push();
        // That nothing is sent cannot be waited for, so a fixed pause gives a stray request time
        // to arrive before the list is checked.
        QTest::qWait(200);
        QVERIFY(fake->allRequests().isEmpty());
    }

    // Empty nodes are filled from the local stores, but an empty local store
    // writes nothing: the database keeps "[]" and null as no node at all, so
    // every poll would write them again.
    void firstStartFillsEmptyNodes_data()
    {
        QTest::addColumn<bool>("localData");
        QTest::newRow("local history and watch state") << true;
        QTest::newRow("nothing local") << false;
    }

    void firstStartFillsEmptyNodes()
    {
        QFETCH(bool, localData);
        // Listed newest first, 200 before 100, because the body of the PUT is compared with this
        // list byte for byte.
        const QList<HistoryEntry> entries = {showEntry(QStringLiteral("Dark"), 70523, 1, 2, 200),
                                             movieEntry(QStringLiteral("Heat"), 949, 100)};
        if (localData) {
            writeHistory(entries);
            QVERIFY(WatchStateStore::save(state(QStringLiteral("Dark"), 70523, 1, 2)));
        }
        QVERIFY(startSettled(maxSession()));
        // Two more polls after the first one. A fill that was repeated on each poll would show as
        // three PUTs instead of one.
        for (int i = 0; i < 2; ++i) {
            sync->poll();
            QVERIFY(settle());
        }
        if (!localData) {
            QCOMPARE(puts(QStringLiteral("history")), 0);
            QCOMPARE(puts(QStringLiteral("watchState")), 0);
            return;
        }
        QCOMPARE(puts(QStringLiteral("history")), 1);
        QCOMPARE(puts(QStringLiteral("watchState")), 1);
        const FakeRequest put = requests("PUT", nodePath(QStringLiteral("history"))).first();
        QCOMPARE(put.body, historyJson(entries)); // compact, newest first
        QCOMPARE(put.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject ws =
            QJsonDocument::fromJson(requests("PUT", nodePath(QStringLiteral("watchState"))).first().body).object();
        // QJsonObject returns its keys sorted, hence the alphabetical list. The check is exact, so
        // a field added to the payload fails here too.
        QCOMPARE(ws.keys(), (QStringList{"backdropPath", "episode", "isMovie", "posterPath", "season", "showId",
                                         "showTitle", "urlName"}));
        // The local state has no backdrop, yet the key is sent with an empty text and not left
        // out.
        QCOMPARE(ws.value(QStringLiteral("backdropPath")).toString(), QString(""));
        QCOMPARE(ws.value(QStringLiteral("episode")).toInt(), 2);
        QCOMPARE(remote(QStringLiteral("history")), historyJson(entries));
    }

    // One poll against a remote history: what the local file holds after it,
    // whether the window was told, and what was written back.
    void historyMerge_data()
    {
        QTest::addColumn<QList<HistoryEntry>>("local");
        QTest::addColumn<QByteArray>("remoteBody");
        QTest::addColumn<QList<HistoryEntry>>("expected");
        QTest::addColumn<bool>("merged");
        QTest::addColumn<QByteArray>("written"); // the history PUT, empty for none

        // In these names the number is the time watched. The three "a" entries are the same
        // episode: a20 is newer than a10, and a10p2 has the same time but another poster. b15 is a
        // different show.
        const HistoryEntry a10 = showEntry(QStringLiteral("Dark"), 1, 1, 1, 10, QStringLiteral("/p1.jpg"));
        const HistoryEntry a20 = showEntry(QStringLiteral("Dark"), 1, 1, 1, 20, QStringLiteral("/p1.jpg"));
        const HistoryEntry a10p2 = showEntry(QStringLiteral("Dark"), 1, 1, 1, 10, QStringLiteral("/p2.jpg"));
        const HistoryEntry b15 = showEntry(QStringLiteral("Lost"), 2, 3, 4, 15);
        // Both have show id 0 and the same title and differ in the episode. A merge that matched
        // on the id or the title alone would fold them into one.
        const HistoryEntry x1 = showEntry(QStringLiteral("X"), 0, 1, 1, 5);
        const HistoryEntry x2 = showEntry(QStringLiteral("X"), 0, 1, 2, 6);

        // The same content as a10 with the keys in another order and extra blanks. Comparing raw
        // text would take it for a change and cause a needless merge and write.
        const QByteArray spaced = " [ {\"watchedAt\": 10, \"showTitle\": \"Dark\", \"showId\": 1, \"season\": 1,"
                                  " \"episode\": 1, \"posterPath\": \"/p1.jpg\", \"isMovie\": false} ] \n";
        QTest::newRow("equal, other spacing and order") << QList{a10} << spaced << QList{a10} << false << QByteArray();
        QTest::newRow("remote newer") << QList{a10} << historyJson({a20}) << QList{a20} << true << QByteArray();
        // The local file already has the newer time, so nothing changes here and no signal is
        // raised, but the node is brought up to date.
        QTest::newRow("remote behind") << QList{a20} << historyJson({a10}) << QList{a20} << false
                                       << historyJson({a20});
        // On a tie the remote entry replaces the local one. The database then already holds the
        // result, so no write follows.
        QTest::newRow("equal times: remote wins")
            << QList{a10} << historyJson({a10p2}) << QList{a10p2} << true << QByteArray();
        QTest::newRow("disjoint") << QList{b15} << historyJson({a20}) << QList{a20, b15} << true
                                  << historyJson({a20, b15});
        // Both directions at once: a20 replaces the local a10, while b15 exists only here, so the
        // merged list has to go back to the database.
        QTest::newRow("overlapping") << QList{a10, b15} << historyJson({a20}) << QList{a20, b15} << true
                                     << historyJson({a20, b15});
        QTest::newRow("id-less episodes stay apart")
            << QList{x2, x1} << historyJson({x2, x1}) << QList{x2, x1} << false << QByteArray();

        // Exactly at the limit of 300, with times from 1000 to 1299, so that one more entry forces
        // one out.
        QList<HistoryEntry> full = numbered(300, 1000);
        QList<HistoryEntry> withNew = full;
        withNew.prepend(a20);
        // With its own time of 20 the added entry would be the oldest and be dropped itself. At
        // 5000 it is the newest, and the one to go is "Serie 0", watched at 1000.
        withNew.first().watchedAt = 5000;
        QList<HistoryEntry> kept = withNew.mid(0, 300);
        QTest::newRow("over 300: oldest dropped")
            << full << historyJson({withNew.first()}) << kept << true << historyJson(kept);

        // The database answers null for a node that does not exist, so this is a real answer
        // meaning "empty", unlike the two rows below.
        QTest::newRow("remote null: filled") << QList{a10} << QByteArray("null") << QList{a10} << false
                                             << historyJson({a10});
        // A body that is no whole JSON value came cut: the node is not empty.
        QTest::newRow("remote unreadable: left alone")
            << QList{a10} << QByteArray("[{\"showTitle\":") << QList{a10} << false << QByteArray();
        // Zero bytes are not a JSON value either. Taking them for null would overwrite a history
        // that may well exist.
        QTest::newRow("remote empty body: left alone") << QList{a10} << QByteArray() << QList{a10} << false
                                                       << QByteArray();
        // The database gives a list with a gap in its indices as an object.
        const QByteArray gapped = "{\"0\":" + QJsonDocument(historyObject(a20)).toJson(QJsonDocument::Compact)
                                  + ",\"2\":" + QJsonDocument(historyObject(b15)).toJson(QJsonDocument::Compact) + "}";
        // Keys 0 and 2 with 1 missing. The merge result equals the remote entries, and still a
        // write is expected, because the node should hold a list again and not an object.
        QTest::newRow("remote an object: merged, written back as a list")
            << QList{a10} << gapped << QList{a20, b15} << true << historyJson({a20, b15});
    }

    // The row's body is given as a one-time answer and not stored as a node, since bodies such as
    // cut JSON cannot be nodes. The fake's own history node therefore starts out empty, and the
    // result is judged by the local file, the signal and the PUT.
    void historyMerge()
    {
        QFETCH(QList<HistoryEntry>, local);
        QFETCH(QByteArray, remoteBody);
        QFETCH(QList<HistoryEntry>, expected);
        QFETCH(bool, merged);
        QFETCH(QByteArray, written);

        writeHistory(local);
        // Taken after the local file is written and before the sync starts, so any later rewrite
        // can be told by the time.
        const QDateTime before = QFileInfo(historyPath()).lastModified();
        QSignalSpy mergedSpy(sync, &CloudSync::historyMerged);
        fake->database()->answerOnce("GET", nodePath(QStringLiteral("history")), FakeResponse::json(remoteBody));
        QVERIFY(startSettled(maxSession()));

        QCOMPARE(localHistory(), historyJson(expected));
        QCOMPARE(mergedSpy.size(), merged ? 1 : 0);
        const QList<FakeRequest> historyPuts = requests("PUT", nodePath(QStringLiteral("history")));
        if (written.isEmpty()) {
            QCOMPARE(historyPuts.size(), 0);
        } else {
            QCOMPARE(historyPuts.size(), 1);
            QCOMPARE(canonical(historyPuts.first().body), written);
        }
        // Without a merge the file must not be written at all, not even with the same content.
        if (!merged)
            QCOMPARE(QFileInfo(historyPath()).lastModified(), before);
        // The watch state was read in the same poll all the same.
        QCOMPARE(requests("GET", nodePath(QStringLiteral("watchState"))).size(), 1);
    }

    // A remote history of far more entries than any device keeps, as a list
    // or as an object keyed by index.
    void hugeRemoteHistoryIsCut_data()
    {
        QTest::addColumn<bool>("asObject");
        QTest::newRow("list") << false;
        QTest::newRow("object") << true;
    }

    // Shows that the size of the remote list does not carry over to the local file, and that the
    // entries kept are the newest and not merely the first that were read.
    void hugeRemoteHistoryIsCut()
    {
        QFETCH(bool, asObject);
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        QByteArray body = historyJson(numbered(20000, 100000));
        if (asObject) {
            const QJsonArray list = QJsonDocument::fromJson(body).array();
            QJsonObject keyed;
            // The keys are "0", "2", "4" and so on, a list full of gaps. QJsonObject sorts keys as
            // text, so "10" comes before "2" and the entries no longer arrive in order of time;
            // the right 300 can only be found by watchedAt.
            for (qsizetype i = 0; i < list.size(); ++i)
                keyed.insert(QString::number(i * 2), list.at(i));
            body = QJsonDocument(keyed).toJson(QJsonDocument::Compact);
        }
        fake->database()->answerOnce("GET", nodePath(QStringLiteral("history")), FakeResponse::json(body));
        QVERIFY(startSettled(maxSession()));
        const QList<HistoryEntry> stored = WatchHistoryStore::load();
        QCOMPARE(stored.size(), 300);
        // The times run from 100000 to 119999. The 300 newest are 119999 down to 119700, and the
        // local entry watched at 10 falls out.
        QCOMPARE(stored.first().watchedAt, qint64(100000 + 19999));
        QCOMPARE(stored.last().watchedAt, qint64(100000 + 19700));
    }

    // Entries and watch states from the cloud get the caps the program's own
    // get where they are read: stored (and a history written back) with the
    // title cut to 300 characters and without an overlong poster path.
    void remoteEntriesGetLocalCaps_data()
    {
        QTest::addColumn<QString>("node");
        QTest::newRow("history entry") << QStringLiteral("history");
        QTest::newRow("watch state") << QStringLiteral("watchState");
    }

    // The two kinds of data take different ways into the local files, adoption for the watch state
    // and merging for the history, so each needs its own check.
    void remoteEntriesGetLocalCaps()
    {
        QFETCH(QString, node);
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        QVERIFY(WatchStateStore::save(state(QStringLiteral("Dark"), 70523, 1, 2)));
        const QString title = QString(100000, QLatin1Char('x'));
        // 5005 characters with the slash and the extension. An overlong path is dropped as a
        // whole, since a shortened one would name another file, whereas a title is still useful
        // when cut.
        const QString poster = QLatin1Char('/') + QString(5000, QLatin1Char('p')) + QStringLiteral(".jpg");
        if (node == QLatin1String("watchState")) {
            // Another show than the local state, so that the poll adopts it and the stored values
            // are those that came from the cloud.
            WatchState huge = state(title, 4607, 2, 1);
            huge.posterPath = poster;
            fake->setNode(QStringLiteral("/usernames/max/watchState"),
                          QJsonDocument::fromJson(CloudSync::watchStatePayload(huge)).object());
            QVERIFY(startSettled(maxSession()));
            const WatchState stored = WatchStateStore::load();
            QCOMPARE(stored.showId, 4607);
            QCOMPARE(stored.showTitle, title.left(300));
            QVERIFY(stored.posterPath.isEmpty());
            return;
        }
        // This entry is newer than the local one and unknown here, while "Dark" is unknown to the
        // node. The merge therefore changes both sides and writes a list of two back.
        fake->setNode(QStringLiteral("/usernames/max/history"),
                      QJsonDocument::fromJson(historyJson({showEntry(title, 2, 1, 1, 20, poster)})).array());
        QVERIFY(startSettled(maxSession()));

        const QList<HistoryEntry> stored = WatchHistoryStore::load();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.first().showTitle, title.left(300));
        QVERIFY(stored.first().posterPath.isEmpty());
        // Index 0 is the newest entry, the one with the long title. The write-back replaces the
        // uncut values in the node as well.
        const QJsonObject written = fake->node(QStringLiteral("/usernames/max/history")).toArray().at(0).toObject();
        QCOMPARE(written.value(QStringLiteral("showTitle")).toString(), title.left(300));
        QCOMPARE(written.value(QStringLiteral("posterPath")).toString(), QString());
    }

    // The local state is "Dark", season 1, before each row. A stored title of "Lost" thus means
    // the remote state was taken, and "Dark" that it was not.
    void watchStateAdoption_data()
    {
        QTest::addColumn<QByteArray>("remoteBody");
        QTest::addColumn<QString>("title"); // stored title afterwards
        QTest::addColumn<int>("season");
        QTest::addColumn<bool>("adopted");
        QTest::addColumn<bool>("written"); // a watch-state PUT followed

        QTest::newRow("another title")
            << QByteArray("{\"showTitle\":\"Lost\",\"showId\":4607,\"season\":2,\"episode\":3,\"urlName\":\"lost\","
                          "\"posterPath\":\"/l.jpg\",\"backdropPath\":\"/b.jpg\",\"isMovie\":false}")
            << "Lost" << 2 << true << false;
        QTest::newRow("season 0 read as 1")
            << QByteArray("{\"showTitle\":\"Lost\",\"showId\":4607,\"season\":0,\"episode\":3}") << "Lost" << 1
            << true << false;
        // 1e300 does not fit an int, so it cannot simply be converted. It is read as season 1 like
        // a season of 0, and the rest of the state is still used.
        QTest::newRow("huge season number") << QByteArray("{\"showTitle\":\"Lost\",\"showId\":4607,\"season\":1e300}")
                                            << "Lost" << 1 << true << false;
        // Without a title and an id there is nothing to continue watching, so the season alone is
        // no reason to adopt it. The node is not treated as empty either: no write follows.
        QTest::newRow("names nothing") << QByteArray("{\"showTitle\":\"\",\"showId\":0,\"season\":4}") << "Dark" << 1
                                       << false << false;
        // The control character is removed from the title before comparing. What is left equals
        // the local state, so neither a signal nor a write is due; comparing first would report a
        // change.
        QTest::newRow("equal once cleaned")
            << QByteArray("{\"showTitle\":\"Dark\\u0007\",\"showId\":70523,\"season\":1,\"episode\":2,"
                          "\"urlName\":\"dark\",\"posterPath\":\"/p70523.jpg\",\"isMovie\":false}")
            << "Dark" << 1 << false << false;
        // A whole JSON value of the wrong kind. It is neither adopted nor overwritten, in contrast
        // to the plain number below, which counts as an empty node.
        QTest::newRow("a list") << QByteArray("[1,2]") << "Dark" << 1 << false << false;
        QTest::newRow("null: filled") << QByteArray("null") << "Dark" << 1 << false << true;
        QTest::newRow("a number: filled") << QByteArray("5") << "Dark" << 1 << false << true;
        QTest::newRow("empty body: left alone") << QByteArray() << "Dark" << 1 << false << false;
        QTest::newRow("unreadable: left alone") << QByteArray("{\"showTitle\":\"Lo") << "Dark" << 1 << false
                                                << false;
    }

    // Checks the three possible outcomes of one read: the remote state is adopted, the node is
    // filled from here, or both sides stay as they are.
    void watchStateAdoption()
    {
        QFETCH(QByteArray, remoteBody);
        QFETCH(QString, title);
        QFETCH(int, season);
        QFETCH(bool, adopted);
        QFETCH(bool, written);

        QVERIFY(WatchStateStore::save(state(QStringLiteral("Dark"), 70523, 1, 2)));
        QSignalSpy adoptedSpy(sync, &CloudSync::watchStateAdopted);
        // Serves the first read only; the fake's own node is still absent. That is enough because
        // startSettled() ends after the first poll.
        fake->database()->answerOnce("GET", nodePath(QStringLiteral("watchState")), FakeResponse::json(remoteBody));
        QVERIFY(startSettled(maxSession()));

        const WatchState now = WatchStateStore::load();
        QCOMPARE(now.showTitle, title);
        QCOMPARE(now.season, season);
        QCOMPARE(adoptedSpy.size(), adopted ? 1 : 0);
        // What came from the database is not written back to it.
        QCOMPARE(puts(QStringLiteral("watchState")), written ? 1 : 0);
    }

    // A write that failed leaves its node dirty. The next tick reads the node
    // first: still as this machine left it, the local state is written again;
    // written by another machine since, that newer state wins on both sides.
    void failedWrite_data()
    {
        QTest::addColumn<QString>("otherTitle"); // empty: no other machine wrote
        QTest::addColumn<QString>("endTitle");
        QTest::newRow("node unchanged: written again") << QString() << "Lost";
        QTest::newRow("another machine wrote since: adopted") << "Heat" << "Heat";
    }

    // The first poll puts x into the empty node, which is the common ground: the sync knows what
    // it last left there and can later tell whether somebody else changed it.
    void failedWrite()
    {
        QFETCH(QString, otherTitle);
        QFETCH(QString, endTitle);
        const WatchState x = state(QStringLiteral("Dark"), 70523, 1, 2);
        const WatchState y = state(QStringLiteral("Lost"), 4607, 2, 1);
        QVERIFY(WatchStateStore::save(x));
        QVERIFY(startSettled(maxSession()));
        QCOMPARE(canonical(remote(QStringLiteral("watchState"))), canonical(CloudSync::watchStatePayload(x)));

        QVERIFY(WatchStateStore::save(y));
        // The queued answer takes the place of storing the body. The node still holds x
        // afterwards, as the check after settle() confirms.
        fake->database()->answerOnce("PUT", nodePath(QStringLiteral("watchState")),
                                     FakeResponse::json("{\"error\":\"x\"}", 500));
        sync->pushNode(QStringLiteral("watchState"), CloudSync::watchStatePayload(y));
        QVERIFY(settle());
        QCOMPARE(canonical(remote(QStringLiteral("watchState"))), canonical(CloudSync::watchStatePayload(x)));
        // Plays the other machine by changing the node directly in the fake, after the failed
        // write and before the next read.
        if (!otherTitle.isEmpty())
            fake->setNode(QStringLiteral("/usernames/max/watchState"),
                          QJsonDocument::fromJson(CloudSync::watchStatePayload(state(otherTitle, 949, 3, 4))).object());

        QSignalSpy adoptedSpy(sync, &CloudSync::watchStateAdopted);
        // The first poll resolves the conflict. The second must find both sides equal and do
        // nothing, which the exact counts below would otherwise reveal.
        for (int i = 0; i < 2; ++i) {
            sync->poll();
            QVERIFY(settle());
        }
        const QByteArray expected = otherTitle.isEmpty() ? CloudSync::watchStatePayload(y)
                                                         : CloudSync::watchStatePayload(state(otherTitle, 949, 3, 4));
        QCOMPARE(canonical(remote(QStringLiteral("watchState"))), canonical(expected));
        QCOMPARE(canonical(CloudSync::watchStatePayload(WatchStateStore::load())), canonical(expected));
        QCOMPARE(WatchStateStore::load().showTitle, endTitle);
        QCOMPARE(adoptedSpy.size(), otherTitle.isEmpty() ? 0 : 1);
        // The failed write and, when the node was untouched, its repeat.
        QCOMPARE(puts(QStringLiteral("watchState")), otherTitle.isEmpty() ? 3 : 2);
    }

    // A write that reached the database but whose answer was lost, then a
    // newer write that failed, once or on every tick while reads work: the
    // node holds this machine's own earlier state, not another machine's
    // newer one. The re-sends of the newer write must not push that earlier
    // write out of the ones this machine knows as its own. The newest play
    // stays, and goes out once writes work.
    void ownWriteWithLostAnswerIsNotAdopted_data()
    {
        QTest::addColumn<QString>("lost"); // what became of the stored write's answer
        QTest::addColumn<int>("refusals"); // of the newer write, one a tick
        // Dropped in the middle of the answer: a drop before any byte of it
        // makes Qt send the request again.
        QTest::newRow("connection dropped") << "cut" << 1;
        QTest::newRow("error status after storing") << "500" << 1;
        QTest::newRow("no answer by the deadline") << "hang" << 1;
        QTest::newRow("error status after storing, newer write refused 40 ticks") << "500" << 41;
    }

    // Three states in the order they were played: episode 2 is in the node from the start, episode
    // 3 is stored although its write looks failed, and episode 4 is refused at first. The danger
    // is that reading episode 3 back looks like news from elsewhere and replaces episode 4.
    void ownWriteWithLostAnswerIsNotAdopted()
    {
        QFETCH(QString, lost);
        QFETCH(int, refusals);
        const WatchState played = state(QStringLiteral("Dark"), 70523, 1, 2);
        const WatchState next = state(QStringLiteral("Dark"), 70523, 1, 3);
        const WatchState newest = state(QStringLiteral("Dark"), 70523, 1, 4);
        QVERIFY(WatchStateStore::save(played));
        QVERIFY(startSettled(maxSession()));
        // Set once the start is over, so that a request without an answer ends before settle()
        // gives up after 10 seconds.
        sync->setRequestLimits(Net::Limits{4 * Net::kMiB, 1500, false});
        const QString path = nodePath(QStringLiteral("watchState"));

        QVERIFY(WatchStateStore::save(next));
        // In this row the answer itself is cut off, while the others store the body and then give
        // an error or no answer. All leave the sync not knowing that the write succeeded.
        if (lost == QLatin1String("cut"))
            fake->cutShortOnce("PUT", path);
        else
            fake->landThenAnswerOnce("PUT", path,
                                     lost == QLatin1String("hang") ? FakeResponse::hang()
                                                                   : FakeResponse::json("{\"error\":\"x\"}", 500));
        sync->pushNode(QStringLiteral("watchState"), CloudSync::watchStatePayload(next));
        QVERIFY(settle());
        // The premise of the test: the database already has episode 3 while the sync has seen a
        // failure.
        QCOMPARE(canonical(remote(QStringLiteral("watchState"))), canonical(CloudSync::watchStatePayload(next)));

        QVERIFY(WatchStateStore::save(newest));
        // The push below takes the first refusal and the re-sends take the others: with 41 queued,
        // 40 are left for the 42 polls of the loop, so the last polls can write.
        for (int i = 0; i < refusals; ++i)
            fake->database()->answerOnce("PUT", path, FakeResponse::json("{\"error\":\"x\"}", 503));
        sync->pushNode(QStringLiteral("watchState"), CloudSync::watchStatePayload(newest));
        QVERIFY(settle());

        // Every tick but the last re-sends the newer state in vain.
        QSignalSpy adopted(sync, &CloudSync::watchStateAdopted);
        const QByteArray expected = canonical(CloudSync::watchStatePayload(newest));
        for (int i = 0; i <= refusals; ++i) {
            sync->poll();
            QVERIFY(settle());
            // Checked after each tick and not just at the end, because a wrongly adopted episode 3
            // could be hidden by a later write.
            QCOMPARE(canonical(CloudSync::watchStatePayload(WatchStateStore::load())), expected);
        }
        QCOMPARE(canonical(remote(QStringLiteral("watchState"))), expected);
        QCOMPARE(adopted.size(), 0);
    }

    // A read answered 200 whose connection drops inside the body is no read,
    // whether Qt can tell (fewer bytes than announced) or not (a compressed
    // body, whose length Qt drops when it inflates it; no length at all):
    // nothing is merged or written on that tick, and the other machine's
    // entry and newer state stay, here too once a whole read came.
    void cutReadIsNoRead_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("form");
        // Pairs each way of breaking off an answer with a readable row name. Two nodes and five
        // forms make ten rows.
        const QList<QPair<const char*, FakeFirebase::Cut>> forms = {
            {"length announced", FakeFirebase::Cut::Announced},
            {"deflate", FakeFirebase::Cut::Deflate},
            {"gzip", FakeFirebase::Cut::Gzip},
            {"no length", FakeFirebase::Cut::Unannounced},
            {"chunked", FakeFirebase::Cut::Chunked},
        };
        for (const QString& node : {QStringLiteral("history"), QStringLiteral("watchState")})
            for (const auto& [name, form] : forms)
                QTest::addRow("%s, %s", qPrintable(node), name) << node << int(form);
    }

    // Both nodes get changes from the other machine, but one read is cut. The remote history is
    // already the result of the merge, so even a correct poll has nothing to write, and any PUT
    // here comes from misreading the cut body.
    void cutReadIsNoRead()
    {
        QFETCH(QString, node);
        QFETCH(int, form);
        const HistoryEntry mine = showEntry(QStringLiteral("Dark"), 1, 1, 1, 10);
        const HistoryEntry theirs = showEntry(QStringLiteral("Lost"), 2, 1, 1, 20);
        const WatchState newer = state(QStringLiteral("Lost"), 4607, 2, 1);
        writeHistory({mine});
        QVERIFY(WatchStateStore::save(state(QStringLiteral("Dark"), 70523, 1, 2)));
        // The first poll fills the nodes from here, so the sync has a known state to compare with
        // before the other machine's changes come in.
        QVERIFY(startSettled(maxSession()));
        // The other machine writes both nodes.
        fake->setNode(QStringLiteral("/usernames/max/history"),
                      QJsonDocument::fromJson(historyJson({theirs, mine})).array());
        fake->setNode(QStringLiteral("/usernames/max/watchState"),
                      QJsonDocument::fromJson(CloudSync::watchStatePayload(newer)).object());
        const QByteArray remoteHistory = remote(QStringLiteral("history"));
        const QByteArray remoteState = remote(QStringLiteral("watchState"));
        // Forgets the requests of the start, so the counts below cover the tick with the cut read
        // and nothing else.
        fake->clearRequests();

        fake->cutShortOnce("GET", nodePath(node), FakeFirebase::Cut(form));
        sync->poll();
        QVERIFY(settle());
        // The broken read is not tried again within the same tick; the next poll does that.
        QCOMPARE(requests("GET", nodePath(node)).size(), 1);
        QCOMPARE(puts(QStringLiteral("history")), 0);
        QCOMPARE(puts(QStringLiteral("watchState")), 0);
        QCOMPARE(remote(QStringLiteral("history")), remoteHistory);
        QCOMPARE(remote(QStringLiteral("watchState")), remoteState);
        // Looks at the local side of the cut node alone, since the other node was read whole in
        // this tick and may have been taken over.
        if (node == QLatin1String("history"))
            QCOMPARE(localHistory(), historyJson({mine}));
        else
            QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));

        // Now both reads are whole. The local files catch up, and the node contents are compared
        // again to show that the interrupted tick left no damage behind.
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(remote(QStringLiteral("history")), remoteHistory);
        QCOMPARE(remote(QStringLiteral("watchState")), remoteState);
        QCOMPARE(localHistory(), historyJson({theirs, mine}));
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Lost"));
    }

    // A watch state the database keeps refusing neither stops the history
    // from syncing nor gets replaced by the older remote one.
    void refusedWatchStateDoesNotStopHistory()
    {
        // The node is filled with "Dark" first, which makes it the older remote state that must
        // not come back over the unsent "Lost".
        QVERIFY(WatchStateStore::save(state(QStringLiteral("Dark"), 70523, 1, 2)));
        QVERIFY(startSettled(maxSession()));
        QVERIFY(WatchStateStore::save(state(QStringLiteral("Lost"), 4607, 2, 1)));
        const QString wsPath = nodePath(QStringLiteral("watchState"));
        const FakeResponse refused = FakeResponse::json("{\"error\":\"Invalid data\"}", 400);
        // The push takes one of the four refusals, which leaves up to three for the re-sends
        // during the polls below.
        for (int i = 0; i < 4; ++i)
            fake->database()->answerOnce("PUT", wsPath, refused);
        sync->pushNode(QStringLiteral("watchState"),
                       CloudSync::watchStatePayload(state(QStringLiteral("Lost"), 4607, 2, 1)));
        QVERIFY(settle());

        fake->setNode(QStringLiteral("/usernames/max/history"),
                      QJsonDocument::fromJson(historyJson({showEntry(QStringLiteral("Heat"), 949, 1, 1, 50)})).array());
        // Counted before the polls, because the start has already read the history once.
        const int reads = int(requests("GET", nodePath(QStringLiteral("history"))).size());
        for (int i = 0; i < 4; ++i) {
            sync->poll();
            QVERIFY(settle());
        }
        // Asks for at least one further read and not for one per poll: how often a pending write
        // is tried first is left open here.
        QVERIFY(int(requests("GET", nodePath(QStringLiteral("history"))).size()) > reads);
        QCOMPARE(WatchHistoryStore::load().value(0).showTitle, QStringLiteral("Heat"));
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Lost"));
    }

    // One write of a node at a time; of the bodies that came meanwhile only
    // the newest goes out next, so the database ends with the last state.
    void newestWaitingBodyIsSent()
    {
        // Nothing is stored locally, so the start leaves no write of its own and the counts below
        // begin at zero.
        QVERIFY(startSettled(maxSession()));
        const QString path = nodePath(QStringLiteral("watchState"));
        fake->database()->answerOnce("PUT", path, FakeResponse::deferred());
        // Episode 2 goes out at once and is held. Episode 3 waits behind it and is replaced by
        // episode 4 before it could be sent.
        for (int episode = 2; episode <= 4; ++episode)
            sync->pushNode(QStringLiteral("watchState"),
                           CloudSync::watchStatePayload(state(QStringLiteral("Dark"), 70523, 1, episode)));
        QTRY_COMPARE(fake->database()->heldCount(), 1);
        QTest::qWait(100);
        // The pause before this gives a second write time to show up if one were started in
        // parallel.
        QCOMPARE(requests("PUT", path).size(), 1);
        // No read while the write is under way.
        const int reads = int(requests("GET", path).size());
        sync->poll();
        QTest::qWait(100);
        QCOMPARE(int(requests("GET", path).size()), reads);

        fake->database()->release();
        QVERIFY(settle());
        const QList<FakeRequest> writes = requests("PUT", path);
        // Exactly the bodies for episodes 2 and 4. Sending 2 after 4, or both at once, could leave
        // the database with an older state.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(writes.last().body).object().value("episode").toInt(), 4);
        QCOMPARE(QJsonDocument::fromJson(remote(QStringLiteral("watchState"))).object().value("episode").toInt(), 4);
    }

    // A read that a local change overtook is dropped: the remote state it
    // carries is older than the play.
    void readOvertakenByPlayIsDropped()
    {
        // Three states are involved: "Lost" is in place on both sides, "Heat" is what the held
        // read will deliver, and "Dark" is played while that read is open.
        const WatchState y = state(QStringLiteral("Lost"), 4607, 2, 1);
        const WatchState x = state(QStringLiteral("Dark"), 70523, 1, 2);
        QVERIFY(WatchStateStore::save(y));
        QVERIFY(startSettled(maxSession()));

        const QByteArray z = CloudSync::watchStatePayload(state(QStringLiteral("Heat"), 949, 1, 1));
        fake->database()->answerOnce("GET", nodePath(QStringLiteral("watchState")), held(z));
        QSignalSpy adoptedSpy(sync, &CloudSync::watchStateAdopted);
        sync->poll();
        QTRY_COMPARE(fake->database()->heldCount(), 1);

        // Saved before push(), which takes no arguments and so has to find the new state in the
        // store.
        QVERIFY(WatchStateStore::save(x));
        sync->push();
        // The write must have landed before the held read is released. Otherwise the late answer
        // would not be late, and the test would prove nothing.
        QTRY_VERIFY(canonical(remote(QStringLiteral("watchState"))) == canonical(CloudSync::watchStatePayload(x)));
        fake->database()->release();
        QVERIFY(settle());
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
        QCOMPARE(adoptedSpy.size(), 0);

        // A fresh read now finds "Dark" in the node, so dropping the earlier answer has not left
        // the two sides apart.
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
        QCOMPARE(adoptedSpy.size(), 0);
    }

    // An expired token is renewed once, the request repeated with the new
    // one, and the renewed session saved.
    void expiredTokenIsRenewedOnce()
    {
        const AuthSession session = maxSession();
        // Puts the old tokens into the saved session, so that the checks below can tell whether
        // the renewed ones replaced them on disk.
        AuthService::saveSession(session);
        QVERIFY(startSettled(session));
        QSignalSpy renewed(sync, &CloudSync::sessionRefreshed);
        // Both reads of the next poll are refused, the history and the watch state, yet they must
        // share a single renewal.
        fake->expireIdTokens(kUid);
        const int before = fake->refreshCount();
        fake->database()->clearRequests();

        sync->poll();
        QVERIFY(settle());
        QCOMPARE(fake->refreshCount(), before + 1);
        QCOMPARE(renewed.size(), 1);
        const AuthSession now = sync->session();
        QVERIFY(now.idToken != session.idToken);
        // The refresh token is replaced too. If only the new id token were saved, the next start
        // of the program would come up with an outdated refresh token.
        QVERIFY(now.refreshToken != session.refreshToken);
        QCOMPARE(AuthService::loadSavedSession().idToken, now.idToken);
        QCOMPARE(AuthService::loadSavedSession().refreshToken, now.refreshToken);

        const FakeRequest post = fake->token()->requests().last();
        QCOMPARE(post.body, "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(session.refreshToken));
        QCOMPARE(post.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // Both reads went out again, with the new token (a "+" in it encoded).
        const QList<FakeRequest> reads = requests("GET", nodePath(QStringLiteral("history")));
        QCOMPARE(reads.size(), 2);
        QCOMPARE(reads.last().queryValue(QStringLiteral("auth")), now.idToken);
        // A bare plus sign in a query is commonly read as a space, which would turn a valid token
        // into a wrong one.
        QVERIFY(!reads.last().rawQuery.contains('+'));

        // The sync goes on with the new token; had it kept using the old one, this poll would
        // cause another renewal.
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(fake->refreshCount(), before + 1);
    }

    // A refused refresh token ends the sync for the session, said once.
    void refusedRefreshStopsSync()
    {
        const AuthSession session = maxSession();
        QVERIFY(startSettled(session));
        QSignalSpy refused(sync, &CloudSync::signInRequired);
        fake->expireIdTokens(kUid);
        // With the id token expired and the refresh token revoked, there is no way left to go on
        // without the user.
        fake->revokeRefreshToken(session.refreshToken);

        sync->poll();
        QTRY_COMPARE(refused.size(), 1);
        QVERIFY(settle());
        QVERIFY(!sync->isRunning());
        QVERIFY(!sync->timer()->isActive());

        fake->clearRequests();
        // Gives push() something it would have to send if the sync were still running, so the
        // empty request list means something.
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        sync->push();
        sync->poll();
        QTest::qWait(200);
        QVERIFY(fake->allRequests().isEmpty());
        QCOMPARE(refused.size(), 1);
    }

    // A refusal that answers after the token was renewed meant the old
    // token: the request goes again at once with the new one, with no second
    // renewal and no slower polling.
    void refusalOfAReplacedTokenIsRepeated()
    {
        // Both stores are filled and settled first, so that the later changes to both make push()
        // write two nodes side by side.
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        QVERIFY(WatchStateStore::save(state(QStringLiteral("Dark"), 70523, 1, 2)));
        QVERIFY(startSettled(maxSession()));
        const QString oldToken = sync->session().idToken;
        const int before = fake->refreshCount();
        fake->expireIdTokens(kUid);
        // The refusal names an expired token but is held back, so that it arrives when the session
        // already has a new one.
        FakeResponse expired = FakeResponse::json("{\"error\":\"Auth token is expired\"}", 401);
        expired.mode = FakeResponse::Mode::Hold;
        const QString wsPath = nodePath(QStringLiteral("watchState"));
        fake->database()->answerOnce("PUT", wsPath, expired);

        writeHistory({showEntry(QStringLiteral("Lost"), 2, 1, 1, 20), showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        QVERIFY(WatchStateStore::save(state(QStringLiteral("Lost"), 4607, 2, 1)));
        sync->push();
        // The history write meets the expired token and renews it while the
        // watch-state write's refusal is still on its way.
        QTRY_COMPARE(fake->database()->heldCount(), 1);
        QTRY_VERIFY(sync->session().idToken != oldToken);
        // Shows that the history write went through with the new token before the old refusal is
        // let go. The order of events is thus fixed and does not depend on timing.
        QTRY_VERIFY(remote(QStringLiteral("history")).contains("Lost"));
        fake->database()->release();
        QVERIFY(settle());

        QCOMPARE(fake->refreshCount(), before + 1);
        // Taking the late refusal for a denial of the new token would have switched the timer to
        // kBackOffIntervalMs.
        QCOMPARE(sync->timer()->interval(), CloudSync::kPollIntervalMs);
        const QList<FakeRequest> writes = requests("PUT", wsPath);
        QCOMPARE(writes.last().queryValue(QStringLiteral("auth")), sync->session().idToken);
        QCOMPARE(canonical(remote(QStringLiteral("watchState"))),
                 canonical(CloudSync::watchStatePayload(state(QStringLiteral("Lost"), 4607, 2, 1))));
    }

    // Only a refusal of the session itself asks for a new sign-in; any other
    // refusal of the token service stops the sync with the service's reason,
    // as one line of plain text of sane length.
    void tokenServiceRefusal_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("sessionOver");
        QTest::addColumn<QString>("message"); // what serviceRefused carries

        // Wraps a message in the form of error object the token service answers with. The rows
        // then differ in the message alone, which is what the decision depends on.
        const auto error = [](const QString& message) {
            const QJsonObject e{{QStringLiteral("code"), 400}, {QStringLiteral("message"), message},
                                {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")}};
            return QJsonDocument(QJsonObject{{QStringLiteral("error"), e}}).toJson(QJsonDocument::Compact);
        };
        for (const char* code : {"INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_NOT_FOUND", "MISSING_REFRESH_TOKEN"})
            QTest::newRow(code) << error(QString::fromLatin1(code)) << true << QString();
        // The code is followed by a colon and a sentence. Only the part in front decides, so
        // comparing the whole message with the known codes would miss this one.
        QTest::newRow("code with an explanation")
            << error(QStringLiteral("USER_DISABLED : The user account has been disabled by an administrator."))
            << true << QString();
        QTest::newRow("wrong API key") << error(QStringLiteral("API key not valid. Please pass a valid API key."))
                                       << false << "API key not valid. Please pass a valid API key.";
        QTest::newRow("project misconfigured")
            << error(QStringLiteral("CONFIGURATION_NOT_FOUND")) << false << "CONFIGURATION_NOT_FOUND";
        // The line break becomes a space and the tags stay as plain characters. "<b>Nein</b> " has
        // 12 characters; with 185 times x and the three dots the text is 200 long.
        QTest::newRow("endless message over lines")
            << error(QStringLiteral("<b>Nein</b>\n") + QString(5000, QLatin1Char('x'))) << false
            << QStringLiteral("<b>Nein</b> ") + QString(185, QLatin1Char('x')) + QStringLiteral("...");
        // The emoji takes two UTF-16 units, at positions 196 and 197. A cut after 197 units would
        // keep half of it, so the cut moves back to 196 and the text ends up 199 long.
        QTest::newRow("emoji across the cut")
            << error(QString(196, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(100, QLatin1Char('y')))
            << false << QString(196, QLatin1Char('x')) + QStringLiteral("...");
        // There is no message to take from the body, so the HTTP status stands in for the reason.
        QTest::newRow("no JSON") << QByteArray("<html>Bad Request</html>") << false << "HTTP 400";
    }

    // Every row ends with the sync stopped. What differs is which of the two signals tells the
    // user, and the sum of both counts makes sure that it is one and not both.
    void tokenServiceRefusal()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, sessionOver);
        QFETCH(QString, message);
        QVERIFY(startSettled(maxSession()));
        QSignalSpy signIn(sync, &CloudSync::signInRequired);
        QSignalSpy refused(sync, &CloudSync::serviceRefused);
        fake->expireIdTokens(kUid);
        // The fake would otherwise renew the token, as the refresh token is still valid. This
        // answer puts the row's refusal in its place.
        fake->token()->answerOnce("POST", QString(), FakeResponse::json(body, 400));

        sync->poll();
        QTRY_COMPARE(signIn.size() + refused.size(), 1);
        QVERIFY(settle());
        QVERIFY(!sync->isRunning());
        QVERIFY(!sync->timer()->isActive());
        QCOMPARE(signIn.size(), sessionOver ? 1 : 0);
        if (!sessionOver)
            QCOMPARE(refused.first().first().toString(), message);

        // After the stop neither a poll nor a push may try the token service again and repeat the
        // signal.
        sync->poll();
        sync->push();
        QTest::qWait(200);
        QCOMPARE(signIn.size() + refused.size(), 1);
    }

    // Every record this account could keep its nodes under is another
    // account's: the sync stops, and says so once.
    void noRecordToWriteIsSaidOnce()
    {
        // Both places are taken: the key from the session's name and the key from the account id,
        // which is the usual fallback.
        fake->setNode(QStringLiteral("/usernames/max"), record(kEmail, kOtherUid));
        fake->setNode(QStringLiteral("/usernames/") + kUid, record(QStringLiteral("eva@example.com"), kOtherUid));
        QSignalSpy stopped(sync, &CloudSync::noRecordToWrite);
        // Calls start() directly, because startSettled() waits for a key and none will be found
        // here.
        sync->start(maxSession());
        QTRY_COMPARE(stopped.size(), 1);
        QVERIFY(!sync->isRunning());
        QVERIFY(!sync->timer()->isActive());
        fake->clearRequests();
        sync->poll();
        sync->push();
        QTest::qWait(200);
        QCOMPARE(stopped.size(), 1);
        QVERIFY(fake->allRequests().isEmpty());
    }

    // The database refuses even a fresh token: no renewal storm, the polls
    // slow down, and the first good answer brings the pace back.
    void deniedDatabaseBacksOff()
    {
        QVERIFY(startSettled(maxSession()));
        const int before = fake->refreshCount();
        const QString path = nodePath(QStringLiteral("history"));
        const FakeResponse denied = FakeResponse::json("{\"error\":\"Permission denied\"}", 401);
        // Two refusals are needed. The first is answered with a token renewal, and the second
        // refuses the repeated request with the fresh token, which shows that the token was not
        // the problem.
        fake->database()->answerOnce("GET", path, denied);
        fake->database()->answerOnce("GET", path, denied);
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(fake->refreshCount(), before + 1);
        QCOMPARE(sync->timer()->interval(), CloudSync::kBackOffIntervalMs);

        // One refusal is enough this time: while the polls are slowed down, a denied request does
        // not start another renewal, so there is no repeat to refuse.
        fake->database()->answerOnce("GET", path, denied);
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(fake->refreshCount(), before + 1);

        // The queue is empty now, so the fake answers normally.
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(sync->timer()->interval(), CloudSync::kPollIntervalMs);
    }

    // An answer that never ends must not keep the sync waiting for ever.
    void endlessReadEndsAtDeadline_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("no answer") << FakeResponse::hang();
        // Bytes keep coming, so a timeout that starts over with each byte received would not fire.
        // Only a limit on the whole request ends this one.
        QTest::newRow("trickles for ever") << FakeResponse::trickle("[", 50, "application/json");
    }

    void endlessReadEndsAtDeadline()
    {
        QFETCH(FakeResponse, response);
        QVERIFY(startSettled(maxSession()));
        // Replaces the limits after the start, so that the endless request is over well within the
        // wait below.
        sync->setRequestLimits(Net::Limits{4 * Net::kMiB, 1500, false});
        const QString path = nodePath(QStringLiteral("history"));
        fake->database()->answerOnce("GET", path, response);
        sync->poll();
        // Confirms that the poll is open before the test waits for its end; without this a poll
        // that did not start would pass too.
        QVERIFY(sync->pollInFlight());
        QTRY_VERIFY_WITH_TIMEOUT(!sync->pollInFlight(), 15000);
        const int reads = int(requests("GET", path).size());
        sync->poll();
        QVERIFY(settle());
        // One further read shows that the sync recovered and accepts polls again.
        QCOMPARE(int(requests("GET", path).size()), reads + 1);
    }

    // Answers for the previous session change nothing of the next one.
    void sessionChangeDropsLateAnswers()
    {
        // The late answer could do harm in two places: in the new user's files, because the stores
        // follow the current user id, and in the old user's. Both are checked at the end.
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        QVERIFY(startSettled(maxSession()));
        const QByteArray maxBefore = TestEnv::readFile(historyPath());

        fake->database()->answerOnce("GET", nodePath(QStringLiteral("history")),
                                     held(historyJson({showEntry(QStringLiteral("Lost"), 2, 1, 1, 99)})));
        QSignalSpy merged(sync, &CloudSync::historyMerged);
        sync->poll();
        QTRY_COMPARE(fake->database()->heldCount(), 1);

        fake->addUser(QStringLiteral("eva@example.com"), QStringLiteral("geheim123"), kOtherUid);
        fake->setNode(QStringLiteral("/usernames/eva"), record(QStringLiteral("eva@example.com"), kOtherUid));
        // Changed before start(), so that the new session works on its own local files from its
        // first poll.
        UserScope::mutableId() = kOtherUid;
        sync->start(sessionFor(kOtherUid, QStringLiteral("eva@example.com"), QStringLiteral("eva")));
        sync->timer()->stop();
        // Released when the new session is already running; startSettled() cannot be used here
        // because this has to happen between the start and the wait.
        fake->database()->release();
        QVERIFY(QTest::qWaitFor([this] { return !sync->cloudKey().isEmpty() && !sync->isBusy(); }, 10000));
        QCOMPARE(merged.size(), 0);
        QVERIFY(WatchHistoryStore::load().isEmpty());
        UserScope::mutableId() = kUid;
        // Switching the user id back makes historyPath() point to the first account's file again,
        // which must be the same byte for byte.
        QCOMPARE(TestEnv::readFile(historyPath()), maxBefore);
    }

    // A renewal that ends after the sign-out stores nothing.
    void renewalAfterSignOutStoresNothing()
    {
        const AuthSession session = maxSession();
        QVERIFY(startSettled(session));
        QSignalSpy renewed(sync, &CloudSync::sessionRefreshed);
        fake->expireIdTokens(kUid);
        fake->token()->answerOnce("POST", QString(), FakeResponse::deferred());
        sync->poll();
        // The renewal has reached the token service and waits there, so the sign-out below falls
        // into the middle of it.
        QTRY_COMPARE(fake->token()->heldCount(), 1);

        // Stop first, then remove the saved session, then let the answer go. A renewal that still
        // saved its result would bring the removed session back.
        sync->stop();
        AuthService::clearSession();
        fake->token()->release();
        QTRY_COMPARE(fake->token()->requests().size(), 1);
        QTest::qWait(200);
        QCOMPARE(renewed.size(), 0);
        QVERIFY(!QFileInfo::exists(AuthService::sessionPath()));
        // stop() leaves the session object readable, so it can be checked that the late tokens did
        // not get into it.
        QVERIFY(sync->session().idToken == session.idToken);
    }

    // The nodes live below the account's own record: the name's record when
    // it names this account, else the account's id, never another account's.
    void cloudKeyBelongsToAccount_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("recordKey");
        QTest::addColumn<QString>("recordUid"); // empty: no record
        QTest::addColumn<QString>("key");

        // The name is put into lower case for the key: "Max" gives "max".
        QTest::newRow("own record") << "Max" << kEmail << "max" << kUid << "max";
        QTest::newRow("another account's record") << "Max" << kEmail << "max" << kOtherUid << kUid;
        QTest::newRow("no record") << "Max" << kEmail << "max" << "" << kUid;
        // Without a name the part before the @ is used. Its dot is removed, giving "maxp", since
        // database keys may not contain dots.
        QTest::newRow("name from the e-mail address") << "" << "max.p@x.org" << "maxp" << kUid << "maxp";
        QTest::newRow("no name at all") << "" << "" << "" << "" << kUid;
        // The percent sign is part of the name and has to be encoded in the address. Sent as it
        // is, "%2f" would be decoded to a slash and point to a node "b" below "a".
        QTest::newRow("percent sign in the name") << "a%2Fb" << kEmail << "a%2fb" << kUid << "a%2fb";
        // A session named after its e-mail address (the sign-in could not
        // read the names) still syncs under the name the account owns.
        QTest::newRow("name owned under another key") << "Max" << kEmail << "max-power" << kUid << "max-power";
        // The part before the @ is nothing but dots, so no name is left. The record is found by
        // the account id stored in it.
        QTest::newRow("no name, one owned") << "" << "...@x.org" << "max-power" << kUid << "max-power";
    }

    void cloudKeyBelongsToAccount()
    {
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, recordKey);
        QFETCH(QString, recordUid);
        QFETCH(QString, key);

        // Removes the record from init(), so that the row alone decides which records exist.
        fake->setNode(QStringLiteral("/usernames/max"), QJsonValue());
        if (!recordUid.isEmpty())
            fake->setNode(QStringLiteral("/usernames/") + recordKey, record(email, recordUid));
        fake->setRules(FakeFirebase::Rules::Owner);
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});

        QVERIFY(startSettled(sessionFor(kUid, email, username)));
        QCOMPARE(sync->cloudKey(), key);
        // Reads the history below the expected key from the fake, which proves that the data went
        // there and not just that cloudKey() reports it.
        const QJsonValue written = fake->node(QStringLiteral("/usernames/") + key + QStringLiteral("/history"));
        QVERIFY(written.isArray());
        QCOMPARE(written.toArray().size(), 1);
        for (const FakeRequest& r : fake->database()->requests())
            if (r.method == "PUT")
                QVERIFY2(r.path.startsWith(QStringLiteral("/usernames/") + key + QLatin1Char('/')), qPrintable(r.path));
        // The other account's record must still have its two fields and nothing else: no history
        // or watch state may have been added below it.
        if (!recordUid.isEmpty() && recordUid != kUid)
            QCOMPARE(fake->node(QStringLiteral("/usernames/") + recordKey).toObject().keys(),
                     (QStringList{"email", "uid"}));
    }

    // When the records cannot be read, the key stays unknown and is asked
    // for again on the next tick: settling on the account id would part this
    // machine's history from those of machines signed in by name.
    void keyLookupFailureIsNoAnswer()
    {
        // The name "max" has no record and the account owns "max-power". The session gives no hint
        // of that, so the key depends on the search through all records.
        fake->setNode(QStringLiteral("/usernames/max"), QJsonValue());
        fake->setNode(QStringLiteral("/usernames/max-power"), record(kEmail, kUid));
        fake->setUidIndex(true);
        fake->database()->answerOnce("GET", QStringLiteral("/usernames.json"), FakeResponse::error(503));
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});

        sync->start(maxSession());
        sync->timer()->stop();
        // The queued 503 has been used, so the lookup really met the failure. Waiting for idle
        // alone could end before that.
        QTRY_COMPARE(fake->database()->pendingOnceCount(), 0);
        QVERIFY(settle());
        QVERIFY(sync->cloudKey().isEmpty());
        for (const FakeRequest& r : fake->database()->requests())
            QVERIFY2(r.method == "GET" && !r.path.endsWith(QLatin1String("/history.json"))
                         && !r.path.endsWith(QLatin1String("/watchState.json")),
                     qPrintable(r.path));

        // The same lookup now gets a proper answer. The key is the owned name, and the history
        // waiting locally goes there with this poll.
        sync->poll();
        QTRY_COMPARE(sync->cloudKey(), QStringLiteral("max-power"));
        QVERIFY(settle());
        QVERIFY(fake->node(QStringLiteral("/usernames/max-power/history")).isArray());
        // Looks at the whole run, so a write below the account id in between would be found as
        // well.
        for (const FakeRequest& r : fake->database()->requests())
            QVERIFY2(r.method != "PUT" || r.path.startsWith(QLatin1String("/usernames/max-power/")), qPrintable(r.path));
    }

    // An account no record names, or one signed in by e-mail address whose
    // name is not the address's local part, in a collection too large to
    // read whole: with the index rule the query's answer settles the key;
    // without it the one read that cannot succeed stops the sync, naming the
    // missing rule, and is not repeated on every tick.
    void keyPastTheCollectionCap_data()
    {
        QTest::addColumn<bool>("index");
        QTest::addColumn<QString>("owned"); // the record naming the account, empty for none
        QTest::addColumn<QString>("key");   // empty: the sync stops

        QTest::newRow("no record, index rule") << true << QString() << kUid;
        QTest::newRow("no record, no index rule") << false << QString() << QString();
        QTest::newRow("named elsewhere, index rule") << true << QStringLiteral("max-power") << "max-power";
        QTest::newRow("named elsewhere, no index rule") << false << QStringLiteral("max-power") << QString();
    }

    // Polls several times on purpose: the point is not just the key that results but also how
    // often the whole collection is asked for.
    void keyPastTheCollectionCap()
    {
        QFETCH(bool, index);
        QFETCH(QString, owned);
        QFETCH(QString, key);
        fake->setNode(QStringLiteral("/usernames/max"), QJsonValue());
        if (!owned.isEmpty())
            fake->setNode(QStringLiteral("/usernames/") + owned, record(kEmail, kUid));
        fake->setUidIndex(index);
        fake->setCollectionOversized(true);
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        QSignalSpy stopped(sync, &CloudSync::serviceRefused);

        // The session's name is the address's local part.
        sync->start(maxSession());
        sync->timer()->stop();
        for (int tick = 0; tick < 4; ++tick) {
            // Each poll starts from an idle sync, so it cannot be skipped merely because the one
            // before is still under way.
            QVERIFY(settle());
            sync->poll();
        }
        QVERIFY(settle());

        // With the index the query is enough and the collection is not read whole at all. Without
        // it there is one attempt over all ticks.
        QCOMPARE(fake->collectionReads(), index ? 0 : 1);
        if (key.isEmpty()) {
            QCOMPARE(stopped.size(), 1);
            const QString reason = stopped.first().first().toString();
            // The user has to pass this on to whoever runs the database, so the text must contain
            // the rule as it is written there and the place it belongs to.
            QVERIFY2(reason.contains(QLatin1String("\".indexOn\": [\"uid\"]"))
                         && reason.contains(QLatin1String("/usernames")),
                     qPrintable(reason));
            QVERIFY(!sync->isRunning());
            QVERIFY(!sync->timer()->isActive());
            QVERIFY(sync->cloudKey().isEmpty());
            return;
        }
        QCOMPARE(stopped.size(), 0);
        QCOMPARE(sync->cloudKey(), key);
        // The key is not only known but used: the local history was written below it.
        QVERIFY(fake->node(QStringLiteral("/usernames/") + key + QStringLiteral("/history")).isArray());
    }

    // Cloud answers carry the token in their address and the user's data in
    // their body: none of it may land in the disk cache.
    void nothingReachesTheDiskCache()
    {
        writeHistory({showEntry(QStringLiteral("Dark"), 1, 1, 1, 10)});
        // Goes through the start, with its lookup, reads and first write, and one more poll, so
        // that the usual kinds of request all pass the cache.
        const AuthSession session = maxSession();
        QVERIFY(startSettled(session));
        sync->poll();
        QVERIFY(settle());
        QCOMPARE(cache->cacheSize(), 0);
        // Besides the size the cache reports, the files themselves are searched for the title of
        // the stored entry.
        QDirIterator it(cache->cacheDirectory(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = TestEnv::readFile(it.next());
            QVERIFY(!bytes.contains("Dark"));
        }
    }
};

// The class is declared in a .cpp file, so its generated meta-object code is included below. Qt
// Test finds the test slots and their _data functions by name through it.
TARVELO_TEST_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
