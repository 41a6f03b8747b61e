#include "accounts/CloudSync.h"

#include "accounts/AuthService.h"
#include "accounts/ServiceAddresses.h"
#include "accounts/UserNameKey.h"
#include "accounts/UserNameRecords.h"
#include "core/JsonValues.h"
#include "core/TextUtil.h"
#include "core/TmdbApi.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>


namespace {

const QString kHistory = QStringLiteral("history");
const QString kWatchState = QStringLiteral("watchState");

// Remote texts are cut as the local file cuts them when it reads them back.
constexpr int kMaxTextChars = 500;

// Watch-state writes sent since the last value seen on the node whose answer
// never came: a few suffice, the node holds at most one of them.
constexpr qsizetype kMaxUnconfirmedWrites = 16;

const QString kNeedsIndex =
    QStringLiteral("Die Liste der Benutzernamen ist zu groß, um sie ganz zu lesen. In den Regeln der Datenbank "
                   "fehlt \".indexOn\": [\"uid\"] für /usernames.");

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The status an answer counts as: one cut off for size or time, or one that
// ended early (the connection dropped, fewer bytes than announced), is no
// answer whatever its status said: its body is not the node. A read is
// answered with JSON, a missing node with "null": a body that is not one
// whole JSON value (an empty one included) was cut too, where nothing else
// tells (a compressed body has no length left to miss, and a connection that
// closes inside it ends without an error).
int statusOf(const Net::Answer& answer, bool read)
{
    if (answer.timedOut || answer.tooLarge)
        return 0;
    const bool whole = answer.ok() && (answer.announcedLength < 0 || answer.body.size() >= answer.announcedLength)
                       && (!read || JsonValues::isWholeValue(answer.body));
    return (isSuccess(answer.status) && !whole) ? 0 : answer.status;
}

QString text(const QJsonObject& o, const QString& key)
{
    return capped(JsonValues::text(o, key), kMaxTextChars);
}

// Capped as the catalogue's own titles and poster paths are, and as history
// entries from the cloud are.
WatchState watchStateFrom(const QJsonObject& o)
{
    WatchState state;
    state.showTitle = TmdbApi::cappedTitle(JsonValues::text(o, QStringLiteral("showTitle")));
    state.showId = JsonValues::wholeInt(o.value(QStringLiteral("showId")), 0);
    state.season = JsonValues::wholeInt(o.value(QStringLiteral("season")), 1);
    state.episode = JsonValues::wholeInt(o.value(QStringLiteral("episode")), 1);
    if (state.season < 1)
        state.season = 1;
    if (state.episode < 1)
        state.episode = 1;
    state.urlName = text(o, QStringLiteral("urlName"));
    state.posterPath = TmdbApi::checkedPosterPath(JsonValues::text(o, QStringLiteral("posterPath")));
    state.isMovie = o.value(QStringLiteral("isMovie")).toBool(false);
    return state;
}

// A history node the database gives as an object (a list written as one, or
// a list with gaps in its indices, which the database returns keyed by
// index): its member values are the entries. Anything else as it came.
QByteArray historyAsList(const QByteArray& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer.trimmed());
    if (!doc.isObject())
        return answer;
    const QJsonObject object = doc.object();
    QJsonArray list;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        list.append(it.value());
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Refusals of the token service that mean the session itself is over; any
// other refusal is the installation's (key, project) and no new sign-in
// mends it.
bool endsSession(const QString& message)
{
    static const QStringList codes = {QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("TOKEN_EXPIRED"),
                                      QStringLiteral("USER_DISABLED"), QStringLiteral("USER_NOT_FOUND"),
                                      QStringLiteral("MISSING_REFRESH_TOKEN")};
    // The code may come with an explanation: "USER_DISABLED : The user ...".
    const QString code = message.section(QLatin1Char(':'), 0, 0).trimmed();
    return codes.contains(code);
}

// The service's reason for a refusal, as plain one-line text of sane length.
QString refusalMessage(const QByteArray& body, int status)
{
    constexpr int kMaxMessageChars = 200;
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    QString message = error.isObject() ? JsonValues::text(error.toObject(), QStringLiteral("message"))
                                       : error.toString();
    message = capped(message, kMaxMessageChars * 2).simplified();
    if (message.size() > kMaxMessageChars)
        message = capped(message, kMaxMessageChars - 3) + QStringLiteral("...");
    return message.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status) : message;
}

QByteArray formBody(const QString& refreshToken)
{
    // Every value fully encoded: a "+" in a token would read as a blank.
    return "grant_type=refresh_token&refresh_token=" + Net::encodeQueryComponent(refreshToken);
}

} // namespace

CloudSync::CloudSync(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &CloudSync::poll);
}

CloudSync::~CloudSync() = default;

QByteArray CloudSync::canonicalJson(const QByteArray& json)
{
    const QByteArray trimmed = json.trimmed();
    if (trimmed.isEmpty() || trimmed == "null")
        return QByteArray();
    // Objects keep their members sorted by key, so the compact form is the
    // same for bodies that differ only in spacing or member order.
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed);
    if (!doc.isObject() && !doc.isArray())
        return QByteArray();
    return doc.toJson(QJsonDocument::Compact);
}

QByteArray CloudSync::watchStatePayload(const WatchState& state)
{
    if (state.showId == 0 && state.showTitle.isEmpty())
        return QByteArrayLiteral("null");
    QJsonObject o;
    o.insert(QStringLiteral("showTitle"), latinOnly(state.showTitle));
    o.insert(QStringLiteral("showId"), state.showId);
    o.insert(QStringLiteral("season"), state.season);
    o.insert(QStringLiteral("episode"), state.episode);
    o.insert(QStringLiteral("urlName"), state.urlName);
    o.insert(QStringLiteral("posterPath"), state.posterPath);
    o.insert(QStringLiteral("backdropPath"), QString());
    o.insert(QStringLiteral("isMovie"), state.isMovie);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString CloudSync::candidateKey(const AuthSession& session)
{
    QString key;
    if (!session.username.isEmpty())
        key = usernameKey(session.username);
    else
        key = usernameKey(session.email.section(QLatin1Char('@'), 0, 0));
    return key.isEmpty() ? session.uid : key;
}

void CloudSync::start(const AuthSession& session)
{
    stop();
    m_session = session;
    m_running = session.isSignedIn();
    if (!m_running)
        return;
    m_lastHistoryJson = canonicalJson(WatchHistoryStore::toJson());
    m_lastWatchStateJson = canonicalJson(watchStatePayload(WatchStateStore::load()));
    m_timer->start();
    poll();
}

void CloudSync::stop()
{
    m_timer->stop();
    m_timer->setInterval(kPollIntervalMs);
    ++m_sessionSerial;
    ++m_generation;
    m_running = false;
    m_pollId = 0;
    m_key.clear();
    m_keyCandidates.clear();
    m_keyCheckInFlight = false;
    m_historySeen = false;
    m_history = NodeState();
    m_watchState = NodeState();
    m_watchStateDirty = false;
    m_seenWatchStateJson.clear();
    m_watchStateSeen = false;
    m_unconfirmedWatchStates.clear();
    // Answers still under way belong to the old session and drop on arrival.
    m_refreshInFlight = false;
    m_refreshWaiters.clear();
    m_lastRefreshMs = 0;
    m_refreshRefused = false;
    m_backedOff = false;
}

CloudSync::NodeState& CloudSync::state(const QString& node)
{
    return node == kHistory ? m_history : m_watchState;
}

void CloudSync::poll()
{
    if (!signedIn())
        return;
    if (m_key.isEmpty()) {
        checkKey();
        return;
    }
    // A read sent while a write is under way could overtake it.
    if (m_pollId != 0 || m_history.inFlight || m_watchState.inFlight)
        return;
    const int id = ++m_pollSerial;
    m_pollId = id;
    m_pollClean = true;
    const int generation = m_generation;
    nodeRequest(kHistory, QByteArray(), false, false, [this, id, generation](int status, const QByteArray& answer) {
        historyRead(id, generation, status, answer);
    });
}

void CloudSync::historyRead(int pollId, int generation, int status, const QByteArray& answer)
{
    if (pollId != m_pollId)
        return;
    if (generation != m_generation) {
        endPoll(pollId);
        return;
    }
    if (status != 200)
        m_pollClean = false;
    if (status == 200) {
        const QByteArray remote = canonicalJson(answer);
        if (remote.isEmpty()) {
            m_historySeen = true;
            const QByteArray local = WatchHistoryStore::toJson();
            // An empty history is no node at all on the database: writing
            // "[]" would be read back as nothing, again and again.
            const QByteArray localForm = canonicalJson(local);
            if (!localForm.isEmpty() && localForm != "[]")
                pushNode(kHistory, local);
        } else {
            bool merged = true;
            if (remote != m_lastHistoryJson) {
                switch (WatchHistoryStore::merge(historyAsList(answer))) {
                case WatchHistoryStore::MergeResult::Changed:
                    m_lastHistoryJson = remote;
                    Q_EMIT historyMerged();
                    break;
                case WatchHistoryStore::MergeResult::Unchanged:
                    m_lastHistoryJson = remote;
                    break;
                case WatchHistoryStore::MergeResult::WriteFailed:
                    // The local file lacks the remote entries: writing it
                    // out now would drop them from the database too. The
                    // next poll merges again.
                    merged = false;
                    break;
                }
            }
            // Another device may have written the node without entries this
            // one holds (or this one's last write failed): write the merged
            // list back so every device ends with the same history. A node
            // read as an object goes back as a list.
            if (merged) {
                m_historySeen = true;
                const QByteArray local = WatchHistoryStore::toJson();
                if (canonicalJson(local) != remote)
                    pushNode(kHistory, local);
            }
        }
    }
    const int next = m_generation;
    nodeRequest(kWatchState, QByteArray(), false, false, [this, pollId, next](int s, const QByteArray& a) {
        watchStateRead(pollId, next, s, a);
    });
}

void CloudSync::watchStateRead(int pollId, int generation, int status, const QByteArray& answer)
{
    if (pollId != m_pollId)
        return;
    if (generation != m_generation || status != 200) {
        endPoll(pollId);
        return;
    }
    // Both nodes read: whatever refused this account before lets it in now.
    if (m_pollClean)
        setBackOff(false);
    const QByteArray remote = canonicalJson(answer);
    if (m_watchStateDirty && !remote.isEmpty()) {
        // The local state failed to go out. It is sent again only while the
        // node still holds what this machine saw there last, or one of its
        // own writes whose answer was lost: anything else was written by
        // another machine after the failed write, and is the newer state,
        // adopted below like any remote change.
        if (!m_watchStateSeen || remote == m_seenWatchStateJson || m_unconfirmedWatchStates.contains(remote)) {
            endPoll(pollId);
            pushNode(kWatchState, watchStatePayload(WatchStateStore::load()));
            return;
        }
        m_watchStateDirty = false;
    }
    m_seenWatchStateJson = remote;
    m_watchStateSeen = true;
    m_unconfirmedWatchStates.clear();
    if (remote.isEmpty()) {
        const QByteArray local = watchStatePayload(WatchStateStore::load());
        if (!canonicalJson(local).isEmpty())
            pushNode(kWatchState, local);
    } else if (remote != m_lastWatchStateJson) {
        bool changed = false;
        bool saved = true;
        const QJsonDocument doc = QJsonDocument::fromJson(answer.trimmed());
        if (doc.isObject() && !doc.object().isEmpty()) {
            const WatchState adopted = watchStateFrom(doc.object());
            if (!adopted.isEmpty()) {
                const QByteArray before = canonicalJson(watchStatePayload(WatchStateStore::load()));
                saved = WatchStateStore::save(adopted);
                const QByteArray after = canonicalJson(watchStatePayload(WatchStateStore::load()));
                changed = before != after;
            }
        }
        // Not saved: the next poll tries again.
        if (saved)
            m_lastWatchStateJson = remote;
        // The database holds this state already: nothing to write back.
        if (changed)
            Q_EMIT watchStateAdopted();
    }
    endPoll(pollId);
}

void CloudSync::endPoll(int pollId)
{
    if (pollId == m_pollId)
        m_pollId = 0;
}

void CloudSync::push()
{
    pushNode(kHistory, WatchHistoryStore::toJson());
    pushNode(kWatchState, watchStatePayload(WatchStateStore::load()));
}

void CloudSync::pushNode(const QString& node, const QByteArray& json)
{
    if (!signedIn() || (node != kHistory && node != kWatchState))
        return;
    ++m_generation;
    if (node == kHistory)
        m_lastHistoryJson = canonicalJson(json);
    else
        m_lastWatchStateJson = canonicalJson(json);

    NodeState& st = state(node);
    // Before the key is known nothing can be written; before the remote
    // history was read once, writing the local one would replace entries
    // this device has not seen yet. The first poll catches up (it writes
    // the merged history back).
    if (m_key.isEmpty() || (node == kHistory && !m_historySeen)) {
        if (node == kWatchState)
            m_watchStateDirty = true;
        return;
    }
    if (st.inFlight) {
        st.waiting = json;
        st.hasWaiting = true;
        return;
    }
    sendPut(node, json);
}

void CloudSync::sendPut(const QString& node, const QByteArray& json)
{
    NodeState& st = state(node);
    st.inFlight = true;
    if (node == kWatchState) {
        m_watchStateDirty = false;
        // Each body once: the re-sends of a write that keeps failing must not
        // push an earlier write whose answer was lost out of the list.
        const QByteArray sent = canonicalJson(json);
        if (!m_unconfirmedWatchStates.contains(sent)) {
            if (m_unconfirmedWatchStates.size() >= kMaxUnconfirmedWrites)
                m_unconfirmedWatchStates.removeFirst();
            m_unconfirmedWatchStates.append(sent);
        }
    }
    const int serial = m_sessionSerial;
    nodeRequest(node, json, true, false, [this, node, json, serial](int status, const QByteArray&) {
        if (serial == m_sessionSerial)
            putAnswered(node, status, json);
    });
}

void CloudSync::putAnswered(const QString& node, int status, const QByteArray& json)
{
    NodeState& st = state(node);
    st.inFlight = false;
    const bool ok = isSuccess(status);
    if (ok && node == kWatchState) {
        m_seenWatchStateJson = canonicalJson(json);
        m_watchStateSeen = true;
        m_unconfirmedWatchStates.clear();
    }
    if (st.hasWaiting) {
        const QByteArray next = st.waiting;
        st.waiting.clear();
        st.hasWaiting = false;
        sendPut(node, next);
        return;
    }
    // A failed history write needs no flag: the next poll finds the remote
    // list differing from the merged local one and writes it back.
    if (!ok && node == kWatchState)
        m_watchStateDirty = true;
}

void CloudSync::nodeRequest(const QString& node, const QByteArray& body, bool put, bool retried, NodeDone done)
{
    if (!signedIn() || m_key.isEmpty()) {
        done(0, QByteArray());
        return;
    }
    const QString address = ServiceAddresses::database(QStringLiteral("/usernames/") + usernameKeyPath(m_key)
                                                       + QLatin1Char('/') + Net::encodePathSegment(node)
                                                       + QStringLiteral(".json"));
    sendRequest(address, put, body, retried, std::move(done));
}

void CloudSync::sendRequest(const QString& address, bool put, const QByteArray& body, bool retried, NodeDone done)
{
    if (!signedIn()) {
        done(0, QByteArray());
        return;
    }
    const QUrl url(address + QStringLiteral("?auth=") + QString::fromLatin1(Net::encodeQueryComponent(m_session.idToken)),
                   QUrl::TolerantMode);
    if (address.isEmpty() || !ServiceAddresses::isSafe(url)) {
        // Not configured, or the token would travel in clear text: the
        // ordinary failure path, from the event loop, nothing sent.
        QTimer::singleShot(0, this, [done] { done(0, QByteArray()); });
        return;
    }
    const QNetworkRequest request = ServiceAddresses::request(url, QByteArrayLiteral("application/json"));

    const int serial = m_sessionSerial;
    const QString sentWith = m_session.idToken;
    Net::send(m_manager, put ? QByteArrayLiteral("PUT") : QByteArrayLiteral("GET"), request,
              put ? body : QByteArray(), m_limits, this,
              [this, address, put, body, retried, done, serial, sentWith](const Net::Answer& answer) {
                  if (serial != m_sessionSerial) {
                      done(0, QByteArray());
                      return;
                  }
                  const int status = statusOf(answer, !put);
                  // Refused for a token that a renewal has replaced meanwhile:
                  // the current one has not been tried yet.
                  if (status == 401 && sentWith != m_session.idToken) {
                      sendRequest(address, put, body, retried, done);
                      return;
                  }
                  if (status == 401 && !retried) {
                      refreshToken([this, address, put, body, done, serial](bool ok) {
                          if (serial != m_sessionSerial) {
                              done(0, QByteArray());
                          } else if (!ok) {
                              setBackOff(true);
                              done(401, QByteArray());
                          } else {
                              sendRequest(address, put, body, true, done);
                          }
                      });
                      return;
                  }
                  // Still refused with a fresh token: the database denies
                  // this account, and asking every few seconds changes nothing.
                  if (status == 401)
                      setBackOff(true);
                  done(status, status == 0 ? QByteArray() : answer.body);
              });
}

void CloudSync::refreshToken(RefreshDone done)
{
    if (!signedIn() || m_refreshRefused || m_session.refreshToken.isEmpty()) {
        done(false);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastRefreshMs != 0 && now - m_lastRefreshMs < kRefreshSpacingMs && m_session.expiresAtMs > now) {
        done(false);
        return;
    }
    m_refreshWaiters.append(std::move(done));
    if (m_refreshInFlight)
        return;

    const QString address = ServiceAddresses::token();
    const QUrl url(address, QUrl::TolerantMode);
    if (address.isEmpty() || !ServiceAddresses::isSafe(url)) {
        const QList<RefreshDone> waiters = std::exchange(m_refreshWaiters, {});
        QTimer::singleShot(0, this, [waiters] {
            for (const RefreshDone& waiter : waiters)
                waiter(false);
        });
        return;
    }
    m_refreshInFlight = true;
    const QNetworkRequest request =
        ServiceAddresses::request(url, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const int serial = m_sessionSerial;
    Net::send(m_manager, QByteArrayLiteral("POST"), request, formBody(m_session.refreshToken), m_limits, this,
              [this, serial](const Net::Answer& answer) {
                  // A renewal for an earlier session stores nothing.
                  if (serial == m_sessionSerial)
                      refreshAnswered(answer);
              });
}

void CloudSync::refreshAnswered(const Net::Answer& answer)
{
    m_refreshInFlight = false;
    const QList<RefreshDone> waiters = std::exchange(m_refreshWaiters, {});
    const int status = (answer.timedOut || answer.tooLarge) ? 0 : answer.status;
    bool ok = false;
    if (isSuccess(status)) {
        const QJsonObject o = QJsonDocument::fromJson(answer.body).object();
        const QJsonValue idToken = o.value(QStringLiteral("id_token"));
        if (idToken.isString() && !idToken.toString().isEmpty()) {
            m_session.idToken = idToken.toString();
            const QJsonValue rotated = o.value(QStringLiteral("refresh_token"));
            if (rotated.isString() && !rotated.toString().isEmpty())
                m_session.refreshToken = rotated.toString();
            m_session.expiresAtMs = AuthService::expiryAfter(o.value(QStringLiteral("expires_in")));
            m_lastRefreshMs = QDateTime::currentMSecsSinceEpoch();
            // Only the session still saved is written: a sign-out meanwhile
            // must not bring it back.
            if (AuthService::loadSavedSession().uid == m_session.uid)
                AuthService::saveSession(m_session);
            ok = true;
            Q_EMIT sessionRefreshed(m_session);
        }
    } else if (status == 400) {
        // Refused outright: no request of this session can succeed any more,
        // whether the session is over (revoked, expired, account disabled)
        // or the service turns this installation away.
        m_refreshRefused = true;
        m_timer->stop();
        m_running = false;
        const QString message = refusalMessage(answer.body, status);
        if (endsSession(message))
            Q_EMIT signInRequired();
        else
            Q_EMIT serviceRefused(message);
    }
    for (const RefreshDone& waiter : waiters)
        waiter(ok);
}

void CloudSync::checkKey()
{
    if (m_keyCheckInFlight)
        return;
    m_keyCandidates = {candidateKey(m_session)};
    if (m_keyCandidates.first() != m_session.uid)
        m_keyCandidates.append(m_session.uid);
    // Without a name of its own the session may still own one (its name
    // came from the e-mail address): the records are asked before the id.
    if (m_keyCandidates.size() == 1)
        lookUpKey(0);
    else
        tryKey(0);
}

void CloudSync::tryKey(int index)
{
    const QString key = m_keyCandidates.value(index);
    const QString uid = m_session.uid;
    const int serial = m_sessionSerial;
    m_keyCheckInFlight = true;
    sendRequest(ServiceAddresses::record(key), false, QByteArray(), false,
                [this, index, key, uid, serial](int status, const QByteArray& answer) {
                    if (serial != m_sessionSerial)
                        return;
                    m_keyCheckInFlight = false;
                    // Unknown: asked again on the next tick.
                    if (status != 200)
                        return;
                    const QString owner = mappingUid(QJsonDocument::fromJson(answer).object());
                    if (owner == uid || (owner.isEmpty() && key == uid)) {
                        m_key = key;
                        poll();
                    } else if (index + 1 < m_keyCandidates.size()) {
                        // No record under the name, or another account's:
                        // the name the account owns, else its own id.
                        lookUpKey(index + 1);
                    } else {
                        // Even the id's node names another account: there is
                        // nowhere this session may write.
                        m_timer->stop();
                        m_running = false;
                        Q_EMIT noRecordToWrite();
                    }
                });
}

void CloudSync::lookUpKey(int idIndex)
{
    const int serial = m_sessionSerial;
    m_keyCheckInFlight = true;
    lookUpUsername(m_manager, m_session.uid, m_limits.deadlineMs, this,
                   [this, idIndex, serial](UsernameLookup result, const QString& owned) {
                       if (serial != m_sessionSerial)
                           return;
                       m_keyCheckInFlight = false;
                       // Every tick would read the whole collection again, to
                       // the same end: only the index rule mends it.
                       if (result == UsernameLookup::NeedsIndex) {
                           m_timer->stop();
                           m_running = false;
                           Q_EMIT serviceRefused(kNeedsIndex);
                           return;
                       }
                       // Unknown: asked again on the next tick. Settling on
                       // the id here would part this machine's history from
                       // those of machines signed in by name.
                       if (result != UsernameLookup::Answered)
                           return;
                       if (owned.isEmpty()) {
                           tryKey(idIndex);
                           return;
                       }
                       m_key = owned;
                       poll();
                   });
}

void CloudSync::setBackOff(bool on)
{
    if (on == m_backedOff)
        return;
    m_backedOff = on;
    m_timer->setInterval(on ? kBackOffIntervalMs : kPollIntervalMs);
}
