/*
 * Plays the account service, the token service and the JSON database, each on a FakeHttpServer of
 * its own. Signing in or up issues an ID token and a refresh token, both kept in maps by their
 * text; the token server trades the second for new ID tokens, and database requests carry the
 * first as their "auth" item. The database is a single JSON value, rebuilt along the path by each
 * write. A database request is carried out first, and a queued one-time aftermath may then replace
 * or cut its answer, so a write can land although the client sees a failure. Call listen() before
 * applyTo(), which hands out the servers' addresses.
 */
#include "support/FakeFirebase.h"

#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

FakeResponse jsonAnswer(const QJsonValue& value, int status = 200)
{
    // Scalars go through an array of one: a string abc is written as ["abc"], and dropping the
    // first and last byte leaves the bare JSON text.
    QByteArray body;
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        // A scalar or null: wrap and unwrap, Qt writes only documents.
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    FakeResponse r = FakeResponse::json(body, status);
    r.contentType = "application/json; charset=utf-8";
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return r;
}

// The real service's error shape: the code as message, twice.
FakeResponse identityError(const QString& code)
{
    // Refusals share status 400, so a client has to tell them apart by the message.
    QJsonObject inner{{QStringLiteral("message"), code},
                      {QStringLiteral("domain"), QStringLiteral("global")},
                      {QStringLiteral("reason"), QStringLiteral("invalid")}};
    QJsonObject error{{QStringLiteral("code"), 400},
                      {QStringLiteral("message"), code},
                      {QStringLiteral("errors"), QJsonArray{inner}}};
    return jsonAnswer(QJsonObject{{QStringLiteral("error"), error}}, 400);
}

FakeResponse tokenError(const QString& code)
{
    // Differs from identityError() in having a status in place of the list of errors; the code is
    // at error.message in both.
    QJsonObject error{{QStringLiteral("code"), 400},
                      {QStringLiteral("message"), code},
                      {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")}};
    return jsonAnswer(QJsonObject{{QStringLiteral("error"), error}}, 400);
}

FakeResponse databaseError(int status, const QString& text)
{
    // Here the error is a plain string, not an object with a message.
    return jsonAnswer(QJsonObject{{QStringLiteral("error"), text}}, status);
}

// Form rules: "+" is a blank, then percent-decoding.
Net::QueryItems formItems(const QByteArray& encoded)
{
    Net::QueryItems items;
    const QList<QByteArray> parts = encoded.split('&');
    for (QByteArray part : parts) {
        if (part.isEmpty())
            continue;
        // Must happen before the percent-decoding, or an encoded plus would end up as a blank:
        // "a%2Bb" gives "a+b", while "a+b" gives "a b".
        part.replace('+', ' ');
        // Splits at the first "=" only, so a value may end in such signs itself: "auth=x==" has
        // the value "x==".
        const int eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return items;
}

QString itemValue(const Net::QueryItems& items, const QString& key, bool* present = nullptr)
{
    // The first of several equal keys wins. The present flag separates a missing key from an empty
    // value, as both return an empty text.
    for (const auto& item : items) {
        if (item.first == key) {
            if (present)
                *present = true;
            return item.second;
        }
    }
    if (present)
        *present = false;
    return QString();
}

bool looksLikeEmail(const QString& email)
{
    // One "@", neither first nor last, and no blank: "a@b" passes, "@b" and "a@b@c" don't.
    const int at = int(email.indexOf(QLatin1Char('@')));
    return at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1
           && !email.contains(QLatin1Char(' '));
}

QStringList segmentsOf(const QString& path)
{
    // Dropping the empty parts makes "/usernames/" and "usernames" the same path and gives an
    // empty list for the root.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QJsonValue valueAt(const QJsonValue& root, const QStringList& segments)
{
    QJsonValue v = root;
    for (const QString& s : segments) {
        // A path that leads through a scalar or an array ends in null, just like a missing key;
        // arrays aren't entered by index.
        if (!v.isObject())
            return QJsonValue(QJsonValue::Null);
        v = v.toObject().value(s);
        if (v.isUndefined())
            return QJsonValue(QJsonValue::Null);
    }
    return v;
}

bool isEmptyValue(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() || (v.isObject() && v.toObject().isEmpty())
           || (v.isArray() && v.toArray().isEmpty());
}

// Returns the new subtree; an empty one is removed by its parent.
QJsonValue withValue(const QJsonValue& root, const QStringList& segments, int index, const QJsonValue& value)
{
    // Storing null, {} or [] amounts to deleting the node, since the parent takes out an empty
    // child.
    if (index == segments.size())
        return isEmptyValue(value) ? QJsonValue(QJsonValue::Null) : value;
    // A scalar or array in the way gives place to an object that holds the rest of the path.
    QJsonObject o = root.isObject() ? root.toObject() : QJsonObject();
    const QJsonValue child = withValue(o.value(segments.at(index)), segments, index + 1, value);
    if (isEmptyValue(child))
        o.remove(segments.at(index));
    else
        o.insert(segments.at(index), child);
    // Emptiness travels upwards: removing the last entry of "usernames" removes "usernames" as
    // well, and a root with nothing left becomes null.
    return o.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(o);
}

bool validSegment(const QString& segment)
{
    // Refuses control characters and the five signs below. A slash can't occur here, as the path
    // was split at it.
    for (const QChar c : segment) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral(".$#[]").contains(c))
            return false;
    }
    return true;
}

// The raw deflate data of a zlib stream: without its two-byte header and
// its four-byte checksum.
QByteArray rawDeflate(const QByteArray& data)
{
    // qCompress puts the uncompressed size before the zlib stream.
    const QByteArray zlib = qCompress(data).mid(4);
    // A stream of 20 bytes loses 2 in front and 4 at the end, which leaves 14. gzip() puts its own
    // header and trailer around the rest.
    return zlib.mid(2, zlib.size() - 6);
}

quint32 crc32(const QByteArray& data)
{
    // Starting with all bits set and inverting the result at the end are both part of the checksum
    // gzip expects.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
        // constant is mixed in for set bits without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendLittleEndian(QByteArray& out, quint32 value)
{
    // Lowest byte first, as the gzip trailer wants it: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

QByteArray gzip(const QByteArray& data)
{
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += rawDeflate(data);
    // Checksum and size both refer to the uncompressed data, and the checksum comes first.
    appendLittleEndian(out, crc32(data));
    appendLittleEndian(out, quint32(data.size()));
    return out;
}

} // namespace

FakeFirebase::FakeFirebase(QObject* parent)
    : QObject(parent)
    , m_identity(new FakeHttpServer(this))
    , m_token(new FakeHttpServer(this))
    , m_database(new FakeHttpServer(this))
    , m_root(QJsonValue::Null)
{
    m_identity->route("POST", QStringLiteral("/v1/accounts:signInWithPassword"),
                      [this](const FakeRequest& r) { return signIn(r); });
    m_identity->route("POST", QStringLiteral("/v1/accounts:signUp"), [this](const FakeRequest& r) { return signUp(r); });
    m_identity->route("POST", QStringLiteral("/v1/accounts:sendOobCode"),
                      [this](const FakeRequest& r) { return sendOobCode(r); });
    m_token->route("POST", QStringLiteral("/v1/token"), [this](const FakeRequest& r) { return renewToken(r); });
    // Database paths are made up by the client, so a fallback takes them all instead of fixed
    // routes.
    m_database->setFallback([this](const FakeRequest& r) { return databaseRequest(r); });
}

bool FakeFirebase::listen()
{
    // Stops at the first server that can't listen; those after it aren't started.
    return m_identity->listen() && m_token->listen() && m_database->listen();
}

void FakeFirebase::applyTo(Config& config) const
{
    // The identity address is a base to which the client adds the call, such as "accounts:signUp";
    // the token address is the complete endpoint.
    config.identityUrl = m_identity->url(QStringLiteral("/v1/"));
    config.tokenUrl = m_token->url(QStringLiteral("/v1/token"));
    config.cloudDatabaseUrl = m_database->baseUrl();
    config.cloudApiKey = QString::fromLatin1(kApiKey);
}

QString FakeFirebase::newUid()
{
    // 28 mixed-case characters, like the real ids.
    static const char alphabet[] = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789aBcDeFgHiJkLmNoPqRsTuVwXyZ";
    QString uid;
    // Users and tokens draw on one counter, so a generated id depends on what was created before
    // it, and the same sequence of calls gives the same ids.
    quint32 x = quint32(++m_serial) * 2654435761u;
    for (int i = 0; i < 28; ++i) {
        x = x * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after a few
        // steps. The size minus one leaves out the string's closing zero.
        uid += QLatin1Char(alphabet[(x >> 16) % (sizeof(alphabet) - 1)]);
    }
    return uid;
}

QString FakeFirebase::addUser(const QString& email, const QString& password, const QString& uid)
{
    // Checks nothing, not even for a second user with the same address; userByEmail() then finds
    // the first. signUp() does its own checks before it comes here.
    User user;
    user.uid = uid.isEmpty() ? newUid() : uid;
    user.email = email;
    user.password = password;
    m_users.append(user);
    return user.uid;
}

void FakeFirebase::disableUser(const QString& email)
{
    // Tokens already issued stay in the maps. The database goes on accepting the ID token, while
    // signing in and renewing are refused.
    for (User& u : m_users)
        if (u.email.toLower() == email.toLower())
            u.disabled = true;
}

bool FakeFirebase::hasUser(const QString& email) const
{
    return userByEmail(email) != nullptr;
}

QString FakeFirebase::uidOf(const QString& email) const
{
    const User* u = userByEmail(email);
    return u ? u->uid : QString();
}

const FakeFirebase::User* FakeFirebase::userByEmail(const QString& email) const
{
    // Upper and lower case count as equal. The pointer leads into m_users, so don't keep it across
    // a call that adds a user.
    for (const User& u : m_users)
        if (u.email.toLower() == email.toLower())
            return &u;
    return nullptr;
}

QString FakeFirebase::issueIdToken(const QString& uid)
{
    // Contains signs that must be percent-encoded in a query. Sent raw, "it+1/x==" is read as "it
    // 1/x==", which isn't in the map, and the database answers 401.
    const QString token = QStringLiteral("it+%1/x==").arg(++m_serial);
    m_idTokens.insert(token, {uid, false});
    return token;
}

QString FakeFirebase::newRefreshToken(const QString& uid)
{
    const QString token = QStringLiteral("rt+%1/y==").arg(++m_serial);
    m_refreshTokens.insert(token, {uid, false});
    return token;
}

void FakeFirebase::expireIdTokens(const QString& uid)
{
    // Marks the tokens that exist now; one issued afterwards is valid, so a client recovers by
    // renewing.
    for (auto it = m_idTokens.begin(); it != m_idTokens.end(); ++it)
        if (it->uid == uid)
            it->expired = true;
}

void FakeFirebase::revokeRefreshToken(const QString& refreshToken)
{
    // An unknown token is ignored without a word.
    auto it = m_refreshTokens.find(refreshToken);
    if (it != m_refreshTokens.end())
        it->revoked = true;
}

void FakeFirebase::setNode(const QString& path, const QJsonValue& value)
{
    // Writes straight into the tree, past tokens and rules. A null or empty value deletes the
    // node.
    m_root = withValue(m_root, segmentsOf(path), 0, value);
}

QJsonValue FakeFirebase::node(const QString& path) const
{
    return valueAt(m_root, segmentsOf(path));
}

QList<FakeRequest> FakeFirebase::allRequests() const
{
    // Grouped by server, not by time: the position in the list doesn't tell whether a token or a
    // database request came first.
    return m_identity->requests() + m_token->requests() + m_database->requests();
}

void FakeFirebase::clearRequests()
{
    // Empties the logs, and with them the count of collectionReads(); m_refreshCount isn't
    // touched.
    m_identity->clearRequests();
    m_token->clearRequests();
    m_database->clearRequests();
}

QJsonValue FakeFirebase::lifetime() const
{
    // The same lifetime as text, as number or not at all. Undefined tells the caller to leave the
    // key out. Expiry doesn't follow from this value: databaseAnswer() goes by the token's flag.
    switch (m_expiresForm) {
    case NumberForm::String: return QStringLiteral("3600");
    case NumberForm::Number: return 3600;
    case NumberForm::Absent: break;
    }
    return QJsonValue(QJsonValue::Undefined);
}

FakeResponse FakeFirebase::sessionAnswer(const User& user, bool registered)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), QStringLiteral("identitytoolkit#VerifyPasswordResponse"));
    o.insert(QStringLiteral("localId"), user.uid);
    o.insert(QStringLiteral("email"), user.email);
    o.insert(QStringLiteral("displayName"), QString());
    // The user is passed by reference into m_users, which stays valid here because issuing tokens
    // changes the token maps alone.
    o.insert(QStringLiteral("idToken"), issueIdToken(user.uid));
    o.insert(QStringLiteral("refreshToken"), newRefreshToken(user.uid));
    const QJsonValue expires = lifetime();
    if (!expires.isUndefined())
        o.insert(QStringLiteral("expiresIn"), expires);
    if (registered)
        o.insert(QStringLiteral("registered"), true);
    return jsonAnswer(o);
}

// The checks sign-in and sign-up share, in the service's order: the key,
// then the address, then the password.
static std::optional<FakeResponse> credentialsRefused(const FakeRequest& request, QString& email, QString& password)
{
    if (request.queryValue(QStringLiteral("key")) != QLatin1String(FakeFirebase::kApiKey))
        return identityError(QStringLiteral("API key not valid. Please pass a valid API key."));
    // A body that isn't a JSON object reads as an empty one and is refused as MISSING_EMAIL.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    email = body.value(QStringLiteral("email")).toString();
    password = body.value(QStringLiteral("password")).toString();
    if (email.isEmpty())
        return identityError(QStringLiteral("MISSING_EMAIL"));
    if (!looksLikeEmail(email))
        return identityError(QStringLiteral("INVALID_EMAIL"));
    if (password.isEmpty())
        return identityError(QStringLiteral("MISSING_PASSWORD"));
    // No value means the request passed, and email and password are filled in for the caller.
    return std::nullopt;
}

FakeResponse FakeFirebase::signIn(const FakeRequest& request)
{
    QString email;
    QString password;
    if (auto refused = credentialsRefused(request, email, password))
        return *refused;
    // Comes before the user is looked up, so even the right password is refused while the limit is
    // on.
    if (m_rateLimited)
        return identityError(QStringLiteral(
            "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to many failed "
            "login attempts. You can immediately restore it by resetting your password or you can try again later."));
    // In the combined form an unknown address and a wrong password give the same code, so the
    // client can't tell which it was.
    const bool combined = m_credentials == Credentials::Combined;
    const User* user = userByEmail(email);
    if (!user)
        return identityError(combined ? QStringLiteral("INVALID_LOGIN_CREDENTIALS") : QStringLiteral("EMAIL_NOT_FOUND"));
    if (user->password != password)
        return identityError(combined ? QStringLiteral("INVALID_LOGIN_CREDENTIALS")
                                      : QStringLiteral("INVALID_PASSWORD"));
    // Checked after the password, so a wrong password for a disabled user is reported as a wrong
    // password.
    if (user->disabled)
        return identityError(QStringLiteral("USER_DISABLED"));
    return sessionAnswer(*user, true);
}

FakeResponse FakeFirebase::signUp(const FakeRequest& request)
{
    QString email;
    QString password;
    if (auto refused = credentialsRefused(request, email, password))
        return *refused;
    if (userByEmail(email))
        return identityError(QStringLiteral("EMAIL_EXISTS"));
    // Five characters are refused, six pass. A taken address is reported first, even when the
    // password is too short as well.
    if (password.size() < 6)
        return identityError(QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
    addUser(email, password);
    // The user just added is the last in the list. A new account is signed in at once, without the
    // "registered" field.
    return sessionAnswer(m_users.last(), false);
}

FakeResponse FakeFirebase::sendOobCode(const FakeRequest& request)
{
    if (request.queryValue(QStringLiteral("key")) != QLatin1String(kApiKey))
        return identityError(QStringLiteral("API key not valid. Please pass a valid API key."));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (body.value(QStringLiteral("requestType")).toString() != QLatin1String("PASSWORD_RESET"))
        return identityError(QStringLiteral("INVALID_REQ_TYPE"));
    const QString email = body.value(QStringLiteral("email")).toString();
    if (email.isEmpty())
        return identityError(QStringLiteral("MISSING_EMAIL"));
    if (!looksLikeEmail(email))
        return identityError(QStringLiteral("INVALID_EMAIL"));
    // With the protection on, an unknown address gets the same success as a known one; what
    // differs is the outbox below.
    if (!userByEmail(email) && !m_enumerationProtection)
        return identityError(QStringLiteral("EMAIL_NOT_FOUND"));
    if (userByEmail(email))
        m_outbox.append(email);
    return jsonAnswer(QJsonObject{{QStringLiteral("kind"), QStringLiteral("identitytoolkit#GetOobConfirmationCodeResponse")},
                                  {QStringLiteral("email"), email}});
}

FakeResponse FakeFirebase::renewToken(const FakeRequest& request)
{
    if (request.queryValue(QStringLiteral("key")) != QLatin1String(kApiKey))
        return tokenError(QStringLiteral("API key not valid. Please pass a valid API key."));
    // Counts each attempt with a valid key, also those refused below.
    ++m_refreshCount;
    const Net::QueryItems form = formItems(request.body);
    // The grant type has to be the first item of the form; elsewhere in the body it doesn't count.
    if (form.isEmpty() || form.first().first != QLatin1String("grant_type")
        || form.first().second != QLatin1String("refresh_token"))
        return tokenError(QStringLiteral("INVALID_GRANT_TYPE"));
    bool present = false;
    const QString refresh = itemValue(form, QStringLiteral("refresh_token"), &present);
    if (!present || refresh.isEmpty())
        return tokenError(QStringLiteral("MISSING_REFRESH_TOKEN"));
    const auto it = m_refreshTokens.constFind(refresh);
    if (it == m_refreshTokens.constEnd())
        return tokenError(QStringLiteral("INVALID_REFRESH_TOKEN"));
    if (it->revoked)
        return tokenError(QStringLiteral("TOKEN_EXPIRED"));
    // Copied, because newRefreshToken() inserts into the same map, after which the iterator may no
    // longer be valid.
    const QString uid = it->uid;
    for (const User& u : m_users)
        if (u.uid == uid && u.disabled)
            return tokenError(QStringLiteral("USER_DISABLED"));

    const QString idToken = issueIdToken(uid);
    QString nextRefresh = refresh;
    if (m_rotateRefresh) {
        // From now on the old token is answered with TOKEN_EXPIRED, so a client that fails to
        // store the new one can't renew again.
        m_refreshTokens[refresh].revoked = true;
        nextRefresh = newRefreshToken(uid);
    }
    QJsonObject o;
    o.insert(QStringLiteral("access_token"), idToken);
    o.insert(QStringLiteral("id_token"), idToken);
    if (!m_omitRefresh)
        o.insert(QStringLiteral("refresh_token"), nextRefresh);
    const QJsonValue expires = lifetime();
    if (!expires.isUndefined())
        o.insert(QStringLiteral("expires_in"), expires);
    o.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    o.insert(QStringLiteral("user_id"), uid);
    return jsonAnswer(o);
}

bool FakeFirebase::writeAllowed(const QStringList& path, const QJsonValue& value, const QString& uid) const
{
    // Lifts the rules on path and owner. A valid token is still needed, as databaseAnswer() checks
    // that before it calls here.
    if (m_rules == Rules::Open)
        return true;
    // Writes have to go to an entry or below it; the collection as a whole can't be replaced.
    if (path.size() < 2 || path.at(0) != QLatin1String("usernames"))
        return false;
    const QString owner = valueAt(m_root, {path.at(0), path.at(1), QStringLiteral("uid")}).toString();
    if (path.size() == 2) {
        const QString newOwner = value.toObject().value(QStringLiteral("uid")).toString();
        // An entry can be taken when it is free or already the writer's, and the new value must
        // name the writer. Deleting a whole entry is thereby refused, since null names nobody.
        return (owner.isEmpty() || owner == uid) && newOwner == uid;
    }
    // Below an entry the owner may write. In an entry without owner, a writer may do so if its
    // name is the writer's own uid.
    return owner == uid || (owner.isEmpty() && path.at(1) == uid);
}

void FakeFirebase::landThenAnswerOnce(const QByteArray& method, const QString& path, const FakeResponse& answer)
{
    // The path is compared with the request's, so it needs the leading slash and ".json". Without
    // a cut form the given answer is sent in place of the real one.
    m_aftermaths.append({method, path, std::nullopt, answer});
}

void FakeFirebase::cutShortOnce(const QByteArray& method, const QString& path, Cut form)
{
    m_aftermaths.append({method, path, form, FakeResponse()});
}

FakeResponse FakeFirebase::cutInHalf(FakeResponse answer, Cut form)
{
    if (form == Cut::Chunked) {
        // Half of a body this small lies inside its first chunk.
        answer.chunked = true;
        answer.cutAfter = answer.body.size() / 2;
        return answer;
    }
    if (form == Cut::Deflate || form == Cut::Gzip) {
        // The body is compressed before it is halved, so the client receives the start of a valid
        // stream. In HTTP "deflate" means zlib data, hence qCompress without its four-byte size.
        answer.body = form == Cut::Gzip ? gzip(answer.body) : qCompress(answer.body).mid(4);
        answer.headers.append(
            qMakePair(QByteArray("Content-Encoding"), QByteArray(form == Cut::Gzip ? "gzip" : "deflate")));
    }
    // Sent as a stream of no filler: the body, then the connection closes.
    answer.mode = FakeResponse::Mode::Stream;
    // Taken before the body is shortened: 100 bytes are announced and 50 kept, so the client can
    // notice the loss.
    answer.announcedLength = form == Cut::Unannounced ? -1 : answer.body.size();
    answer.body.truncate(answer.body.size() / 2);
    answer.streamTotal = 0;
    return answer;
}

int FakeFirebase::collectionReads() const
{
    // Counts reads of the whole collection since the log was last cleared; queries with orderBy
    // and reads of single names don't count.
    int reads = 0;
    for (const FakeRequest& r : m_database->requests())
        if (r.method == "GET" && r.path == QLatin1String("/usernames.json") && !r.hasQueryItem(QStringLiteral("orderBy")))
            ++reads;
    return reads;
}

FakeResponse FakeFirebase::databaseRequest(const FakeRequest& request)
{
    // Runs before the aftermaths are looked at, so a PUT has changed the tree even if its answer
    // is then replaced or cut.
    FakeResponse answer = databaseAnswer(request);
    for (qsizetype i = 0; i < m_aftermaths.size(); ++i) {
        // A copy, since the entry is removed before its contents are used.
        const Aftermath after = m_aftermaths.at(i);
        if (after.method != request.method || after.path != request.path)
            continue;
        // The oldest match is used up and the rest stay for later requests. A request that was
        // refused uses up its entry too.
        m_aftermaths.removeAt(i);
        if (!after.cut)
            return after.answer;
        return cutInHalf(answer, *after.cut);
    }
    return answer;
}

FakeResponse FakeFirebase::databaseAnswer(const FakeRequest& request)
{
    // The path arrives decoded: "%2F" in a name is a "/" by now, as on the
    // real service.
    if (!request.path.endsWith(QLatin1String(".json")))
        return databaseError(404, QStringLiteral("404 Not Found"));
    // Takes off ".json", which has to go before the check below because a dot is not allowed in a
    // segment. "/.json" leaves no segments and stands for the root.
    const QStringList segments = segmentsOf(request.path.chopped(5));
    for (const QString& s : segments)
        if (!validSegment(s))
            return databaseError(400, QStringLiteral("Invalid path: Invalid token in path"));

    QString uid;
    bool hasAuth = false;
    // Read from the undecoded query by form rules, so a token's plus sign survives only if it was
    // sent encoded.
    const QString auth = itemValue(formItems(request.rawQuery), QStringLiteral("auth"), &hasAuth);
    // Without a token reads are answered and writes refused further down; a token that is unknown
    // or expired is refused for reads as well.
    if (hasAuth) {
        const auto it = m_idTokens.constFind(auth);
        if (it == m_idTokens.constEnd())
            return databaseError(401, QStringLiteral("Could not parse auth token."));
        if (it->expired)
            return databaseError(401, QStringLiteral("Auth token is expired"));
        uid = it->uid;
    }

    if (request.method == "GET" && request.hasQueryItem(QStringLiteral("orderBy")))
        return databaseQuery(segments, request);
    // Queries were handled above and single names don't match, so just the plain read of the whole
    // collection grows to 17 MiB.
    if (request.method == "GET" && m_collectionOversized && segments == QStringList{QStringLiteral("usernames")}) {
        const qint64 size = 17 * Net::kMiB;
        return FakeResponse::endless("{\"a\":\"", size, size, "application/json; charset=utf-8");
    }
    if (request.method == "GET")
        return jsonAnswer(valueAt(m_root, segments));
    if (request.method == "PUT") {
        QJsonParseError error{};
        // Brackets let a bare scalar parse as well. An empty body gives no element and "1,2" gives
        // two, so both are refused by the size check.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + request.body + "]", &error);
        if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
            return databaseError(400, QStringLiteral("Invalid data; couldn't parse JSON object, array, or value."));
        const QJsonValue value = doc.array().at(0);
        if (uid.isEmpty() || !writeAllowed(segments, value, uid))
            return databaseError(401, QStringLiteral("Permission denied"));
        // Putting null or an empty object deletes the node; the answer repeats the value that was
        // sent.
        m_root = withValue(m_root, segments, 0, value);
        return jsonAnswer(value);
    }
    return databaseError(405, QStringLiteral("Method not allowed"));
}

FakeResponse FakeFirebase::databaseQuery(const QStringList& segments, const FakeRequest& request) const
{
    // The query's values are JSON texts.
    const auto jsonValue = [](const QString& text, QJsonValue* value) {
        // The text must carry its own quotes: "uid" in quotes is a JSON string, while the bare
        // word fails to parse.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]");
        if (!doc.isArray() || doc.array().size() != 1)
            return false;
        *value = doc.array().at(0);
        return true;
    };
    QJsonValue orderBy;
    if (!jsonValue(request.queryValue(QStringLiteral("orderBy")), &orderBy) || !orderBy.isString())
        return databaseError(400, QStringLiteral("orderBy must be a valid JSON encoded path"));
    const QString child = orderBy.toString();
    const QString path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    // The one query that works is "usernames" ordered by "uid", and that only while the index is
    // switched on.
    if (!m_uidIndex || path != QLatin1String("/usernames") || child != QLatin1String("uid"))
        return databaseError(400, QStringLiteral("Index not defined, add \".indexOn\": \"%1\", for path \"%2\", to the rules")
                                      .arg(child, path));
    QJsonValue equalTo;
    const bool filtered = request.hasQueryItem(QStringLiteral("equalTo"));
    if (filtered && !jsonValue(request.queryValue(QStringLiteral("equalTo")), &equalTo))
        return databaseError(400, QStringLiteral("Constraint index field must be a JSON primitive"));
    const QJsonObject all = valueAt(m_root, segments).toObject();
    QJsonObject found;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        // Without equalTo all entries are returned. Whole entries are kept under their names, and
        // no match gives {}, whereas a plain read of a missing node gives null.
        if (!filtered || it.value().toObject().value(child) == equalTo)
            found.insert(it.key(), it.value());
    }
    return jsonAnswer(found);
}
