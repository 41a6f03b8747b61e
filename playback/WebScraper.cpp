#include "playback/WebScraper.h"

#include "core/Config.h"
#include "core/Network.h"
#include "core/TextUtil.h"
#include "platform/Platform.h"
#include "playback/PageScan.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#if QT_CONFIG(ssl)
#include <QSslError>
#include <QSslSocket>
#endif

namespace {

const QString kNoStreamError = QStringLiteral("Could not find any stream links for this movie");
const QString kFormatError = QStringLiteral("Invalid format. Use: ShowName,Season,Episode");
const QString kBrowserError = QStringLiteral("Could not open the stream page in the browser");

// The movie site and the hosters answer browsers only.
const QString kBrowserAgent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");

int& transferTimeoutOverride()
{
    static int ms = 0;
    return ms;
}

qint64& bodyCapOverride()
{
    static qint64 bytes = 0;
    return bytes;
}

int& requestDeadlineOverride()
{
    static int ms = 0;
    return ms;
}

int& resolutionDeadlineOverride()
{
    static int ms = 0;
    return ms;
}

// The show page's player frame as an address on the show site. Only a path
// on that site is accepted ("/redirect/42"): a source that would change the
// host, the port or the scheme gives an invalid address.
QUrl playerFrameUrl(const QString& src)
{
    if (!src.startsWith(QLatin1Char('/')) || src.startsWith(QLatin1String("//")))
        return QUrl();
    const QString base = Net::baseAddress(Config::instance().showSiteUrl);
    const QUrl site(base, QUrl::StrictMode);
    const QUrl url(base + src, QUrl::TolerantMode);
    if (!site.isValid() || !url.isValid() || url.scheme() != site.scheme() || url.host() != site.host()
        || url.port() != site.port() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

// Loading the TLS backend to ask costs a start-up noticeable time; only a
// resolve needs it.
void logTlsSupport()
{
#if QT_CONFIG(ssl)
    qDebug() << "SSL supported:" << QSslSocket::supportsSsl();
    qDebug() << "SSL library:" << QSslSocket::sslLibraryBuildVersionString();
#else
    qDebug() << "SSL supported:" << false;
    qDebug() << "SSL library:" << QString();
#endif
}

} // namespace

WebScraper::WebScraper(QObject* parent)
    : QObject(parent)
    , nam(new QNetworkAccessManager(this))
    , deadline(new QTimer(this))
{
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, &WebScraper::giveUp);
}

void WebScraper::setTransferTimeoutForTesting(int ms)
{
    transferTimeoutOverride() = ms > 0 ? ms : 0;
}

void WebScraper::setBodyCapForTesting(qint64 bytes)
{
    bodyCapOverride() = bytes > 0 ? bytes : 0;
}

void WebScraper::setRequestDeadlineForTesting(int ms)
{
    requestDeadlineOverride() = ms > 0 ? ms : 0;
}

void WebScraper::setResolutionDeadlineForTesting(int ms)
{
    resolutionDeadlineOverride() = ms > 0 ? ms : 0;
}

void WebScraper::scrapeAndPlay(const QString& query, bool isShowArg, int seasonArg, int episodeArg, int tmdbIdArg,
                               bool cineSrcOnly)
{
    isShow = isShowArg;
    season = seasonArg;
    tmdbId = tmdbIdArg;
    episode = episodeArg;

    if (latestSeq == 0)
        logTlsSupport();

    // From here on every earlier request is dropped, its transfer ended.
    dropInFlight();
    const Request req = newestRequest();
    // Stopped by the answer; restarted, not stacked, by a newer request.
    deadline->start(resolutionDeadlineOverride() > 0 ? resolutionDeadlineOverride() : kResolutionDeadlineMs);

    if (cineSrcOnly) {
        openCineSrc(req);
        return;
    }

    if (!isShowArg) {
        scrapeMovie(req, query.trimmed(), true);
        return;
    }

    // "name,season,episode", read from the end: the name may hold commas.
    const qsizetype last = query.lastIndexOf(QLatin1Char(','));
    const qsizetype beforeLast = last > 0 ? query.lastIndexOf(QLatin1Char(','), last - 1) : -1;
    if (beforeLast < 0) {
        reportError(kFormatError);
        return;
    }
    const QString name = query.left(beforeLast).trimmed();
    const int pageSeason = query.mid(beforeLast + 1, last - beforeLast - 1).trimmed().toInt();
    const int pageEpisode = query.mid(last + 1).trimmed().toInt();
    scrapeShow(req, name, pageSeason, pageEpisode, true);
}

bool WebScraper::isStale(const Request& req) const
{
    return req.seq != latestSeq;
}

WebScraper::Request WebScraper::newestRequest() const
{
    Request req;
    req.seq = latestSeq;
    req.tmdbId = tmdbId;
    req.isShow = isShow;
    req.season = season;
    req.episode = episode;
    return req;
}

void WebScraper::dropInFlight()
{
    ++latestSeq;
    Net::cancel(pending);
}

void WebScraper::giveUp()
{
    qDebug() << "Stream request took too long, using CineSrc";
    dropInFlight();
    // The embed page needs no request, so it is still worth a try.
    openCineSrc(newestRequest());
}

void WebScraper::reportError(const QString& error)
{
    deadline->stop();
    Q_EMIT scrapingError(error);
}

void WebScraper::get(const Request& req, const QUrl& url, bool browserAgent, const Net::Limits& limits,
                     AnswerHandler handler)
{
    if (url.isEmpty() || !url.isValid()) {
        // No usable address (the site is not configured): the step fails as
        // a request would, later rather than inside the caller.
        QTimer::singleShot(0, this, [this, req, handler = std::move(handler)] {
            if (isStale(req)) {
                qDebug() << "Dropping a step of an older stream request";
                return;
            }
            Answer answer;
            answer.error = QNetworkReply::ProtocolUnknownError;
            answer.errorText = QStringLiteral("No address configured");
            handler(answer);
        });
        return;
    }

    QNetworkRequest request = Net::request(url);
    if (transferTimeoutOverride() > 0)
        request.setTransferTimeout(transferTimeoutOverride());
    if (browserAgent)
        request.setHeader(QNetworkRequest::UserAgentHeader, kBrowserAgent);
    Net::Limits bounded = limits;
    if (bodyCapOverride() > 0)
        bounded.maxBytes = bodyCapOverride();
    if (requestDeadlineOverride() > 0)
        bounded.deadlineMs = requestDeadlineOverride();

    QNetworkReply* reply =
        Net::get(nam, request, bounded, this, [this, req, handler = std::move(handler)](const Answer& answer) {
            if (answer.cut)
                qDebug() << "Answer cut off at" << answer.body.size() << "bytes:" << loggedLink(answer.url.toString());
            if (isStale(req)) {
                qDebug() << "Dropping the answer to an older stream request:" << loggedLink(answer.url.toString());
                return;
            }
            handler(answer);
        });
    pending = reply;
#if QT_CONFIG(ssl)
    // Logged only: the errors are not ignored, so the request fails.
    if (reply) {
        connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError>& errors) {
            qDebug() << "SSL errors occurred:";
            for (const QSslError& error : errors)
                qDebug() << " -" << error.errorString();
        });
    }
#endif
}

QString WebScraper::encodedSegment(const QString& pageName)
{
    // One path segment; the sub-delimiters stay as they are, so ordinary
    // page names ("fast-&-furious-7") go out unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(pageName, "!$&'()*+,;=:@"));
}

QString WebScraper::showPageName(const QString& name)
{
    QString page = name;
    page.replace(QLatin1Char(' '), QLatin1Char('-'));
    page.remove(QLatin1Char(':'));
    page = page.toLower();
    page.replace(QStringLiteral("ö"), QStringLiteral("oe"));
    page.replace(QStringLiteral("ä"), QStringLiteral("ae"));
    page.replace(QStringLiteral("ü"), QStringLiteral("ue"));
    page.remove(QLatin1Char('.'));
    return page;
}

void WebScraper::scrapeShow(const Request& req, const QString& name, int pageSeason, int pageEpisode,
                            bool allowAlias)
{
    const QString pageName = showPageName(name);
    if (name.trimmed().isEmpty() || pageName.isEmpty()) {
        // Without a name any page found would be another show's.
        qDebug() << "No show name, using CineSrc";
        openCineSrc(req);
        return;
    }

    const QString base = Net::baseAddress(Config::instance().showSiteUrl);
    QUrl url;
    if (!base.isEmpty())
        url = QUrl(base + QStringLiteral("/serie/stream/") + encodedSegment(pageName)
                       + QStringLiteral("/staffel-%1/episode-%2")
                             .arg(QString::number(pageSeason), QString::number(pageEpisode)),
                   QUrl::StrictMode);
    // The page name comes from the caller's title or from the alias list.
    qDebug() << "Fetching show URL:" << loggedLink(url.toString());

    get(req, url, false, Net::kPageLimits,
        [this, req, name, pageSeason, pageEpisode, allowAlias](const Answer& answer) {
            if (answer.error == QNetworkReply::ContentNotFoundError) {
                openCineSrc(req);
                return;
            }
            if (answer.error != QNetworkReply::NoError) {
                qDebug() << "Erster Versuch fehlgeschlagen, frage Firebase...";
                if (allowAlias)
                    fetchAlias(req, name, pageSeason, pageEpisode);
                else
                    openCineSrc(req);
                return;
            }
            parseShowPage(req, answer.body, name, pageSeason, pageEpisode, allowAlias);
        });
}

void WebScraper::parseShowPage(const Request& req, const QByteArray& html, const QString& name, int pageSeason,
                               int pageEpisode, bool allowAlias)
{
    if (pageNotFound(html)) {
        qDebug() << "404 page for show, using CineSrc:" << loggedLink(name);
        openCineSrc(req);
        return;
    }

    const QString src = playerFrameSource(html);
    if (src.size() > kMaxLinkLength) {
        qDebug() << "Player frame source too long, ignored:" << loggedLink(src);
    } else if (!src.isNull()) {
        const QUrl url = playerFrameUrl(src);
        if (url.isValid()) {
            openPage(url);
            return;
        }
        qDebug() << "Player frame leads off the show site, ignored:" << loggedLink(src);
    }

    qDebug() << "Kein iframe, frage Firebase für:" << loggedLink(name);
    if (allowAlias)
        fetchAlias(req, name, pageSeason, pageEpisode);
    else
        openCineSrc(req);
}

QUrl WebScraper::aliasListUrl()
{
    const QString base = Net::baseAddress(Config::instance().cloudDatabaseUrl);
    if (base.isEmpty())
        return QUrl();
    return QUrl(base + QStringLiteral("/aliases.json"), QUrl::StrictMode);
}

QString WebScraper::loggedLink(const QString& link)
{
    return capped(link, kLoggedLinkLength);
}

QString WebScraper::loggedError(const Answer& answer)
{
    // The address after any redirect: the one Qt names.
    const QUrl& url = answer.url;
    const QString link = url.toString();
    QString text = answer.errorText;
    if (link.size() > kLoggedLinkLength)
        text.replace(link, loggedLink(link));
    // Some texts name the host alone ("Host <host> not found"): once as the
    // address shows it, once as it goes out (ACE). Cut after the address, so
    // that the whole address is still found above.
    for (const QString& host : {url.host(), url.host(QUrl::EncodeUnicode)}) {
        if (host.size() > kLoggedLinkLength)
            text.replace(host, loggedLink(host));
    }
    return text;
}

QString WebScraper::findAlias(const QByteArray& aliasList, const QString& title, bool movie)
{
    const QString target = normalizeTitle(title);
    if (target.isEmpty())
        return QString(); // would match every entry without a "from"
    // Not an object (null, an array, no JSON): no entries.
    const QJsonObject entries = QJsonDocument::fromJson(aliasList).object();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        const bool movieEntry = entry.value(QLatin1String("kind")).toString() == QLatin1String("movie");
        if (movieEntry != movie)
            continue;
        if (normalizeTitle(entry.value(QLatin1String("from")).toString()) != target)
            continue;
        // The first match decides, also with an empty "to".
        const QString to = entry.value(QLatin1String("to")).toString();
        return to.isEmpty() ? QString() : to;
    }
    return QString();
}

void WebScraper::fetchAlias(const Request& req, const QString& name, int pageSeason, int pageEpisode)
{
    get(req, aliasListUrl(), false, Net::kServiceLimits,
        [this, req, name, pageSeason, pageEpisode](const Answer& answer) {
            if (answer.error != QNetworkReply::NoError) {
                qDebug() << "Alias list unavailable:" << loggedError(answer);
                openCineSrc(req);
                return;
            }
            const QString alias = findAlias(answer.body, name, false);
            if (alias.isEmpty()) {
                openCineSrc(req);
                return;
            }
            qDebug() << "Alias gefunden:" << loggedLink(name) << "→" << loggedLink(alias);
            // No second lookup: a failure under the alias ends at the embed site.
            scrapeShow(req, alias, pageSeason, pageEpisode, false);
        });
}

QString WebScraper::normalizeTitle(const QString& title)
{
    static const QRegularExpression separators(QStringLiteral("[:\\-]"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QString text = title.toLower();
    text.replace(separators, QStringLiteral(" "));
    text.replace(whiteSpace, QStringLiteral(" "));
    return text.trimmed();
}

bool WebScraper::pageNotFound(const QByteArray& html)
{
    using namespace PageScan;
    // The first "<title" up to its '>' and the first "</title>" after it:
    // when either is missing no later title could be complete either.
    const qsizetype tag = indexOfNoCase(html, "<title", 0);
    if (tag < 0)
        return false;
    const qsizetype open = html.indexOf('>', tag + 6);
    if (open < 0)
        return false;
    const qsizetype close = indexOfNoCase(html, "</title>", open + 1);
    if (close < 0)
        return false;
    const QString text = QString::fromUtf8(html.mid(open + 1, close - open - 1)).trimmed();
    return text.contains(QLatin1String("404")) || text.contains(QLatin1String("nicht gefunden"), Qt::CaseInsensitive);
}

QString WebScraper::playerFrameSource(const QByteArray& html)
{
    using namespace PageScan;
    constexpr QByteArrayView frameTag("<iframe");
    constexpr QByteArrayView playerId("player-iframe");
    // The tag name as the site writes it, in lower case.
    for (qsizetype at = html.indexOf(frameTag, 0); at >= 0; at = html.indexOf(frameTag, at)) {
        const qsizetype end = tagEnd(html, at + frameTag.size());
        // The id first, then the source, both starting inside this tag.
        qsizetype afterId = -1;
        for (qsizetype id = indexIn(html, "id=", at + frameTag.size(), end); id >= 0;
             id = indexIn(html, "id=", id + 1, end)) {
            const qsizetype quote = id + 3;
            if (isQuote(html, quote) && QByteArrayView(html).sliced(quote + 1).startsWith(playerId)
                && isQuote(html, quote + 1 + playerId.size())) {
                afterId = quote + 2 + playerId.size();
                break;
            }
        }
        if (afterId >= 0) {
            const Value src = lastValue(html, "src=", afterId, end, [](QByteArrayView v) { return !v.isEmpty(); });
            if (src.unclosed)
                return QString();
            if (src.found())
                return QString::fromUtf8(src.in(html));
        }
        at = end;
    }
    return QString();
}

void WebScraper::openCineSrc(const Request& req)
{
    if (req.tmdbId <= 0) {
        reportError(kNoStreamError);
        return;
    }
    const QString base = Net::baseAddress(Config::instance().embedSiteUrl);
    if (base.isEmpty()) {
        qDebug() << "No embed site configured";
        reportError(kNoStreamError);
        return;
    }

    QUrl url(base
                 + QStringLiteral("/embed/%1/%2")
                       .arg(req.isShow ? QStringLiteral("tv") : QStringLiteral("movie"), QString::number(req.tmdbId)),
             QUrl::StrictMode);
    QString query;
    if (req.isShow)
        query = QStringLiteral("s=%1&e=%2&")
                    .arg(QString::number(qMax(req.season, 1)), QString::number(qMax(req.episode, 1)));
    query += QStringLiteral("autoplay=true");
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid()) {
        qDebug() << "Embed site address unusable:" << base;
        reportError(kNoStreamError);
        return;
    }

    qDebug() << "Opening CineSrc fallback:" << url;
    openPage(url);
}

void WebScraper::openPage(const QUrl& url)
{
    if (!Platform::openUrl(url)) {
        // Nothing was shown, so nothing may count as watched.
        qDebug() << "Browser did not take the address:" << loggedLink(url.toString());
        reportError(kBrowserError);
        return;
    }
    deadline->stop();
    Q_EMIT urlReady(url);
}
