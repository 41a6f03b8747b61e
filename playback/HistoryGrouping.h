#pragma once

#include "core/Types.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// One title of the watch history: all entries of one show or one movie.
struct HistoryGroup
{
    QString title;       // from the group's newest entry
    int showId = 0;      // 0: grouped by exact title
    bool isMovie = false;
    QString posterPath;  // the first non-empty one, newest entry first
    QList<HistoryEntry> entries; // newest first
    qint64 lastWatchedAt = 0;    // the newest entry's time
};

// The rules behind the history dialog, apart from any widget: how entries
// become titles, and what the dialog lists when the catalogue gives nothing.
// Every list that outside data could make large is capped at
// kMaxEpisodeCount, so a hostile answer or history file cannot size a list
// of millions of rows.
namespace HistoryGrouping {

// "m:" or "t:" (movie or show), then the catalogue id, or for entries
// without one the title exactly as stored. A movie and a show never share a
// key; entries with an id group by id whatever their titles.
QString mediaKey(bool isMovie, int showId, const QString& title);
QString mediaKey(const HistoryEntry& entry);
QString mediaKey(const HistoryGroup& group);

// Groups entries given newest first (as the store loads them) into titles,
// newest title first. Ties keep the store's order.
QList<HistoryGroup> group(const QList<HistoryEntry>& entries);

// When the show entry (season, episode) was last watched; -1 when never.
// `entries` newest first.
qint64 watchedAt(const QList<HistoryEntry>& entries, int season, int episode);

// The seasons to list: the catalogue's, else one per season watched with the
// highest episode watched as its count; ascending by number, capped.
QList<SeasonInfo> seasonsOrFallback(const QList<SeasonInfo>& answer, const QList<HistoryEntry>& entries);

// The season shown first: the newest entry's season, else the first one.
// -1 only for an empty list.
int initialSeasonIndex(const QList<SeasonInfo>& seasons, const QList<HistoryEntry>& entries);

// The episodes to list for a season: the catalogue's, else 1..the season's
// count, else the episodes watched in it (each number once); ascending by
// number, capped.
QList<EpisodeInfo> episodesOrFallback(const QList<EpisodeInfo>& answer, const SeasonInfo& season,
                                      const QList<HistoryEntry>& entries);

// The row of the most recently watched episode of `season`; the upper row on
// equal times, -1 when none of them was watched.
int mostRecentRow(const QList<EpisodeInfo>& episodes, int season, const QList<HistoryEntry>& entries);

// The dialog's first size for the screen's available area, or for no screen.
QSize initialDialogSize(const std::optional<QSize>& available);

} // namespace HistoryGrouping
