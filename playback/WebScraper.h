#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// The stream resolver: finds the stream page for a title and hands it to the
// browser. Its answers arrive only through its two signals.
class WebScraper : public QObject
{
    Q_OBJECT
public:
    explicit WebScraper(QObject* parent = nullptr);

    // Starts one resolution. For a movie the query is the title and season
    // and episode are -1; for an episode it is "title,season,episode".
    // cineSrcOnly selects the English embed site alone.
    void scrapeAndPlay(const QString& query, bool isShow, int season, int episode, int tmdbId,
                       bool cineSrcOnly);

Q_SIGNALS:
    // The resolved page was handed to the browser.
    void urlReady(const QUrl& url);
    // No stream page could be resolved; an English sentence.
    void scrapingError(const QString& error);
};
