/*
 * Builds requests, encodes and parses queries, and runs transfers under limits of size and time.
 * send() does the main work: its signal handlers share one Transfer record, and whichever limit is
 * hit first marks it and aborts the reply. An abort also ends in the finished signal, so that one
 * handler builds the Answer for success and failure alike and passes it on. cancel() marks the
 * reply before aborting, which keeps the answer handler from being called.
 */
#include "core/Network.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace Net {

QNetworkRequest request(const QUrl& url)
{
    QNetworkRequest req(url);
    // Counts time without any bytes moving, so a slow but steady transfer can outlast it. The
    // total time is bounded separately by deadlineMs in send().
    req.setTransferTimeout(kTransferTimeoutMs);
    return req;
}

QNetworkRequest freshRequest(const QUrl& url)
{
    QNetworkRequest req = request(url);
    // Two separate switches: this one bypasses a cached copy when loading, the next keeps the new
    // answer out of the cache.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return req;
}

QByteArray encodeQueryComponent(const QString& text)
{
    // Everything but letters, digits and "-._~" is escaped, so "a&b=c" becomes "a%26b%3Dc" and
    // cannot be taken for separators. A space becomes %20, not "+".
    return QUrl::toPercentEncoding(text);
}

void setQuery(QUrl& url, const QueryItems& items)
{
    QByteArray query;
    for (const auto& item : items) {
        if (!query.isEmpty())
            query += '&';
        query += encodeQueryComponent(item.first);
        query += '=';
        query += encodeQueryComponent(item.second);
    }
    // A null string removes the query altogether, question mark included. Otherwise the text is
    // already encoded, and StrictMode takes it without trying to repair it.
    if (items.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
}

QString baseAddress(const QString& configured)
{
    QString base = configured.trimmed();
    // Removes every trailing slash, so a path starting with "/" can be appended without doubling
    // it. A text of slashes alone ends up empty.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString encodePathSegment(const QString& text)
{
    // A slash is escaped too: "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QueryItems parseQuery(const QByteArray& encodedQuery)
{
    QueryItems items;
    if (encodedQuery.isEmpty())
        return items;
    const QList<QByteArray> parts = encodedQuery.split('&');
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        // Splits at the first "=" only, so "k=a=b" gives the value "a=b"; a part without one
        // becomes a key with an empty value. Decoding comes after splitting, so an escaped "&" or
        // "=" stays inside its text. A "+" is not turned into a space.
        const int eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

QNetworkReply::NetworkError errorForStatus(int status)
{
    // Statuses below 400, including 0 for a reply without an HTTP status, count as no error.
    if (status == 404)
        return QNetworkReply::ContentNotFoundError;
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

namespace {

// Kept as a property on the reply itself, so cancel() needs nothing but the reply pointer and the
// finished handler can still see the mark.
const char* const kCancelledProperty = "tarveloCancelled";

// State of one transfer, shared by the handlers in send() and freed with the last of them. Each
// place that sets a flag first checks stopped(), so at most one flag is set and the first reason
// wins.
struct Transfer
{
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    bool cut = false;
    bool stopped() const { return timedOut || tooLarge || cut; }
};

// Aborted from the event loop rather than inside the reply's own signal.
void abortLater(QNetworkReply* reply)
{
    // With the reply as context, the queued call is dropped if the reply is destroyed first. It
    // may also have finished in the meantime, hence the check inside.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}

} // namespace

QNetworkReply* send(QNetworkAccessManager* manager, const QByteArray& verb, const QNetworkRequest& request,
                    const QByteArray& body, const Limits& limits, QObject* context, AnswerHandler handler)
{
    // Nothing is started here and the handler is never called, so a caller waiting for an answer
    // must check for nullptr.
    if (!manager || !context)
        return nullptr;
    QNetworkReply* reply = nullptr;
    // A body given with GET is not sent. DELETE with a body takes the custom request below, since
    // deleteResource() has no body parameter.
    if (verb == "GET")
        reply = manager->get(request);
    else if (verb == "POST")
        reply = manager->post(request, body);
    else if (verb == "PUT")
        reply = manager->put(request, body);
    else if (verb == "DELETE" && body.isEmpty())
        reply = manager->deleteResource(request);
    else
        reply = manager->sendCustomRequest(request, verb, body);

    const auto transfer = std::make_shared<Transfer>();
    // A negative limit counts as 0, which makes the first body byte one too many.
    const qint64 cap = qMax<qint64>(0, limits.maxBytes);
    const bool keepPartial = limits.keepPartial;

    // Reads what fits under the cap; marks the transfer when more came.
    const auto take = [reply, transfer, cap, keepPartial] {
        if (transfer->stopped() || !reply->isOpen())
            return;
        // What has arrived, within the room: read(room) alone would set
        // aside a buffer of the whole room for every chunk.
        const qint64 room = qMin(cap - transfer->body.size(), reply->bytesAvailable());
        // With a cap of 100, 90 bytes held and 30 waiting, 10 are read and the 20 left over mark
        // the transfer. A body of exactly 100 bytes leaves nothing waiting and passes.
        if (room > 0)
            transfer->body += reply->read(room);
        if (reply->bytesAvailable() > 0) {
            if (keepPartial)
                transfer->cut = true;
            else
                transfer->tooLarge = true;
        }
    };

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, cap, keepPartial] {
        // A length announced above the cap ends the transfer before its body is collected. With
        // keepPartial the start of a long answer is still wanted, so the announcement is ignored.
        if (keepPartial || transfer->stopped())
            return;
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > cap) {
            transfer->tooLarge = true;
            abortLater(reply);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, take] {
        if (transfer->stopped())
            return;
        take();
        if (transfer->stopped())
            abortLater(reply);
    });

    if (limits.deadlineMs > 0) {
        // A child of the reply, so the timer goes away with it.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, transfer] {
            if (reply->isFinished() || transfer->stopped())
                return;
            // Must be set before abort(), which can emit finished at once; the handler would
            // otherwise report a plain cancellation instead of a timeout.
            transfer->timedOut = true;
            reply->abort();
        });
        deadline->start(limits.deadlineMs);
    }

    // A context that goes first takes its transfer with it.
    QObject::connect(context, &QObject::destroyed, reply, [reply] { cancel(reply); });

    QObject::connect(reply, &QNetworkReply::finished, context,
                     [reply, transfer, take, cap, handler = std::move(handler)] {
                         // Scheduled first, so every way out of this handler frees the reply.
                         // Callers must not keep the returned pointer beyond that.
                         reply->deleteLater();
                         // Also covers a context being destroyed: cancel() sets the mark before it
                         // aborts, so the handler is not run on an object that is going away.
                         if (reply->property(kCancelledProperty).toBool())
                             return;
                         // Collects bytes still waiting in the reply. This can itself hit the cap,
                         // so the flags are copied afterwards.
                         take();
                         // Everything the handler needs, read before it runs:
                         // it may destroy the manager and with it the reply.
                         Answer answer;
                         answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         answer.url = reply->url();
                         answer.timedOut = transfer->timedOut;
                         answer.tooLarge = transfer->tooLarge;
                         answer.cut = transfer->cut;
                         bool known = false;
                         const qint64 announced =
                             reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                         if (known)
                             answer.announcedLength = announced;
                         // The transfer's own marks come before reply->error(), which after an
                         // abort would only tell of a cancelled operation. A timed-out or too
                         // large answer gets no body, so a fragment cannot pass for the whole.
                         if (transfer->timedOut) {
                             answer.error = QNetworkReply::TimeoutError;
                             answer.errorText = QStringLiteral("No complete answer in time");
                         } else if (transfer->tooLarge) {
                             answer.error = QNetworkReply::UnknownContentError;
                             answer.errorText = QStringLiteral("Answer larger than %1 bytes").arg(cap);
                         } else if (transfer->cut) {
                             // A cut is intended here, so it is no error in itself; only the HTTP
                             // status decides, and the part that was read is handed over.
                             answer.error = errorForStatus(answer.status);
                             if (answer.error != QNetworkReply::NoError)
                                 answer.errorText = QStringLiteral("HTTP status %1").arg(answer.status);
                             answer.body = std::move(transfer->body);
                         } else {
                             answer.error = reply->error();
                             if (answer.error != QNetworkReply::NoError)
                                 answer.errorText = reply->errorString();
                             answer.body = std::move(transfer->body);
                         }
                         if (handler)
                             handler(answer);
                     });
    return reply;
}

QNetworkReply* get(QNetworkAccessManager* manager, const QNetworkRequest& request, const Limits& limits,
                   QObject* context, AnswerHandler handler)
{
    return send(manager, "GET", request, QByteArray(), limits, context, std::move(handler));
}

void cancel(QNetworkReply* reply)
{
    if (!reply || reply->property(kCancelledProperty).toBool())
        return;
    // Set before abort(), because finished may be emitted inside that call. It also makes a second
    // cancel() do nothing.
    reply->setProperty(kCancelledProperty, true);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

} // namespace Net
