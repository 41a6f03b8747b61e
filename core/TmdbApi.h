#pragma once

#include "core/Types.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// The only client of the catalogue service. Every operation returns at once
// and hands its caller a parsed list later, on the GUI thread; any failure
// (network, HTTP status, time-out, an answer over the size cap or deadline of
// Net::kCatalogueLimits, unreadable answer) arrives as an empty list. Lists
// and texts are capped as they are read (kMaxPageResults, kMaxEpisodeCount,
// kMaxTitleLength). Callbacks of requests still in flight when the client is
// destroyed never run; callers that may go away earlier guard their callbacks
// themselves.
class TmdbApi : public QObject
{
    Q_OBJECT
public:
    using MediaCallback = std::function<void(QList<MediaItem>)>;
    using SeasonsCallback = std::function<void(QList<SeasonInfo>)>;
    using EpisodesCallback = std::function<void(QList<EpisodeInfo>)>;
    using JsonCallback = std::function<void(QJsonObject)>;
    using QueryItems = QList<QPair<QString, QString>>;

    // A catalogue page holds 20 results; an answer with more is cut to them.
    static constexpr int kMaxPageResults = 20;
    // Titles, names and episode names longer than this are cut where read.
    static constexpr int kMaxTitleLength = 300;

    // Outside text is cut where it is read, so nothing later (cleaning,
    // eliding, painting) runs over more than a row can show: a title to
    // kMaxTitleLength and cleaned; a poster path past a short file name is
    // no path (cutting would name another file). For catalogue answers and
    // whatever else brings titles from outside (the cloud's history).
    static QString cappedTitle(const QString& title);
    static QString checkedPosterPath(const QString& posterPath);

    explicit TmdbApi(QObject* parent = nullptr);
    ~TmdbApi() override;

    void getShowSeasons(int showId, SeasonsCallback callback);
    void getSeasonEpisodes(int showId, int season, EpisodesCallback callback);

    void getTrendingShows(int page, MediaCallback callback);
    void getTrendingMovies(int page, MediaCallback callback);
    void getPopularShows(int page, MediaCallback callback);
    void getPopularMovies(int page, MediaCallback callback);
    void getTopRatedShows(int page, MediaCallback callback);
    void getTopRatedMovies(int page, MediaCallback callback);
    void getOnAirShows(int page, MediaCallback callback);

    void searchShows(const QString& query, MediaCallback callback);
    void searchMovies(const QString& query, MediaCallback callback);

    void discoverMoviesByProvider(int providerId, const QString& region, int page, MediaCallback callback);
    void discoverMovies(const QString& genres, const QString& companies, int page, MediaCallback callback);
    void discoverShows(const QString& genres, const QString& originCountry, const QString& networks,
                       int minVoteCount, double minVoteAverage, const QString& sortBy, int page,
                       MediaCallback callback);

    // Image address of a poster: image base + size + posterPath. Only a
    // single plain file name ("/abc.jpg") is accepted, so catalogue data
    // cannot point the image download elsewhere; anything else, an empty
    // path and an unconfigured image server give a null string.
    static QString posterUrl(const QString& posterPath, const QString& size);

    // The common request of all operations: GET base + path with the key,
    // the language and the non-empty params in order. The callback gets the
    // answer's object, or an empty object after any failure.
    void getJson(const QString& path, const QueryItems& params, JsonCallback callback);

    static QList<MediaItem> parseMovieResults(const QJsonObject& answer);
    static QList<MediaItem> parseTvResults(const QJsonObject& answer);

    // Replaces the transfer time-out of the following requests (ms); 0 or
    // less restores the program-wide one. Lets tests exercise a hanging
    // service without waiting half a minute.
    static void setTransferTimeoutForTesting(int ms);
    // Replaces the overall deadline of the following requests (ms); 0 or
    // less restores the catalogue's own.
    static void setDeadlineForTesting(int ms);

private:
    void getMediaList(const QString& path, const QueryItems& params, bool movies, MediaCallback callback);

    QNetworkAccessManager* nam = nullptr;
    QString apiKey;
};
