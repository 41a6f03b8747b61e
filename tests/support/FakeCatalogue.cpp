/*
 * Answers the catalogue's API and poster requests from recorded fixtures and from answers made up
 * out of them, so that the same request gets the same content in each run. The constructor loads
 * the fixtures, derives the show and movie pools, the season table and the known posters from
 * them, and gives two path prefixes to the server. An API request passes the key check first, then
 * tries show, season, search, fixture and generic list in that order, and ends in a 404. Image
 * requests draw a picture whose look depends on the poster path alone. Keys, pools and image
 * settings are read while answering, so a change counts from the next request.
 */
#include "support/FakeCatalogue.h"

#include "support/TestEnv.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString kApiPrefix = QStringLiteral("/3/");
const QString kImagePrefix = QStringLiteral("/t/p/");

// Pages the generic lists claim to have; later pages are empty.
constexpr int kGenericPages = 5;
// An upper bound: genericList() sends shorter pages when its pool holds fewer items.
constexpr int kGenericPageSize = 20;

QByteArray notFoundBody()
{
    return QByteArrayLiteral(
        "{\"success\":false,\"status_code\":34,\"status_message\":\"The resource you requested could not be found.\"}");
}

QByteArray compact(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

// A fixture that doesn't parse, or whose top level is no object, gives an empty object, so the
// callers go on with empty lists instead of an error.
QJsonObject fixtureObject(const QString& name)
{
    return QJsonDocument::fromJson(TestEnv::readFixture(QStringLiteral("catalogue/") + name)).object();
}

// Concatenates result lists, keeping the first of each id.
QJsonArray mergeResults(const QList<QJsonArray>& lists)
{
    QJsonArray out;
    QSet<int> seen;
    for (const QJsonArray& list : lists) {
        for (const QJsonValue& v : list) {
            // A missing or non-numeric id reads as 0, so of several such items the first alone is
            // kept. Lists with the ids 1, 2 and 2, 3 give 1, 2, 3.
            const int id = v.toObject().value(QLatin1String("id")).toInt();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            out.append(v);
        }
    }
    return out;
}

void collectPosterPaths(const QJsonValue& value, QSet<QString>& out)
{
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            collectPosterPaths(v, out);
    } else if (value.isObject()) {
        const QJsonObject obj = value.toObject();
        // A null poster_path takes the recursive branch, where it is neither array nor object and
        // adds nothing.
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (it.key() == QLatin1String("poster_path") && it.value().isString())
                out.insert(it.value().toString());
            else
                collectPosterPaths(it.value(), out);
        }
    }
}

// Stable across runs and processes (qHash is seeded per process).
quint32 stableHash(const QByteArray& data)
{
    // The first four digest bytes form the number, highest first: 01 02 03 04 gives 0x01020304.
    // The casts through quint8 keep a byte above 0x7F from filling the higher bits with its sign.
    const QByteArray d = QCryptographicHash::hash(data, QCryptographicHash::Md5);
    return (quint32(quint8(d[0])) << 24) | (quint32(quint8(d[1])) << 16) | (quint32(quint8(d[2])) << 8)
           | quint32(quint8(d[3]));
}

int pageOf(const FakeRequest& request)
{
    bool ok = false;
    // A missing or non-numeric page counts as page 1. Numbers like 0 or -3 parse and are passed
    // on; genericList() answers them with no results.
    const int page = request.queryValue(QStringLiteral("page")).toInt(&ok);
    return ok ? page : 1;
}

QJsonObject listAnswer(int page, const QJsonArray& results, int totalPages, int totalResults)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("page"), page);
    obj.insert(QStringLiteral("results"), results);
    obj.insert(QStringLiteral("total_pages"), totalPages);
    obj.insert(QStringLiteral("total_results"), totalResults);
    return obj;
}

} // namespace

FakeCatalogue::FakeCatalogue(QObject* parent)
    : QObject(parent)
    , m_server(new FakeHttpServer(this))
{
    // The API paths double as file names once the slashes are underscores: "trending/tv/week" is
    // read from trending_tv_week.json.
    const QStringList listFixtures = {
        QStringLiteral("trending/tv/week"), QStringLiteral("trending/movie/week"),
        QStringLiteral("tv/popular"), QStringLiteral("movie/popular"),
    };
    QHash<QString, QJsonObject> lists;
    for (const QString& path : listFixtures) {
        QString file = path;
        file.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QByteArray body = TestEnv::readFixture(QStringLiteral("catalogue/") + file + QStringLiteral(".json"));
        // The raw bytes are kept, so a recorded answer goes out exactly as stored; the parsed copy
        // below merely feeds the pools.
        m_fixtureAnswers.insert(path, body);
        lists.insert(path, QJsonDocument::fromJson(body).object());
    }
    m_fixtureAnswers.insert(QStringLiteral("tv/1399"), TestEnv::readFixture(QStringLiteral("catalogue/tv_1399.json")));
    m_fixtureAnswers.insert(QStringLiteral("tv/3624/season/1"),
                            TestEnv::readFixture(QStringLiteral("catalogue/tv_3624_season_1.json")));

    auto results = [&lists](const char* path) {
        return lists.value(QLatin1String(path)).value(QLatin1String("results")).toArray();
    };
    // Trending comes first, so an item found in both lists keeps its trending record and place.
    m_genericShows = mergeResults({results("trending/tv/week"), results("tv/popular")});
    m_genericMovies = mergeResults({results("trending/movie/week"), results("movie/popular")});
    m_searchMovies = fixtureObject(QStringLiteral("search_movie_inside.json")).value(QLatin1String("results")).toArray();

    // Seasons of the shows that have details: the recorded one, the show of
    // the recorded season, and every show of the lists (specials, then three).
    QList<int> thrones;
    const QJsonArray seasons = fixtureObject(QStringLiteral("tv_1399.json")).value(QLatin1String("seasons")).toArray();
    for (const QJsonValue& s : seasons) {
        const int number = s.toObject().value(QLatin1String("season_number")).toInt();
        if (number >= 0) {
            // The season number is the index, whatever order the seasons come in. Growing the list
            // fills it with zeros: season 3 on a list of size 1 makes it 4 long, and 1 and 2 stay
            // 0 until their own entries come.
            if (thrones.size() <= number)
                thrones.resize(number + 1);
            thrones[number] = s.toObject().value(QLatin1String("episode_count")).toInt();
        }
    }
    m_showSeasons.insert(1399, thrones);
    // No specials, then one season of six episodes.
    m_showSeasons.insert(3624, {0, 6});
    // The table is filled here once. A show brought in later with setGenericShows() has no entry,
    // so its details are a 404 unless a fixture covers it.
    for (const QJsonValue& show : std::as_const(m_genericShows))
        m_showSeasons.insert(show.toObject().value(QLatin1String("id")).toInt(), {2, 10, 8, 6});

    // The pools need no pass of their own, as their items come from these bodies. Posters of items
    // set later have to be added with addImage() when unknown images are refused.
    for (const QByteArray& body : std::as_const(m_fixtureAnswers))
        collectPosterPaths(QJsonDocument::fromJson(body).object(), m_knownImages);
    collectPosterPaths(m_searchMovies, m_knownImages);

    m_server->routePrefix("GET", kApiPrefix, [this](const FakeRequest& r) { return catalogueAnswer(r); });
    m_server->routePrefix("GET", kImagePrefix, [this](const FakeRequest& r) { return imageAnswer(r); });
}

bool FakeCatalogue::listen(quint16 port)
{
    return m_server->listen(port);
}

QString FakeCatalogue::baseUrl() const
{
    return m_server->baseUrl();
}

QString FakeCatalogue::apiBaseUrl() const
{
    return baseUrl() + kApiPrefix;
}

QString FakeCatalogue::imageBaseUrl() const
{
    return baseUrl() + kImagePrefix;
}

Config FakeCatalogue::config() const
{
    // Call it after listen(), since the addresses contain the port, and after setApiKey(): the key
    // is copied, and a later change makes requests with the old one fail with 401.
    Config c;
    c.catalogueBaseUrl = apiBaseUrl();
    c.catalogueImageBaseUrl = imageBaseUrl();
    c.catalogueApiKey = m_apiKey;
    c.identityUrl.clear();
    c.tokenUrl.clear();
    return c;
}

void FakeCatalogue::overrideAnswer(const QString& apiPath, const FakeResponse& response)
{
    // The prefix ends in a slash, so apiPath starts without one: "tv/popular" becomes
    // "/3/tv/popular".
    m_server->route("GET", kApiPrefix + apiPath, response);
}

void FakeCatalogue::overrideAnswer(const QString& apiPath, FakeHttpServer::Handler handler)
{
    m_server->route("GET", kApiPrefix + apiPath, std::move(handler));
}

FakeResponse FakeCatalogue::catalogueAnswer(const FakeRequest& request) const
{
    // Overrides may call this method with a request of their own, so the prefix is checked again
    // before it is cut off.
    if (!request.path.startsWith(kApiPrefix))
        return FakeResponse::json(notFoundBody(), 404);
    // The key comes before the path: an unknown path with a wrong key is a 401, not a 404.
    if (request.queryValue(QStringLiteral("api_key")) != m_apiKey)
        return FakeResponse::json(TestEnv::readFixture(QStringLiteral("catalogue/401_invalid_api_key.json")), 401);

    const QString path = request.path.mid(kApiPrefix.size());
    // \z matches at the very end alone, while $ would also accept a line break after the digits.
    static const QRegularExpression showPath(QStringLiteral("^tv/(\\d+)\\z"));
    static const QRegularExpression seasonPath(QStringLiteral("^tv/(\\d+)/season/(\\d+)\\z"));

    if (const auto m = showPath.match(path); m.hasMatch())
        return showDetails(m.captured(1).toInt());
    if (const auto m = seasonPath.match(path); m.hasMatch())
        return seasonDetails(m.captured(1).toInt(), m.captured(2).toInt());
    if (path == QLatin1String("search/movie"))
        return search(request, true);
    if (path == QLatin1String("search/tv"))
        return search(request, false);

    // The show and season fixtures were served by the branches above, so what is found here is one
    // of the four recorded lists.
    const auto fixture = m_fixtureAnswers.constFind(path);
    if (fixture != m_fixtureAnswers.constEnd()) {
        // The recordings are first pages; later pages come from the generic lists.
        if (pageOf(request) == 1)
            return FakeResponse::json(*fixture);
        return genericList(request, path.contains(QLatin1String("movie")));
    }

    static const QStringList showLists = {
        QStringLiteral("tv/top_rated"), QStringLiteral("tv/on_the_air"), QStringLiteral("discover/tv"),
    };
    static const QStringList movieLists = {
        QStringLiteral("movie/top_rated"), QStringLiteral("discover/movie"),
    };
    if (showLists.contains(path))
        return genericList(request, false);
    if (movieLists.contains(path))
        return genericList(request, true);
    return FakeResponse::json(notFoundBody(), 404);
}

FakeResponse FakeCatalogue::showDetails(int showId) const
{
    // A recording wins over the season table, so a recorded show keeps all its fields.
    const auto fixture = m_fixtureAnswers.constFind(QStringLiteral("tv/%1").arg(showId));
    if (fixture != m_fixtureAnswers.constEnd())
        return FakeResponse::json(*fixture);
    const auto known = m_showSeasons.constFind(showId);
    if (known == m_showSeasons.constEnd())
        return FakeResponse::json(notFoundBody(), 404);

    // Starting from the list item keeps name and poster the same in list and details. A show that
    // is in the season table but not in the pool gets just its id and seasons.
    QJsonObject show;
    for (const QJsonValue& v : m_genericShows) {
        if (v.toObject().value(QLatin1String("id")).toInt() == showId) {
            show = v.toObject();
            break;
        }
    }
    show.insert(QStringLiteral("id"), showId);
    QJsonArray seasons;
    for (int n = 0; n < known->size(); ++n) {
        // A zero at index 0 means the show has no specials, so no season 0 is listed.
        if (n == 0 && known->at(0) == 0)
            continue;
        QJsonObject s;
        // Season 2 of show 500 gets 50002; seasonDetails() uses the same formula, so both answers
        // agree. Widening the show id first keeps large ids from overflowing an int.
        s.insert(QStringLiteral("id"), qint64(showId) * 100 + n);
        s.insert(QStringLiteral("season_number"), n);
        s.insert(QStringLiteral("episode_count"), known->at(n));
        s.insert(QStringLiteral("name"), n == 0 ? QStringLiteral("Extras") : QStringLiteral("Staffel %1").arg(n));
        s.insert(QStringLiteral("poster_path"), QJsonValue::Null);
        seasons.append(s);
    }
    show.insert(QStringLiteral("seasons"), seasons);
    // Index 0 is the specials and isn't counted: {2, 10, 8, 6} gives 3.
    show.insert(QStringLiteral("number_of_seasons"), int(known->size()) - 1);
    return FakeResponse::json(compact(show));
}

FakeResponse FakeCatalogue::seasonDetails(int showId, int season) const
{
    const auto fixture = m_fixtureAnswers.constFind(QStringLiteral("tv/%1/season/%2").arg(showId).arg(season));
    if (fixture != m_fixtureAnswers.constEnd())
        return FakeResponse::json(*fixture);
    const auto known = m_showSeasons.constFind(showId);
    // The size check has to come before at(), which must not be called past the end. The season
    // can't be negative, as the path pattern admits digits only.
    if (known == m_showSeasons.constEnd() || season >= known->size() || known->at(season) == 0)
        return FakeResponse::json(notFoundBody(), 404);

    QJsonArray episodes;
    for (int e = 1; e <= known->at(season); ++e) {
        QJsonObject ep;
        // Show 500, season 2, episode 5 gives 5000205. Ids stay distinct within a show as long as
        // a season has fewer than 100 episodes.
        ep.insert(QStringLiteral("id"), qint64(showId) * 10000 + season * 100 + e);
        ep.insert(QStringLiteral("episode_number"), e);
        ep.insert(QStringLiteral("season_number"), season);
        ep.insert(QStringLiteral("name"), QStringLiteral("Folge %1").arg(e));
        ep.insert(QStringLiteral("show_id"), showId);
        episodes.append(ep);
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("id"), qint64(showId) * 100 + season);
    answer.insert(QStringLiteral("season_number"), season);
    answer.insert(QStringLiteral("name"), QStringLiteral("Staffel %1").arg(season));
    answer.insert(QStringLiteral("episodes"), episodes);
    return FakeResponse::json(compact(answer));
}

FakeResponse FakeCatalogue::genericList(const FakeRequest& request, bool movies) const
{
    const QJsonArray& pool = movies ? m_genericMovies : m_genericShows;
    const int page = pageOf(request);
    // Capped at the pool size, so that no item appears twice on one page.
    const int count = int(qMin<qsizetype>(pool.size(), kGenericPageSize));
    QJsonArray results;
    // The check for an empty pool also protects the modulo by its size below.
    if (page >= 1 && page <= kGenericPages && !pool.isEmpty()) {
        // Rotate by path, filters and page, so every category and page shows
        // the items in another order, the same every time.
        QByteArray key = request.path.toUtf8();
        // The key is left out, so changing it doesn't reorder the rows. The page is a query item
        // like the filters and thereby moves the offset.
        for (const auto& item : request.query) {
            if (item.first != QLatin1String("api_key"))
                key += '&' + item.first.toUtf8() + '=' + item.second.toUtf8();
        }
        // With 30 items and offset 25 a page holds 25 to 29, then 0 to 14. Pages are rotations of
        // one pool, not slices, so items recur from page to page.
        const int offset = int(stableHash(key) % quint32(pool.size()));
        for (int i = 0; i < count; ++i)
            results.append(pool.at((offset + i) % pool.size()));
    }
    // A full page size of 20 claims 100 results, a pool of 12 claims 60. Pages out of range still
    // echo their number, with empty results.
    return FakeResponse::json(compact(listAnswer(page, results, kGenericPages, kGenericPages * count)));
}

FakeResponse FakeCatalogue::search(const FakeRequest& request, bool movies) const
{
    const QString query = request.queryValue(QStringLiteral("query")).trimmed();
    // Merged on each call, so movies set by a test are found as well; the recorded search results
    // come first.
    const QJsonArray pool = movies ? mergeResults({m_searchMovies, m_genericMovies}) : m_genericShows;
    const QLatin1String titleKey(movies ? "title" : "name");
    const QLatin1String originalKey(movies ? "original_title" : "original_name");
    QJsonArray results;
    // Every string contains the empty one, so without this check a blank query would return the
    // whole pool.
    if (!query.isEmpty()) {
        for (const QJsonValue& v : pool) {
            const QJsonObject obj = v.toObject();
            if (obj.value(titleKey).toString().contains(query, Qt::CaseInsensitive)
                || obj.value(originalKey).toString().contains(query, Qt::CaseInsensitive))
                results.append(v);
        }
    }
    // All hits go on a single page; the request's page item isn't read.
    return FakeResponse::json(compact(listAnswer(1, results, 1, int(results.size()))));
}

FakeResponse FakeCatalogue::imageAnswer(const FakeRequest& request) const
{
    // "/t/p/<size>/<file>", one plain file name.
    static const QRegularExpression imagePath(QStringLiteral("^/t/p/([A-Za-z0-9_]+)/([A-Za-z0-9._-]+)\\z"));
    const auto m = imagePath.match(request.path);
    if (!m.hasMatch())
        return FakeResponse::text("Not Found", 404, "text/plain");
    const QString size = m.captured(1);
    // Known posters are compared with their leading slash, so paths given to addImage() need it
    // too.
    const QString posterPath = QLatin1Char('/') + m.captured(2);
    if (!m_serveAnyImage && !m_knownImages.contains(posterPath))
        return FakeResponse::text("Not Found", 404, "text/plain");

    // Sizes that aren't "w" and two to four digits get the configured size.
    QSize pixels = m_imageSize;
    static const QRegularExpression widthSize(QStringLiteral("^w(\\d{2,4})\\z"));
    if (const auto w = widthSize.match(size); w.hasMatch()) {
        const int width = w.captured(1).toInt();
        // The configured proportions are kept: "w342" with 500 x 750 gives 342 * 750 / 500 = 513
        // pixels of height. The qMax avoids a division by zero.
        pixels = QSize(width, width * m_imageSize.height() / qMax(1, m_imageSize.width()));
    }

    FakeResponse r;
    r.body = posterImage(posterPath, pixels, m_imageFormat);
    r.contentType = contentType(m_imageFormat);
    // Like the real image server: posters never change, caches may keep them.
    r.headers.append({QByteArray("Cache-Control"), QByteArray("public, max-age=31536000")});
    r.headers.append({QByteArray("Last-Modified"), QByteArray("Mon, 01 Jan 2024 00:00:00 GMT")});
    return r;
}

QByteArray FakeCatalogue::contentType(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Png: return "image/png";
    case ImageFormat::WebP: return "image/webp";
    case ImageFormat::Jpeg: break;
    }
    return "image/jpeg";
}

QByteArray FakeCatalogue::posterImage(const QString& posterPath, const QSize& size, ImageFormat format)
{
    // Single digest bytes choose colours and shapes, so a path gives the same picture each time,
    // at any size.
    const QByteArray digest = QCryptographicHash::hash(posterPath.toUtf8(), QCryptographicHash::Md5);
    auto byte = [&digest](int i) { return int(quint8(digest.at(i))); };
    // Maps 0..255 to 0..358, so the hue stays below 360; 128 becomes 180.
    const int hue = byte(0) * 360 / 256;
    const int saturation = 110 + byte(1) % 120;
    const qreal w = size.width();
    const qreal h = size.height();

    // The pixels start uninitialised; the gradient below covers them all.
    QImage image(size, QImage::Format_RGB32);
    {
        // The painter lives in a block of its own, so that it has finished before the image is
        // encoded.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, h);
        sky.setColorAt(0, QColor::fromHsv(hue, saturation, 210));
        sky.setColorAt(1, QColor::fromHsv(hue, saturation, 70));
        p.fillRect(QRectF(0, 0, w, h), sky);

        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv((hue + 180) % 360, 150, 245));
        // A disc with a radius of 12 to 19 percent of the width, its centre 25 to 74 percent
        // across.
        const qreal radius = w * (0.12 + byte(2) % 8 / 100.0);
        p.drawEllipse(QPointF(w * (0.25 + byte(3) % 50 / 100.0), h * 0.3), radius, radius);

        p.setBrush(QColor::fromHsv(hue, saturation, 35));
        // The summit lies at 40 to 54 percent of the height, counted from the top. The second one
        // is 5 percent lower, at most 59, so both rise above the dip at 62.
        const qreal peak = 0.4 + byte(4) % 15 / 100.0;
        p.drawPolygon(QPolygonF({QPointF(0, h * 0.75), QPointF(w * 0.35, h * peak), QPointF(w * 0.55, h * 0.62),
                                 QPointF(w * 0.8, h * (peak + 0.05)), QPointF(w, h * 0.68), QPointF(w, h),
                                 QPointF(0, h)}));

        // Bars where a poster has its title.
        p.setBrush(QColor(255, 255, 255, 210));
        p.drawRect(QRectF(w * 0.1, h * 0.84, w * 0.8, h * 0.045));
        p.setBrush(QColor(255, 255, 255, 140));
        p.drawRect(QRectF(w * 0.25, h * 0.905, w * 0.5, h * 0.025));

        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 70), qMax<qreal>(2, w / 100)));
        // The margin is 3 percent of the width on all four sides: 500 x 750 gives a frame of 470 x
        // 720 at 15, 15.
        p.drawRect(QRectF(w * 0.03, w * 0.03, w * 0.94, h - w * 0.06));
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    switch (format) {
    case ImageFormat::Png: image.save(&buffer, "PNG"); break;
    case ImageFormat::WebP: image.save(&buffer, "WEBP", 85); break;
    case ImageFormat::Jpeg: image.save(&buffer, "JPG", 85); break;
    }
    return bytes;
}

QList<FakeRequest> FakeCatalogue::catalogueRequests() const
{
    // Filters the server's log, so refused and overridden requests are included.
    QList<FakeRequest> out;
    for (const FakeRequest& r : m_server->requests())
        if (r.path.startsWith(kApiPrefix))
            out.append(r);
    return out;
}

QList<FakeRequest> FakeCatalogue::imageRequests() const
{
    QList<FakeRequest> out;
    for (const FakeRequest& r : m_server->requests())
        if (r.path.startsWith(kImagePrefix))
            out.append(r);
    return out;
}
