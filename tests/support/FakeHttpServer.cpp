/*
 * Answers HTTP/1.1 requests on the loopback address from canned responses or handler functions,
 * and can misbehave on purpose. Bytes from a socket gather in its connection's buffer until a
 * whole request is there; handle() then records it, takes a queued one-shot answer or else asks
 * answerFor(), and sends, delays, holds or drops the result according to its mode. Held requests
 * wait in a shared list until release(). Everything runs on the Qt event loop, so an answer can
 * drop its own connection while the parsing loop is still on the stack, and the code looks
 * connections up again rather than keeping references.
 */
#include "support/FakeHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// An unlisted status still gets a phrase, so the status line stays well formed.
// FakeResponse::error() also puts this text into its JSON body.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Upper-casing makes the method case-insensitive, while the path must match exactly. For example
// "get" and "/a" give "GET /a". Prefix routes use the same form, so a plain startsWith() checks
// method and path together.
QByteArray routeKey(const QByteArray& method, const QString& path)
{
    return method.toUpper() + ' ' + path.toUtf8();
}

} // namespace

// The first match wins when a key is repeated. A missing key gives a null string; hasQueryItem()
// tells that apart from a key with an empty value.
QString FakeRequest::queryValue(const QString& key) const
{
    for (const auto& item : query)
        if (item.first == key)
            return item.second;
    return QString();
}

bool FakeRequest::hasQueryItem(const QString& key) const
{
    for (const auto& item : query)
        if (item.first == key)
            return true;
    return false;
}

FakeResponse FakeResponse::json(const QByteArray& body, int status)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

FakeResponse FakeResponse::text(const QByteArray& body, int status, const QByteArray& type)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

FakeResponse FakeResponse::error(int code)
{
    FakeResponse r;
    r.status = code;
    r.body = "{\"error\":\"" + reasonPhrase(code) + "\"}";
    return r;
}

FakeResponse FakeResponse::hang()
{
    FakeResponse r;
    r.mode = Mode::Hang;
    return r;
}

FakeResponse FakeResponse::reset()
{
    FakeResponse r;
    r.mode = Mode::Reset;
    return r;
}

FakeResponse FakeResponse::deferred()
{
    FakeResponse r;
    r.mode = Mode::Defer;
    return r;
}

// Sends prefix with the headers, then one filler byte every intervalMs. No length is set here.
FakeResponse FakeResponse::trickle(const QByteArray& prefix, int intervalMs, const QByteArray& type)
{
    FakeResponse r = text(prefix, 200, type);
    r.mode = Mode::Stream;
    r.streamChunk = 1;
    r.streamIntervalMs = intervalMs;
    return r;
}

// Sends 64 KiB blocks about every millisecond. announcedLength and total are independent, so the
// headers can promise a different size from what arrives. A negative announcedLength leaves the
// length header out, and a negative total runs up to the hard limit in stream().
FakeResponse FakeResponse::endless(const QByteArray& prefix, qint64 announcedLength, qint64 total, const QByteArray& type)
{
    FakeResponse r = text(prefix, 200, type);
    r.mode = Mode::Stream;
    r.streamChunk = 64 * 1024;
    r.streamIntervalMs = 1;
    r.streamTotal = total;
    r.announcedLength = announcedLength;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_fallback = [](const FakeRequest&) { return FakeResponse::error(404); };
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

// The sockets belong to m_server, which is destroyed as a child after this object's members are
// gone. Without disconnecting first, a closing socket could run the lambda that removes it from
// the already destroyed m_connections.
FakeHttpServer::~FakeHttpServer()
{
    for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it)
        (*it)->disconnect(this);
}

// Port 0 lets the system pick a free port, which port() and baseUrl() then report.
bool FakeHttpServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeHttpServer::port() const
{
    return m_server->serverPort();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeHttpServer::url(const QString& path) const
{
    return baseUrl() + path;
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, const FakeResponse& response)
{
    route(method, path, [response](const FakeRequest&) { return response; });
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes.insert(routeKey(method, path), std::move(handler));
}

// Registering the same method and prefix again replaces the handler in place, so no two entries
// share a key.
void FakeHttpServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler)
{
    const QByteArray key = routeKey(method, prefix);
    for (auto& entry : m_prefixRoutes) {
        if (entry.first == key) {
            entry.second = std::move(handler);
            return;
        }
    }
    m_prefixRoutes.append({key, std::move(handler)});
}

void FakeHttpServer::removeRoute(const QByteArray& method, const QString& path)
{
    m_routes.remove(routeKey(method, path));
}

void FakeHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

// The delay is added to the response's own delayMs for this exact path. It has no effect on
// answers that hang, reset or are held.
void FakeHttpServer::setDelay(const QString& path, int ms)
{
    m_delays.insert(path, ms);
}

QList<FakeRequest> FakeHttpServer::requestsFor(const QString& path) const
{
    QList<FakeRequest> out;
    for (const auto& r : m_requests)
        if (r.path == path)
            out.append(r);
    return out;
}

// A null path counts every request.
int FakeHttpServer::requestCount(const QString& path) const
{
    if (path.isNull())
        return int(m_requests.size());
    return int(requestsFor(path).size());
}

// Entries are used in the order they were queued, one per matching request. An empty method
// matches any method, and the path is matched as a prefix.
void FakeHttpServer::answerOnce(const QByteArray& method, const QString& pathPrefix, const FakeResponse& response)
{
    m_once.append({method.toUpper(), pathPrefix, response});
}

// Also forgets the recorded requests. Held requests are dropped without an answer and their
// sockets stay open; routes, delays and the fallback remain.
void FakeHttpServer::resetFaults()
{
    m_once.clear();
    m_held.clear();
    m_requests.clear();
}

void FakeHttpServer::release(const QString& path)
{
    QList<Held> keep;
    QList<Held> go;
    for (const auto& h : m_held) {
        if (path.isNull() || h.path == path)
            go.append(h);
        else
            keep.append(h);
    }
    // The list is updated before anything is sent, because a handler run below may lead to new
    // entries in m_held.
    m_held = keep;
    for (const auto& h : go) {
        // The client has gone. A deferred request then never reaches its handler, so it has no
        // effect.
        if (!h.socket)
            continue;
        if (!h.deferred) {
            send(h.socket, h.response);
            continue;
        }
        // The handler runs now, not on arrival, so a deferred request takes effect at release.
        FakeResponse response = answerFor(h.request);
        if (response.mode == FakeResponse::Mode::Hang)
            continue;
        if (response.mode == FakeResponse::Mode::Reset) {
            h.socket->abort();
            continue;
        }
        // An answer that asks to be held again is sent at once instead. Streams keep their mode so
        // that send() passes them to stream().
        response.mode = response.mode == FakeResponse::Mode::Stream ? response.mode : FakeResponse::Mode::Normal;
        send(h.socket, response);
    }
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // deleteLater() is needed because this can fire inside abort(), while onReadyRead() or
        // handle() is still using the socket.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();

    // Several requests may arrive on one kept-alive connection.
    for (;;) {
        // find(), not operator[]: an answer that dropped the connection has
        // already removed it, and re-inserting would leave a dangling key.
        const auto conn = m_connections.find(socket);
        if (conn == m_connections.end())
            return;
        QByteArray& buffer = conn->buffer;
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        if (lines.isEmpty())
            return;
        FakeRequest request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() < 2) {
            socket->abort();
            return;
        }
        request.method = requestLine.at(0);
        request.rawTarget = requestLine.at(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // Names are lower-cased for lookup. Splitting at the first colon keeps later colons in
            // the value.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing length counts as no body. With the blank line found at offset 50 and a length
        // of 10, the request needs 64 bytes; until they arrive the buffer is left untouched and
        // the next readyRead parses it again.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // The request leaves the buffer before handle() runs, since handling may remove the
        // connection and with it the buffer.
        buffer.remove(0, headerEnd + 4 + length);

        const int q = request.rawTarget.indexOf('?');
        // The query is cut off before decoding, so an encoded question mark stays part of the
        // path.
        const QByteArray rawPath = q < 0 ? request.rawTarget : request.rawTarget.left(q);
        request.rawQuery = q < 0 ? QByteArray() : request.rawTarget.mid(q + 1);
        request.path = QUrl::fromPercentEncoding(rawPath);
        request.query = Net::parseQuery(request.rawQuery);
        handle(socket, request);
    }
}

// An exact route wins, then the longest matching prefix, then the fallback. With prefixes "/a" and
// "/a/b", a request for "/a/b/c" goes to "/a/b".
FakeResponse FakeHttpServer::answerFor(const FakeRequest& request)
{
    const auto exact = m_routes.constFind(routeKey(request.method, request.path));
    if (exact != m_routes.constEnd())
        return (*exact)(request);
    const QByteArray key = routeKey(request.method, request.path);
    const Handler* best = nullptr;
    qsizetype bestLength = -1;
    for (const auto& entry : m_prefixRoutes) {
        if (key.startsWith(entry.first) && entry.first.size() > bestLength) {
            best = &entry.second;
            bestLength = entry.first.size();
        }
    }
    if (best)
        return (*best)(request);
    return m_fallback(request);
}

void FakeHttpServer::handle(QTcpSocket* socket, const FakeRequest& request)
{
    // Recorded before an answer is chosen, so requests that hang, are reset or deferred are
    // counted too.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    FakeResponse response;
    bool once = false;
    for (qsizetype i = 0; i < m_once.size(); ++i) {
        const Once& o = m_once.at(i);
        if ((o.method.isEmpty() || o.method == request.method.toUpper()) && request.path.startsWith(o.pathPrefix)) {
            // Copied before removeAt(), which invalidates o. A one-shot answer bypasses the route,
            // so the route's handler does not run for this request.
            response = o.response;
            m_once.removeAt(i);
            once = true;
            break;
        }
    }
    if (!once)
        response = answerFor(request);
    response.delayMs += m_delays.value(request.path, 0);

    switch (response.mode) {
    case FakeResponse::Mode::Hang:
        return;
    case FakeResponse::Mode::Reset:
        socket->abort();
        return;
    case FakeResponse::Mode::Hold:
        // A held answer is already computed, so any effect of its handler has landed. Setting the
        // mode to Normal lets release() write it out. Defer below stores the request instead.
        response.mode = FakeResponse::Mode::Normal;
        m_held.append({QPointer<QTcpSocket>(socket), request.path, response, false, FakeRequest()});
        return;
    case FakeResponse::Mode::Defer:
        m_held.append({QPointer<QTcpSocket>(socket), request.path, FakeResponse(), true, request});
        return;
    case FakeResponse::Mode::Normal:
    case FakeResponse::Mode::Stream:
        break;
    }
    if (response.delayMs > 0) {
        // The client may disconnect during the delay; the guarded pointer then becomes null and
        // nothing is sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                send(guard, response);
        });
        return;
    }
    send(socket, response);
}

void FakeHttpServer::send(QTcpSocket* socket, const FakeResponse& response)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (response.mode == FakeResponse::Mode::Stream) {
        stream(socket, response);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    QByteArray body;
    if (!response.chunked) {
        // The full size is announced even when cutAfter shortens the body, which lets the client
        // see that bytes are missing.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        body = response.body;
    } else {
        out += "Transfer-Encoding: chunked\r\n";
        constexpr qsizetype kChunk = 16 * 1024;
        for (qsizetype at = 0; at < response.body.size(); at += kChunk) {
            const QByteArray piece = response.body.mid(at, kChunk);
            // Sizes are in hexadecimal: a 20000-byte body becomes chunks headed 4000 (16384 bytes)
            // and e20 (3616 bytes).
            body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        body += "0\r\n\r\n";
    }
    out += "Connection: keep-alive\r\n\r\n";
    if (response.cutAfter < 0) {
        socket->write(out + body);
        return;
    }
    // cutAfter counts bytes after the headers, including chunk framing; 0 sends headers alone.
    // disconnectFromHost() writes out what is pending before closing, where abort() would discard
    // it.
    socket->write(out + body.left(response.cutAfter));
    socket->disconnectFromHost();
}

void FakeHttpServer::stream(QTcpSocket* socket, const FakeResponse& response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (response.announcedLength >= 0)
        out += "Content-Length: " + QByteArray::number(response.announcedLength) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);

    // Bounded even for an endless answer: the test ends long before 1 GiB.
    constexpr qint64 kHardLimit = qint64(1) << 30;
    // The total counts filler bytes only; the prefix in response.body comes on top.
    const qint64 total = response.streamTotal < 0 ? kHardLimit : qMin(response.streamTotal, kHardLimit);
    // Owned by the socket, so the timer ends with the connection.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qint64>(0);
    const QByteArray chunk(qMax<qint64>(1, response.streamChunk), response.streamFill);
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, total, chunk] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // Never let the socket's own buffer grow past a few chunks.
        if (socket->bytesToWrite() > 4 * chunk.size())
            return;
        // The last piece is shortened to hit the total exactly: for 100000 bytes in 65536-byte
        // chunks, the second write is 34464.
        const qint64 n = qMin<qint64>(chunk.size(), total - *sent);
        socket->write(chunk.constData(), n);
        *sent += n;
        if (*sent >= total) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(qMax(0, response.streamIntervalMs));
}
