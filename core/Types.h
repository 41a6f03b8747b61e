#pragma once

#include <QString>
#include <QtGlobal>

// Plain value types passed between all parts of the program. Copied by
// value, compared field by field by their users.

// One catalogue entry shown on a poster card.
struct MediaItem
{
    int id = 0;
    QString title;         // cleaned by latinOnly; never empty for catalogue results
    QString originalTitle; // cleaned by latinOnly
    double rating = 0.0;   // vote average, 0..10
    QString posterPath;    // the catalogue's relative image path ("/abc.jpg"), may be empty
    bool isMovie = false;
};

// One season of a show.
struct SeasonInfo
{
    int seasonNumber = 0; // at least 1 in lists from the catalogue
    int episodeCount = 0;
};

// The most episodes a list of one season is ever sized for.
constexpr int kMaxEpisodeCount = 2000;

// One episode of a season.
struct EpisodeInfo
{
    int episodeNumber = 0;
    QString name; // as the catalogue gives it, may be empty
};

// What is being watched now.
struct WatchState
{
    QString showTitle;
    int showId = 0;
    int season = 1;
    int episode = 1;
    QString urlName;
    QString posterPath;
    bool isMovie = false;

    // Nothing is being watched: no catalogue id and no title.
    bool isEmpty() const { return showId == 0 && showTitle.isEmpty(); }
};

// One watch-history record.
struct HistoryEntry
{
    QString showTitle; // cleaned
    int showId = 0;    // 0: matched by title
    int season = 0;    // 0 for a movie
    int episode = 0;   // 0 for a movie
    QString posterPath;
    bool isMovie = false;
    qint64 watchedAt = 0; // seconds since the Unix epoch

    // "Film" for a movie, else "S<season> E<episode>".
    QString episodeLabel() const;
    // A record of the state, with the cleaned title and the current time.
    static HistoryEntry fromWatchState(const WatchState& state);
};

// The signed-in session. Holds secrets: never log or show the tokens.
struct AuthSession
{
    QString uid; // empty: signed out
    QString email;
    QString username;
    QString idToken;
    QString refreshToken;
    qint64 expiresAtMs = 0;

    bool isSignedIn() const { return !uid.isEmpty() && !idToken.isEmpty(); }
};
