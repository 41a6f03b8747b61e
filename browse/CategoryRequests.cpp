/*
 * Holds the fixed lists of catalogue requests for the shows and movies modes and works out how a
 * row pages on. The build functions fill two lists once, forMode and find point into them, and
 * send turns one entry plus a page number into the matching client call. For a further page the
 * caller gets the number from nextPage, sends the same request with it and filters the answer with
 * unseenItems. The loaded pages and held ids belong to the caller and have to be kept up to date
 * there.
 */
#include "browse/CategoryRequests.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <utility>

namespace CategoryRequests {

namespace {

Request list(const char* key, Call call)
{
    Request r;
    r.key = QLatin1String(key);
    r.call = call;
    return r;
}

// A zero vote count or average sets no floor: "anime" asks for genre 16 from JP with at least 100
// votes and an average of 5.0, while "cartoon" takes genre 16 from US with any votes.
Request shows(const char* key, const char* genres, const char* country, const char* networks, int minVotes,
              double minAverage, const char* sortBy)
{
    Request r = list(key, Call::DiscoverShows);
    r.genres = QLatin1String(genres);
    r.originCountry = QLatin1String(country);
    r.networks = QLatin1String(networks);
    r.minVoteCount = minVotes;
    r.minVoteAverage = minAverage;
    r.sortBy = QLatin1String(sortBy);
    return r;
}

Request movies(const char* key, const char* genres, const char* companies)
{
    Request r = list(key, Call::DiscoverMovies);
    r.genres = QLatin1String(genres);
    r.companies = QLatin1String(companies);
    return r;
}

Request provider(const char* key, int providerId, const char* region)
{
    Request r = list(key, Call::DiscoverMoviesByProvider);
    r.providerId = providerId;
    r.region = QLatin1String(region);
    return r;
}

const char* const kByPopularity = "popularity.desc";

QList<Request> buildShows()
{
    return {
        list("trending", Call::TrendingShows),
        list("onAir", Call::OnAirShows),
        shows("cartoon", "16", "US", "", 0, 0.0, ""),
        shows("anime", "16", "JP", "", 100, 5.0, kByPopularity),
        shows("disney", "", "", "2739", 0, 0.0, ""),
        shows("kdrama", "18", "KR", "", 50, 6.0, kByPopularity),
        shows("crime", "80|9648", "", "", 100, 6.5, kByPopularity),
        shows("scifi", "10765", "", "", 100, 6.5, kByPopularity),
        shows("comedy", "35", "", "", 100, 6.5, kByPopularity),
        list("popular", Call::PopularShows),
        list("topRated", Call::TopRatedShows),
        shows("nickelodeon", "", "", "13", 0, 0.0, kByPopularity),
        shows("disneyxd", "", "", "44", 0, 0.0, kByPopularity),
        shows("cartoonnetwork", "", "", "56", 0, 0.0, kByPopularity),
        shows("disneychannel", "", "", "54", 0, 0.0, kByPopularity),
        shows("adventure", "10759", "", "", 100, 6.0, kByPopularity),
        shows("netflix", "", "", "213", 0, 0.0, kByPopularity),
    };
}

// Several movie rows send the same request; each is still kept and paged
// under its own key.
QList<Request> buildMovies()
{
    return {
        list("trending", Call::TrendingMovies),
        list("popular", Call::PopularMovies),
        list("topRated", Call::TopRatedMovies),
        movies("disney", "", "2|3"),
        movies("cartoon", "16", ""),
        movies("action", "28|12", ""),
        movies("horror", "27", ""),
        movies("romance", "10749", ""),
        movies("docu", "99", ""),
        movies("crime", "80|53", ""),
        movies("scifi", "878", ""),
        movies("comedy", "35", ""),
        movies("nickelodeon", "16", ""),
        movies("disneyxd", "16", "2|3"),
        movies("cartoonnetwork", "16", ""),
        movies("disneychannel", "16", "2|3"),
        movies("adventure", "12", ""),
        provider("netflix", 8, "US"),
    };
}

} // namespace

const QList<Request>& forMode(bool seriesMode)
{
    // Both lists are built on the first call, whichever mode is asked for. C++ runs this
    // initialisation once, even when several threads arrive together.
    static const QList<Request> showRequests = buildShows();
    static const QList<Request> movieRequests = buildMovies();
    return seriesMode ? showRequests : movieRequests;
}

const Request* find(bool seriesMode, const QString& key)
{
    const QList<Request>& requests = forMode(seriesMode);
    // The first match wins, so a key should appear once per list. The returned pointer stays valid
    // until the program exits, because the lists are constant once built.
    for (const Request& r : requests) {
        if (r.key == key)
            return &r;
    }
    return nullptr;
}

void send(TmdbApi& api, const Request& r, int page, TmdbApi::MediaCallback callback)
{
    // Without a default branch, compilers that check switches over enums can point out a new Call
    // value that has no case here.
    switch (r.call) {
    case Call::TrendingShows: api.getTrendingShows(page, std::move(callback)); return;
    case Call::OnAirShows: api.getOnAirShows(page, std::move(callback)); return;
    case Call::PopularShows: api.getPopularShows(page, std::move(callback)); return;
    case Call::TopRatedShows: api.getTopRatedShows(page, std::move(callback)); return;
    case Call::DiscoverShows:
        api.discoverShows(r.genres, r.originCountry, r.networks, r.minVoteCount, r.minVoteAverage, r.sortBy, page,
                          std::move(callback));
        return;
    case Call::TrendingMovies: api.getTrendingMovies(page, std::move(callback)); return;
    case Call::PopularMovies: api.getPopularMovies(page, std::move(callback)); return;
    case Call::TopRatedMovies: api.getTopRatedMovies(page, std::move(callback)); return;
    case Call::DiscoverMovies: api.discoverMovies(r.genres, r.companies, page, std::move(callback)); return;
    case Call::DiscoverMoviesByProvider:
        api.discoverMoviesByProvider(r.providerId, r.region, page, std::move(callback));
        return;
    }
}

int nextPage(const PageIds& loaded, const QSet<int>& held)
{
    int highest = 0;
    // QMap iterates in ascending page order, which the early stop relies on. With pages 2, 3 and 4
    // loaded and an id of page 3 gone, highest stays 2 and page 3 is asked for again, unless the
    // count below is larger.
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        // A page that added no ids passes as well, so one full of duplicates is not requested
        // again.
        const bool stillHeld = std::all_of(it.value().cbegin(), it.value().cend(),
                                           [&held](int id) { return held.contains(id); });
        // Pages after one the row lost would leave a gap if skipped.
        if (!stillHeld)
            break;
        highest = std::max(highest, it.key());
    }
    // Dropped duplicates make this count run low: 50 held ids give 2 full pages even when page 3
    // is loaded, so the larger number is taken. The cap one below the int maximum keeps the final
    // + 1 from overflowing.
    const qsizetype fullPages = held.size() / kPageSize;
    const qsizetype known = std::max<qsizetype>({qsizetype(1), qsizetype(highest), fullPages});
    return int(std::min<qsizetype>(known, std::numeric_limits<int>::max() - 1) + 1);
}

QList<MediaItem> unseenItems(const QList<MediaItem>& page, const QSet<int>& held)
{
    QList<MediaItem> out;
    // Works on a copy that grows with each accepted item, which catches repeats inside the page
    // and leaves the caller's set unchanged.
    QSet<int> seen = held;
    for (const MediaItem& item : page) {
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        out.append(item);
    }
    return out;
}

} // namespace CategoryRequests
