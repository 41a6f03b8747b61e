#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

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

// Decodes a query string into its items in order ("+" stays "+"). Used to
// read back what a request carries.
QueryItems parseQuery(const QByteArray& encodedQuery);

} // namespace Net
