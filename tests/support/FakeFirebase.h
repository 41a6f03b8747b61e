#pragma once

#include "core/Config.h"
#include "support/FakeHttpServer.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The identity service, the token service and the realtime database on
// 127.0.0.1, each on a FakeHttpServer of its own, with one shared state:
// users, tokens and the JSON tree. Request and answer shapes are those of
// the real REST interfaces; tokens contain "+", "/" and "=", so a client
// that does not percent-encode them fails here.
//
//   identity()  POST /v1/accounts:signInWithPassword | signUp | sendOobCode
//   token()     POST /v1/token (form: grant_type, refresh_token)
//   database()  GET and PUT of any "<path>.json"; PUT of null, {} or []
//               deletes the node and parents left empty; "auth" query
//               (form-decoded, "+" is a blank) checked against the tokens;
//               GET with orderBy="<child>"&equalTo=<JSON> answers the
//               children whose child equals the value, only with the
//               ".indexOn": ["uid"] rule on /usernames (setUidIndex), and
//               400 "Index not defined…" otherwise, as the real service does
//
// One-shot faults go straight to the servers: answerOnce() with a status,
// garbage, FakeResponse::reset() (drop), hang() or deferred() (hold the
// request; its effect lands at release()). Faults that let the request take
// effect first are the database's own: landThenAnswerOnce(), cutShortOnce().
class FakeFirebase : public QObject
{
    Q_OBJECT
public:
    enum class Rules {
        Open, // reads anonymous, writes need any valid token
        Owner // a record is written only by its owner or into a free name;
              // a user's nodes below it only by the record's owner, and
              // below an account's own id by that account
    };
    enum class Credentials {
        Separate, // EMAIL_NOT_FOUND and INVALID_PASSWORD
        Combined  // INVALID_LOGIN_CREDENTIALS for both
    };
    enum class NumberForm { String, Number, Absent }; // "expiresIn" / "expires_in"

    static constexpr const char* kApiKey = "TESTKEY";

    explicit FakeFirebase(QObject* parent = nullptr);

    bool listen();
    FakeHttpServer* identity() const { return m_identity; }
    FakeHttpServer* token() const { return m_token; }
    FakeHttpServer* database() const { return m_database; }
    // Points identityUrl, tokenUrl, cloudDatabaseUrl and cloudApiKey at the fakes.
    void applyTo(Config& config) const;

    // Accounts. Returns the uid (28 characters, made up when not given).
    QString addUser(const QString& email, const QString& password, const QString& uid = QString());
    void disableUser(const QString& email);
    bool hasUser(const QString& email) const;
    QString uidOf(const QString& email) const;
    // A fresh identity token for the account, as a sign-in would give.
    QString issueIdToken(const QString& uid);
    // A fresh refresh token for the account.
    QString issueRefreshToken(const QString& uid) { return newRefreshToken(uid); }

    // Switches.
    void setRules(Rules rules) { m_rules = rules; }
    void setCredentials(Credentials mode) { m_credentials = mode; }
    void setRateLimited(bool on) { m_rateLimited = on; }
    void setEnumerationProtection(bool on) { m_enumerationProtection = on; }
    void setExpiresForm(NumberForm form) { m_expiresForm = form; }
    void setRotateRefreshTokens(bool on) { m_rotateRefresh = on; }
    // Whether the rules hold ".indexOn": ["uid"] for /usernames.
    void setUidIndex(bool on) { m_uidIndex = on; }
    void setOmitRefreshToken(bool on) { m_omitRefresh = on; }
    // A /usernames past the client's 16 MiB cap: a read of the whole
    // collection announces 17 MiB (the query is answered as usual).
    void setCollectionOversized(bool on) { m_collectionOversized = on; }

    // The next database request with this method and exact path takes
    // effect (a PUT is stored), then answer goes out in place of its own:
    // FakeResponse::reset() (answer lost), hang(), an error status.
    void landThenAnswerOnce(const QByteArray& method, const QString& path, const FakeResponse& answer);
    // How cutShortOnce() sends the first half of an answer before the
    // connection closes.
    enum class Cut {
        Announced,   // the whole length announced
        Deflate,     // a zlib stream ("Content-Encoding: deflate"), its
                     // compressed length announced
        Gzip,        // a gzip body, its compressed length announced
        Unannounced, // no length: the end of the connection ends the body
        Chunked,     // "Transfer-Encoding: chunked", cut inside a chunk
    };
    // The same, but the request's own answer goes out cut in half.
    void cutShortOnce(const QByteArray& method, const QString& path, Cut form = Cut::Announced);
    // answer sent in form, its connection closing halfway through its body.
    static FakeResponse cutInHalf(FakeResponse answer, Cut form);
    // Reads of the whole /usernames collection (GET without a query).
    int collectionReads() const;

    // Token state; never the wall clock.
    void expireIdTokens(const QString& uid);
    void revokeRefreshToken(const QString& refreshToken);
    int refreshCount() const { return m_refreshCount; }

    // The JSON tree. Paths like "/usernames/tester"; "/" is the root.
    void setNode(const QString& path, const QJsonValue& value);
    QJsonValue node(const QString& path) const;

    // Addresses a password-reset mail went to, in order.
    QStringList outbox() const { return m_outbox; }

    // Every request the three services saw, oldest first within each.
    QList<FakeRequest> allRequests() const;
    void clearRequests();

private:
    struct User
    {
        QString uid;
        QString email; // as registered
        QString password;
        bool disabled = false;
    };
    struct IdToken
    {
        QString uid;
        bool expired = false;
    };
    struct RefreshToken
    {
        QString uid;
        bool revoked = false;
    };

    FakeResponse signIn(const FakeRequest& request);
    FakeResponse signUp(const FakeRequest& request);
    FakeResponse sendOobCode(const FakeRequest& request);
    FakeResponse renewToken(const FakeRequest& request);
    FakeResponse databaseRequest(const FakeRequest& request);
    FakeResponse databaseAnswer(const FakeRequest& request);
    FakeResponse databaseQuery(const QStringList& segments, const FakeRequest& request) const;

    FakeResponse sessionAnswer(const User& user, bool registered);
    QJsonValue lifetime() const;
    QString newUid();
    QString newRefreshToken(const QString& uid);
    const User* userByEmail(const QString& email) const;
    bool writeAllowed(const QStringList& path, const QJsonValue& value, const QString& uid) const;

    FakeHttpServer* m_identity;
    FakeHttpServer* m_token;
    FakeHttpServer* m_database;

    QList<User> m_users;
    QHash<QString, IdToken> m_idTokens;
    QHash<QString, RefreshToken> m_refreshTokens;
    QJsonValue m_root;
    QStringList m_outbox;
    int m_serial = 0;
    int m_refreshCount = 0;

    Rules m_rules = Rules::Open;
    Credentials m_credentials = Credentials::Separate;
    bool m_rateLimited = false;
    bool m_enumerationProtection = false;
    NumberForm m_expiresForm = NumberForm::String;
    bool m_rotateRefresh = true;
    bool m_omitRefresh = false;
    bool m_uidIndex = false;
    bool m_collectionOversized = false;

    struct Aftermath
    {
        QByteArray method;
        QString path;
        std::optional<Cut> cut; // else answer replaces the route's
        FakeResponse answer;
    };
    QList<Aftermath> m_aftermaths;
};
