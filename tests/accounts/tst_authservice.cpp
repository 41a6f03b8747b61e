/*
 * Drives AuthService against a local fake of the identity, token and database services and checks
 * both the signal it ends with and the requests it sent. Qt Test calls init() and cleanup() around
 * every data row, so each row gets a new server, a new service and one known account with its name
 * record. A row's Setup then changes the fake, the service or the configuration, after which run()
 * starts one operation and collects its signal in the shared outcome. Tests that overlap
 * operations, or wait for signals outside outcome, call the service directly and wait on their own
 * lists or counters. Expected texts are the exact messages a user sees, so a reworded message in
 * the service has to be changed here too.
 */
#include "accounts/AuthService.h"
#include "core/Config.h"
#include "support/FakeFirebase.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>

#include <functional>

namespace {

using Setup = std::function<void(FakeFirebase&, AuthService&)>;

// The local part "max" differs on purpose from the record key "max-power" that init() stores. A
// sign-in by e-mail therefore shows where its name came from: "max-power" was looked up in the
// records, "max" is the fallback to the part before the at sign.
const QString kMaxEmail = QStringLiteral("max@example.com");
const QString kMaxPassword = QStringLiteral("geheim123");
const QString kMaxUid = QStringLiteral("maxUid0000000000000000000000");
const QString kWrong = QStringLiteral("Benutzername oder Passwort ist falsch.");
const QString kBadEmail = QStringLiteral("Ungueltige E-Mail-Adresse.");
const QString kEnterName = QStringLiteral("Benutzername eingeben.");
const QString kTaken = QStringLiteral("Benutzername bereits vergeben.");

// A body that is not a JSON object gives an empty object, so a comparison of its fields fails
// instead of the test crashing.
QJsonObject bodyOf(const FakeRequest& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Holds exactly the two fields a claimed name consists of. Tests compare whole objects with it, so
// one more field written by a registration would fail them.
QJsonObject record(const QString& email, const QString& uid)
{
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("uid"), uid}};
}

// How one operation ended.
struct Outcome
{
    // 0 means still waiting. run() accepts only 1, so an operation that reports twice fails its
    // test even if both signals agree.
    int signals = 0;
    QString kind; // "succeeded", "failed", "resetSent"
    // The error text after "failed", or the address after "resetSent".
    QString message;
    // Filled only by "succeeded"; after another ending it stays default constructed.
    AuthSession session;
};

// Every account's record with its cloud history (300 entries come to about
// 40 KB): 150 of them are more than the 4 MiB a single answer may carry.
void manyAccounts(FakeFirebase& f)
{
    // The filler alone is 150 x 40000 = 6,000,000 characters, above 4 MiB (4,194,304) but far
    // below 16 MiB (16,777,216). So the collection is too big for an ordinary answer and still
    // fits the larger allowance that reading all names needs.
    QJsonObject all;
    const QString history(40000, QLatin1Char('h'));
    for (int i = 0; i < 150; ++i) {
        QJsonObject node = record(QStringLiteral("u%1@example.com").arg(i), QStringLiteral("uid%1").arg(i));
        node.insert(QStringLiteral("history"), history);
        // The index is padded to three digits, giving keys from "user000" to "user149".
        all.insert(QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0')), node);
    }
    // The one record with kMaxUid among the fillers. A lookup that gave up, or took just any
    // entry, would not return "max-power".
    all.insert(QStringLiteral("max-power"), record(kMaxEmail, kMaxUid));
    f.setNode(QStringLiteral("/usernames"), all);
}

// The real service's answer to the query by "uid" without the index rule.
FakeResponse noIndex()
{
    // Two levels of escaping: the C++ literal yields \" inside the JSON string, which a parser
    // turns into a plain quote, so the message reads: add ".indexOn": "uid". The status is 400, as
    // for other bad requests, so only the text tells a missing index from them.
    return FakeResponse::json("{\"error\":\"Index not defined, add \\\".indexOn\\\": \\\"uid\\\", for path \\\"/usernames\\\", to the rules\"}",
                              400);
}

// Reads the limits, changes one and writes them back, so the size limits keep their values. With
// 700 ms a row with a hanging server ends long before the 20 seconds run() is ready to wait.
void shortDeadline(AuthService& auth)
{
    Net::Limits limits = auth.requestLimits();
    limits.deadlineMs = 700;
    auth.setRequestLimits(limits);
}

} // namespace

// Lets a Setup be stored in a test data column and fetched again. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class TestAuthService : public QObject
{
    Q_OBJECT

    FakeFirebase* fake = nullptr;
    // New for every row, so connections a test makes to it end with the row and cannot reach the
    // next one.
    AuthService* auth = nullptr;
    // Written by the lambdas connected in init(). run() clears it; a test that calls the service
    // directly has to clear it first if it wants to count signals.
    Outcome outcome;

    // Runs one operation and waits for its single signal.
    bool run(const std::function<void(AuthService&)>& operation)
    {
        // Cleared before the call and not after it, because an operation that refuses its input
        // may report before it returns. Clearing later would lose that signal and run into the
        // timeout.
        outcome = Outcome();
        operation(*auth);
        if (!QTest::qWaitFor([this] { return outcome.signals > 0; }, 20000))
            return false;
        // Give a stray second signal the chance to show.
        QTest::qWait(30);
        // False for two or more signals, and the timeout above gives false for none. The QVERIFY
        // around run() thus checks "exactly one" for each operation.
        return outcome.signals == 1;
    }

    static QString lastRecordKeyOf(const QList<FakeRequest>& requests)
    {
        return requests.isEmpty() ? QString() : requests.last().path;
    }

private Q_SLOTS:
    // Called once before the first test. The capture has to be in place before any operation runs,
    // because cleanup() searches the captured lines after every row.
    void initTestCase()
    {
        LogCapture::install();
    }

    void init()
    {
        TestEnv::resetDataFolder();
        fake = new FakeFirebase(this);
        QVERIFY(fake->listen());
        // The configuration is installed before the service is created, and the fake must already
        // be listening, since applyTo() takes its addresses from it.
        Config config;
        fake->applyTo(config);
        config.adminEmail.clear();
        config.adminName = QStringLiteral("admin");
        Config::setInstance(config);

        // Account and name record carry the same uid. That uid is the link the reverse lookup from
        // e-mail to name follows, so changing it in one place only would turn "max-power" results
        // into "max".
        fake->addUser(kMaxEmail, kMaxPassword, kMaxUid);
        fake->setNode(QStringLiteral("/usernames/max-power"), record(kMaxEmail, kMaxUid));

        auth = new AuthService(this);
        // The three signals an operation can end with all count into the same number, so "failed"
        // followed by "succeeded" is noticed as well. refreshed and administratorChecked are not
        // among them; their tests connect to them directly.
        connect(auth, &AuthService::succeeded, this, [this](const AuthSession& s) {
            ++outcome.signals;
            outcome.kind = QStringLiteral("succeeded");
            outcome.session = s;
        });
        connect(auth, &AuthService::failed, this, [this](const QString& m) {
            ++outcome.signals;
            outcome.kind = QStringLiteral("failed");
            outcome.message = m;
        });
        connect(auth, &AuthService::resetSent, this, [this](const QString& e) {
            ++outcome.signals;
            outcome.kind = QStringLiteral("resetSent");
            outcome.message = e;
        });
    }

    void cleanup()
    {
        // The service goes first, so that it and its open requests are gone before the server they
        // talk to. Both objects have this test object as parent, which lives through all rows;
        // without the deletes they would pile up until the end.
        delete auth;
        auth = nullptr;
        delete fake;
        fake = nullptr;
        // Nothing logged a password, a token or an address with auth=.
        for (const QString& line : std::as_const(LogCapture::lines())) {
            // The fake's ID tokens start with "it+" and its refresh tokens with "rt+"; "it%2B" is
            // the first of these as it looks percent-encoded in a URL. A change of these prefixes
            // in the fake has to be followed here, or the check would pass without looking for
            // anything real.
            QVERIFY2(!line.contains(kMaxPassword) && !line.contains(QLatin1String("it+"))
                         && !line.contains(QLatin1String("it%2B")) && !line.contains(QLatin1String("rt+"))
                         && !line.contains(QLatin1String("auth=")),
                     qPrintable(line));
        }
        // Emptied so that the next row is judged by its own lines only.
        LogCapture::lines().clear();
    }

    // Each row is an identifier, a password, a change to the surroundings and the expected end.
    // The rows cover the name record, the sign-in and the search for the name, and what happens
    // when one of them fails.
    void signIn_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected"); // "ok:<user name>" or the message
        // True where the message ends in text that is not fixed here, such as the system's wording
        // or a size; only the beginning is compared then.
        QTest::addColumn<bool>("prefixOnly");

        // Declared as Setup, not auto: a data column takes values of exactly its own type. For the
        // same reason the lambdas in the rows are wrapped in Setup(...).
        const Setup none = [](FakeFirebase&, AuthService&) {};
        const QString pw = kMaxPassword;
        // The blanks around the name are cut off and the name is shown as typed, while the record
        // is found under the key "max-power".
        QTest::newRow("name with blanks") << QStringLiteral("  Max Power  ") << pw << none
                                          << QStringLiteral("ok:Max Power") << false;
        // Nobody typed a name here, so the session gets the record's key, "max-power", and not the
        // spelling "Max Power".
        QTest::newRow("e-mail, name from records") << kMaxEmail << pw << none << QStringLiteral("ok:max-power")
                                                   << false;
        QTest::newRow("e-mail, two names: first key") << kMaxEmail << pw
                                                      << Setup([](FakeFirebase& f, AuthService&) {
                                                             // Both records now carry kMaxUid. "alpha" sorts
                                                             // before "max-power" and wins, which keeps the
                                                             // result the same on every sign-in.
                                                             f.setNode(QStringLiteral("/usernames/alpha"),
                                                                       record(kMaxEmail, kMaxUid));
                                                         })
                                                      << QStringLiteral("ok:alpha") << false;
        // No record has this uid, so the part before the at sign is used, with its dot: "m.x".
        QTest::newRow("e-mail, no record: local part")
            << QStringLiteral("m.x@example.com") << QStringLiteral("secret9")
            << Setup([](FakeFirebase& f, AuthService&) { f.addUser(QStringLiteral("m.x@example.com"), "secret9"); })
            << QStringLiteral("ok:m.x") << false;
        // The 500 goes to the query. Were the whole collection read after it, the intact record
        // would give "max-power"; the expected "max" shows that only a missing index leads to that
        // second read, and that a failed lookup does not fail the sign-in.
        QTest::newRow("e-mail, records unreadable: local part")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.database()->answerOnce("GET", QStringLiteral("/usernames.json"), FakeResponse::error(500));
               })
            << QStringLiteral("ok:max") << false;
        QTest::newRow("e-mail, name found by the query")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) { f.setUidIndex(true); })
            << QStringLiteral("ok:max-power") << false;
        QTest::newRow("e-mail, all names past 4 MiB, query")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // With the index the answer holds just the matching record, so the size of the
                   // collection does not matter.
                   manyAccounts(f);
                   f.setUidIndex(true);
               })
            << QStringLiteral("ok:max-power") << false;
        // Without the index the whole collection of about 6 MB has to be read. The row passes only
        // if that read is allowed more than the 4 MiB of other answers.
        QTest::newRow("e-mail, all names past 4 MiB, no index")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) { manyAccounts(f); })
            << QStringLiteral("ok:max-power") << false;
        QTest::newRow("e-mail, all names past 16 MiB: local part")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // The two answers are used in order: the first refuses the query, the second
                   // serves the read of the whole collection that follows. At 17 MiB it passes
                   // even the larger limit, and the sign-in still succeeds with the local part.
                   f.database()->answerOnce("GET", QStringLiteral("/usernames.json"), noIndex());
                   f.database()->answerOnce("GET", QStringLiteral("/usernames.json"),
                                            FakeResponse::endless("{\"a\":\"", -1, 17 * Net::kMiB));
               })
            << QStringLiteral("ok:max") << false;
        QTest::newRow("e-mail, query answer names another account first")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // A lookup that trusted the query and took its first key would sign the user in
                   // as "aaa". The uid of each entry has to be compared before its key is used.
                   f.database()->answerOnce(
                       "GET", QStringLiteral("/usernames.json"),
                       FakeResponse::json(R"({"aaa":{"uid":"someoneElse"},"max-power":{"email":"max@example.com",)"
                                          R"("uid":"maxUid0000000000000000000000"}})"));
               })
            << QStringLiteral("ok:max-power") << false;
        // The query's empty answer is the answer: the collection is not read.
        QTest::newRow("e-mail, query finds none: local part")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.setUidIndex(true);
                   // Setting null removes the record. The remaining one sits a level too deep,
                   // under "nested", so neither the query nor a scan of the top level may take it
                   // for a name.
                   f.setNode(QStringLiteral("/usernames/max-power"), QJsonValue());
                   f.setNode(QStringLiteral("/usernames/nested"), QJsonObject{{"x", record(kMaxEmail, kMaxUid)}});
               })
            << QStringLiteral("ok:max") << false;
        QTest::newRow("e-mail, query fails: local part")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.setUidIndex(true);
                   f.database()->answerOnce("GET", QStringLiteral("/usernames.json"), FakeResponse::error(503));
               })
            << QStringLiteral("ok:max") << false;
        // The field is not blank, but none of its characters may stand in a key. What counts is
        // the key left after the dropping, not the text typed.
        QTest::newRow("only dropped characters") << QStringLiteral("...") << pw << none << kEnterName << false;
        QTest::newRow("blank") << QStringLiteral("   ") << pw << none << kEnterName << false;
        QTest::newRow("unknown name") << QStringLiteral("nobody") << pw << none
                                      << QStringLiteral("Benutzername nicht gefunden.") << false;
        // An at sign decides that the input is an address, so the complaint is about the address
        // and not about an unknown name.
        QTest::newRow("at sign alone is an address") << QStringLiteral("@") << pw << none << kBadEmail << false;
        // Same text as for an unknown address in the next row, so the message does not tell which
        // of the two was wrong.
        QTest::newRow("wrong password") << QStringLiteral("Max Power") << QStringLiteral("falsch1") << none << kWrong
                                        << false;
        QTest::newRow("unknown address") << QStringLiteral("nix@example.com") << pw << none << kWrong << false;
        // In this mode the service sends one code for both cases; it has to lead to the same text
        // as the separate codes.
        QTest::newRow("wrong password, combined code")
            << kMaxEmail << QStringLiteral("falsch1")
            << Setup([](FakeFirebase& f, AuthService&) { f.setCredentials(FakeFirebase::Credentials::Combined); })
            << kWrong << false;
        QTest::newRow("disabled") << kMaxEmail << pw
                                  << Setup([](FakeFirebase& f, AuthService&) { f.disableUser(kMaxEmail); })
                                  << QStringLiteral("Dieses Konto ist deaktiviert.") << false;
        // The service sends some codes with an explanation after " : ".
        QTest::newRow("code with explanation")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) { f.setRateLimited(true); })
            << QStringLiteral("Zu viele Versuche. Bitte spaeter erneut.") << false;
        QTest::newRow("unlisted code with explanation as it came")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.identity()->answerOnce("POST", QString(),
                                            FakeResponse::json(R"({"error":{"code":400,"message":)"
                                                               R"("OPERATION_NOT_ALLOWED : Password sign-in is disabled"}})",
                                                               400));
               })
            << QStringLiteral("OPERATION_NOT_ALLOWED : Password sign-in is disabled") << false;
        // USER_DISABLED is a listed code and the start of this one. Codes must be compared as a
        // whole, or this answer would be reported as a disabled account.
        QTest::newRow("listed code inside another is no match")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.identity()->answerOnce("POST", QString(),
                                            FakeResponse::json(R"({"error":{"code":400,"message":"USER_DISABLED_X"}})",
                                                               400));
               })
            << QStringLiteral("USER_DISABLED_X") << false;
        QTest::newRow("unlisted code as it came")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.identity()->answerOnce("POST", QString(),
                                            FakeResponse::json(R"({"error":{"code":400,"message":"OPERATION_NOT_ALLOWED"}})",
                                                               400));
               })
            << QStringLiteral("OPERATION_NOT_ALLOWED") << false;
        // The blanks before and the line break after the body are cut off before it goes into the
        // message.
        QTest::newRow("identity 500 with text")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.identity()->answerOnce("POST", QString(), FakeResponse::text("  <html>kaputt</html>\n", 500));
               })
            << QStringLiteral("Serverfehler: HTTP 500: <html>kaputt</html>") << false;
        QTest::newRow("database 401, plain error text cut at 180")
            << QStringLiteral("Max Power") << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // The body has 10 + 188 + 2 = 200 characters. Shown are the first 177 and three
                   // dots, 180 together; the 10 characters of {"error":" leave 177 - 10 = 167
                   // times "x".
                   const QByteArray body = "{\"error\":\"" + QByteArray(188, 'x') + "\"}";
                   f.database()->answerOnce("GET", QString(), FakeResponse::json(body, 401));
               })
            << QStringLiteral("Serverfehler: HTTP 401: {\"error\":\"") + QString(177 - 10, QLatin1Char('x'))
                   + QStringLiteral("...")
            << false;
        // An emoji across the cut goes whole: half of it would show as garbage.
        QTest::newRow("database 401, emoji across the cut")
            << QStringLiteral("Max Power") << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // The start takes 10 + 166 = 176 characters. The emoji is four bytes in UTF-8
                   // but two units in a QString, at positions 176 and 177, so a cut after 177
                   // units would split it. It is dropped, leaving 176 units and the dots, 179
                   // instead of 180.
                   const QByteArray body =
                       "{\"error\":\"" + QByteArray(166, 'x') + "\xF0\x9F\x98\x80" + QByteArray(20, 'x') + "\"}";
                   f.database()->answerOnce("GET", QString(), FakeResponse::json(body, 401));
               })
            << QStringLiteral("Serverfehler: HTTP 401: {\"error\":\"") + QString(166, QLatin1Char('x'))
                   + QStringLiteral("...")
            << false;
        // An answer with status 200 that cannot be parsed counts as no record, not as a server
        // error.
        QTest::newRow("garbage record: not found")
            << QStringLiteral("Max Power") << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.database()->answerOnce("GET", QString(), FakeResponse::text("<<garbage", 200));
               })
            << QStringLiteral("Benutzername nicht gefunden.") << false;
        // Status 200 alone is not enough for a session: the answer must hold the expected fields.
        QTest::newRow("garbage sign-in answer is no session")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.identity()->answerOnce("POST", QString(), FakeResponse::text("<<garbage", 200));
               })
            << QStringLiteral("Serverfehler: unvollstaendige Antwort des Anmeldedienstes.") << false;
        // The number after "Netzwerkfehler" is the value of QNetworkReply::NetworkError: 1
        // connection refused, 2 closed by the other side, 4 timeout, 299 unknown content error.
        QTest::newRow("dropped connection")
            << kMaxEmail << pw
            << Setup([](FakeFirebase& f, AuthService&) {
                   // Qt sends a request again once when the connection
                   // closes before any answer.
                   f.identity()->answerOnce("POST", QString(), FakeResponse::reset());
                   f.identity()->answerOnce("POST", QString(), FakeResponse::reset());
               })
            << QStringLiteral("Serverfehler: Netzwerkfehler 2: ") << true;
        QTest::newRow("hang past the deadline")
            << QStringLiteral("Max Power") << pw << Setup([](FakeFirebase& f, AuthService& a) {
                   // Must be set before the operation starts, which is why a Setup gets the
                   // service as well as the fake.
                   shortDeadline(a);
                   f.database()->answerOnce("GET", QString(), FakeResponse::hang());
               })
            << QStringLiteral("Serverfehler: Netzwerkfehler 4: No complete answer in time") << false;
        QTest::newRow("endless answer stops at the cap")
            << QStringLiteral("Max Power") << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.database()->answerOnce("GET", QString(), FakeResponse::endless("{\"email\":\""));
               })
            << QStringLiteral("Serverfehler: Netzwerkfehler 299: Answer larger than") << true;
        QTest::newRow("huge announced length")
            << kMaxEmail << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // 2 to the power of 40 bytes is 1 TiB; the qint64 is needed because the shift
                   // would overflow an int. So much cannot arrive within the 20 seconds of run(),
                   // so the row ends in time only if the size limit stops the transfer.
                   f.identity()->answerOnce("POST", QString(), FakeResponse::endless("{", qint64(1) << 40));
               })
            << QStringLiteral("Serverfehler: Netzwerkfehler 299: Answer larger than") << true;
        QTest::newRow("nothing listening")
            << kMaxEmail << pw << Setup([](FakeFirebase&, AuthService&) {
                   // Asks the system for a free port and closes it again, so the address is valid
                   // but refuses connections. A fixed port number could be in use on some machine.
                   QTcpServer probe;
                   // A failing QVERIFY returns from this lambda only, not from signIn(); the
                   // failure is recorded all the same.
                   QVERIFY(probe.listen(QHostAddress::LocalHost));
                   const quint16 port = probe.serverPort();
                   probe.close();
                   // The service exists already when this runs. The row works because the address
                   // is read from the configuration when a request is made, not once at
                   // construction.
                   Config c = Config::instance();
                   c.identityUrl = QStringLiteral("http://127.0.0.1:%1/v1/").arg(port);
                   Config::setInstance(c);
               })
            << QStringLiteral("Serverfehler: Netzwerkfehler 1: Connection refused") << false;
        QTest::newRow("identity not configured")
            << kMaxEmail << pw << Setup([](FakeFirebase&, AuthService&) {
                   Config c = Config::instance();
                   c.identityUrl.clear();
                   Config::setInstance(c);
               })
            << QStringLiteral("Keine Verbindung zum Server.") << false;
    }
    // Runs one row: the change first, then the sign-in, then the comparison. Rows starting with
    // "ok:" check the session, the others the failure text.
    void signIn()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(bool, prefixOnly);
        setup(*fake, *auth);
        QVERIFY(run([&](AuthService& a) { a.signIn(identifier, password); }));

        if (expected.startsWith(QLatin1String("ok:"))) {
            QCOMPARE(outcome.kind, QStringLiteral("succeeded"));
            // mid(3) removes "ok:" and leaves the expected user name.
            QCOMPARE(outcome.session.username, expected.mid(3));
            QVERIFY(!outcome.session.uid.isEmpty());
            // The fake's tokens contain "+", which careless form decoding turns into a blank.
            // Finding it here shows that the token came through unchanged.
            QVERIFY(outcome.session.idToken.contains(QLatin1Char('+')));
            QVERIFY(!outcome.session.refreshToken.isEmpty());
            // An absolute time in milliseconds. A lifetime in seconds stored as it came would lie
            // far in the past and fail here.
            QVERIFY(outcome.session.expiresAtMs > QDateTime::currentMSecsSinceEpoch());
            return;
        }
        QCOMPARE(outcome.kind, QStringLiteral("failed"));
        if (prefixOnly)
            QVERIFY2(outcome.message.startsWith(expected), qPrintable(outcome.message));
        else
            QCOMPARE(outcome.message, expected);
    }

    // What goes over the wire for a sign-in by name.
    void signInByNameOnTheWire()
    {
        QVERIFY(run([](AuthService& a) { a.signIn(QStringLiteral("  Max Power  "), kMaxPassword); }));
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));

        const QList<FakeRequest> reads = fake->database()->requests();
        QCOMPARE(reads.size(), 1); // the record; no collection read
        QCOMPARE(reads.at(0).method, QByteArray("GET"));
        // The typed name became the key: trimmed, in lower case, with a hyphen for the blank. The
        // target has no "?" either, so this read takes place without a token.
        QCOMPARE(reads.at(0).rawTarget, QByteArray("/usernames/max-power.json"));
        QVERIFY(!reads.at(0).headers.contains("content-type"));

        const QList<FakeRequest> posts = fake->identity()->requests();
        QCOMPARE(posts.size(), 1);
        const FakeRequest& post = posts.at(0);
        QCOMPARE(post.path, QStringLiteral("/v1/accounts:signInWithPassword"));
        QCOMPARE(post.rawQuery, QByteArray("key=TESTKEY"));
        QCOMPARE(post.headers.value("content-type"), QByteArray("application/json"));
        // QJsonDocument's indented format puts each field on its own line after four blanks; the
        // compact format would have no line break.
        QVERIFY(post.body.contains("\n    \"email\"")); // the indented form
        const QJsonObject body = bodyOf(post);
        // Together with the three fields below this shows that nothing else is sent along, for
        // example the typed name.
        QCOMPARE(body.size(), 3);
        QCOMPARE(body.value(QStringLiteral("email")).toString(), kMaxEmail);
        QCOMPARE(body.value(QStringLiteral("password")).toString(), kMaxPassword);
        QCOMPARE(body.value(QStringLiteral("returnSecureToken")).toBool(), true);
        // The sign-in answer already holds both tokens, so the token service is not needed until a
        // refresh.
        QVERIFY(fake->token()->requests().isEmpty());
    }

    // The name of an e-mail sign-in is asked for by the database's query on
    // "uid"; the whole collection is read only when the database has no
    // index for it.
    void nameLookupOnTheWire_data()
    {
        QTest::addColumn<bool>("index");
        QTest::addColumn<QString>("uid");
        const QString quinnUid = QStringLiteral("quinnUid00000000000000000000");
        QTest::newRow("index rule") << true << quinnUid;
        QTest::newRow("no index rule") << false << quinnUid;
        // Pasted into the URL as it is, this uid would close the quoted value and add a second
        // "equalTo" parameter. It has to be escaped as JSON first and percent-encoded after that.
        QTest::newRow("uid with quote, ampersand and backslash") << true << QStringLiteral("q\"&equalTo=x\\+1");
    }
    void nameLookupOnTheWire()
    {
        QFETCH(bool, index);
        QFETCH(QString, uid);
        fake->setUidIndex(index);
        fake->addUser(QStringLiteral("q@example.com"), kMaxPassword, uid);
        fake->setNode(QStringLiteral("/usernames/quinn"), record(QStringLiteral("q@example.com"), uid));
        QVERIFY(run([](AuthService& a) { a.signIn(QStringLiteral("q@example.com"), kMaxPassword); }));
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));
        QCOMPARE(outcome.session.username, QStringLiteral("quinn"));

        const QList<FakeRequest> reads = fake->database()->requests();
        // With the index the query is enough. Without it the refused query is followed by one read
        // of the whole collection.
        QCOMPARE(reads.size(), index ? 1 : 2);
        const FakeRequest& query = reads.at(0);
        QCOMPARE(query.path, QStringLiteral("/usernames.json"));
        // Exactly orderBy and equalTo; the ampersand inside the third row's uid would show here as
        // an extra parameter.
        QCOMPARE(query.query.size(), 2);
        QCOMPARE(query.queryValue(QStringLiteral("orderBy")), QStringLiteral("\"uid\""));
        // The value is a JSON string with its quotes. A QJsonDocument holds only an array or an
        // object at the top, so brackets are put around it before parsing.
        const QJsonDocument equalTo = QJsonDocument::fromJson("[" + query.queryValue(QStringLiteral("equalTo")).toUtf8() + "]");
        QCOMPARE(equalTo.array().at(0).toString(), uid);
        // A bare "+" in a query may be read as a blank, so it has to arrive as %2B.
        QVERIFY(!query.rawQuery.contains('"') && !query.rawQuery.contains('+'));
        if (!index)
            QCOMPARE(reads.at(1).rawTarget, QByteArray("/usernames.json"));
    }

    // Input that can be refused locally still has to end in one signal, which run() checks, but
    // must not reach a server. The cases are two names with nothing left for a key and an address
    // without an at sign.
    void nothingSentWithoutAName()
    {
        QVERIFY(run([](AuthService& a) { a.signIn(QStringLiteral("..."), kMaxPassword); }));
        QVERIFY(run([](AuthService& a) { a.registerUser(QStringLiteral(" $ "), kMaxEmail, kMaxPassword); }));
        QVERIFY(run([](AuthService& a) { a.resetPassword(QStringLiteral("abc")); }));
        QVERIFY(fake->allRequests().isEmpty());
    }

    // Credentials never go in clear text to another machine.
    void insecureAddressRefused_data()
    {
        QTest::addColumn<QString>("identityUrl");
        QTest::addColumn<QString>("databaseUrl");
        // An empty column means that the address of the fake stays in place, so each row makes one
        // of the two services unsuitable.
        QTest::newRow("http identity") << QStringLiteral("http://identity.example/v1/") << QString();
        QTest::newRow("http private address") << QStringLiteral("http://192.0.2.1/v1/") << QString();
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/v1/") << QString();
        // The host only begins like the loopback address and belongs to a different name. The
        // check has to look at the whole host, not at its beginning.
        QTest::newRow("looks like loopback") << QStringLiteral("http://127.0.0.1.example/v1/") << QString();
        QTest::newRow("http database") << QString() << QStringLiteral("http://db.example");
    }
    void insecureAddressRefused()
    {
        QFETCH(QString, identityUrl);
        QFETCH(QString, databaseUrl);
        Config c = Config::instance();
        if (!identityUrl.isEmpty())
            c.identityUrl = identityUrl;
        if (!databaseUrl.isEmpty())
            c.cloudDatabaseUrl = databaseUrl;
        Config::setInstance(c);
        // Picks the sign-in whose first request goes to the address under test: an e-mail goes
        // straight to the identity service, while a name is read from the database first.
        const QString identifier = databaseUrl.isEmpty() ? kMaxEmail : QStringLiteral("Max Power");
        QVERIFY(run([&](AuthService& a) { a.signIn(identifier, kMaxPassword); }));
        QCOMPARE(outcome.kind, QStringLiteral("failed"));
        QVERIFY2(outcome.message.startsWith(QLatin1String("Unsichere Serveradresse")), qPrintable(outcome.message));
        // Counts the requests to the fake as well: a bad identity address must not be noticed only
        // after something went out elsewhere.
        QVERIFY(fake->allRequests().isEmpty());
    }

    void registerUser_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected"); // "ok:<user name>" or the message
        QTest::addColumn<QString>("ownerPath"); // record that must name the session's uid afterwards

        const Setup none = [](FakeFirebase&, AuthService&) {};
        const QString neu = QStringLiteral("neu@example.com");
        const QString pw = QStringLiteral("geheim1");
        QTest::newRow("new account and name") << QStringLiteral("Neu Ling") << neu << pw << none
                                              << QStringLiteral("ok:Neu Ling") << QStringLiteral("/usernames/neu-ling");
        // Different case, same key "max-power", so the name is taken.
        QTest::newRow("name held by another") << QStringLiteral("max power") << neu << pw << none << kTaken
                                              << QString();
        // The node exists but has no uid, and only a record with an owner makes a name taken.
        QTest::newRow("node with cloud data only is free")
            << QStringLiteral("Neu") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.setNode(QStringLiteral("/usernames/neu/watchState"), QJsonObject{{QStringLiteral("s"), 1}});
               })
            << QStringLiteral("ok:Neu") << QStringLiteral("/usernames/neu");
        // The password fits the existing account, so the registration turns into a sign-in. The
        // name is the one the account owns, and "Zweitname" is not claimed.
        QTest::newRow("address exists, account owns a name")
            << QStringLiteral("Zweitname") << kMaxEmail << kMaxPassword << none << QStringLiteral("ok:max-power")
            << QStringLiteral("/usernames/max-power");
        QTest::newRow("address exists, code with explanation")
            << QStringLiteral("Zweitname") << kMaxEmail << kMaxPassword << Setup([](FakeFirebase& f, AuthService&) {
                   // Bound to the sign-up path, so the sign-in that follows with the same password
                   // gets the fake's normal answer.
                   f.identity()->answerOnce("POST", QStringLiteral("/v1/accounts:signUp"),
                                            FakeResponse::json(R"({"error":{"code":400,"message":)"
                                                               R"("EMAIL_EXISTS : The email address is already in use"}})",
                                                               400));
               })
            << QStringLiteral("ok:max-power") << QStringLiteral("/usernames/max-power");
        QTest::newRow("address exists, its name past a 4 MiB collection")
            << QStringLiteral("Zweitname") << kMaxEmail << kMaxPassword << Setup([](FakeFirebase& f, AuthService&) {
                   manyAccounts(f);
               })
            << QStringLiteral("ok:max-power") << QStringLiteral("/usernames/max-power");
        QTest::newRow("address exists, wrong password")
            << QStringLiteral("Zweitname") << kMaxEmail << QStringLiteral("falsch1") << none
            << QStringLiteral("Diese E-Mail ist bereits registriert. Bitte mit dem bestehenden Benutzernamen anmelden "
                              "oder Passwort zuruecksetzen.")
            << QString();
        // The account exists but owns no name, as after a registration that stopped halfway.
        // Registering again with the right password finishes it.
        QTest::newRow("address exists without a name: claimed now")
            << QStringLiteral("Spaet") << QStringLiteral("ohne@example.com") << pw
            << Setup([](FakeFirebase& f, AuthService&) { f.addUser(QStringLiteral("ohne@example.com"), "geheim1"); })
            << QStringLiteral("ok:Spaet") << QStringLiteral("/usernames/spaet");
        QTest::newRow("weak password, code with explanation")
            << QStringLiteral("Neu") << neu << QStringLiteral("abc") << none
            << QStringLiteral("Passwort zu schwach (mindestens 6 Zeichen).") << QString();
        // "a@" contains an at sign and passes the local check, so it is the service that refuses
        // it. The next row fails locally, and both must give the same text.
        QTest::newRow("invalid address from the service")
            << QStringLiteral("Neu") << QStringLiteral("a@") << pw << none << kBadEmail << QString();
        QTest::newRow("address without at") << QStringLiteral("Neu") << QStringLiteral("neu.example.com") << pw
                                            << none << kBadEmail << QString();
        QTest::newRow("name only dropped characters") << QStringLiteral("[.]") << neu << pw << none << kEnterName
                                                      << QString();
        // This is the read before the account is made, so the message must not say "Konto
        // erstellt".
        QTest::newRow("record read fails")
            << QStringLiteral("Neu") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.database()->answerOnce("GET", QString(), FakeResponse::text("down", 503));
               })
            << QStringLiteral("Serverfehler: HTTP 503: down") << QString();
        QTest::newRow("claim cannot check the name")
            << QStringLiteral("Neu") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // A registration reads the record twice: before the sign-up and again before
                   // the write. The first answer makes the name look free, the second breaks the
                   // later check. The path ends in a slash, so the reads of /usernames.json in
                   // between do not use these answers up.
                   f.database()->answerOnce("GET", QStringLiteral("/usernames/"), FakeResponse::json("null"));
                   f.database()->answerOnce("GET", QStringLiteral("/usernames/"), FakeResponse::text("down", 503));
               })
            << QStringLiteral("Konto erstellt, aber Benutzername nicht pruefbar: Serverfehler: HTTP 503: down")
            << QString();
        // Cut inside a compressed body, a read ends without an error: the
        // half record must not make a taken name look free.
        QTest::newRow("name check cut")
            << QStringLiteral("Max Power") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // The record is held by another account. Read whole it would give the "taken"
                   // text; read in part it must count as a failed connection, before an account is
                   // made.
                   f.cutShortOnce("GET", QStringLiteral("/usernames/max-power.json"), FakeFirebase::Cut::Deflate);
               })
            << QStringLiteral("Keine Verbindung zum Server.") << QString();
        QTest::newRow("claim check cut")
            << QStringLiteral("Max Power") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.database()->answerOnce("GET", QStringLiteral("/usernames/"), FakeResponse::json("null"));
                   f.cutShortOnce("GET", QStringLiteral("/usernames/max-power.json"), FakeFirebase::Cut::Gzip);
               })
            << QStringLiteral("Konto erstellt, aber Benutzername nicht pruefbar: Keine Verbindung zum Server.")
            << QString();
        QTest::newRow("name taken between check and claim")
            << QStringLiteral("Max Power") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   // Only the first read says "free". The second one reaches the stored record,
                   // finds the uid of another account and must stop before the write.
                   f.database()->answerOnce("GET", QStringLiteral("/usernames/"), FakeResponse::json("null"));
               })
            << kTaken << QString();
        // The account stays although its name could not be stored, so the message says both and
        // repeats the name as typed.
        QTest::newRow("claim write refused")
            << QStringLiteral("Neu Ling") << neu << pw << Setup([](FakeFirebase& f, AuthService&) {
                   f.database()->answerOnce("PUT", QString(),
                                            FakeResponse::json(R"({"error":"Permission denied"})", 401));
               })
            << QStringLiteral("Konto erstellt, aber Benutzername Neu Ling nicht gespeichert: Serverfehler: HTTP 401: "
                              "{\"error\":\"Permission denied\"}")
            << QString();
        // A second run after the name was written (double submit, or the
        // list of names unreadable) finds its own uid: done, not "taken".
        QTest::newRow("claim finds own uid")
            << QStringLiteral("Max Power") << kMaxEmail << kMaxPassword << Setup([](FakeFirebase& f, AuthService&) {
                   // The address exists, so the registration signs in; the failed list hides the
                   // name the account already owns. The check before the write then finds kMaxUid
                   // in the record, the session's own uid. The name comes out as typed, "Max
                   // Power", not as the key.
                   f.database()->answerOnce("GET", QStringLiteral("/usernames/"), FakeResponse::json("null"));
                   f.database()->answerOnce("GET", QStringLiteral("/usernames.json"), FakeResponse::error(500));
               })
            << QStringLiteral("ok:Max Power") << QStringLiteral("/usernames/max-power");
        // The key keeps the letters and only changes them to lower case. The name shown is empty
        // here, so "ok:" with nothing after it is a full expectation.
        QTest::newRow("name outside latin kept as key, shown empty")
            << QStringLiteral("Иван") << neu << pw << none << QStringLiteral("ok:")
            << QStringLiteral("/usernames/иван");
        // Unencoded, the "?" would end the path and the record would go to /usernames/a.
        // registerUser() checks that no such node exists.
        QTest::newRow("question mark stays in its own node")
            << QStringLiteral("a?x") << neu << pw << none << QStringLiteral("ok:a?x") << QStringLiteral("/usernames/a?x");
        // The "%" itself must be encoded. Otherwise the server would read %2F as a slash and write
        // below the node of "bob". The key is in lower case, hence %2f in the path.
        QTest::newRow("escape text stays in its own node")
            << QStringLiteral("bob%2Fhistory") << neu << pw << none << QStringLiteral("ok:bob%2Fhistory")
            << QStringLiteral("/usernames/bob%2fhistory");
    }
    // Runs one row and then checks the stored data as well as the signal, since a registration can
    // report the right thing and still write to the wrong node.
    void registerUser()
    {
        QFETCH(QString, userName);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QString, ownerPath);
        setup(*fake, *auth);
        // Taken after the Setup, which may itself have replaced the records, and before the
        // registration whose effect is measured.
        const QJsonValue maxRecord = fake->node(QStringLiteral("/usernames/max-power"));
        QVERIFY(run([&](AuthService& a) { a.registerUser(userName, email, password); }));

        if (!expected.startsWith(QLatin1String("ok:"))) {
            QCOMPARE(outcome.kind, QStringLiteral("failed"));
            QCOMPARE(outcome.message, expected);
            // A failed registration must leave the other account's record as it was, also when it
            // wanted that very name.
            QCOMPARE(fake->node(QStringLiteral("/usernames/max-power")), maxRecord);
            return;
        }
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));
        QCOMPARE(outcome.session.username, expected.mid(3));
        // Compared without regard to case, so the service may return the address in another
        // spelling than the one typed.
        QCOMPARE(outcome.session.email.toLower(), email.toLower());
        const QJsonObject owner = fake->node(ownerPath).toObject();
        // The whole object is compared: address and uid must be those of the session, and nothing
        // else may be in the node.
        QCOMPARE(owner, record(outcome.session.email, outcome.session.uid));
        // No other account's record was touched, and no stray node appeared.
        if (outcome.session.uid != kMaxUid)
            QCOMPARE(fake->node(QStringLiteral("/usernames/max-power")), maxRecord);
        QVERIFY(fake->node(QStringLiteral("/usernames/a")).isNull());
        QVERIFY(fake->node(QStringLiteral("/usernames/bob")).isNull());
    }

    void registrationWritesRecordOnTheWire()
    {
        QVERIFY(run([](AuthService& a) { a.registerUser(QStringLiteral("Neu Ling"), "neu@example.com", "geheim1"); }));
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));

        const QList<FakeRequest> db = fake->database()->requests();
        QStringList seen;
        for (const FakeRequest& r : db)
            seen << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        // The order matters: check the name, sign up, look for a name the new uid may already own,
        // check again, write. The lookup needs the uid and so cannot come before the sign-up. The
        // second check narrows the time in which somebody else can take the name.
        QCOMPARE(seen, QStringList({QStringLiteral("GET /usernames/neu-ling.json"),
                                    QStringLiteral("GET /usernames.json"), // the query, refused without index
                                    QStringLiteral("GET /usernames.json"),
                                    QStringLiteral("GET /usernames/neu-ling.json"),
                                    QStringLiteral("PUT /usernames/neu-ling.json")}));
        const FakeRequest& put = db.last();
        QCOMPARE(put.headers.value("content-type"), QByteArray("application/json"));
        // The uid comes from the sign-up answer, so the record can only be written after it.
        QCOMPARE(bodyOf(put), record(QStringLiteral("neu@example.com"), outcome.session.uid));
        // The token holds "+", "/" and "="; all arrive encoded.
        QVERIFY(outcome.session.idToken.contains(QLatin1Char('+')));
        // The write carries the ID token as "auth". Comparing the raw text shows that it is
        // encoded exactly once; encoding it twice would show as %252B.
        QCOMPARE(put.rawQuery, QByteArray("auth=") + QUrl::toPercentEncoding(outcome.session.idToken));
        QVERIFY(!put.rawQuery.contains('+') && !put.rawQuery.contains('/'));

        const QList<FakeRequest> ids = fake->identity()->requests();
        // The sign-up answer already contains a session, so no separate sign-in follows.
        QCOMPARE(ids.size(), 1);
        QCOMPARE(ids.at(0).path, QStringLiteral("/v1/accounts:signUp"));
        QCOMPARE(ids.at(0).rawQuery, QByteArray("key=TESTKEY"));
    }

    // A user whose name is "error" must not break the reverse lookup of
    // every other account.
    void nameCalledErrorIsOrdinaryData()
    {
        QVERIFY(run([](AuthService& a) { a.registerUser(QStringLiteral("error"), "err@example.com", "geheim1"); }));
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));
        // With the fake's default of no index this reads the whole collection, which now has a key
        // "error" at the top, just like an error answer. The value is a record here, not a
        // message, and the lookup must still get to "max-power".
        QVERIFY(run([](AuthService& a) { a.signIn(kMaxEmail, kMaxPassword); }));
        QCOMPARE(outcome.session.username, QStringLiteral("max-power"));
        // The same trap for a single record: the path contains "error", the content is ordinary.
        QVERIFY(run([](AuthService& a) { a.signIn(QStringLiteral("error"), QStringLiteral("geheim1")); }));
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));
        QCOMPARE(outcome.session.username, QStringLiteral("error"));
    }

    // Owner rules on the database: the second of two registrations that
    // both saw the name free cannot take it over.
    void racingRegistrationsKeepFirstOwner()
    {
        fake->setRules(FakeFirebase::Rules::Owner);
        // Holds the first write back, after both of its checks have found the name free.
        fake->database()->answerOnce("PUT", QString(), FakeResponse::deferred());
        outcome = Outcome();
        auth->registerUser(QStringLiteral("Gleich"), QStringLiteral("eins@example.com"), QStringLiteral("geheim1"));
        // Waits until that write has reached the server. Started earlier, the second registration
        // could have its own write held instead.
        QTRY_COMPARE(fake->database()->heldCount(), 1);
        // run() sees one signal because the first registration stays silent while its write is
        // held.
        QVERIFY(run([](AuthService& a) { a.registerUser(QStringLiteral("Gleich"), "zwei@example.com", "geheim1"); }));
        QCOMPARE(outcome.kind, QStringLiteral("succeeded"));
        const QString second = outcome.session.uid;

        // Cleared again so that the late signal of the first registration is counted alone.
        outcome = Outcome();
        fake->database()->release();
        QTRY_COMPARE(outcome.signals, 1);
        QCOMPARE(outcome.kind, QStringLiteral("failed"));
        QVERIFY2(outcome.message.startsWith(
                     QLatin1String("Konto erstellt, aber Benutzername Gleich nicht gespeichert: Serverfehler: HTTP 401")),
                 qPrintable(outcome.message));
        // The owner is whoever wrote first, not whoever started first: here "zwei", although
        // "eins" began earlier.
        QCOMPARE(fake->node(QStringLiteral("/usernames/gleich/uid")).toString(), second);
    }

    void resetPassword_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected"); // "sent" or the message
        const Setup none = [](FakeFirebase&, AuthService&) {};
        QTest::newRow("known address") << kMaxEmail << none << QStringLiteral("sent");
        // This row and the next are refused locally, with the same text the service's own refusal
        // gives elsewhere.
        QTest::newRow("empty") << QString() << none << kBadEmail;
        QTest::newRow("no at sign") << QStringLiteral("abc") << none << kBadEmail;
        QTest::newRow("unknown address") << QStringLiteral("nix@example.com") << none << kWrong;
        // With this protection the service reports success for unknown addresses too, and that
        // answer is passed on as it is.
        QTest::newRow("unknown, enumeration protection")
            << QStringLiteral("nix@example.com")
            << Setup([](FakeFirebase& f, AuthService&) { f.setEnumerationProtection(true); }) << QStringLiteral("sent");
        // With an empty body the message stops after the status, without a colon and nothing
        // behind it.
        QTest::newRow("server error") << kMaxEmail << Setup([](FakeFirebase& f, AuthService&) {
            f.identity()->answerOnce("POST", QString(), FakeResponse::text("", 500));
        }) << QStringLiteral("Serverfehler: HTTP 500");
    }
    void resetPassword()
    {
        QFETCH(QString, email);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        setup(*fake, *auth);
        QVERIFY(run([&](AuthService& a) { a.resetPassword(email); }));
        if (expected == QLatin1String("sent")) {
            QCOMPARE(outcome.kind, QStringLiteral("resetSent"));
            // The signal carries the address as it was typed, which the caller can show.
            QCOMPARE(outcome.message, email);
            const FakeRequest post = fake->identity()->requests().last();
            QCOMPARE(post.path, QStringLiteral("/v1/accounts:sendOobCode"));
            QCOMPARE(bodyOf(post).value(QStringLiteral("requestType")).toString(), QStringLiteral("PASSWORD_RESET"));
            QCOMPARE(bodyOf(post).value(QStringLiteral("email")).toString(), email);
            return;
        }
        QCOMPARE(outcome.kind, QStringLiteral("failed"));
        QCOMPARE(outcome.message, expected);
        // A reported failure also means that no mail went out.
        QVERIFY(fake->outbox().isEmpty());
    }

    // Two operations at once, answered in the opposite order: each ends
    // with its own session.
    void overlappingSignInsKeepTheirOwnInputs()
    {
        // This account gets no name record, so its session is called "b" and cannot be confused
        // with "Max Power".
        fake->addUser(QStringLiteral("b@example.com"), QStringLiteral("geheim2"));
        fake->identity()->answerOnce("POST", QString(), FakeResponse::deferred());
        QList<AuthSession> done;
        // A list of its own is needed because outcome keeps only the latest session.
        connect(auth, &AuthService::succeeded, this, [&done](const AuthSession& s) { done.append(s); });
        auth->signIn(QStringLiteral("Max Power"), kMaxPassword);
        // The sign-in by name reads the database first, so its POST comes some time later. Without
        // this wait the other sign-in could be the one that is held, and the order would not be
        // reversed.
        QTRY_COMPARE(fake->identity()->heldCount(), 1);
        auth->signIn(QStringLiteral("b@example.com"), QStringLiteral("geheim2"));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done.at(0).username, QStringLiteral("b"));
        fake->identity()->release();
        QTRY_COMPARE(done.size(), 2);
        // The held operation still has the name it was started with; inputs kept in a member of
        // the service would have been overwritten with those of "b".
        QCOMPARE(done.at(1).username, QStringLiteral("Max Power"));
        QCOMPARE(done.at(1).uid, kMaxUid);
    }

    void refreshKeepsTokensIntact_data()
    {
        QTest::addColumn<bool>("omitRefresh");
        QTest::addColumn<bool>("signedOutMeanwhile");
        QTest::newRow("rotated") << false << false;
        QTest::newRow("refresh token omitted") << true << false;
        QTest::newRow("signed out meanwhile") << false << true;
    }
    void refreshKeepsTokensIntact()
    {
        QFETCH(bool, omitRefresh);
        QFETCH(bool, signedOutMeanwhile);
        QVERIFY(run([](AuthService& a) { a.signIn(kMaxEmail, kMaxPassword); }));
        const AuthSession session = outcome.session;
        QVERIFY(session.refreshToken.contains(QLatin1Char('+')));
        // Stored first because the refresh updates a saved session only if there still is one.
        AuthService::saveSession(session);
        fake->setOmitRefreshToken(omitRefresh);
        // Empties the store before the answer arrives. The renewal is still reported, but it must
        // not bring back a session the user has ended.
        if (signedOutMeanwhile)
            AuthService::clearSession();

        QList<AuthSession> renewed;
        connect(auth, &AuthService::refreshed, this, [&renewed](const AuthSession& s) { renewed.append(s); });
        auth->refresh(session);
        QTRY_COMPARE(renewed.size(), 1);

        const FakeRequest post = fake->token()->requests().last();
        QCOMPARE(post.rawQuery, QByteArray("key=TESTKEY"));
        QCOMPARE(post.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // The form body needs the token percent-encoded: a bare "+" means a blank there, and the
        // service would not know the token.
        QCOMPARE(post.body, "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(session.refreshToken));

        const AuthSession s = renewed.first();
        QCOMPARE(s.uid, session.uid);
        QVERIFY(s.idToken != session.idToken && s.idToken.startsWith(QLatin1String("it+")));
        // Compares two truths: if the answer leaves the refresh token out, the old one is kept,
        // and if it brings one, that one replaces the old.
        QCOMPARE(s.refreshToken == session.refreshToken, omitRefresh);
        const AuthSession saved = AuthService::loadSavedSession();
        if (signedOutMeanwhile)
            QVERIFY(saved.uid.isEmpty());
        else
            QCOMPARE(saved.idToken, s.idToken);
    }

    void refreshRefusedChangesNothing_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<Setup>("setup");
        const Setup none = [](FakeFirebase&, AuthService&) {};
        QTest::newRow("unknown refresh token") << QStringLiteral("rt+unknown/==") << none;
        // The answer is valid JSON with a refresh token and a lifetime but without an ID token.
        // None of it may be taken over, or the stored session would be half old and half new.
        QTest::newRow("answer without token") << QString() << Setup([](FakeFirebase& f, AuthService&) {
            f.token()->answerOnce("POST", QString(), FakeResponse::json(R"({"refresh_token":"x","expires_in":"3600"})"));
        });
        QTest::newRow("garbage") << QString() << Setup([](FakeFirebase& f, AuthService&) {
            f.token()->answerOnce("POST", QString(), FakeResponse::text("<html>", 200));
        });
        QTest::newRow("hang") << QString() << Setup([](FakeFirebase& f, AuthService& a) {
            shortDeadline(a);
            f.token()->answerOnce("POST", QString(), FakeResponse::hang());
        });
    }
    void refreshRefusedChangesNothing()
    {
        QFETCH(QString, refreshToken);
        QFETCH(Setup, setup);
        setup(*fake, *auth);
        AuthSession session;
        session.uid = kMaxUid;
        session.idToken = QStringLiteral("old");
        // An empty column means that the token does not matter, because the row fixes the answer
        // itself.
        session.refreshToken = refreshToken.isEmpty() ? QStringLiteral("rt+any/==") : refreshToken;
        AuthService::saveSession(session);
        int renewed = 0;
        connect(auth, &AuthService::refreshed, this, [&renewed] { ++renewed; });
        bool ended = false;
        // The transfer is over once no reply of the service is alive.
        auth->refresh(session);
        // Waits until the request has arrived, so that the check for open replies does not look
        // before the transfer began.
        QTRY_COMPARE(fake->token()->requestCount(), 1);
        ended = QTest::qWaitFor([this] { return auth->findChildren<QNetworkReply*>().isEmpty(); }, 10000);
        QVERIFY(ended);
        QTest::qWait(30);
        // No renewal is reported, and the stored session keeps its old token below, so a later
        // attempt can still use it.
        QCOMPARE(renewed, 0);
        QCOMPARE(AuthService::loadSavedSession().idToken, QStringLiteral("old"));
    }

    // The configured address decides without a read. The configured name counts only if its record
    // carries the uid of the session, which costs one read; the last column makes sure no more are
    // made.
    void administrator_data()
    {
        QTest::addColumn<QString>("adminEmail");
        QTest::addColumn<QString>("adminName");
        QTest::addColumn<QString>("sessionName");
        QTest::addColumn<QString>("recordUid"); // of /usernames/admin; empty: none
        QTest::addColumn<bool>("isAdmin");
        QTest::addColumn<int>("reads");
        QTest::newRow("configured address") << kMaxEmail << QStringLiteral("admin") << QStringLiteral("max") << ""
                                            << true << 0;
        // Addresses are compared without regard to case. A plain "" is fine in these columns
        // because Qt Test turns string literals into QString.
        QTest::newRow("address differs in case") << QStringLiteral("MAX@Example.com") << "" << "max" << "" << true
                                                 << 0;
        QTest::newRow("name owned by this account") << "" << QStringLiteral("Admin") << QStringLiteral("admin")
                                                    << kMaxUid << true << 1;
        // The name fits, but the record belongs to another uid. The name in a session alone must
        // not make an administrator.
        QTest::newRow("name owned by another account") << "" << QStringLiteral("admin") << QStringLiteral("Admin")
                                                       << QStringLiteral("someoneElse") << false << 1;
        // The same without a record: a name nobody has claimed gives no rights either.
        QTest::newRow("name without record") << "" << QStringLiteral("admin") << QStringLiteral("admin") << ""
                                             << false << 1;
        // The session's name is not the configured one, so the record is not read, although it
        // holds this very uid.
        QTest::newRow("other name: no read") << "" << QStringLiteral("admin") << QStringLiteral("max") << kMaxUid
                                             << false << 0;
        // Nothing configured means no administrator, not everybody called "admin".
        QTest::newRow("no administrator configured") << "" << "" << QStringLiteral("admin") << kMaxUid << false << 0;
    }
    void administrator()
    {
        QFETCH(QString, adminEmail);
        QFETCH(QString, adminName);
        QFETCH(QString, sessionName);
        QFETCH(QString, recordUid);
        QFETCH(bool, isAdmin);
        QFETCH(int, reads);
        Config c = Config::instance();
        c.adminEmail = adminEmail;
        c.adminName = adminName;
        Config::setInstance(c);
        // The record's address differs from the session's on purpose, so the result can only
        // depend on the uid.
        if (!recordUid.isEmpty())
            fake->setNode(QStringLiteral("/usernames/admin"), record(QStringLiteral("x@example.com"), recordUid));

        AuthSession session;
        session.uid = kMaxUid;
        session.email = kMaxEmail;
        session.username = sessionName;
        session.idToken = QStringLiteral("t");
        QList<QPair<QString, bool>> answers;
        connect(auth, &AuthService::administratorChecked, this,
                [&answers](const QString& uid, bool admin) { answers.append({uid, admin}); });
        auth->checkAdministrator(session);
        // Also holds for the rows without a read, so a caller may rely on the answer coming later,
        // whatever the configuration.
        QVERIFY(answers.isEmpty()); // never before the call returned
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).first, kMaxUid);
        QCOMPARE(answers.at(0).second, isAdmin);
        QCOMPARE(fake->database()->requestCount(), reads);
    }

    // The services send a token's lifetime as a number or as a number in
    // text; anything else, and a lifetime out of range, counts as an hour.
    void tokenLifetime_data()
    {
        QTest::addColumn<QJsonValue>("lifetime");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("number") << QJsonValue(7200) << qint64(7200);
        QTest::newRow("number in text") << QJsonValue(QStringLiteral("7200")) << qint64(7200);
        // What a JSON object returns for a key it does not have, so this is an answer without a
        // lifetime.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(3600);
        QTest::newRow("not a number") << QJsonValue(QStringLiteral("bald")) << qint64(3600);
        QTest::newRow("negative") << QJsonValue(-5) << qint64(3600);
        // Far beyond what a qint64 can hold, so the range must be checked before the conversion,
        // whose result would be undefined.
        QTest::newRow("would overflow") << QJsonValue(1e300) << qint64(3600);
    }

    void tokenLifetime()
    {
        QFETCH(QJsonValue, lifetime);
        QFETCH(qint64, seconds);
        // The expiry is taken from the clock somewhere between the two readings, so it must lie
        // between both plus the lifetime. For 7200 seconds that is 7,200,000 ms after each; no
        // fixed tolerance is needed on a slow machine.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 expiry = AuthService::expiryAfter(lifetime);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(expiry >= before + seconds * 1000);
        QVERIFY(expiry <= after + seconds * 1000);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated moc code has to be included
// below, after the full class.
TARVELO_TEST_MAIN(TestAuthService)
#include "tst_authservice.moc"
