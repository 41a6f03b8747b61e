/*
 * Asks the catalogue service for movie and show data over HTTP and turns the JSON answers into
 * value lists. The public list requests only pick a path and parameters; getMediaList and the two
 * season calls wrap the caller's callback in a parsing step, and getJson sends the request. The
 * answer travels back the same way: network handler, parsing lambda, caller's callback. A failure
 * enters this path as an empty object, which the parsers read as an empty list, so there is no
 * separate error route. The two test overrides are process-wide and read while a request is built.
 */
#include "core/TmdbApi.h"

#include "core/Config.h"
#include "core/Network.h"
#include "core/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

// A local static handed out by reference, so that the static setter and getJson share one value; 0
// means no override.
int& transferTimeoutOverride()
{
    static int ms = 0;
    return ms;
}

int& deadlineOverride()
{
    static int ms = 0;
    return ms;
}

// Catalogue poster paths are short file names ("/abc.jpg").
constexpr qsizetype kMaxPosterPathLength = 256;

QString pageText(int page)
{
    return QString::number(page);
}

// A count from an answer, within 0..max: a larger one reads as max, anything
// but a positive number as 0.
int cappedCount(const QJsonValue& value, int max)
{
    const double count = value.toDouble(0.0);
    if (!(count > 0.0))
        return 0;
    // Compared as a double before the cast, because converting a double beyond the range of int is
    // undefined. With max 2000, 1e12 gives 2000 and 12.7 gives 12.
    return count >= max ? max : int(count);
}

// Movie and show answers differ here only in the names of their title fields, so the flag picks
// the keys and is then stored in each item.
QList<MediaItem> parseResults(const QJsonObject& answer, bool movies)
{
    const QLatin1String titleKey(movies ? "title" : "name");
    const QLatin1String originalKey(movies ? "original_title" : "original_name");

    QList<MediaItem> items;
    const QJsonArray results = answer.value(QLatin1String("results")).toArray();
    items.reserve(qMin(results.size(), qsizetype(TmdbApi::kMaxPageResults)));
    for (const QJsonValue& value : results) {
        // Counts the items kept, not those read: an entry dropped for its title takes no place. Of
        // 25 results with 5 dropped, 20 remain.
        if (items.size() >= TmdbApi::kMaxPageResults)
            break;
        // An element that is no object turns into an empty one, ends up without a title and is
        // dropped below.
        const QJsonObject obj = value.toObject();
        MediaItem item;
        item.id = obj.value(QLatin1String("id")).toInt(0);
        item.title = TmdbApi::cappedTitle(obj.value(titleKey).toString());
        item.originalTitle = TmdbApi::cappedTitle(obj.value(originalKey).toString());
        item.rating = qBound(0.0, obj.value(QLatin1String("vote_average")).toDouble(0.0), 10.0);
        item.posterPath = TmdbApi::checkedPosterPath(obj.value(QLatin1String("poster_path")).toString());
        item.isMovie = movies;
        // A title that is nothing but another script cannot be shown or searched for.
        if (!item.title.isEmpty())
            items.append(item);
    }
    return items;
}

// Seasons and episodes fill the picker's list, sized for kMaxEpisodeCount rows.
QList<SeasonInfo> parseSeasons(const QJsonObject& answer)
{
    QList<SeasonInfo> seasons;
    const QJsonArray array = answer.value(QLatin1String("seasons")).toArray();
    seasons.reserve(qMin(array.size(), qsizetype(kMaxEpisodeCount)));
    for (const QJsonValue& value : array) {
        if (seasons.size() >= kMaxEpisodeCount)
            break;
        const QJsonObject obj = value.toObject();
        SeasonInfo season;
        // A missing or fractional number reads as 0 too, so such an entry is skipped together with
        // the specials.
        season.seasonNumber = obj.value(QLatin1String("season_number")).toInt(0);
        if (season.seasonNumber <= 0)
            continue; // the specials
        season.episodeCount = cappedCount(obj.value(QLatin1String("episode_count")), kMaxEpisodeCount);
        seasons.append(season);
    }
    return seasons;
}

// Unlike parseSeasons this drops no entry below the cap: one without a number stays in the list as
// episode 0, one without a name has an empty name.
QList<EpisodeInfo> parseEpisodes(const QJsonObject& answer)
{
    QList<EpisodeInfo> episodes;
    const QJsonArray array = answer.value(QLatin1String("episodes")).toArray();
    episodes.reserve(qMin(array.size(), qsizetype(kMaxEpisodeCount)));
    for (const QJsonValue& value : array) {
        if (episodes.size() >= kMaxEpisodeCount)
            break;
        const QJsonObject obj = value.toObject();
        EpisodeInfo episode;
        episode.episodeNumber = obj.value(QLatin1String("episode_number")).toInt(0);
        // Only cut, not run through latinOnly as titles are, so an episode name keeps its script.
        episode.name = capped(obj.value(QLatin1String("name")).toString(), TmdbApi::kMaxTitleLength);
        episodes.append(episode);
    }
    return episodes;
}

} // namespace

// The key is copied once here, so a later change of the configuration does not reach this client,
// whereas getJson reads the base address anew for each request. The network manager is a child
// object and is deleted with the client.
TmdbApi::TmdbApi(QObject* parent)
    : QObject(parent)
    , nam(new QNetworkAccessManager(this))
    , apiKey(Config::instance().catalogueApiKey)
{
}

TmdbApi::~TmdbApi()
{
    apiKey.clear();
}

void TmdbApi::setTransferTimeoutForTesting(int ms)
{
    transferTimeoutOverride() = ms > 0 ? ms : 0;
}

void TmdbApi::setDeadlineForTesting(int ms)
{
    deadlineOverride() = ms > 0 ? ms : 0;
}

QString TmdbApi::cappedTitle(const QString& title)
{
    // capped() never splits a surrogate pair.
    return latinOnly(capped(title, kMaxTitleLength));
}

QString TmdbApi::checkedPosterPath(const QString& posterPath)
{
    return posterPath.size() <= kMaxPosterPathLength ? posterPath : QString();
}

QString TmdbApi::posterUrl(const QString& posterPath, const QString& size)
{
    if (posterPath.isEmpty())
        return QString();
    // One plain file name below the size folder: no further slash, no "..",
    // no query or scheme that could lead the download elsewhere.
    static const QRegularExpression plainFile(QStringLiteral("^/[A-Za-z0-9._-]+\\z"));
    // The pattern ends in \z because $ would also match before a trailing line break. Dots are in
    // the allowed set, so ".." needs its own test: "/a..b.jpg" fits the pattern and is still
    // refused.
    if (!plainFile.match(posterPath).hasMatch() || posterPath.contains(QLatin1String("..")))
        return QString();
    const QString base = Config::instance().catalogueImageBaseUrl;
    if (base.isEmpty())
        return QString();
    // posterPath brings its own leading slash, but nothing is put between base and size, so one of
    // those two has to supply the slash there.
    return base + size + posterPath;
}

void TmdbApi::getJson(const QString& path, const QueryItems& params, JsonCallback callback)
{
    // The delayed callback below has this object as its context, so it is dropped, like that of a
    // real request, if the client is destroyed first.
    const QString base = Config::instance().catalogueBaseUrl;
    if (base.isEmpty()) {
        // Not configured: nothing is sent, the caller takes its failure path
        // as it would after a network error, later rather than re-entrantly.
        QTimer::singleShot(0, this, [callback = std::move(callback)] {
            if (callback)
                callback(QJsonObject());
        });
        return;
    }

    QUrl url(base + path, QUrl::TolerantMode);
    Net::QueryItems items;
    items.append({QStringLiteral("api_key"), apiKey});
    items.append({QStringLiteral("language"), QStringLiteral("de-DE")});
    for (const auto& param : params) {
        // Parameters with an empty value are left out, so callers can pass an unset filter without
        // testing it: discoverMovies with genres "28" and no companies sends with_genres and page,
        // but no with_companies.
        if (!param.second.isEmpty())
            items.append(param);
    }
    Net::setQuery(url, items);

    QNetworkRequest request = Net::request(url);
    if (transferTimeoutOverride() > 0)
        request.setTransferTimeout(transferTimeoutOverride());

    // A copy, so the override changes the deadline of this request alone and the shared limits
    // stay as they are.
    Net::Limits limits = Net::kCatalogueLimits;
    if (deadlineOverride() > 0)
        limits.deadlineMs = deadlineOverride();

    // The client as context: once it is gone, the handler never runs.
    Net::get(nam, request, limits, this, [callback = std::move(callback)](const Net::Answer& answer) {
        // Stays empty after a failed answer, unreadable JSON or a top-level array. The callback
        // runs in each of these cases, so a caller waiting for its list is not left hanging.
        QJsonObject result;
        if (answer.ok()) {
            const QJsonDocument doc = QJsonDocument::fromJson(answer.body);
            if (doc.isObject())
                result = doc.object();
        }
        if (callback)
            callback(result);
    });
}

QList<MediaItem> TmdbApi::parseMovieResults(const QJsonObject& answer)
{
    return parseResults(answer, true);
}

QList<MediaItem> TmdbApi::parseTvResults(const QJsonObject& answer)
{
    return parseResults(answer, false);
}

// The flag must fit the path, since nothing in the answer is checked against it: with the wrong
// one the titles are looked up under the other keys, and entries lacking those are dropped.
void TmdbApi::getMediaList(const QString& path, const QueryItems& params, bool movies, MediaCallback callback)
{
    getJson(path, params, [movies, callback = std::move(callback)](QJsonObject answer) {
        // Tested again although getJson tests its own callback: that one is this lambda and never
        // empty, while calling an empty std::function throws.
        if (callback)
            callback(movies ? parseMovieResults(answer) : parseTvResults(answer));
    });
}

void TmdbApi::getShowSeasons(int showId, SeasonsCallback callback)
{
    getJson(QStringLiteral("tv/%1").arg(showId), {}, [callback = std::move(callback)](QJsonObject answer) {
        if (callback)
            callback(parseSeasons(answer));
    });
}

void TmdbApi::getSeasonEpisodes(int showId, int season, EpisodesCallback callback)
{
    // Each arg() fills the lowest place marker left, so the order matters: show 12, season 3 gives
    // "tv/12/season/3".
    getJson(QStringLiteral("tv/%1/season/%2").arg(showId).arg(season), {},
            [callback = std::move(callback)](QJsonObject answer) {
                if (callback)
                    callback(parseEpisodes(answer));
            });
}

void TmdbApi::getTrendingShows(int page, MediaCallback callback)
{
    // The page goes out as given, here and in the calls below, without a range check; a request
    // the service refuses comes back as an empty list.
    getMediaList(QStringLiteral("trending/tv/week"), {{QStringLiteral("page"), pageText(page)}}, false,
                 std::move(callback));
}

void TmdbApi::getTrendingMovies(int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("trending/movie/week"), {{QStringLiteral("page"), pageText(page)}}, true,
                 std::move(callback));
}

void TmdbApi::getPopularShows(int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("tv/popular"), {{QStringLiteral("page"), pageText(page)}}, false,
                 std::move(callback));
}

void TmdbApi::getPopularMovies(int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("movie/popular"), {{QStringLiteral("page"), pageText(page)}}, true,
                 std::move(callback));
}

void TmdbApi::getTopRatedShows(int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("tv/top_rated"), {{QStringLiteral("page"), pageText(page)}}, false,
                 std::move(callback));
}

void TmdbApi::getTopRatedMovies(int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("movie/top_rated"), {{QStringLiteral("page"), pageText(page)}}, true,
                 std::move(callback));
}

void TmdbApi::getOnAirShows(int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("tv/on_the_air"), {{QStringLiteral("page"), pageText(page)}}, false,
                 std::move(callback));
}

void TmdbApi::searchShows(const QString& query, MediaCallback callback)
{
    // No page is sent, so further pages of a search cannot be reached through this call. An empty
    // query would be left out by getJson and the request sent without it.
    getMediaList(QStringLiteral("search/tv"), {{QStringLiteral("query"), query}}, false, std::move(callback));
}

void TmdbApi::searchMovies(const QString& query, MediaCallback callback)
{
    getMediaList(QStringLiteral("search/movie"), {{QStringLiteral("query"), query}}, true, std::move(callback));
}

void TmdbApi::discoverMoviesByProvider(int providerId, const QString& region, int page, MediaCallback callback)
{
    // An empty region is replaced here because getJson would drop the parameter, and the provider
    // filter would then go out without a region.
    getMediaList(QStringLiteral("discover/movie"),
                 {
                     {QStringLiteral("with_watch_providers"), QString::number(providerId)},
                     {QStringLiteral("watch_region"), region.isEmpty() ? QStringLiteral("US") : region},
                     {QStringLiteral("with_watch_monetization_types"), QStringLiteral("flatrate")},
                     {QStringLiteral("sort_by"), QStringLiteral("popularity.desc")},
                     {QStringLiteral("page"), pageText(page)},
                 },
                 true, std::move(callback));
}

void TmdbApi::discoverMovies(const QString& genres, const QString& companies, int page, MediaCallback callback)
{
    getMediaList(QStringLiteral("discover/movie"),
                 {
                     {QStringLiteral("with_genres"), genres},
                     {QStringLiteral("with_companies"), companies},
                     {QStringLiteral("page"), pageText(page)},
                 },
                 true, std::move(callback));
}

void TmdbApi::discoverShows(const QString& genres, const QString& originCountry, const QString& networks,
                            int minVoteCount, double minVoteAverage, const QString& sortBy, int page,
                            MediaCallback callback)
{
    // These texts may be empty, as getJson leaves such parameters out. A number always becomes a
    // non-empty text, so the two thresholds below need their own tests, with 0 or less meaning no
    // filter.
    QueryItems params{
        {QStringLiteral("with_genres"), genres},
        {QStringLiteral("with_origin_country"), originCountry},
        {QStringLiteral("with_networks"), networks},
    };
    if (minVoteCount > 0)
        params.append({QStringLiteral("vote_count.gte"), QString::number(minVoteCount)});
    if (minVoteAverage > 0.0)
        params.append({QStringLiteral("vote_average.gte"), QString::number(minVoteAverage, 'g', 6)});
    params.append({QStringLiteral("sort_by"), sortBy.isEmpty() ? QStringLiteral("popularity.desc") : sortBy});
    params.append({QStringLiteral("page"), pageText(page)});
    getMediaList(QStringLiteral("discover/tv"), params, false, std::move(callback));
}
