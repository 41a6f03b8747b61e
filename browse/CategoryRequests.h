#pragma once

// The catalogue requests behind the category rows, per mode, and the rule
// that picks a row's next page. Kept free of widgets so both can be tested
// alone.

#include "core/TmdbApi.h"
#include "core/Types.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace CategoryRequests {

enum class Call {
    TrendingShows,
    OnAirShows,
    PopularShows,
    TopRatedShows,
    DiscoverShows,
    TrendingMovies,
    PopularMovies,
    TopRatedMovies,
    DiscoverMovies,
    DiscoverMoviesByProvider,
};

// One row's request; only the arguments of its call are used. Text
// arguments are the catalogue's own filter syntax ("80|9648": any of them).
struct Request
{
    QString key;
    Call call = Call::TrendingShows;
    QString genres;
    QString originCountry;    // DiscoverShows
    QString networks;         // DiscoverShows
    int minVoteCount = 0;     // DiscoverShows; 0 sends no filter
    double minVoteAverage = 0; // DiscoverShows; 0 sends no filter
    QString sortBy;           // DiscoverShows; empty: the client's default
    QString companies;        // DiscoverMovies
    int providerId = 0;       // DiscoverMoviesByProvider
    QString region;           // DiscoverMoviesByProvider
};

// The mode's requests in the order they are sent: 17 for shows, 18 for movies.
const QList<Request>& forMode(bool seriesMode);
// The mode's request of a category key; null when the mode has none.
const Request* find(bool seriesMode, const QString& key);
// Sends the request for one page; the callback gets the parsed list, empty
// after any failure.
void send(TmdbApi& api, const Request& request, int page, TmdbApi::MediaCallback callback);

// The catalogue's page size.
constexpr int kPageSize = 20;

// What each page loaded for a row added to it: page number to the ids it
// brought in (after dropping those already shown).
using PageIds = QMap<int, QList<int>>;

// The page to ask for next, for a row that holds the ids `held`. A loaded
// page counts while every id it added is still held (a row rebuilt from an
// older list no longer shows them); a row whose pages are not known counts
// its n / 20 full pages. Never below 2: the first page comes with the row.
int nextPage(const PageIds& loaded, const QSet<int>& held);

// The items of a next page that the row does not show yet: ids in `held`
// and ids repeated within the page are dropped, the order is kept.
QList<MediaItem> unseenItems(const QList<MediaItem>& page, const QSet<int>& held);

} // namespace CategoryRequests
