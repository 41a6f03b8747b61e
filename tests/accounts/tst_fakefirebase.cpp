// The account services' fake must behave like the real ones where the
// client's tests rely on it: otherwise those tests prove nothing.
#include "support/FakeFirebase.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// A status of 0 means that no HTTP answer came, be it a timeout or a failed connection, so it
// matches none of the expected codes.
struct Reply
{
    int status = 0;
    QByteArray body;
};

// Sends one request and waits for its answer. The wait runs the event loop, which the fake needs
// as well, since it answers from within this same process.
Reply call(QNetworkAccessManager& nam, const QByteArray& method, const QString& url, const QByteArray& body = {},
           const QByteArray& type = "application/json")
{
    // Strict parsing keeps Qt from repairing a malformed address, so the tests control what is
    // sent, down to a raw "+" in the query.
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    // Requests without a body, such as the reads, go out with no content type.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    Reply out;
    // On a timeout the default Reply is returned; the unfinished network reply belongs to the
    // manager and goes with it in cleanup().
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        return out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    reply->deleteLater();
    return out;
}

} // namespace

// Each test, and each row of a data-driven one, gets a new fake and a new network manager, so
// nodes, rules and spent tokens do not carry over. Expectations are checked from outside through
// call(); direct access to the fake serves to set up a state or to look at what a request left
// behind.
class TestFakeFirebase : public QObject
{
    Q_OBJECT

    FakeFirebase* fake = nullptr;
    QNetworkAccessManager* nam = nullptr;
    QString token;   // a valid identity token of "u1" ("+", "/", "=" inside)
    QString encoded; // the same, percent-encoded

    QString db(const QString& path) const { return fake->database()->url(path); }

private Q_SLOTS:
    void init()
    {
        fake = new FakeFirebase(this);
        QVERIFY(fake->listen());
        nam = new QNetworkAccessManager(this);
        token = fake->issueIdToken(QStringLiteral("u1"));
        // In a query a "+" reads as a blank, so the token survives the trip only when
        // percent-encoded. Both forms are kept because the tests send the right one and the wrong
        // one.
        encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
        // Guards the tests below: with a token free of such characters, the raw and the encoded
        // form would be the same and the row with the raw plus would prove nothing.
        QVERIFY(token.contains(QLatin1Char('+')) && token.contains(QLatin1Char('/')));
    }
    void cleanup()
    {
        delete nam;
        delete fake;
    }

    // Three ways to write "nothing"; the same steps must give the same result for each.
    void emptyWritesDeleteAndPruneParents_data()
    {
        QTest::addColumn<QByteArray>("empty");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("object") << QByteArray("{}");
        QTest::newRow("array") << QByteArray("[]");
    }
    void emptyWritesDeleteAndPruneParents()
    {
        QFETCH(QByteArray, empty);
        const QString auth = QStringLiteral("?auth=") + encoded;
        QCOMPARE(call(*nam, "PUT", db(QStringLiteral("/a/b/c.json")) + auth, R"({"x":1})").status, 200);
        // A sibling that must survive: it shows that the pruning stops at the first parent that
        // still has another child.
        QCOMPARE(call(*nam, "PUT", db(QStringLiteral("/a/keep.json")) + auth, "5").status, 200);
        QCOMPARE(call(*nam, "GET", db(QStringLiteral("/a/b.json"))).body, QByteArray(R"({"c":{"x":1}})"));
        QCOMPARE(call(*nam, "PUT", db(QStringLiteral("/a/b/c.json")) + auth, empty).status, 200);
        // Emptying c leaves b without children, so b is gone too and reads as null, while a still
        // holds "keep" and remains.
        QCOMPARE(call(*nam, "GET", db(QStringLiteral("/a/b.json"))).body, QByteArray("null"));
        QCOMPARE(call(*nam, "GET", db(QStringLiteral("/a.json"))).body, QByteArray(R"({"keep":5})"));
    }

    // Qt Test builds the rows before init() has made the token, so the targets hold the
    // placeholders RAW and TOKEN, which databaseRequests() fills in.
    void databaseRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // empty: not checked
        // Must match the record that databaseRequests() sets under "/usernames/one", with the keys
        // in sorted order, as the answer is compared byte for byte.
        const QString seededRecord = QStringLiteral(R"({"email":"e","uid":"u1"})");
        QTest::newRow("missing node reads null") << QByteArray("GET") << "/nope.json" << QByteArray() << 200
                                                 << QByteArray("null");
        QTest::newRow("path decoded before split")
            << QByteArray("GET") << "/usernames%2Fone.json" << QByteArray() << 200 << seededRecord.toUtf8();
        QTest::newRow("dot segment refused") << QByteArray("GET") << "/usernames/a.b.json" << QByteArray() << 400
                                             << QByteArray(R"({"error":"Invalid path: Invalid token in path"})");
        QTest::newRow("write without auth") << QByteArray("PUT") << "/x.json" << QByteArray("1") << 401
                                            << QByteArray(R"({"error":"Permission denied"})");
        // The raw "+" arrives as a blank, the token no longer matches an issued one, and the
        // answer is the same as for an unknown token. A missing token is a different case with
        // "Permission denied".
        QTest::newRow("token with raw plus is a blank")
            << QByteArray("PUT") << "/x.json?auth=RAW" << QByteArray("1") << 401
            << QByteArray(R"({"error":"Could not parse auth token."})");
        QTest::newRow("unknown token") << QByteArray("GET") << "/x.json?auth=nope" << QByteArray() << 401
                                       << QByteArray(R"({"error":"Could not parse auth token."})");
        // Only the status is checked here; the wording of the answer is left open.
        QTest::newRow("garbage body") << QByteArray("PUT") << "/x.json?auth=TOKEN" << QByteArray("{nope") << 400
                                      << QByteArray();
        QTest::newRow("write echoes body") << QByteArray("PUT") << "/x.json?auth=TOKEN" << QByteArray(R"({"k":"v"})")
                                           << 200 << QByteArray(R"({"k":"v"})");
    }
    void databaseRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        fake->setNode(QStringLiteral("/usernames/one"),
                      QJsonObject{{QStringLiteral("email"), QStringLiteral("e")}, {QStringLiteral("uid"), "u1"}});
        // RAW becomes the token as it is, TOKEN its percent-encoded form; targets with neither
        // stay as they are.
        target.replace(QLatin1String("RAW"), token).replace(QLatin1String("TOKEN"), encoded);
        const Reply r = call(*nam, method, db(target), body);
        QCOMPARE(r.status, status);
        if (!answer.isEmpty())
            QCOMPARE(r.body, answer);
    }

    // The query by "uid" works only with the index rule, as on the real
    // service; without it the answer is the real service's 400.
    void uidQuery_data()
    {
        QTest::addColumn<bool>("index");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        // %22 is a quotation mark: both values must arrive as JSON, so the query reads
        // orderBy="uid" and equalTo="u1".
        const QString u1 = QStringLiteral("?orderBy=%22uid%22&equalTo=%22u1%22");
        QTest::newRow("no index rule")
            << false << u1 << 400
            << QByteArray("{\"error\":\"Index not defined, add \\\".indexOn\\\": \\\"uid\\\", for path \\\"/usernames\\\", to the rules\"}");
        // Of the four records set in uidQuery(), a and c name u1. b names u2, and d has its uid
        // one level deeper, which does not count.
        QTest::newRow("records naming the uid")
            << true << u1 << 200 << QByteArray(R"({"a":{"email":"e","uid":"u1"},"c":{"email":"g","uid":"u1"}})");
        QTest::newRow("none names it") << true << QStringLiteral("?orderBy=%22uid%22&equalTo=%22u9%22") << 200
                                       << QByteArray("{}");
        // Without quotation marks the value is the JSON number 1, and no record holds a number as
        // its uid. The query itself is valid, so the answer is an empty object and not an error.
        QTest::newRow("uid given as a number is another value")
            << true << QStringLiteral("?orderBy=%22uid%22&equalTo=1") << 200 << QByteArray("{}");
        QTest::newRow("name of the child not JSON") << true << QStringLiteral("?orderBy=uid&equalTo=%22u1%22") << 400
                                                    << QByteArray(R"({"error":"orderBy must be a valid JSON encoded path"})");
        // The index rule covers "uid" alone. Record a does have the email "e", yet the query is
        // refused instead of finding it.
        QTest::newRow("other child has no index") << true << QStringLiteral("?orderBy=%22email%22&equalTo=%22e%22")
                                                  << 400 << QByteArray();
    }
    void uidQuery()
    {
        QFETCH(bool, index);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        // Set for each row, since the same query gives 400 without the rule and the matching
        // records with it.
        fake->setUidIndex(index);
        fake->setNode(QStringLiteral("/usernames/a"), QJsonObject{{"email", "e"}, {"uid", "u1"}});
        fake->setNode(QStringLiteral("/usernames/b"), QJsonObject{{"email", "f"}, {"uid", "u2"}});
        fake->setNode(QStringLiteral("/usernames/c"), QJsonObject{{"email", "g"}, {"uid", "u1"}});
        // The uid sits inside "x" and not directly in the record: a search that went deeper would
        // wrongly return d as well.
        fake->setNode(QStringLiteral("/usernames/d"), QJsonObject{{"x", QJsonObject{{"uid", "u1"}}}});
        const Reply r = call(*nam, "GET", db(QStringLiteral("/usernames.json")) + query);
        QCOMPARE(r.status, status);
        if (!answer.isEmpty())
            QCOMPARE(r.body, answer);
    }

    // The token was valid until this call, so the answer must differ from that for an unknown
    // token: "Auth token is expired" and not "Could not parse auth token."
    void expiredTokenRefused()
    {
        fake->expireIdTokens(QStringLiteral("u1"));
        const Reply r = call(*nam, "GET", db(QStringLiteral("/x.json?auth=")) + encoded);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.body, QByteArray(R"({"error":"Auth token is expired"})"));
    }

    // The caller is u1 in every row. A name may be written when it is free or already u1's, and a
    // record put there must name u1 itself; below a name, the uid stored in its record decides.
    void ownerRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("free name for oneself") << "/usernames/free" << QByteArray(R"({"email":"e","uid":"u1"})")
                                               << 200;
        QTest::newRow("free name for another") << "/usernames/free" << QByteArray(R"({"email":"e","uid":"u2"})")
                                               << 401;
        // The body names the caller, yet the write is refused: the uid already stored under the
        // name counts, so a name cannot be taken over.
        QTest::newRow("name of another") << "/usernames/other" << QByteArray(R"({"email":"e","uid":"u1"})") << 401;
        // Same uid with another email: owners may replace their own record.
        QTest::newRow("own name again") << "/usernames/mine" << QByteArray(R"({"email":"f","uid":"u1"})") << 200;
        QTest::newRow("own history") << "/usernames/mine/history" << QByteArray("[1]") << 200;
        QTest::newRow("another's history") << "/usernames/other/history" << QByteArray("[1]") << 401;
        QTest::newRow("outside the names") << "/aliases" << QByteArray("{}") << 401;
    }
    void ownerRules()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        fake->setRules(FakeFirebase::Rules::Owner);
        // The uid is all these two records hold, and it is enough to settle who owns the name.
        fake->setNode(QStringLiteral("/usernames/mine"), QJsonObject{{QStringLiteral("uid"), "u1"}});
        fake->setNode(QStringLiteral("/usernames/other"), QJsonObject{{QStringLiteral("uid"), "u2"}});
        // Taken before the request, so that a refused write can be shown to have left the node as
        // it was, which the status alone does not tell.
        const QJsonValue before = fake->node(path);
        const Reply r = call(*nam, "PUT", db(path + QStringLiteral(".json?auth=")) + encoded, body);
        QCOMPARE(r.status, status);
        if (status != 200)
            QCOMPARE(fake->node(path), before);
    }

    // Follows one refresh token through the form-encoded endpoint: sent raw, sent in the wrong
    // field order, sent correctly, then sent once more. The order matters, as the correct call
    // uses the token up and the refused ones before it must not.
    void tokenFormDecodesPlusAsBlank()
    {
        const QString uid = fake->addUser(QStringLiteral("a@example.com"), QStringLiteral("geheim1"));
        const Reply in = call(*nam, "POST", fake->identity()->url(QStringLiteral("/v1/accounts:signInWithPassword?key=TESTKEY")),
                              R"({"email":"a@example.com","password":"geheim1","returnSecureToken":true})");
        QCOMPARE(in.status, 200);
        const QString refresh = QJsonDocument::fromJson(in.body).object().value(QStringLiteral("refreshToken")).toString();
        // Without a "+" in the token, the raw form below would be valid and the case would check
        // nothing.
        QVERIFY(refresh.contains(QLatin1Char('+')));
        const QString url = fake->token()->url(QStringLiteral("/v1/token?key=TESTKEY"));
        const QByteArray form = "application/x-www-form-urlencoded";

        // The form decoder turns the raw "+" into a blank, so the fake sees a token it never
        // issued.
        const Reply raw = call(*nam, "POST", url, "grant_type=refresh_token&refresh_token=" + refresh.toUtf8(), form);
        QCOMPARE(raw.status, 400);
        QVERIFY(raw.body.contains("INVALID_REFRESH_TOKEN"));
        // The same fields and a properly encoded token, but with refresh_token first: the fake
        // insists on grant_type leading the form.
        const Reply reordered = call(*nam, "POST", url,
                                     "refresh_token=" + QUrl::toPercentEncoding(refresh) + "&grant_type=refresh_token",
                                     form);
        QVERIFY(reordered.body.contains("INVALID_GRANT_TYPE"));
        const Reply ok = call(*nam, "POST", url,
                              "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refresh), form);
        QCOMPARE(ok.status, 200);
        const QJsonObject o = QJsonDocument::fromJson(ok.body).object();
        // The uid that addUser() chose must come back, which ties the refreshed session to the
        // account signed in above.
        QCOMPARE(o.value(QStringLiteral("user_id")).toString(), uid);
        QCOMPARE(o.value(QStringLiteral("access_token")), o.value(QStringLiteral("id_token")));
        // The two refused requests count as well as the successful one: raw, reordered and ok make
        // 3.
        QCOMPARE(fake->refreshCount(), 3);
        // Rotated: the old refresh token is spent.
        const Reply again = call(*nam, "POST", url,
                                 "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refresh), form);
        QVERIFY(again.body.contains("TOKEN_EXPIRED"));
    }

    // The key is checked before an account is made, and the message sits at error.message in the
    // answer. It is compared as a JSON value, so a missing field fails just like a wrong text.
    void wrongApiKeyShownAsItCame()
    {
        const Reply r = call(*nam, "POST", fake->identity()->url(QStringLiteral("/v1/accounts:signUp?key=OTHER")),
                             R"({"email":"a@example.com","password":"geheim1"})");
        QCOMPARE(r.status, 400);
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error")).toObject().value(
                     QStringLiteral("message")),
                 QJsonValue(QStringLiteral("API key not valid. Please pass a valid API key.")));
    }
};

TARVELO_TEST_MAIN(TestFakeFirebase)
#include "tst_fakefirebase.moc"
