// The movie side of the stream resolver: the movie site's page, the hoster
// links it offers and the probe that finds the first hoster still serving.
#include "playback/WebScraper.h"

#include "core/Config.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QRegularExpression>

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

    const QString base = Config::instance().movieSiteUrl;
    QUrl url;
    if (!base.isEmpty())
        url = QUrl(base + QStringLiteral("/stream/") + encodedSegment(pageName), QUrl::StrictMode);
    qDebug() << "Fetching movie URL:" << url;

    get(req, url, true, [this, req, title, allowAlias](const Answer& answer) {
        if (answer.error != QNetworkReply::NoError) {
            qDebug() << "Network error:" << answer.errorText;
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
        qDebug() << "404 page for movie, using CineSrc:" << title;
        openCineSrc(req);
        return;
    }

    const QString text = QString::fromUtf8(html);
    qDebug() << "Movie HTML length:" << text.size();

    // In page order without repeats: every voe link, then the first veev and
    // the first streamtape player. Only web addresses are kept: the link is
    // fetched and then handed to the browser.
    QList<QString> links;
    const auto add = [&links](const QString& link) {
        if (links.size() >= kMaxHosterLinks || links.contains(link))
            return;
        if (!Platform::isWebUrl(QUrl(link, QUrl::TolerantMode))) {
            qDebug() << "Skipping hoster link that is not a web address:" << link.left(200);
            return;
        }
        links.append(link);
    };

    static const QRegularExpression voe(QStringLiteral("<a[^>]*href=['\"]([^'\"]*voe[^'\"]*)['\"]"));
    static const QRegularExpression veev(QStringLiteral("data-player-url=['\"]([^'\"]*veev[^'\"]*)['\"]"));
    static const QRegularExpression streamtape(
        QStringLiteral("data-player-url=['\"]([^'\"]*streamtape[^'\"]*)['\"]"));

    for (QRegularExpressionMatchIterator it = voe.globalMatch(text); it.hasNext();) {
        QString link = it.next().captured(1);
        // The embeddable player of a voe page lives under "/e".
        if (link.contains(QLatin1String("voe")))
            link.replace(QLatin1String(".sx"), QLatin1String(".sx/e"));
        add(link);
    }
    const QRegularExpressionMatch veevMatch = veev.match(text);
    if (veevMatch.hasMatch())
        add(veevMatch.captured(1));
    const QRegularExpressionMatch streamtapeMatch = streamtape.match(text);
    if (streamtapeMatch.hasMatch())
        add(streamtapeMatch.captured(1));

    if (!links.isEmpty()) {
        tryNextStream(req, links, 0, title, allowAlias);
        return;
    }
    if (allowAlias) {
        qDebug() << "Kein Movie-Link, frage Firebase für:" << title;
        fetchMovieAlias(req, title);
    } else {
        openCineSrc(req);
    }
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
    get(req, url, true, [this, req, links, index, title, allowAlias, link, url](const Answer& answer) {
        // Gone, an error page, or no answer at all. Any other answer (also
        // 403 or 500) may still play in the browser.
        const bool unavailable = answer.status == 404 || answer.error == QNetworkReply::ContentNotFoundError
            || pageNotFound(answer.body)
            || (answer.status == 0 && answer.body.isEmpty() && answer.error != QNetworkReply::NoError);
        if (unavailable) {
            qDebug() << "Stream host unavailable, trying next:" << link << answer.errorText;
            tryNextStream(req, links, index + 1, title, allowAlias);
            return;
        }
        qDebug() << "Opening movie stream URL:" << link;
        // The link as found on the page, not where its redirects led.
        openPage(url);
    });
}

void WebScraper::fetchMovieAlias(const Request& req, const QString& title)
{
    get(req, aliasListUrl(), false, [this, req, title](const Answer& answer) {
        if (answer.error != QNetworkReply::NoError) {
            qDebug() << "Alias list unavailable:" << answer.errorText;
            openCineSrc(req);
            return;
        }
        const QString alias = findAlias(answer.body, title, true);
        if (alias.isEmpty()) {
            openCineSrc(req);
            return;
        }
        qDebug() << "Movie-Alias gefunden:" << title << "→" << alias;
        // No second lookup: a failure under the alias ends at the embed site.
        scrapeMovie(req, alias, false);
    });
}
