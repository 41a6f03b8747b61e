/*
 * Labels history records and makes one from the current watch.
 */
#include "core/Types.h"

#include "core/TextUtil.h"

#include <QDateTime>

QString HistoryEntry::episodeLabel() const
{
    if (isMovie)
        return QStringLiteral("Film");
    return QStringLiteral("S%1 E%2").arg(season).arg(episode);
}

HistoryEntry HistoryEntry::fromWatchState(const WatchState& state)
{
    HistoryEntry e;
    e.showTitle = latinOnly(state.showTitle);
    e.showId = state.showId;
    // A WatchState starts at season 1, episode 1, even for a movie; both become 0, since records
    // are also matched by these numbers.
    e.season = state.isMovie ? 0 : state.season;
    e.episode = state.isMovie ? 0 : state.episode;
    e.posterPath = state.posterPath;
    e.isMovie = state.isMovie;
    e.watchedAt = QDateTime::currentSecsSinceEpoch();
    return e;
}
