#include "playback/WebScraper.h"

WebScraper::WebScraper(QObject* parent)
    : QObject(parent)
{
}

void WebScraper::scrapeAndPlay(const QString& query, bool isShow, int season, int episode, int tmdbId,
                               bool cineSrcOnly)
{
    // The stream sites are not wired in yet: no resolution starts, so neither
    // signal is emitted.
    Q_UNUSED(query);
    Q_UNUSED(isShow);
    Q_UNUSED(season);
    Q_UNUSED(episode);
    Q_UNUSED(tmdbId);
    Q_UNUSED(cineSrcOnly);
}
