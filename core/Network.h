#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QNetworkReply>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QObject;

// Request helpers shared by every network client of the program.
namespace Net {

// No answer may keep a caller waiting for ever: every request gets this
// transfer time-out, after which the reply finishes with an error.
constexpr int kTransferTimeoutMs = 30000;

using QueryItems = QList<QPair<QString, QString>>;

// A GET/POST request with the transfer time-out. It may use the disk cache of
// the manager it is sent on (poster downloads).
QNetworkRequest request(const QUrl& url);

// The same without the disk cache: neither loads from it nor saves to it. For
// requests that carry a token or account data, or whose answers must be fresh.
QNetworkRequest freshRequest(const QUrl& url);

// Percent-encodes every byte of a query value or key that is not unreserved
// ("+" becomes "%2B", a blank "%20"), so no value can add or alter items.
QByteArray encodeQueryComponent(const QString& text);

// Sets the query of url to the items, in order, fully percent-encoded.
void setQuery(QUrl& url, const QueryItems& items);

// One path segment built from outside text (a title, a name, a key): every
// character that could end or change the segment is percent-encoded.
QString encodePathSegment(const QString& text);

// A configured service address as requests build on it: trimmed, without
// trailing slashes; empty when not configured.
QString baseAddress(const QString& configured);

// Decodes a query string into its items in order ("+" stays "+"). Used to
// read back what a request carries.
QueryItems parseQuery(const QByteArray& encodedQuery);

// What one kind of answer may cost. Qt's transfer time-out only fires when
// no byte arrives, so a server that trickles or streams for ever passes it:
// every request also has a size cap and an overall deadline.
struct Limits
{
    qint64 maxBytes = 0; // body bytes at most (announced or received)
    int deadlineMs = 0;  // the whole transfer ends by then
    // Over the cap: false fails the answer; true ends it at the cap and
    // keeps what arrived as the whole answer (pages that are only searched).
    bool keepPartial = false;
};

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
// A catalogue answer (a page of 20 results, a season's episodes).
constexpr Limits kCatalogueLimits{4 * kMiB, 60000, false};
// A poster image.
constexpr Limits kPosterLimits{16 * kMiB, 60000, false};
// A stream site's page or a hoster's answer: only searched for links.
constexpr Limits kPageLimits{8 * kMiB, 45000, true};
// A small JSON node or service answer (alias list, accounts, cloud nodes).
constexpr Limits kServiceLimits{4 * kMiB, 45000, false};

// The outcome of one bounded request, read before the handler runs.
struct Answer
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = 0;      // HTTP status, 0 without one
    QByteArray body;     // empty when the answer failed for size or time
    QUrl url;            // the address finally asked (after redirects)
    bool timedOut = false; // the deadline passed
    bool tooLarge = false; // over the cap and not kept
    bool cut = false;      // over the cap, kept up to it (keepPartial)
    qint64 announcedLength = -1; // the Content-Length header, -1 without one

    bool ok() const { return error == QNetworkReply::NoError; }
};
using AnswerHandler = std::function<void(const Answer&)>;

// The error a finished HTTP status stands for (404 not found, other 4xx
// content, 5xx server); NoError below 400.
QNetworkReply::NetworkError errorForStatus(int status);

// Sends request with verb ("GET", "POST", "PUT", "PATCH", "DELETE") on
// manager and collects the answer under limits: an announced length or a
// body over the cap and the deadline abort the transfer at once. handler runs
// once, from the event loop, with the outcome; never when context is
// destroyed first (the transfer is then aborted) or after cancel(). The reply
// belongs to the helper and is deleted after the handler; it is returned only
// to be cancelled.
QNetworkReply* send(QNetworkAccessManager* manager, const QByteArray& verb, const QNetworkRequest& request,
                    const QByteArray& body, const Limits& limits, QObject* context, AnswerHandler handler);
QNetworkReply* get(QNetworkAccessManager* manager, const QNetworkRequest& request, const Limits& limits,
                   QObject* context, AnswerHandler handler);

// Ends a transfer started by send() or get() without calling its handler.
// Safe on a finished or null reply.
void cancel(QNetworkReply* reply);

} // namespace Net
