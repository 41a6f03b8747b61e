#include "core/Network.h"

#include <QNetworkAccessManager>

namespace Net {

QNetworkRequest request(const QUrl& url)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(kTransferTimeoutMs);
    return req;
}

QNetworkRequest freshRequest(const QUrl& url)
{
    QNetworkRequest req = request(url);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return req;
}

QByteArray encodeQueryComponent(const QString& text)
{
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
    if (items.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
}

QString encodePathSegment(const QString& text)
{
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
        const int eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

} // namespace Net
