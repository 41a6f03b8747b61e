/*
 * Builds the web addresses of the account services from the configuration, shapes the requests to
 * them and decides which URLs may be asked. Everything under the database goes through one
 * function, so a missing base address empties all of those results alike. Neither the builders nor
 * request() test a URL with isSafe(); that is left to the caller.
 */
#include "accounts/ServiceAddresses.h"

#include "accounts/UserNameKey.h"
#include "core/Config.h"
#include "core/Network.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Percent-encoding keeps a character such as "&" or "#" in the key from ending the query value.
QString encodedApiKey()
{
    return QString::fromLatin1(QUrl::toPercentEncoding(Config::instance().cloudApiKey));
}

} // namespace

namespace ServiceAddresses {

QString identity(const QString& method)
{
    const Config& config = Config::instance();
    if (config.identityUrl.isEmpty())
        return QString();
    // The configured address ends at the version folder ("…/v1/").
    return Net::baseAddress(config.identityUrl) + QStringLiteral("/accounts:") + method + QStringLiteral("?key=")
        + encodedApiKey();
}

QString token()
{
    const Config& config = Config::instance();
    if (config.tokenUrl.isEmpty())
        return QString();
    return Net::baseAddress(config.tokenUrl) + QStringLiteral("?key=") + encodedApiKey();
}

QString database(const QString& path)
{
    const QString base = Net::baseAddress(Config::instance().cloudDatabaseUrl);
    return base.isEmpty() ? QString() : base + path;
}

QString record(const QString& key)
{
    return database(QStringLiteral("/usernames/") + usernameKeyPath(key) + QStringLiteral(".json"));
}

QString collection()
{
    return database(QStringLiteral("/usernames.json"));
}

// The one-element array lends its JSON quoting: the uid a"b becomes ["a\"b"], and cutting the
// outer brackets leaves "a\"b".
QString recordsOfUid(const QString& uid)
{
    // The query's values are JSON: the child's name and the uid are quoted
    // (and escaped) as JSON strings before they are percent-encoded.
    const QString quotedUid =
        QString::fromUtf8(QJsonDocument(QJsonArray{uid}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    return database(QStringLiteral("/usernames.json?orderBy=")
                    + QString::fromLatin1(Net::encodeQueryComponent(QStringLiteral("\"uid\"")))
                    + QStringLiteral("&equalTo=") + QString::fromLatin1(Net::encodeQueryComponent(quotedUid)));
}

QNetworkRequest request(const QUrl& url, const QByteArray& contentType)
{
    QNetworkRequest request = Net::freshRequest(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return request;
}

bool isSafe(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace ServiceAddresses
