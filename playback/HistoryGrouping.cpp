/*
 * Turns the flat watch history into what a dialog can list: titles with their entries, and seasons
 * and episodes even when the catalogue returned none. The functions keep no state and return new
 * lists, so the caller's lists stay as they were. group() collects entries by mediaKey(); the
 * season functions then work on the entries of one title, and mostRecentRow() finds its row by
 * asking watchedAt() for each episode. Several results rest on entries arriving newest first,
 * because the first match or first entry is taken as the latest.
 */
#include "playback/HistoryGrouping.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace HistoryGrouping {

QString mediaKey(bool isMovie, int showId, const QString& title)
{
    const QString kind = isMovie ? QStringLiteral("m:") : QStringLiteral("t:");
    return showId != 0 ? kind + QString::number(showId) : kind + title;
}

QString mediaKey(const HistoryEntry& entry)
{
    return mediaKey(entry.isMovie, entry.showId, entry.showTitle);
}

QString mediaKey(const HistoryGroup& group)
{
    return mediaKey(group.isMovie, group.showId, group.title);
}

QList<HistoryGroup> group(const QList<HistoryEntry>& entries)
{
    QList<HistoryGroup> groups;
    // Holds positions, not pointers, because appending to groups can move its elements.
    QHash<QString, qsizetype> indexOfKey;
    for (const HistoryEntry& entry : entries) {
        const QString key = mediaKey(entry);
        auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.constEnd()) {
            HistoryGroup g;
            g.title = entry.showTitle;
            g.showId = entry.showId;
            g.isMovie = entry.isMovie;
            g.posterPath = entry.posterPath;
            g.lastWatchedAt = entry.watchedAt;
            groups.append(g);
            found = indexOfKey.insert(key, groups.size() - 1);
        }
        HistoryGroup& g = groups[*found];
        g.entries.append(entry);
        // The maximum keeps the group's time right even when an entry arrives out of order.
        g.lastWatchedAt = std::max(g.lastWatchedAt, entry.watchedAt);
        if (g.posterPath.isEmpty())
            g.posterPath = entry.posterPath;
    }
    // Stable: titles and entries with equal times keep the store's order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const HistoryGroup& a, const HistoryGroup& b) { return a.lastWatchedAt > b.lastWatchedAt; });
    for (HistoryGroup& g : groups)
        std::stable_sort(g.entries.begin(), g.entries.end(),
                         [](const HistoryEntry& a, const HistoryEntry& b) { return a.watchedAt > b.watchedAt; });
    return groups;
}

// Compares season and episode but no title, so the entries must belong to one show. Otherwise
// another show's S1E1 would count.
qint64 watchedAt(const QList<HistoryEntry>& entries, int season, int episode)
{
    for (const HistoryEntry& entry : entries) {
        if (!entry.isMovie && entry.season == season && entry.episode == episode)
            return entry.watchedAt;
    }
    return -1;
}

QList<SeasonInfo> seasonsOrFallback(const QList<SeasonInfo>& answer, const QList<HistoryEntry>& entries)
{
    QList<SeasonInfo> seasons = answer.mid(0, kMaxEpisodeCount);
    if (seasons.isEmpty()) {
        // Each season watched, counted up to its highest episode watched.
        QMap<int, int> highest;
        for (const HistoryEntry& entry : entries) {
            if (entry.season <= 0)
                continue;
            // A new season starts at 0 here, so it is listed even when its episode number is 0 or
            // less. Episodes 3, 7 and 5 of season 2 end as {2, 7}.
            int& count = highest[entry.season];
            count = std::max(count, std::clamp(entry.episode, 0, kMaxEpisodeCount));
        }
        // QMap runs in ascending key order, so the cap drops the highest season numbers.
        for (auto it = highest.cbegin(); it != highest.cend() && seasons.size() < kMaxEpisodeCount; ++it)
            seasons.append(SeasonInfo{it.key(), it.value()});
    }
    std::stable_sort(seasons.begin(), seasons.end(),
                     [](const SeasonInfo& a, const SeasonInfo& b) { return a.seasonNumber < b.seasonNumber; });
    return seasons;
}

int initialSeasonIndex(const QList<SeasonInfo>& seasons, const QList<HistoryEntry>& entries)
{
    if (seasons.isEmpty())
        return -1;
    const int wanted = entries.isEmpty() ? -1 : entries.first().season;
    for (int i = 0; i < seasons.size(); ++i) {
        if (seasons.at(i).seasonNumber == wanted)
            return i;
    }
    return 0;
}

QList<EpisodeInfo> episodesOrFallback(const QList<EpisodeInfo>& answer, const SeasonInfo& season,
                                      const QList<HistoryEntry>& entries)
{
    QList<EpisodeInfo> episodes = answer.mid(0, kMaxEpisodeCount);
    bool fromHistory = false;
    if (episodes.isEmpty()) {
        // A negative count becomes 0, which leaves the list empty and leads on to the history
        // below.
        const int count = std::clamp(season.episodeCount, 0, kMaxEpisodeCount);
        episodes.reserve(count);
        for (int number = 1; number <= count; ++number)
            episodes.append(EpisodeInfo{number, QString()});
    }
    if (episodes.isEmpty()) {
        fromHistory = true;
        for (const HistoryEntry& entry : entries) {
            if (entry.isMovie || entry.season != season.seasonNumber)
                continue;
            episodes.append(EpisodeInfo{entry.episode, QString()});
            if (episodes.size() >= kMaxEpisodeCount)
                break;
        }
    }
    // Sorted before the duplicates go, since std::unique drops equal neighbours only: 3, 1, 3
    // becomes 1, 3, 3 and then 1, 3.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const EpisodeInfo& a, const EpisodeInfo& b) { return a.episodeNumber < b.episodeNumber; });
    if (fromHistory) {
        // A merged or hand-edited history can hold one episode twice.
        const auto sameNumber = [](const EpisodeInfo& a, const EpisodeInfo& b) {
            return a.episodeNumber == b.episodeNumber;
        };
        episodes.erase(std::unique(episodes.begin(), episodes.end(), sameNumber), episodes.end());
    }
    return episodes;
}

int mostRecentRow(const QList<EpisodeInfo>& episodes, int season, const QList<HistoryEntry>& entries)
{
    int row = -1;
    qint64 newest = -1;
    for (int i = 0; i < episodes.size(); ++i) {
        const qint64 time = watchedAt(entries, season, episodes.at(i).episodeNumber);
        // Strictly greater: an unwatched episode's -1 does not beat the starting -1, and times 50,
        // 50 keep the upper row.
        if (time > newest) {
            newest = time;
            row = i;
        }
    }
    return row;
}

QSize initialDialogSize(const std::optional<QSize>& available)
{
    if (!available)
        return QSize(1040, 760);
    // The lower bound is applied last, so it wins on a small screen: 1366 x 768 gives 1120 x 688,
    // while 800 x 600 gives 920 x 640 and exceeds the screen.
    const int width = std::max(920, std::min(available->width() - 80, 1120));
    const int height = std::max(640, std::min(available->height() - 80, 820));
    return QSize(width, height);
}

} // namespace HistoryGrouping
