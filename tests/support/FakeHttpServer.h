#pragma once

#include "core/Network.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

// What the fake server saw of one request.
struct FakeRequest
{
    QByteArray method;
    QString path;               // decoded path, without the query
    QByteArray rawTarget;       // the request target exactly as sent
    QByteArray rawQuery;        // the query exactly as sent (after "?")
    Net::QueryItems query;      // decoded items, in the order sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    QString queryValue(const QString& key) const;
    bool hasQueryItem(const QString& key) const;
};

// How the fake answers.
struct FakeResponse
{
    enum class Mode {
        Normal, // answer with status, headers and body
        Hang,   // read the request, never answer
        Reset,  // drop the connection at once
        Hold,   // keep the answer until release()
        Stream, // send body, then streamChunk more bytes every streamIntervalMs
        Defer,  // keep the request itself until release(): its route runs then,
                // so the effect of a write lands in release order (for
                // answerOnce)
    };

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    Mode mode = Mode::Normal;
    // Stream mode: filler bytes sent after body, streamChunk at a time every
    // streamIntervalMs, until streamTotal bytes of filler went out (-1: for
    // ever, until the client goes or 1 GiB was sent). announcedLength is the
    // Content-Length sent (-1: none, the connection closes at the end).
    qint64 streamChunk = 0;
    int streamIntervalMs = 0;
    qint64 streamTotal = -1;
    qint64 announcedLength = -1;
    char streamFill = ' ';
    // Normal mode: the body goes out in chunks ("Transfer-Encoding: chunked"),
    // with no Content-Length.
    bool chunked = false;
    // Normal mode: only this many bytes of what follows the header (the body
    // as sent, chunk lines included) go out, then the connection closes;
    // -1 for all.
    qint64 cutAfter = -1;

    static FakeResponse json(const QByteArray& body, int status = 200);
    static FakeResponse text(const QByteArray& body, int status = 200, const QByteArray& type = "text/html; charset=utf-8");
    static FakeResponse error(int code);
    static FakeResponse hang();
    static FakeResponse reset();
    static FakeResponse deferred();
    // An answer that never ends: prefix, then one byte every intervalMs.
    static FakeResponse trickle(const QByteArray& prefix, int intervalMs, const QByteArray& type = "text/html; charset=utf-8");
    // A fast answer without end (or of total filler bytes): prefix, then
    // 64 KiB every millisecond; announcedLength as above.
    static FakeResponse endless(const QByteArray& prefix, qint64 announcedLength = -1, qint64 total = -1,
                                const QByteArray& type = "application/octet-stream");
};

// Answers are test data in QTest tables.
Q_DECLARE_METATYPE(FakeResponse)

// An HTTP/1.1 server on 127.0.0.1 for tests: answers from routes per method
// and path, records every request, and can delay, hold, hang, reset and
// answer garbage. Runs on the thread that created it.
class FakeHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 with a free port; false when that failed.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QString url(const QString& path) const;

    // Exact path; a later route for the same method and path replaces it.
    void route(const QByteArray& method, const QString& path, const FakeResponse& response);
    void route(const QByteArray& method, const QString& path, Handler handler);
    // Every path that starts with prefix, when no exact route matches; the
    // longest matching prefix wins.
    void routePrefix(const QByteArray& method, const QString& prefix, Handler handler);
    void removeRoute(const QByteArray& method, const QString& path);
    // The answer when nothing matches (404 by default).
    void setFallback(Handler handler);
    // Adds a delay to every answer for this path (on top of the response's own).
    void setDelay(const QString& path, int ms);

    QList<FakeRequest> requests() const { return m_requests; }
    QList<FakeRequest> requestsFor(const QString& path) const;
    int requestCount(const QString& path = QString()) const;
    void clearRequests() { m_requests.clear(); }

    // One-shot answer: the next request with this method (empty: any) whose
    // path starts with pathPrefix gets response instead of its route, whose
    // handler then does not run. Several queue up in order.
    void answerOnce(const QByteArray& method, const QString& pathPrefix, const FakeResponse& response);
    int pendingOnceCount() const { return int(m_once.size()); }
    // Drops the one-shot answers, the held answers and the request log.
    void resetFaults();

    int heldCount() const { return m_held.size(); }
    // Connections still open: one that either side closed is no longer counted.
    int openConnectionCount() const { return int(m_connections.size()); }
    // Sends the held answers (all, or those for one path) in arrival order.
    void release(const QString& path = QString());

Q_SIGNALS:
    void requestReceived(const FakeRequest& request);

private:
    struct Connection
    {
        QByteArray buffer;
    };
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QString path;
        FakeResponse response;
        bool deferred = false; // the route runs at release
        FakeRequest request;
    };
    struct Once
    {
        QByteArray method;
        QString pathPrefix;
        FakeResponse response;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const FakeRequest& request);
    void send(QTcpSocket* socket, const FakeResponse& response);
    void stream(QTcpSocket* socket, const FakeResponse& response);
    FakeResponse answerFor(const FakeRequest& request);

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, Connection> m_connections;
    QHash<QByteArray, Handler> m_routes;      // "METHOD path"
    QList<QPair<QByteArray, Handler>> m_prefixRoutes; // "METHOD prefix"
    Handler m_fallback;
    QHash<QString, int> m_delays;
    QList<FakeRequest> m_requests;
    QList<Held> m_held;
    QList<Once> m_once;
};
