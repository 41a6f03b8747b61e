/*
 * Signs users in, registers them, renews their tokens, sends password resets and checks for the
 * administrator, using an identity service and a database of user-name records. Results are
 * reported as signals: refused input is signalled at once in most methods, and the outcome of a
 * request from its continuation. The JSON and form helpers lead into sendRequest, which hands each
 * continuation a success flag, the parsed answer and a detail text; friendlyError turns the last
 * two into the message shown. Registration is the longest path: check the name, create or enter
 * the account, look for a name it already owns, then claim the new one.
 */
#include "accounts/AuthService.h"

#include "accounts/UserNameKey.h"
#include "accounts/ServiceAddresses.h"
#include "accounts/UserNameRecords.h"
#include "core/Config.h"
#include "core/JsonValues.h"
#include "core/TextUtil.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <cmath>

namespace {

const QString kEnterName = QStringLiteral("Benutzername eingeben.");
const QString kBadEmail = QStringLiteral("Ungueltige E-Mail-Adresse.");
const QString kNameTaken = QStringLiteral("Benutzername bereits vergeben.");
// Shown instead of sending credentials in clear text to another machine.
const QString kInsecureAddress =
    QStringLiteral("Unsichere Serveradresse: Anmeldedaten werden nur ueber https gesendet. Nichts wurde gesendet.");

// A 2xx answer without an account id or token is no sign-in: handing out
// an empty session would sign the user out instead.
const QString kIncomplete = QStringLiteral("Serverfehler: unvollstaendige Antwort des Anmeldedienstes.");

// Includes the three dots that shortened adds: 181 characters are capped at 177 plus the dots,
// while 180 stay as they are.
constexpr int kDetailMaxChars = 180;

// Outside text no longer than a status line holds.
QString shortened(const QString& text)
{
    return text.size() > kDetailMaxChars ? capped(text, kDetailMaxChars - 3) + QStringLiteral("...") : text;
}

// Reads the nested form in which the identity service reports errors, an "error" object with a
// "message" text. An "error" that is itself a plain string gives no code, and replyDetail then
// falls back to status and body.
QString errorCode(const QJsonObject& answer)
{
    const QJsonValue error = answer.value(QStringLiteral("error"));
    if (!error.isObject())
        return QString();
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    return message.isString() ? message.toString() : QString();
}

// The detail text of a finished reply; the German message is made from it.
// Qt's error text may hold the whole address, with the auth token in it,
// for HTTP errors: it is used only for failures without an HTTP status,
// where it names the network failure alone.
QString replyDetail(const Net::Answer& answer, const QJsonObject& body)
{
    // The order decides what the user reads: the service's own code first, then a network failure,
    // then the HTTP status with the body.
    const QString code = errorCode(body);
    if (!code.isEmpty())
        return code;
    // Cut off for size or time: a network failure, whatever status came first.
    if (answer.status <= 0 || answer.timedOut || answer.tooLarge) {
        // Without a code, a status or an error there is nothing to describe. The empty detail
        // makes friendlyError report that there is no connection.
        if (answer.error == QNetworkReply::NoError)
            return QString();
        const QString text = answer.errorText.contains(QLatin1String("auth=")) ? QStringLiteral("Verbindungsfehler")
                                                                              : answer.errorText;
        // An unknown host, which is error 3 in Qt, gives "Netzwerkfehler 3: " followed by Qt's
        // text.
        return QStringLiteral("Netzwerkfehler %1: %2").arg(QString::number(int(answer.error)), text);
    }
    // A 404 with the body "Not found" becomes "HTTP 404: Not found"; with an empty or blank body
    // it is just "HTTP 404".
    const QString text = shortened(QString::fromUtf8(answer.body).trimmed());
    QString detail = QStringLiteral("HTTP ") + QString::number(answer.status);
    if (!text.isEmpty())
        detail += QStringLiteral(": ") + text;
    return detail;
}

// The identity service sends some codes with an explanation after them
// ("WEAK_PASSWORD : Password should be at least 6 characters"): the code is
// the part before " : ".
QString bareCode(const QString& message)
{
    // The blanks on both sides are part of the separator, so a message with a plain ": " stays
    // whole. The first match counts, whatever follows in the explanation.
    const qsizetype separator = message.indexOf(QLatin1String(" : "));
    return separator < 0 ? message : message.left(separator);
}

QString friendlyError(const QJsonObject& answer, const QString& detail)
{
    // Built once, on the first call. Wrong password, unknown address and invalid credentials share
    // one text, so the message does not tell which part was wrong.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("EMAIL_EXISTS"), QStringLiteral("Diese E-Mail ist bereits registriert.")},
        {QStringLiteral("WEAK_PASSWORD"), QStringLiteral("Passwort zu schwach (mindestens 6 Zeichen).")},
        {QStringLiteral("INVALID_EMAIL"), kBadEmail},
        {QStringLiteral("INVALID_PASSWORD"), QStringLiteral("Benutzername oder Passwort ist falsch.")},
        {QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("Benutzername oder Passwort ist falsch.")},
        {QStringLiteral("INVALID_LOGIN_CREDENTIALS"), QStringLiteral("Benutzername oder Passwort ist falsch.")},
        {QStringLiteral("USER_DISABLED"), QStringLiteral("Dieses Konto ist deaktiviert.")},
        {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), QStringLiteral("Zu viele Versuche. Bitte spaeter erneut.")},
        {QStringLiteral("MISSING_EMAIL"), QStringLiteral("Bitte eine E-Mail-Adresse eingeben.")},
    };
    // A code takes precedence over the detail. The table is searched with the bare code, while the
    // fallback keeps the full message.
    const QString code = errorCode(answer);
    // A code without a text of its own is shown as it came, explanation and
    // all, but cut like any other detail.
    if (!code.isEmpty())
        return texts.value(bareCode(code), shortened(code));
    if (!detail.isEmpty())
        return QStringLiteral("Serverfehler: ") + detail;
    return QStringLiteral("Keine Verbindung zum Server.");
}

// The common body of sign-up and sign-in; returnSecureToken asks for the tokens that sessionFrom
// reads.
QJsonObject credentials(const QString& email, const QString& password)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("returnSecureToken"), true);
    return body;
}

} // namespace

// Turns a lifetime in seconds, sent as a number or as a decimal string, into a point in time in
// milliseconds: "3600" gives now plus 3600000. The sign-in and the renewal replies both go through
// here.
qint64 AuthService::expiryAfter(const QJsonValue& lifetime)
{
    // One hour applies when the field is missing, has another type or does not parse. "3600.5" as
    // a string falls under this too, since toLongLong accepts whole numbers only.
    double seconds = 3600.0;
    if (lifetime.isDouble()) {
        seconds = lifetime.toDouble();
    } else if (lifetime.isString()) {
        bool ok = false;
        const qlonglong parsed = lifetime.toString().toLongLong(&ok);
        if (ok)
            seconds = double(parsed);
    }
    // A hostile lifetime must not overflow the millisecond count.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
        seconds = 3600.0;
    // At the upper limit of 1e9 seconds the product is 1e12, far inside qint64. A lifetime of 0 is
    // accepted and means that the token expires right now.
    return QDateTime::currentMSecsSinceEpoch() + qint64(seconds * 1000.0);
}

AuthService::AuthService(QObject* parent)
    : QObject(parent)
    , nam(new QNetworkAccessManager(this))
{
}

AuthService::~AuthService() = default;

// Applies to requests started from now on. The lookups by uid take just the deadline from these
// limits.
void AuthService::setRequestLimits(const Net::Limits& newLimits)
{
    limits = newLimits;
}

// Reads the field names of the sign-in and sign-up replies. It does not reject incomplete ones, so
// callers have to test isSignedIn() before they report success. The renewal reply uses other names
// and is read in refresh.
AuthSession AuthService::sessionFrom(const QJsonObject& reply, const QString& username) const
{
    AuthSession s;
    s.uid = JsonValues::text(reply, QStringLiteral("localId"));
    s.email = JsonValues::text(reply, QStringLiteral("email"));
    s.idToken = JsonValues::text(reply, QStringLiteral("idToken"));
    s.refreshToken = JsonValues::text(reply, QStringLiteral("refreshToken"));
    s.username = latinOnly(username);
    s.expiresAtMs = expiryAfter(reply.value(QStringLiteral("expiresIn")));
    return s;
}

// Accepts a user name or an address. Text with an "@" goes straight to the identity service; any
// other text is a name, whose record supplies the address to sign in with.
void AuthService::signIn(const QString& identifier, const QString& password)
{
    const QString name = identifier.trimmed();
    if (name.isEmpty()) {
        Q_EMIT failed(kEnterName);
        return;
    }
    if (name.contains(QLatin1Char('@'))) {
        // The empty name tells signInWithEmail that the account's user name still has to be found.
        signInWithEmail(name, password, QString());
        return;
    }
    const QString key = usernameKey(name);
    if (key.isEmpty()) {
        Q_EMIT failed(kEnterName);
        return;
    }
    getJson(ServiceAddresses::record(key), [this, name, password](bool ok, const QJsonObject& answer,
                                                                   const QString& detail) {
        if (!ok) {
            Q_EMIT failed(friendlyError(answer, detail));
            return;
        }
        // For an absent record the database answers null with a 2xx status, which arrives here as
        // ok with an empty object. The missing address is therefore what shows that the name is
        // unknown.
        const QString email = JsonValues::text(mappingEntry(answer), QStringLiteral("email"));
        if (email.isEmpty()) {
            Q_EMIT failed(QStringLiteral("Benutzername nicht gefunden."));
            return;
        }
        // The name as typed, without outer blanks, goes along and not its key, so the session
        // shows the user's own spelling after latinOnly.
        signInWithEmail(email, password, name);
    });
}

void AuthService::signInWithEmail(const QString& email, const QString& password, const QString& username)
{
    postJson(ServiceAddresses::identity(QStringLiteral("signInWithPassword")), credentials(email, password),
             [this, email, username](bool ok, const QJsonObject& answer, const QString& detail) {
                 if (!ok) {
                     Q_EMIT failed(friendlyError(answer, detail));
                     return;
                 }
                 AuthSession session = sessionFrom(answer, username);
                 if (!session.isSignedIn()) {
                     Q_EMIT failed(kIncomplete);
                     return;
                 }
                 // A sign-in by name already knows what to show and ends here; one by address
                 // needs a further request first.
                 if (!username.isEmpty()) {
                     Q_EMIT succeeded(session);
                     return;
                 }
                 // The lookup's status is ignored on purpose of the flow: the user is signed in
                 // already, and a name that cannot be found must not undo that. The part before
                 // the "@" stands in for it, so an address starting "ann@" shows "ann". The lambda
                 // is mutable because it completes its own copy of the session.
                 lookUpUsername(nam, session.uid, limits.deadlineMs, this,
                                [this, session, email](UsernameLookup, const QString& owned) mutable {
                                    session.username =
                                        latinOnly(owned.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : owned);
                                    Q_EMIT succeeded(session);
                                });
             });
}

void AuthService::registerUser(const QString& userName, const QString& email, const QString& password)
{
    const QString key = usernameKey(userName);
    if (key.isEmpty()) {
        Q_EMIT failed(kEnterName);
        return;
    }
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        Q_EMIT failed(kBadEmail);
        return;
    }
    const QString userUrl = ServiceAddresses::record(key);
    // Read with Read::Whole, so that a cut body counts as a failure. Otherwise it would parse to
    // an empty object and make a taken name look free.
    getJson(userUrl, [=, this](bool ok, const QJsonObject& record, const QString& detail) {
        if (!ok) {
            Q_EMIT failed(friendlyError(record, detail));
            return;
        }
        // Refused before anything is created, so a taken name leaves no account behind.
        if (!mappingUid(record).isEmpty()) {
            Q_EMIT failed(kNameTaken);
            return;
        }
        // Step after the account exists: keep a name the account already
        // owns, else claim the requested one.
        const auto withAccount = [=, this](const AuthSession& session) {
            if (!session.isSignedIn()) {
                Q_EMIT failed(kIncomplete);
                return;
            }
            // Only a name that is found matters here, not the lookup's status. If none comes back,
            // claimUsername still reads the requested record before it writes.
            lookUpUsername(nam, session.uid, limits.deadlineMs, this, [=, this](UsernameLookup, const QString& owned) {
                if (!owned.isEmpty()) {
                    AuthSession named = session;
                    named.username = latinOnly(owned);
                    Q_EMIT succeeded(named);
                    return;
                }
                claimUsername(userName, key, userUrl, session);
            });
        };
        postJson(ServiceAddresses::identity(QStringLiteral("signUp")), credentials(email, password),
                 [=, this](bool upOk, const QJsonObject& answer, const QString& upDetail) {
                     if (upOk) {
                         withAccount(sessionFrom(answer, userName));
                         return;
                     }
                     // EMAIL_EXISTS is the one refusal that does not end the registration. The
                     // same credentials are then tried as a sign-in, so a registration that
                     // stopped between account and name can be completed by repeating it.
                     if (bareCode(errorCode(answer)) != QLatin1String("EMAIL_EXISTS")) {
                         Q_EMIT failed(friendlyError(answer, upDetail));
                         return;
                     }
                     postJson(ServiceAddresses::identity(QStringLiteral("signInWithPassword")),
                              credentials(email, password),
                              [=, this](bool inOk, const QJsonObject& signedIn, const QString&) {
                                  if (!inOk) {
                                      Q_EMIT failed(QStringLiteral(
                                          "Diese E-Mail ist bereits registriert. Bitte mit dem bestehenden "
                                          "Benutzernamen anmelden oder Passwort zuruecksetzen."));
                                      return;
                                  }
                                  withAccount(sessionFrom(signedIn, userName));
                              });
                 });
    }, Read::Whole);
}

// Gives the requested name to an account that exists by now. The record is read again because
// several requests have passed since registerUser found it free, and PUT would replace an entry
// made in the meantime.
void AuthService::claimUsername(const QString& userName, const QString& key, const QString& userUrl,
                                const AuthSession& session)
{
    Q_UNUSED(key)
    getJson(userUrl, [=, this](bool ok, const QJsonObject& record, const QString& detail) {
        if (!ok) {
            Q_EMIT failed(QStringLiteral("Konto erstellt, aber Benutzername nicht pruefbar: ")
                          + friendlyError(record, detail));
            return;
        }
        // Three cases follow: this account's uid means the name is already held, another uid means
        // it is taken, and no uid leaves it free to write.
        const QString owner = mappingUid(record);
        // A repeated claim of a name this account already holds is done.
        if (owner == session.uid && !owner.isEmpty()) {
            Q_EMIT succeeded(session);
            return;
        }
        if (!owner.isEmpty()) {
            Q_EMIT failed(kNameTaken);
            return;
        }
        // signIn later reads "email" from this record, and the ownership checks read "uid", so
        // both must be stored.
        QJsonObject body;
        body.insert(QStringLiteral("email"), session.email);
        body.insert(QStringLiteral("uid"), session.uid);
        // Encoding turns a "+" in the token into "%2B", which would otherwise read as a blank. The
        // address must not carry a query of its own, since "?auth=" is simply appended.
        const QString writeUrl = userUrl + QStringLiteral("?auth=")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(session.idToken));
        putJson(writeUrl, body, [=, this](bool putOk, const QJsonObject& answer, const QString& putDetail) {
            if (putOk) {
                Q_EMIT succeeded(session);
                return;
            }
            Q_EMIT failed(QStringLiteral("Konto erstellt, aber Benutzername ") + userName
                          + QStringLiteral(" nicht gespeichert: ") + friendlyError(answer, putDetail));
        });
    }, Read::Whole);
}

// Asks the identity service to mail a reset link. The signal carries the address as it was passed
// in, not one from the reply.
void AuthService::resetPassword(const QString& email)
{
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        Q_EMIT failed(kBadEmail);
        return;
    }
    QJsonObject body;
    body.insert(QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET"));
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("returnSecureToken"), true);
    postJson(ServiceAddresses::identity(QStringLiteral("sendOobCode")), body,
             [this, email](bool ok, const QJsonObject& answer, const QString& detail) {
                 if (ok)
                     Q_EMIT resetSent(email);
                 else
                     Q_EMIT failed(friendlyError(answer, detail));
             });
}

// Exchanges the refresh token for a new idToken. A failed renewal is silent: neither refreshed nor
// failed is emitted, and the saved session stays untouched.
void AuthService::refresh(const AuthSession& session)
{
    refreshSession = session;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), session.refreshToken);
    postForm(ServiceAddresses::token(), form, [this](bool ok, const QJsonObject& answer, const QString&) {
        // The token service uses other field names than sign-in does; its access_token is what the
        // session keeps as idToken.
        const QString idToken = JsonValues::text(answer, QStringLiteral("access_token"));
        // An answer without a token would save a session that cannot sign in.
        if (!ok || idToken.isEmpty())
            return;
        // Starts from the stored session because uid, address and user name are not taken from
        // this reply and have to carry over.
        AuthSession renewed = refreshSession;
        renewed.idToken = idToken;
        // A new refresh token replaces the old one only if the reply holds one; overwriting it
        // with an empty text would make the next renewal impossible.
        const QString rotated = JsonValues::text(answer, QStringLiteral("refresh_token"));
        if (!rotated.isEmpty())
            renewed.refreshToken = rotated;
        renewed.expiresAtMs = expiryAfter(answer.value(QStringLiteral("expires_in")));
        // Only the session still signed in is written: a renewal that ends
        // after a sign-out or an account switch must not bring it back.
        if (!renewed.uid.isEmpty() && loadSavedSession().uid == renewed.uid)
            saveSession(renewed);
        // Emitted even when the session was not saved, so a receiver cannot take the signal as
        // proof that this account is still the current one.
        Q_EMIT refreshed(renewed);
    });
}

// Decides in three steps: a session without uid is refused, the configured address is accepted,
// and otherwise the configured name counts if its record belongs to this uid. The signal carries
// the uid, so the receiver can match the answer to an account.
void AuthService::checkAdministrator(const AuthSession& session)
{
    const QString uid = session.uid;
    // Queued, so that decisions made without a request also arrive after this method has returned,
    // like those that need one.
    const auto answer = [this, uid](bool isAdmin) {
        QMetaObject::invokeMethod(
            this, [this, uid, isAdmin] { Q_EMIT administratorChecked(uid, isAdmin); }, Qt::QueuedConnection);
    };
    if (uid.isEmpty()) {
        answer(false);
        return;
    }
    const Config& config = Config::instance();
    // Compared without outer blanks and in lower case. The test for an empty setting is needed,
    // because a session without an address would otherwise match it.
    const QString adminEmail = config.adminEmail.trimmed().toLower();
    if (!adminEmail.isEmpty() && session.email.trimmed().toLower() == adminEmail) {
        answer(true);
        return;
    }
    // The name alone proves nothing (anyone may sign in as "Admin" if the
    // name is free): its record must name this account.
    const QString key = usernameKey(config.adminName);
    // Names are compared by key, so spellings that lead to the same record count as equal. Without
    // a configured name this route is closed.
    if (key.isEmpty() || usernameKey(session.username) != key) {
        answer(false);
        return;
    }
    // A failed request counts as "no". The uid is not empty at this point, so a record without an
    // owner cannot match it.
    getJson(ServiceAddresses::record(key), [this, uid](bool ok, const QJsonObject& record, const QString&) {
        Q_EMIT administratorChecked(uid, ok && mappingUid(record) == uid);
    });
}

void AuthService::getJson(const QString& url, Continuation continuation, Read read)
{
    sendRequest("GET", url, QByteArray(), QByteArray(), std::move(continuation), read);
}

void AuthService::postJson(const QString& url, const QJsonObject& body, Continuation continuation)
{
    sendRequest("POST", url, "application/json", QJsonDocument(body).toJson(QJsonDocument::Indented),
                std::move(continuation));
}

void AuthService::putJson(const QString& url, const QJsonObject& body, Continuation continuation)
{
    sendRequest("PUT", url, "application/json", QJsonDocument(body).toJson(QJsonDocument::Indented),
                std::move(continuation));
}

void AuthService::postForm(const QString& url, const QUrlQuery& form, Continuation continuation)
{
    // Every value fully encoded: a "+" in a token would read as a blank.
    QByteArray text;
    // Decoded first and encoded once below, so nothing is escaped twice: "a+b" leaves as "a%2Bb".
    const auto items = form.queryItems(QUrl::FullyDecoded);
    for (const auto& item : items) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    sendRequest("POST", url, "application/x-www-form-urlencoded", text, std::move(continuation));
}

// The common end of the request helpers. Problems found before sending reach the continuation
// through finish, and answers from the network through the callback at the end, so callers handle
// both alike.
void AuthService::sendRequest(const QByteArray& verb, const QString& url, const QByteArray& contentType,
                              const QByteArray& body, Continuation continuation, Read read)
{
    const bool isGet = verb == "GET";
    const auto finish = [this, continuation](bool ok, const QJsonObject& answer, const QString& detail) {
        // Always from the event loop, as a real answer would come.
        QMetaObject::invokeMethod(
            this, [continuation, ok, answer, detail] { continuation(ok, answer, detail); }, Qt::QueuedConnection);
    };
    if (url.isEmpty()) {
        // Not configured: the ordinary failure path, nothing sent.
        finish(false, QJsonObject(), QString());
        return;
    }
    const QUrl address(url, QUrl::TolerantMode);
    if (!ServiceAddresses::isSafe(address)) {
        // Built in the shape of a service error, so that errorCode finds the text and
        // friendlyError shows it. Its colon has no blank in front, so bareCode leaves it whole,
        // and it is well below kDetailMaxChars.
        QJsonObject error;
        error.insert(QStringLiteral("message"), kInsecureAddress);
        QJsonObject answer;
        answer.insert(QStringLiteral("error"), error);
        finish(false, answer, kInsecureAddress);
        return;
    }
    const QNetworkRequest request = ServiceAddresses::request(address, contentType);
    // Database answers (the only reads and writes) are judged by their
    // status alone: a user's data may hold a key named "error". The identity
    // and token services mark a refusal with one.
    const bool database = isGet || verb == "PUT";
    Net::send(nam, verb, request, body, limits, this,
              [isGet, database, continuation, read](const Net::Answer& reply) {
                  const bool success = reply.status >= 200 && reply.status <= 299;
                  // Cut inside a compressed body, an answer ends without an
                  // error; the database answers with JSON, so a body that is
                  // none was cut.
                  if (read == Read::Whole && reply.ok() && success && !JsonValues::isWholeValue(reply.body)) {
                      // Neither answer nor detail is passed on, so a cut body is reported like a
                      // missing connection and the remains are not interpreted.
                      continuation(false, QJsonObject(), QString());
                      return;
                  }
                  // A body that is not an object, null included, becomes an empty object. For a
                  // database read, ok together with an empty answer therefore means that nothing
                  // is stored there.
                  const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
                  const QString detail = replyDetail(reply, answer);
                  // A read may lack an HTTP status as long as reply.ok() holds; the writing verbs
                  // need a 2xx.
                  const bool statusOk = success || (isGet && reply.status == 0);
                  // With status 200 and a key "error" in the body, a sign-in fails but a database
                  // read succeeds.
                  const bool ok = reply.ok() && statusOk && (database || !answer.contains(QStringLiteral("error")));
                  continuation(ok, answer, detail);
              });
}
