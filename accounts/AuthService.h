#pragma once

#include "core/Network.h"
#include "core/Types.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QNetworkAccessManager;

// The account client: sign-in by user name or e-mail address, registration
// with a claimed user name, password-reset mail, token renewal, and the
// session file "auth_session.json" that keeps the signed-in session across
// restarts. It keeps no signed-in state of its own: every operation ends in
// exactly one signal, each chain carries copies of its inputs, so operations
// may overlap.
class AuthService : public QObject
{
    Q_OBJECT
public:
    explicit AuthService(QObject* parent = nullptr);
    ~AuthService() override;

    // Ends in succeeded or failed. The identifier is a user name, or an
    // e-mail address when it holds "@".
    void signIn(const QString& identifier, const QString& password);
    // Ends in succeeded or failed.
    void registerUser(const QString& userName, const QString& email, const QString& password);
    // Ends in resetSent or failed.
    void resetPassword(const QString& email);
    // Renews the identity token; ends in refreshed (the renewed session is
    // saved first) or in nothing.
    void refresh(const AuthSession& session);

    // Whether the session belongs to the administrator: the configured
    // e-mail address, or the configured administrator name when that name's
    // record names the session's uid (one database read). Always answers
    // through administratorChecked, never synchronously.
    void checkAdministrator(const AuthSession& session);

    // Size cap and overall deadline of every request (tests shorten them).
    void setRequestLimits(const Net::Limits& limits);
    Net::Limits requestLimits() const { return limits; }

    // When a token of that lifetime expires, in milliseconds since the epoch.
    // The services send the seconds as a number or as a number in text;
    // anything else, or a lifetime out of range, counts as 3600.
    static qint64 expiryAfter(const QJsonValue& lifetime);

    // Full path of the session file; creates the data folder when missing.
    static QString sessionPath();

    // The saved session, or an empty one when the file is missing,
    // unreadable, damaged or holds an empty uid. A damaged file is left in
    // place. Never fails.
    static AuthSession loadSavedSession();
    // Replaces the session file atomically, readable by its owner alone from
    // the first byte; something unreadable at its path is deleted first.
    // False when the session could not be written (a folder in the way, a
    // full disk): it then lasts for this run only, and a readable former
    // file stays as it was.
    static bool saveSession(const AuthSession& session);
    // Whether the session file holds this session's tokens, so that the
    // next start signs it in again.
    static bool isSessionSaved(const AuthSession& session);
    // Deletes the session file; when it cannot be deleted it is overwritten
    // with an empty session, so no token stays behind. Not reported.
    static void clearSession();

Q_SIGNALS:
    // After every successful sign-in or registration, with the new session.
    void succeeded(const AuthSession& session);
    // A German sentence (or a service code as it came) ready for display.
    void failed(const QString& message);
    void resetSent(const QString& email);
    void refreshed(const AuthSession& session);
    // Answer of checkAdministrator for the session with that uid.
    void administratorChecked(const QString& uid, bool isAdministrator);

private:
    using Continuation = std::function<void(bool ok, const QJsonObject& answer, const QString& detail)>;

    void signInWithEmail(const QString& email, const QString& password, const QString& username);
    void claimUsername(const QString& userName, const QString& key, const QString& userUrl,
                       const AuthSession& session);
    AuthSession sessionFrom(const QJsonObject& reply, const QString& username) const;

    // The read of a name's record before it is claimed: a body that is no
    // whole JSON value came cut and fails, where a plain read would take it
    // for no record and the name for free.
    enum class Read { Plain, Whole };
    void getJson(const QString& url, Continuation continuation, Read read = Read::Plain);
    void postJson(const QString& url, const QJsonObject& body, Continuation continuation);
    void putJson(const QString& url, const QJsonObject& body, Continuation continuation);
    void postForm(const QString& url, const QUrlQuery& form, Continuation continuation);
    void sendRequest(const QByteArray& verb, const QString& url, const QByteArray& contentType,
                     const QByteArray& body, Continuation continuation, Read read = Read::Plain);

    QNetworkAccessManager* nam = nullptr;
    AuthSession refreshSession;
    Net::Limits limits = Net::kServiceLimits;
};
