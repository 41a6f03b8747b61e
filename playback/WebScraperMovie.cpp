// The movie side of the stream resolver: the movie site's page, the hoster
// links it offers and the probe that finds the first hoster still serving.
#include "playback/WebScraper.h"

#include "core/Config.h"
#include "core/Network.h"
#include "core/TextUtil.h"
#include "platform/Platform.h"
#include "playback/PageScan.h"

#include <QDebug>
#include <QSet>

#include <array>

namespace {

// A page is not searched for more voe links once this many different
// unusable ones came up: each costs an address parse.
constexpr qsizetype kMaxRejectedLinks = 256;

// For the log: a link without any user name or password in it, cut as
// WebScraper::loggedLink() cuts.
QString shownLink(const QString& link)
{
    return capped(QUrl(link, QUrl::TolerantMode).toString(QUrl::RemoveUserInfo), WebScraper::kLoggedLinkLength);
}

// Whether link may be probed and handed to the browser: a web address that
// carries no credentials (they would be sent to the hoster and logged) and
// that fits on the browser's command line. Says why not in the log, for the
// first few links of a page only.
bool acceptableLink(const QString& link, qsizetype& skipped)
{
    const char* why = nullptr;
    if (link.size() > WebScraper::kMaxLinkLength) {
        why = "too long";
    } else {
        const QUrl url(link, QUrl::TolerantMode);
        if (!Platform::isWebUrl(url))
            why = "not a web address";
        else if (!url.userInfo().isEmpty())
            why = "with user information";
    }
    if (!why)
        return true;
    if (skipped++ < WebScraper::kMaxHosterLinks)
        qDebug().nospace() << "Skipping hoster link (" << why << "): " << shownLink(link);
    return false;
}

// The voe links of a page (<a href> values with "voe" in them) in page
// order, until max were accepted.
QList<QString> voeLinks(const QByteArray& html, int max, qsizetype& skipped)
{
    using namespace PageScan;
    constexpr QByteArrayView anchor("<a");
    constexpr QByteArrayView href("href=");
    QList<QString> links;
    // Values already looked at, as written: a repeat costs no parse.
    QSet<QByteArrayView> seen;
    qsizetype rejected = 0;
    qsizetype at = html.indexOf(anchor);
    while (at >= 0 && links.size() < max && rejected < kMaxRejectedLinks) {
        const qsizetype end = tagEnd(html, at + anchor.size());
        const Value value = lastValue(html, href, at + anchor.size(), end,
                                      [](QByteArrayView v) { return v.contains(QByteArrayView("voe")); });
        if (value.unclosed)
            break;
        qsizetype next = end;
        if (value.found()) {
            const QByteArrayView written = QByteArrayView(html).sliced(value.begin, value.end - value.begin);
            if (!seen.contains(written)) {
                seen.insert(written);
                QString link = QString::fromUtf8(written);
                // The embeddable player of a voe page lives under "/e".
                link.replace(QLatin1String(".sx"), QLatin1String(".sx/e"));
                if (!links.contains(link)) {
                    if (acceptableLink(link, skipped))
                        links.append(link);
                    else
                        ++rejected;
                }
            }
            next = value.end + 1;
        }
        at = html.indexOf(anchor, next);
    }
    return links;
}

// The first data-player-url value with hoster in it, or a null string.
QString playerUrl(const QByteArray& html, QByteArrayView hoster)
{
    using namespace PageScan;
    constexpr QByteArrayView name("data-player-url=");
    for (qsizetype at = html.indexOf(name); at >= 0; at = html.indexOf(name, at + 1)) {
        const Value value = valueAt(html, at, name);
        if (value.unclosed)
            break;
        if (value.found() && QByteArrayView(html).sliced(value.begin, value.end - value.begin).contains(hoster))
            return QString::fromUtf8(value.in(html));
    }
    return QString();
}

} // namespace

QString WebScraper::moviePageName(const QString& title)
{
    QString page = title;
    page.replace(QStringLiteral(" - "), QStringLiteral("-"));
    page.replace(QStringLiteral(" – "), QStringLiteral("-"));
    page.replace(QStringLiteral(" — "), QStringLiteral("-"));
    return showPageName(page);
}

void WebScraper::scrapeMovie(const Request& req, const QString& title, bool allowAlias)
{
    const QString pageName = moviePageName(title);
    if (title.trimmed().isEmpty() || pageName.isEmpty()) {
        // Without a title the site would answer with some other page (its
        // front page, full of other movies' links).
        qDebug() << "No movie title, using CineSrc";
        openCineSrc(req);
        return;
    }

    const QString base = Net::baseAddress(Config::instance().movieSiteUrl);
    QUrl url;
    if (!base.isEmpty())
        url = QUrl(base + QStringLiteral("/stream/") + encodedSegment(pageName), QUrl::StrictMode);
    // The page name comes from the caller's title or from the alias list.
    qDebug() << "Fetching movie URL:" << loggedLink(url.toString());

    get(req, url, true, Net::kPageLimits, [this, req, title, allowAlias](const Answer& answer) {
        if (answer.error != QNetworkReply::NoError) {
            qDebug() << "Network error:" << loggedError(answer);
            if (answer.error == QNetworkReply::ContentNotFoundError || !allowAlias)
                openCineSrc(req);
            else
                fetchMovieAlias(req, title);
            return;
        }
        qDebug() << "Success! Got HTML response";
        parseMoviePage(req, answer.body, title, allowAlias);
    });
}

void WebScraper::parseMoviePage(const Request& req, const QByteArray& html, const QString& title, bool allowAlias)
{
    if (pageNotFound(html)) {
        qDebug() << "404 page for movie, using CineSrc:" << loggedLink(title);
        openCineSrc(req);
        return;
    }

    qDebug() << "Movie HTML length:" << html.size();

    const QList<QString> links = hosterLinks(html);
    if (!links.isEmpty()) {
        tryNextStream(req, links, 0, title, allowAlias);
        return;
    }
    if (allowAlias) {
        qDebug() << "Kein Movie-Link, frage Firebase für:" << loggedLink(title);
        fetchMovieAlias(req, title);
    } else {
        openCineSrc(req);
    }
}

QList<QString> WebScraper::hosterLinks(const QByteArray& html)
{
    // Per hoster kind in page order, without repeats.
    std::array<QList<QString>, 3> kinds;
    qsizetype skipped = 0;
    kinds[0] = voeLinks(html, kMaxHosterLinks, skipped);
    const QList<QByteArrayView> players{"veev", "streamtape"};
    for (int i = 0; i < players.size(); ++i) {
        const QString link = playerUrl(html, players.at(i));
        bool seen = false;
        for (int k = 0; k <= i; ++k)
            seen = seen || kinds[k].contains(link);
        if (!link.isNull() && !seen && acceptableLink(link, skipped))
            kinds[i + 1].append(link);
    }

    // The cap is shared out in turn, one link per kind at a time, so many
    // links of one hoster cannot crowd out the others; probing keeps the
    // order of kinds.
    std::array<qsizetype, 3> taken{};
    int total = 0;
    for (bool more = true; more && total < kMaxHosterLinks;) {
        more = false;
        for (size_t k = 0; k < kinds.size() && total < kMaxHosterLinks; ++k) {
            if (taken[k] < kinds[k].size()) {
                ++taken[k];
                ++total;
                more = true;
            }
        }
    }
    QList<QString> links;
    for (size_t k = 0; k < kinds.size(); ++k)
        links += kinds[k].first(taken[k]);
    return links;
}

void WebScraper::tryNextStream(const Request& req, const QList<QString>& links, int index, const QString& title,
                               bool allowAlias)
{
    if (index >= links.size()) {
        if (allowAlias)
            fetchMovieAlias(req, title);
        else
            openCineSrc(req);
        return;
    }

    const QString link = links.at(index);
    const QUrl url(link, QUrl::TolerantMode);
    get(req, url, true, Net::kPageLimits,
        [this, req, links, index, title, allowAlias, link, url](const Answer& answer) {
            // Gone, an error page, no answer at all or none complete in time.
            // Any other answer (also 403 or 500) may still play in the browser.
            const bool unavailable = answer.status == 404 || answer.error == QNetworkReply::ContentNotFoundError
                || pageNotFound(answer.body) || answer.timedOut
                || (answer.status == 0 && answer.body.isEmpty() && answer.error != QNetworkReply::NoError);
            if (unavailable) {
                qDebug() << "Stream host unavailable, trying next:" << loggedLink(link) << loggedError(answer);
                tryNextStream(req, links, index + 1, title, allowAlias);
                return;
            }
            qDebug() << "Opening movie stream URL:" << loggedLink(link);
            // The link as found on the page, not where its redirects led.
            openPage(url);
        });
}

void WebScraper::fetchMovieAlias(const Request& req, const QString& title)
{
    get(req, aliasListUrl(), false, Net::kServiceLimits, [this, req, title](const Answer& answer) {
        if (answer.error != QNetworkReply::NoError) {
            qDebug() << "Alias list unavailable:" << loggedError(answer);
            openCineSrc(req);
            return;
        }
        const QString alias = findAlias(answer.body, title, true);
        if (alias.isEmpty()) {
            openCineSrc(req);
            return;
        }
        qDebug() << "Movie-Alias gefunden:" << loggedLink(title) << "→" << loggedLink(alias);
        // No second lookup: a failure under the alias ends at the embed site.
        scrapeMovie(req, alias, false);
    });
}
