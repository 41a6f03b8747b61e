#pragma once

#include "core/Network.h"
#include "core/Types.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QTimer;

// Keeps the signed-in user's watch history and watch state in step with the
// two nodes "history" and "watchState" below the user's record in the
// realtime database: every local change is written at once, both nodes are
// read back every 3 s, a changed remote history is merged into the local
// one and a changed remote watch state replaces the local one.
//
// Order is kept per node: at most one write of a node is under way, a newer
// body waits for it and replaces any older waiting one, and a failed write
// leaves the node dirty so that it is written again, unless another machine
// wrote the node after it (then that newer state wins). No read starts while a
// write is under way, and an answer to a read that a write or a session
// change overtook is dropped. The node's key is checked once per session
// against the user-name record, so the sync never writes below another
// account's record. Nothing here is logged or shown; answers go through
// the signals.
class CloudSync : public QObject
{
    Q_OBJECT
public:
    using NodeDone = std::function<void(int status, const QByteArray& body)>;
    using RefreshDone = std::function<void(bool ok)>;

    static constexpr int kPollIntervalMs = 3000;
    // After a renewed token was still refused: the database denies this
    // account, so asking every 3 s only costs requests.
    static constexpr int kBackOffIntervalMs = 60000;
    // A new token within this span of the last one is not asked for again
    // unless the last one has expired.
    static constexpr qint64 kRefreshSpacingMs = 60000;

    // Requests go out on manager, never through its disk cache.
    explicit CloudSync(QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~CloudSync() override;

    // (Re)starts for session: every answer of the previous session is
    // dropped from now on. A session without uid or token leaves the sync
    // idle.
    void start(const AuthSession& session);
    // Stops polling; answers still under way are dropped.
    void stop();
    // One read of both nodes (the timer's work); returns at once while a
    // read or a write is under way, or when idle.
    void poll();
    // Writes both nodes from the local stores.
    void push();
    // Writes one node ("history" or "watchState") with json.
    void pushNode(const QString& node, const QByteArray& json);
    // One database request on a node of the current session, with one token
    // renewal and one repeat on 401. Idle, or before the node's key is
    // known: done(0, {}) at once, nothing sent.
    void nodeRequest(const QString& node, const QByteArray& body, bool put, bool retried, NodeDone done);
    // Renews the identity token with the refresh token (one renewal under
    // way at a time; callers asking meanwhile share its answer).
    void refreshToken(RefreshDone done);

    AuthSession session() const { return m_session; }
    bool isRunning() const { return m_running; }
    // The record key the nodes are read and written under; empty until
    // checked.
    QString cloudKey() const { return m_key; }
    int generation() const { return m_generation; }
    bool pollInFlight() const { return m_pollId != 0; }
    // Whether a read, a write, a key check or a renewal is under way.
    bool isBusy() const
    {
        return m_pollId != 0 || m_history.inFlight || m_watchState.inFlight || m_keyCheckInFlight
               || m_refreshInFlight;
    }
    QTimer* timer() const { return m_timer; }
    void setRequestLimits(const Net::Limits& limits) { m_limits = limits; }

    // Change detection form: trimmed, sorted members, compact; empty for
    // nothing, "null", unparsable text and anything but an object or array.
    static QByteArray canonicalJson(const QByteArray& json);
    // The compact node body of a watch state, or "null" when it names nothing.
    static QByteArray watchStatePayload(const WatchState& state);
    // The user-name key a session's nodes are looked for under first.
    static QString candidateKey(const AuthSession& session);

Q_SIGNALS:
    // The local history file changed by a merge.
    void historyMerged();
    // The local watch-state file was replaced by the remote state.
    void watchStateAdopted();
    // New tokens for the session with that uid (already saved when the
    // saved session is that account's).
    void sessionRefreshed(const AuthSession& session);
    // The refresh token was refused: the sync has stopped for this session.
    // Once per session.
    void signInRequired();
    // The token service refused the renewal for another reason than the
    // session (a wrong API key, a misconfigured project), or the database
    // cannot name the account's record (no index rule for a collection too
    // large to read whole): the sync has stopped for this session. message
    // is plain text, the service's own one cut. Once per session.
    void serviceRefused(const QString& message);
    // No record this account may write its nodes under: the sync has
    // stopped for this session. Once per session.
    void noRecordToWrite();

private:
    struct NodeState
    {
        bool inFlight = false;
        bool hasWaiting = false;
        QByteArray waiting;
    };

    bool signedIn() const { return m_running && m_session.isSignedIn(); }
    NodeState& state(const QString& node);
    void tick();
    void checkKey();
    void tryKey(int index);
    // The name the records give the account; else the candidate at idIndex.
    void lookUpKey(int idIndex);
    void sendPut(const QString& node, const QByteArray& json);
    void putAnswered(const QString& node, int status, const QByteArray& json);
    void historyRead(int pollId, int generation, int status, const QByteArray& answer);
    void watchStateRead(int pollId, int generation, int status, const QByteArray& answer);
    void endPoll(int pollId);
    void sendRequest(const QString& address, bool put, const QByteArray& body, bool retried, NodeDone done);
    void refreshAnswered(const Net::Answer& answer);
    void setBackOff(bool on);

    QNetworkAccessManager* m_manager;
    QTimer* m_timer;
    Net::Limits m_limits = Net::kServiceLimits;

    AuthSession m_session;
    bool m_running = false;
    // Bumped by every session change; answers of an older session drop.
    int m_sessionSerial = 0;
    // Bumped by every write and session change; a read overtaken by one drops.
    int m_generation = 0;
    QByteArray m_lastHistoryJson;
    QByteArray m_lastWatchStateJson;

    QString m_key;
    QStringList m_keyCandidates;
    bool m_keyCheckInFlight = false;
    bool m_historySeen = false; // the remote history was read this session

    int m_pollSerial = 0;
    int m_pollId = 0; // the poll under way; 0 for none
    bool m_pollClean = false; // every read of the poll so far answered 200
    NodeState m_history;
    NodeState m_watchState;
    // The local watch state still has to be written (a write failed, or came
    // before the key was known); the next read decides whether it still may.
    bool m_watchStateDirty = false;
    // What the watch-state node held when this session last read it or wrote
    // it successfully (canonical form); unknown before the first of these.
    QByteArray m_seenWatchStateJson;
    bool m_watchStateSeen = false;
    // Watch states written since then (canonical form) whose answer has not
    // come: the node may hold one of them, this machine's own.
    QList<QByteArray> m_unconfirmedWatchStates;

    bool m_refreshInFlight = false;
    QList<RefreshDone> m_refreshWaiters;
    qint64 m_lastRefreshMs = 0;
    bool m_refreshRefused = false;
    bool m_backedOff = false;
};
