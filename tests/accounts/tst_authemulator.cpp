// The account client against Google's own Firebase Authentication emulator
// (tools/firebase-emulator), so the identity and token services' real
// answers, codes and token shapes are met at least once. scripts/test starts
// the emulator and names it in TARVELO_AUTH_EMULATOR (host:port); without it
// the test skips. The realtime database stays a fake: its emulator needs Java.

#include "accounts/AuthService.h"
#include "accounts/CloudSync.h"
#include "core/Config.h"
#include "support/FakeFirebase.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest/QtTest>

Q_DECLARE_METATYPE(AuthSession)

namespace {

constexpr int kAnswerMs = 30000; // the emulator is Node on a possibly busy machine
const char* const kProject = "demo-tarvelo";

QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

class TestAuthEmulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void signUpClaimsTheNameForTheEmulatorsAccount();
    void signInByEmailFindsTheClaimedName();
    void signInByUserName();
    void refusals_data();
    void refusals();
    void registrationRefusals_data();
    void registrationRefusals();
    void resetRequestReachesTheEmulator();
    void refreshGivesATokenTheEmulatorAccepts();
    void syncRenewsItsTokenAtTheEmulator();

private:
    // One account made through the client, for the tests that need one.
    struct Account
    {
        QString name;
        QString email;
        QString password;
        AuthSession session;
    };
    Account registerAccount();

    // Straight to the emulator, bypassing the client: its own account lookup
    // and its out-of-band code list.
    // asOwner: with the emulator's administrator credentials.
    QJsonObject emulatorCall(const QByteArray& verb, const QString& path, const QJsonObject& body = {},
                             bool asOwner = false);

    QString emulatorBase;
    FakeFirebase database;
    QList<FakeRequest> claims;
    QNetworkAccessManager nam;
};

void TestAuthEmulator::initTestCase()
{
    const QString address = qEnvironmentVariable("TARVELO_AUTH_EMULATOR");
    if (address.isEmpty())
        QSKIP("TARVELO_AUTH_EMULATOR is not set: scripts/test starts the Firebase Authentication emulator "
              "(or by hand: tools/firebase-emulator/emulator start DIR)");
    emulatorBase = QStringLiteral("http://") + address;
    qRegisterMetaType<AuthSession>();
    QVERIFY(database.listen());

    // The database fake knows only the tokens it issued; the emulator's are
    // taken as they come, and each claim is recorded for the checks.
    database.database()->routePrefix("PUT", QStringLiteral("/usernames/"), [this](const FakeRequest& request) {
        claims.append(request);
        const QJsonObject record = QJsonDocument::fromJson(request.body).object();
        QString node = request.path;
        node.chop(int(qstrlen(".json")));
        database.setNode(node, record);
        return FakeResponse::json(request.body);
    });

    Config config;
    database.applyTo(config);
    // The emulator serves each service below its production host name.
    config.identityUrl = emulatorBase + QStringLiteral("/identitytoolkit.googleapis.com/v1/");
    config.tokenUrl = emulatorBase + QStringLiteral("/securetoken.googleapis.com/v1/token");
    config.cloudApiKey = QStringLiteral("demo-api-key");
    Config::setInstance(config);
}

void TestAuthEmulator::init()
{
    TestEnv::resetDataFolder();
    claims.clear();
}

TestAuthEmulator::Account TestAuthEmulator::registerAccount()
{
    const QString tag = uniqueTag();
    Account account{QStringLiteral("Emu-") + tag, QStringLiteral("emu.") + tag + QStringLiteral("@example.com"),
                    QStringLiteral("geheim+/=1"), {}};
    AuthService auth;
    QSignalSpy succeeded(&auth, &AuthService::succeeded);
    QSignalSpy failed(&auth, &AuthService::failed);
    auth.registerUser(account.name, account.email, account.password);
    if (!QTest::qWaitFor([&] { return succeeded.size() + failed.size() > 0; }, kAnswerMs))
        qWarning("registration got no answer");
    if (!failed.isEmpty())
        qWarning() << "registration failed:" << failed.first().first().toString();
    if (!succeeded.isEmpty())
        account.session = succeeded.first().first().value<AuthSession>();
    return account;
}

QJsonObject TestAuthEmulator::emulatorCall(const QByteArray& verb, const QString& path, const QJsonObject& body,
                                           bool asOwner)
{
    QNetworkRequest request(QUrl(emulatorBase + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (asOwner)
        request.setRawHeader("Authorization", "Bearer owner");
    request.setTransferTimeout(kAnswerMs);
    QNetworkReply* reply = nam.sendCustomRequest(request, verb, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson());
    const bool done = QTest::qWaitFor([reply] { return reply->isFinished(); }, kAnswerMs + 1000);
    const QJsonObject answer = done ? QJsonDocument::fromJson(reply->readAll()).object() : QJsonObject();
    reply->deleteLater();
    return answer;
}

void TestAuthEmulator::signUpClaimsTheNameForTheEmulatorsAccount()
{
    const Account account = registerAccount();
    const AuthSession& s = account.session;
    QVERIFY(!s.uid.isEmpty());
    QCOMPARE(s.email, account.email);
    QCOMPARE(s.username, account.name);
    QVERIFY(!s.idToken.isEmpty());
    QVERIFY(!s.refreshToken.isEmpty());
    // The emulator sends the lifetime as a string, as the real service does.
    const qint64 remaining = s.expiresAtMs - QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(remaining > 3000 * 1000 && remaining <= 3600 * 1000, qPrintable(QString::number(remaining)));

    // The emulator knows the account under the uid the client took.
    const QJsonObject lookup =
        emulatorCall("POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup?key=demo-api-key"),
                     QJsonObject{{QStringLiteral("idToken"), s.idToken}});
    const QJsonArray users = lookup.value(QStringLiteral("users")).toArray();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().toObject().value(QStringLiteral("localId")).toString(), s.uid);

    // The name was claimed once, with the emulator's token, for its uid.
    QCOMPARE(claims.size(), 1);
    QCOMPARE(claims.first().queryValue(QStringLiteral("auth")), s.idToken);
    const QJsonObject record = QJsonDocument::fromJson(claims.first().body).object();
    QCOMPARE(record.value(QStringLiteral("uid")).toString(), s.uid);
    QCOMPARE(record.value(QStringLiteral("email")).toString(), account.email);
}

void TestAuthEmulator::signInByEmailFindsTheClaimedName()
{
    const Account account = registerAccount();
    QVERIFY(!account.session.uid.isEmpty());

    AuthService auth;
    QSignalSpy succeeded(&auth, &AuthService::succeeded);
    QSignalSpy failed(&auth, &AuthService::failed);
    // Addresses are compared case-blind by the service.
    auth.signIn(QStringLiteral("  ") + account.email.toUpper() + QStringLiteral(" "), account.password);
    QTRY_VERIFY_WITH_TIMEOUT(succeeded.size() + failed.size() > 0, kAnswerMs);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    const auto s = succeeded.first().first().value<AuthSession>();
    QCOMPARE(s.uid, account.session.uid);
    QCOMPARE(s.email, account.email);
    // Found through the records: the name as its key.
    QCOMPARE(s.username, account.name.toLower());
    QVERIFY(!s.idToken.isEmpty());
}

void TestAuthEmulator::signInByUserName()
{
    const Account account = registerAccount();
    QVERIFY(!account.session.uid.isEmpty());

    AuthService auth;
    QSignalSpy succeeded(&auth, &AuthService::succeeded);
    QSignalSpy failed(&auth, &AuthService::failed);
    auth.signIn(QStringLiteral("  ") + account.name.toUpper() + QStringLiteral("  "), account.password);
    QTRY_VERIFY_WITH_TIMEOUT(succeeded.size() + failed.size() > 0, kAnswerMs);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    QCOMPARE(succeeded.first().first().value<AuthSession>().uid, account.session.uid);
}

void TestAuthEmulator::refusals_data()
{
    QTest::addColumn<QString>("identifier"); // "*" stands for the registered address
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    const QString wrong = QStringLiteral("Benutzername oder Passwort ist falsch.");
    QTest::newRow("wrong password") << QStringLiteral("*") << QStringLiteral("falsch123") << wrong;
    QTest::newRow("unknown address") << QStringLiteral("niemand.") + uniqueTag() + QStringLiteral("@example.com")
                                     << QStringLiteral("geheim123") << wrong;
    QTest::newRow("no address form") << QStringLiteral("@") << QStringLiteral("geheim123")
                                     << QStringLiteral("Ungueltige E-Mail-Adresse.");
    QTest::newRow("empty password") << QStringLiteral("*") << QString() << QStringLiteral("MISSING_PASSWORD");
    QTest::newRow("disabled account") << QStringLiteral("*disabled") << QStringLiteral("geheim+/=1")
                                      << QStringLiteral("Dieses Konto ist deaktiviert.");
}

void TestAuthEmulator::refusals()
{
    QFETCH(QString, identifier);
    QFETCH(QString, password);
    QFETCH(QString, message);
    if (identifier.startsWith(QLatin1Char('*'))) {
        const Account account = registerAccount();
        QVERIFY(!account.session.uid.isEmpty());
        if (identifier == QLatin1String("*disabled")) {
            const QString update = QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/")
                                   + QLatin1String(kProject) + QStringLiteral("/accounts:update");
            const QJsonObject disabled = emulatorCall(
                "POST", update, {{QStringLiteral("localId"), account.session.uid}, {QStringLiteral("disableUser"), true}},
                true);
            QCOMPARE(disabled.value(QStringLiteral("localId")).toString(), account.session.uid);
        }
        identifier = account.email;
    }

    AuthService auth;
    QSignalSpy succeeded(&auth, &AuthService::succeeded);
    QSignalSpy failed(&auth, &AuthService::failed);
    auth.signIn(identifier, password);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kAnswerMs);
    QCOMPARE(failed.first().first().toString(), message);
    QVERIFY(succeeded.isEmpty());
}

void TestAuthEmulator::registrationRefusals_data()
{
    QTest::addColumn<QString>("email"); // "*" stands for an address already registered
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // The service sends this code with an explanation after " : ".
    QTest::newRow("weak password") << QString() << QStringLiteral("kurz")
                                   << QStringLiteral("Passwort zu schwach (mindestens 6 Zeichen).");
    QTest::newRow("address taken, other password")
        << QStringLiteral("*") << QStringLiteral("anderes-passwort")
        << QStringLiteral("Diese E-Mail ist bereits registriert. Bitte mit dem bestehenden Benutzernamen anmelden "
                          "oder Passwort zuruecksetzen.");
}

void TestAuthEmulator::registrationRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);
    if (email == QLatin1String("*")) {
        const Account existing = registerAccount();
        QVERIFY(!existing.session.uid.isEmpty());
        email = existing.email;
    } else if (email.isEmpty()) {
        email = QStringLiteral("neu.") + uniqueTag() + QStringLiteral("@example.com");
    }
    claims.clear();

    AuthService auth;
    QSignalSpy succeeded(&auth, &AuthService::succeeded);
    QSignalSpy failed(&auth, &AuthService::failed);
    auth.registerUser(QStringLiteral("Neu ") + uniqueTag(), email, password);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kAnswerMs);
    QCOMPARE(failed.first().first().toString(), message);
    QVERIFY(succeeded.isEmpty());
    QVERIFY(claims.isEmpty());
}

void TestAuthEmulator::resetRequestReachesTheEmulator()
{
    const Account account = registerAccount();
    QVERIFY(!account.session.uid.isEmpty());

    AuthService auth;
    QSignalSpy sent(&auth, &AuthService::resetSent);
    QSignalSpy failed(&auth, &AuthService::failed);
    auth.resetPassword(account.email);
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() + failed.size() > 0, kAnswerMs);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    QCOMPARE(sent.first().first().toString(), account.email);

    // The emulator keeps the mail it would have sent.
    const QJsonObject codes = emulatorCall(
        "GET", QStringLiteral("/emulator/v1/projects/") + QLatin1String(kProject) + QStringLiteral("/oobCodes"));
    int resets = 0;
    const QJsonArray list = codes.value(QStringLiteral("oobCodes")).toArray();
    for (const QJsonValue& code : list) {
        const QJsonObject o = code.toObject();
        if (o.value(QStringLiteral("email")).toString() == account.email
            && o.value(QStringLiteral("requestType")).toString() == QLatin1String("PASSWORD_RESET"))
            ++resets;
    }
    QCOMPARE(resets, 1);
}

void TestAuthEmulator::refreshGivesATokenTheEmulatorAccepts()
{
    const Account account = registerAccount();
    QVERIFY(!account.session.uid.isEmpty());
    AuthService::saveSession(account.session);

    AuthService auth;
    QSignalSpy refreshed(&auth, &AuthService::refreshed);
    auth.refresh(account.session);
    // A failed renewal ends in no signal at all: wait for the one expected.
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, kAnswerMs);
    const auto renewed = refreshed.first().first().value<AuthSession>();
    QCOMPARE(renewed.uid, account.session.uid);
    QVERIFY(!renewed.idToken.isEmpty());
    QVERIFY(!renewed.refreshToken.isEmpty());
    QVERIFY(renewed.expiresAtMs > QDateTime::currentMSecsSinceEpoch() + 3000 * 1000);

    // The renewed token is one the service takes, for the same account...
    const QJsonObject lookup =
        emulatorCall("POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup?key=demo-api-key"),
                     QJsonObject{{QStringLiteral("idToken"), renewed.idToken}});
    const QJsonArray users = lookup.value(QStringLiteral("users")).toArray();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().toObject().value(QStringLiteral("localId")).toString(), account.session.uid);
    // ...and the still signed-in session was saved with it.
    const AuthSession saved = AuthService::loadSavedSession();
    QCOMPARE(saved.uid, account.session.uid);
    QCOMPARE(saved.idToken, renewed.idToken);
    QCOMPARE(saved.refreshToken, renewed.refreshToken);
}

// The renewal the program really uses: the sync's, after the database
// refused a read. The repeated read must carry the emulator's new token.
void TestAuthEmulator::syncRenewsItsTokenAtTheEmulator()
{
    const Account account = registerAccount();
    QVERIFY(!account.session.uid.isEmpty());
    AuthService::saveSession(account.session);
    // The emulator's tokens carry their second of issue: a renewal within
    // the same second could hand back the very same token.
    QTest::qWait(1100);

    // Reads below the records are answered from the tree whatever token they
    // carry (the fake knows only its own; reads without one, as the sign-in
    // makes them, get the same answer as before); the first history read is
    // refused as if the token had expired.
    database.database()->routePrefix("GET", QStringLiteral("/usernames/"), [this](const FakeRequest& request) {
        QString path = request.path;
        path.chop(int(qstrlen(".json")));
        const QJsonValue node = database.node(path);
        const QByteArray body = node.isObject()  ? QJsonDocument(node.toObject()).toJson(QJsonDocument::Compact)
                                : node.isArray() ? QJsonDocument(node.toArray()).toJson(QJsonDocument::Compact)
                                                 : QByteArray("null");
        return FakeResponse::json(body);
    });
    const QString historyPath = QStringLiteral("/usernames/") + CloudSync::candidateKey(account.session)
                                + QStringLiteral("/history.json");
    database.database()->answerOnce("GET", historyPath,
                                    FakeResponse::json("{\"error\":\"Auth token is expired\"}", 401));

    CloudSync sync(&nam);
    QSignalSpy renewed(&sync, &CloudSync::sessionRefreshed);
    sync.start(account.session);
    sync.timer()->stop();
    QTRY_VERIFY_WITH_TIMEOUT(renewed.size() == 1 && !sync.isBusy(), kAnswerMs);

    const auto session = renewed.first().first().value<AuthSession>();
    QCOMPARE(session.uid, account.session.uid);
    QVERIFY(session.idToken != account.session.idToken);
    const QList<FakeRequest> historyReads = database.database()->requestsFor(historyPath);
    QCOMPARE(historyReads.size(), 2);
    QCOMPARE(historyReads.first().queryValue(QStringLiteral("auth")), account.session.idToken);
    QCOMPARE(historyReads.last().queryValue(QStringLiteral("auth")), session.idToken);

    // A token the emulator takes, for the same account, and saved.
    const QJsonObject lookup =
        emulatorCall("POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup?key=demo-api-key"),
                     QJsonObject{{QStringLiteral("idToken"), session.idToken}});
    const QJsonArray users = lookup.value(QStringLiteral("users")).toArray();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().toObject().value(QStringLiteral("localId")).toString(), account.session.uid);
    QCOMPARE(AuthService::loadSavedSession().idToken, session.idToken);
}

TARVELO_TEST_MAIN(TestAuthEmulator)
#include "tst_authemulator.moc"
