/*
 * Runs TmdbApi against a local fake catalogue server and compares the requests sent and the
 * results handed to callbacks with expected text. Most tests are tables: a _data slot stores an
 * operation as a std::function next to its expectations, and the slot of the same name runs it and
 * waits in the event loop for the callback. The describe() overloads flatten movies, seasons and
 * episodes to strings, so that one callback type fits them all. init() gives each test and row a
 * new fake, its Config and default time limits; these are global, so a test that needs other
 * values or a prepared answer sets them before it makes the call.
 */
#include "core/Config.h"
#include "core/Network.h"
#include "core/TmdbApi.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <functional>

namespace {

// One catalogue operation; done receives a readable form of the list.
using Done = std::function<void(QStringList)>;
using ApiCall = std::function<void(TmdbApi&, Done)>;
// One operation called with an empty callback.
using BareCall = std::function<void(TmdbApi&)>;

// Selects what failures() changes before the call. Route replaces the server's answer for
// trending/tv/week only, so it belongs with the trending call; WrongKey, ClosedPort and
// NotConfigured change the Config and leave the server's answers alone.
enum class Setup { Fake, Route, WrongKey, ClosedPort, NotConfigured };

// The order is id, title, original title, rating, poster path, kind. An empty field leaves two
// bars side by side: "7|A||0||tv" is a show with no original title, a rating of 0 and no poster.
QString describe(const MediaItem& m)
{
    // arg() prints a double in its short form, so a rating of 7.6 reads "7.6" and a rating of 0
    // reads "0" in the expected texts.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(m.id)
        .arg(m.title, m.originalTitle)
        .arg(m.rating)
        .arg(m.posterPath, m.isMovie ? QStringLiteral("movie") : QStringLiteral("tv"));
}

// Season 1 with ten episodes becomes "S1:10".
QString describe(const SeasonInfo& s)
{
    return QStringLiteral("S%1:%2").arg(s.seasonNumber).arg(s.episodeCount);
}

// The name is appended as it is, so leading and trailing blanks stay visible in a comparison and
// an empty name ends in the colon, as in "E2:".
QString describe(const EpisodeInfo& e)
{
    return QStringLiteral("E%1:%2").arg(e.episodeNumber).arg(e.name);
}

// The element type picks the overload. The single-item overloads have to be declared above this
// template, because ordinary name lookup inside it sees only what comes before it.
template <typename T>
QStringList describe(const QList<T>& list)
{
    QStringList out;
    for (const T& item : list)
        out << describe(item);
    return out;
}

// Adapts a Done to the callback type of an operation.
template <typename T>
std::function<void(QList<T>)> report(Done done)
{
    // done is copied into the closure because the operation returns before its answer arrives, and
    // the caller's parameter is gone by then.
    return [done](QList<T> list) { done(describe(list)); };
}

// Pointers to the three instances of report(). Being constants at namespace scope, they can be
// used in the table lambdas without a capture.
const auto media = report<MediaItem>;
const auto seasons = report<SeasonInfo>;
const auto episodes = report<EpisodeInfo>;

// Turns each pair into "name=value" and keeps order and duplicates, so a comparison also fails
// when items are swapped or sent twice.
QStringList decoded(const Net::QueryItems& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.first + QLatin1Char('=') + item.second;
    return out;
}

// Every message logged while it exists, to prove the key never reaches the log.
class LogRecorder
{
public:
    // Clears what an earlier recorder left behind, then installs the handler. The list is static
    // because Qt takes a plain function pointer as message handler, with no room for an object to
    // write to.
    LogRecorder()
    {
        messages().clear();
        m_previous = qInstallMessageHandler(&LogRecorder::handler);
    }
    // Puts the former handler back; otherwise messages of later tests would go on ending up in the
    // list.
    ~LogRecorder() { qInstallMessageHandler(m_previous); }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    // Messages are stored and not passed on, so nothing logged while a recorder exists reaches the
    // handler that was installed before.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) { messages() << message; }
    QtMessageHandler m_previous = nullptr;
};

// Finds a port on which nothing listens, for the refused connection: port 0 lets the system choose
// a free one, which is then given up again. Returns 0 when listening failed, and the caller has to
// check for that.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Read before close(), since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// One list answer with count generated entries, item(n) for n from 1.
QByteArray generatedList(const char* key, int count, const std::function<QByteArray(int)>& item)
{
    // The text is put together by hand, with a comma before each entry but the first. A count of 2
    // gives {"results":[item(1),item(2)]} for the key "results", and a count of 0 gives an empty
    // array, which is still valid JSON.
    QByteArray body = QByteArray("{\"") + key + "\":[";
    for (int n = 1; n <= count; ++n) {
        if (n > 1)
            body += ',';
        body += item(n);
    }
    return body + "]}";
}

// One list answer with a single entry.
QByteArray singleEntry(const QString& key, const QJsonObject& entry)
{
    // Qt writes the JSON here, so quotes and characters outside ASCII in an entry need no escaping
    // by the row that supplies it.
    return QJsonDocument(QJsonObject{{key, QJsonArray{entry}}}).toJson(QJsonDocument::Compact);
}

// Works on a copy and changes the mode alone; status and body stay those of the given response,
// and so the client sees the ordinary answer once it is released.
FakeResponse held(const FakeResponse& response)
{
    FakeResponse r = response;
    r.mode = FakeResponse::Mode::Hold;
    return r;
}

} // namespace

// One operation; got receives one text field of the first entry, or
// "<none>" for an empty list.
using TextCall = std::function<void(TmdbApi&, std::function<void(QString)>)>;

// Needed so that these types can be table columns: addColumn() and QFETCH move values through Qt's
// meta-type system. The macro has to stand outside any namespace and after the type it names.
Q_DECLARE_METATYPE(ApiCall)
Q_DECLARE_METATYPE(TextCall)
Q_DECLARE_METATYPE(BareCall)
Q_DECLARE_METATYPE(Setup)

class TestTmdbApi : public QObject
{
    Q_OBJECT

    FakeCatalogue* m_catalogue = nullptr;

    // Usable only between init() and cleanup(), because m_catalogue is null outside a running
    // test.
    FakeHttpServer* server() const { return m_catalogue->server(); }
    QString key() const { return m_catalogue->apiKey(); }

    // Overrides one path with the fake's own answer, held until release().
    void holdAnswers(const QString& apiPath)
    {
        // The answer is worked out from the request when it comes in, so it depends on the actual
        // query. Tests wait for it with heldCount() and let it go with release().
        m_catalogue->overrideAnswer(apiPath, [this](const FakeRequest& r) {
            return held(m_catalogue->catalogueAnswer(r));
        });
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of a table, so
    // overrides, request counts and Config changes do not carry over.
    void init()
    {
        m_catalogue = new FakeCatalogue(this);
        // A failure here makes Qt Test skip the test function, which then cannot run without a
        // server.
        QVERIFY(m_catalogue->listen());
        Config::setInstance(m_catalogue->config());
        // 0 selects the program's own limits, the same meaning as in the columns of
        // failures_data().
        TmdbApi::setTransferTimeoutForTesting(0);
        TmdbApi::setDeadlineForTesting(0);
    }

    // Qt Test runs this after a failed test as well. The two limits are static and outlive the
    // row, so a short one set by failures() would otherwise still apply afterwards.
    void cleanup()
    {
        TmdbApi::setTransferTimeoutForTesting(0);
        TmdbApi::setDeadlineForTesting(0);
        delete m_catalogue;
        m_catalogue = nullptr;
    }

    // Rows pair an operation with the request it has to produce. The expected items are decoded
    // text in sending order; rawPart is filled only where the percent-encoding itself matters.
    void requestForming_data()
    {
        QTest::addColumn<ApiCall>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("items"); // after api_key and language
        QTest::addColumn<QByteArray>("rawPart"); // must occur in the query as sent

        // Show ids and season numbers belong to the path, so these two operations add no items
        // beyond the common ones.
        QTest::newRow("seasons") << ApiCall([](TmdbApi& a, Done d) { a.getShowSeasons(1399, seasons(d)); })
                                 << "/3/tv/1399" << QStringList() << QByteArray();
        QTest::newRow("episodes")
            << ApiCall([](TmdbApi& a, Done d) { a.getSeasonEpisodes(1399, 2, episodes(d)); })
            << "/3/tv/1399/season/2" << QStringList() << QByteArray();
        QTest::newRow("trending shows") << ApiCall([](TmdbApi& a, Done d) { a.getTrendingShows(2, media(d)); })
                                        << "/3/trending/tv/week" << QStringList{"page=2"} << QByteArray();
        QTest::newRow("trending movies") << ApiCall([](TmdbApi& a, Done d) { a.getTrendingMovies(1, media(d)); })
                                         << "/3/trending/movie/week" << QStringList{"page=1"} << QByteArray();
        QTest::newRow("popular shows") << ApiCall([](TmdbApi& a, Done d) { a.getPopularShows(3, media(d)); })
                                       << "/3/tv/popular" << QStringList{"page=3"} << QByteArray();
        QTest::newRow("popular movies") << ApiCall([](TmdbApi& a, Done d) { a.getPopularMovies(10, media(d)); })
                                        << "/3/movie/popular" << QStringList{"page=10"} << QByteArray();
        QTest::newRow("top rated shows") << ApiCall([](TmdbApi& a, Done d) { a.getTopRatedShows(1, media(d)); })
                                         << "/3/tv/top_rated" << QStringList{"page=1"} << QByteArray();
        QTest::newRow("top rated movies") << ApiCall([](TmdbApi& a, Done d) { a.getTopRatedMovies(4, media(d)); })
                                          << "/3/movie/top_rated" << QStringList{"page=4"} << QByteArray();
        QTest::newRow("on the air") << ApiCall([](TmdbApi& a, Done d) { a.getOnAirShows(1, media(d)); })
                                    << "/3/tv/on_the_air" << QStringList{"page=1"} << QByteArray();
        // Page numbers are passed on as given: neither 0 nor -1 is raised to 1 or left out.
        QTest::newRow("page 0 is sent") << ApiCall([](TmdbApi& a, Done d) { a.getPopularShows(0, media(d)); })
                                        << "/3/tv/popular" << QStringList{"page=0"} << QByteArray();
        QTest::newRow("negative page is sent")
            << ApiCall([](TmdbApi& a, Done d) { a.getPopularMovies(-1, media(d)); }) << "/3/movie/popular"
            << QStringList{"page=-1"} << QByteArray();

        QTest::newRow("search shows") << ApiCall([](TmdbApi& a, Done d) { a.searchShows("Dark", media(d)); })
                                      << "/3/search/tv" << QStringList{"query=Dark"} << QByteArray("query=Dark");
        // With an empty search text the query item is left out entirely, yet the request is still
        // sent.
        QTest::newRow("search shows, empty text")
            << ApiCall([](TmdbApi& a, Done d) { a.searchShows("", media(d)); }) << "/3/search/tv" << QStringList()
            << QByteArray();
        // A bare plus in a query is commonly read as a blank, so it has to travel as %2B, and the
        // ampersand as %26, or it would end the item. The decoded items alone need not reveal a
        // wrong encoding, hence the raw part.
        QTest::newRow("search movies, plus and ampersand")
            << ApiCall([](TmdbApi& a, Done d) { a.searchMovies("C++ & Co", media(d)); }) << "/3/search/movie"
            << QStringList{"query=C++ & Co"} << QByteArray("query=C%2B%2B%20%26%20Co");
        QTest::newRow("search movies, plus between words")
            << ApiCall([](TmdbApi& a, Done d) { a.searchMovies("Love+Hate", media(d)); }) << "/3/search/movie"
            << QStringList{"query=Love+Hate"} << QByteArray("query=Love%2BHate");
        // The characters & = # and % all have a meaning in an address. Escaped, "page=9" stays
        // part of the search text instead of becoming an item of its own, and "%41" is sent as
        // "%2541" so that it does not decode to the letter A.
        QTest::newRow("search text cannot add items")
            << ApiCall([](TmdbApi& a, Done d) { a.searchShows("a&page=9#x=%41 b", media(d)); }) << "/3/search/tv"
            << QStringList{"query=a&page=9#x=%41 b"} << QByteArray("query=a%26page%3D9%23x%3D%2541%20b");
        // Letters outside ASCII are sent as percent-encoded UTF-8, so ä becomes the two bytes C3
        // A4.
        QTest::newRow("search text, umlauts")
            << ApiCall([](TmdbApi& a, Done d) { a.searchShows(QStringLiteral("Bärenjäger"), media(d)); })
            << "/3/search/tv" << QStringList{QStringLiteral("query=Bärenjäger")}
            << QByteArray("query=B%C3%A4renj%C3%A4ger");

        // An empty region falls back to US. The monetization type and the sort order are not
        // parameters of this operation but are sent along with it.
        QTest::newRow("provider, empty region")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverMoviesByProvider(8, "", 1, media(d)); })
            << "/3/discover/movie"
            << QStringList{"with_watch_providers=8", "watch_region=US", "with_watch_monetization_types=flatrate",
                           "sort_by=popularity.desc", "page=1"}
            << QByteArray();
        QTest::newRow("provider, region")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverMoviesByProvider(337, "DE", 3, media(d)); })
            << "/3/discover/movie"
            << QStringList{"with_watch_providers=337", "watch_region=DE", "with_watch_monetization_types=flatrate",
                           "sort_by=popularity.desc", "page=3"}
            << QByteArray();
        // An empty company list leaves out with_companies. Unlike the provider and show variants,
        // this operation sends no sort_by.
        QTest::newRow("discover movies, genres only")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverMovies("28", "", 2, media(d)); }) << "/3/discover/movie"
            << QStringList{"with_genres=28", "page=2"} << QByteArray();
        // Both separators, the bar and the comma, have to reach the service unchanged within one
        // value.
        QTest::newRow("discover movies, genres and companies")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverMovies("16|35", "420,2", 1, media(d)); })
            << "/3/discover/movie" << QStringList{"with_genres=16|35", "with_companies=420,2", "page=1"}
            << QByteArray();
        // A vote count of 0 and a vote average of 0.0 mean no minimum, so neither item is sent.
        // The empty sort text is replaced by popularity.desc.
        QTest::newRow("discover shows, no vote items")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverShows("16", "JP", "", 0, 0.0, "", 1, media(d)); })
            << "/3/discover/tv"
            << QStringList{"with_genres=16", "with_origin_country=JP", "sort_by=popularity.desc", "page=1"}
            << QByteArray();
        // Minimums above zero are sent, and 7.0 is written as 7, without a decimal point. A given
        // sort order replaces the default.
        QTest::newRow("discover shows, whole vote average")
            << ApiCall([](TmdbApi& a, Done d) {
                   a.discoverShows("", "", "213", 100, 7.0, "vote_average.desc", 3, media(d));
               })
            << "/3/discover/tv"
            << QStringList{"with_networks=213", "vote_count.gte=100", "vote_average.gte=7",
                           "sort_by=vote_average.desc", "page=3"}
            << QByteArray();
        QTest::newRow("discover shows, fractional vote average")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverShows("18", "", "", 50, 7.5, "", 2, media(d)); })
            << "/3/discover/tv"
            << QStringList{"with_genres=18", "vote_count.gte=50", "vote_average.gte=7.5", "sort_by=popularity.desc",
                           "page=2"}
            << QByteArray();
        // The number is rounded to six significant digits, 8.123456789 to 8.12346. The vote
        // average is sent although the vote count is 0, so the two minimums are independent of
        // each other.
        QTest::newRow("discover shows, six significant digits")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverShows("", "", "", 0, 8.123456789, "", 1, media(d)); })
            << "/3/discover/tv" << QStringList{"vote_average.gte=8.12346", "sort_by=popularity.desc", "page=1"}
            << QByteArray();
        // A minimum below zero counts as none, the same as 0.
        QTest::newRow("discover shows, negative minimums")
            << ApiCall([](TmdbApi& a, Done d) { a.discoverShows("", "KR", "", -5, -1.0, "", 1, media(d)); })
            << "/3/discover/tv" << QStringList{"with_origin_country=KR", "sort_by=popularity.desc", "page=1"}
            << QByteArray();
    }

    // Checks the request as the server received it, both raw and decoded, and that one call leads
    // to one request.
    void requestForming()
    {
        QFETCH(ApiCall, call);
        QFETCH(QString, path);
        QFETCH(QStringList, items);
        QFETCH(QByteArray, rawPart);

        // Created before the client, so that messages from its construction, the request and the
        // answer are all recorded.
        LogRecorder log;
        TmdbApi api;
        int calls = 0;
        call(api, [&](QStringList) { ++calls; });
        // Runs the event loop until the callback has come. By then the server has seen the
        // request, and the list read next is complete.
        QTRY_COMPARE(calls, 1);

        const QList<FakeRequest> requests = m_catalogue->catalogueRequests();
        QCOMPARE(int(requests.size()), 1);
        const FakeRequest& r = requests.first();
        QCOMPARE(r.method, QByteArray("GET"));
        // Cuts the target at the question mark and compares the path as sent, before any decoding.
        QCOMPARE(r.rawTarget.left(r.rawTarget.indexOf('?')), path.toLatin1());
        // The two common items come first, then those of the row. As whole lists are compared, a
        // missing, additional or misplaced item fails here.
        QCOMPARE(decoded(r.query), QStringList({"api_key=" + key(), "language=de-DE"}) + items);
        // An empty rawPart means that the row makes no demand on the encoding; the raw query
        // serves as the failure text.
        if (!rawPart.isEmpty())
            QVERIFY2(r.rawQuery.contains(rawPart), r.rawQuery.constData());
        for (const QString& message : LogRecorder::messages())
            QVERIFY2(!message.contains(key()), qPrintable(message));
    }

    // Real answers of the service reach the caller parsed, as shows or movies.
    void fixtureAnswers_data()
    {
        QTest::addColumn<ApiCall>("call");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");

        QTest::newRow("trending shows") << ApiCall([](TmdbApi& a, Done d) { a.getTrendingShows(1, media(d)); }) << 5
                                        << "66788|13 Reasons Why|13 Reasons Why|7.6|/nel144y4dIOdFFid6twN5mAX9Yd.jpg|tv";
        QTest::newRow("trending movies") << ApiCall([](TmdbApi& a, Done d) { a.getTrendingMovies(1, media(d)); })
                                         << 20
                                         << "475430|Artemis Fowl|Artemis Fowl|5.3|/ij1ZfANM3EJm6HHS0ZXycX5f74i.jpg|movie";
        QTest::newRow("popular shows") << ApiCall([](TmdbApi& a, Done d) { a.getPopularShows(1, media(d)); }) << 2
                                       << "31917|Pretty Little Liars|Pretty Little Liars|5.04|/vC324sdfcS313vh9QXwijLIHPJp.jpg|tv";
        QTest::newRow("popular movies") << ApiCall([](TmdbApi& a, Done d) { a.getPopularMovies(1, media(d)); }) << 2
                                        << "297761|Suicide Squad|Suicide Squad|5.91|/e1mjopzAS2KNsvpbpahQ1a6SkSn.jpg|movie";
        QTest::newRow("search movies") << ApiCall([](TmdbApi& a, Done d) { a.searchMovies("Inside", media(d)); })
                                       << 20 << "958196|Inside|Inside|5.64|/dXsiWJWwGwYwOQ6DfYFt5pPBMwT.jpg|movie";
        // Eight seasons; the 53 specials (season 0) are left out.
        QTest::newRow("seasons") << ApiCall([](TmdbApi& a, Done d) { a.getShowSeasons(1399, seasons(d)); }) << 8
                                 << "S1:10";
        // This uses another show than the seasons row: season 1 of show 3624 has six episodes in
        // the fake's data.
        QTest::newRow("episodes") << ApiCall([](TmdbApi& a, Done d) { a.getSeasonEpisodes(3624, 1, episodes(d)); })
                                  << 6 << "E1:Episode One";
    }

    void fixtureAnswers()
    {
        QFETCH(ApiCall, call);
        QFETCH(int, count);
        QFETCH(QString, first);

        TmdbApi api;
        QStringList got;
        int calls = 0;
        call(api, [&](QStringList list) {
            ++calls;
            got = list;
        });
        QTRY_COMPARE(calls, 1);
        // The size is compared before first() is called, because first() must not be used on an
        // empty list. All rows expect at least one entry.
        QCOMPARE(int(got.size()), count);
        QCOMPARE(got.first(), first);
    }

    // Feeds the stored answer straight to the parser, without a request. Entries whose poster is
    // null have to stay in the list with an empty path: all 20 are kept, and three of them have no
    // poster.
    void searchFixtureKeepsNullPosters()
    {
        const QJsonObject answer =
            QJsonDocument::fromJson(TestEnv::readFixture("catalogue/search_movie_inside.json")).object();
        const QList<MediaItem> items = TmdbApi::parseMovieResults(answer);
        QCOMPARE(int(items.size()), 20);
        QStringList withoutPoster;
        for (const MediaItem& m : items)
            if (m.posterPath.isEmpty())
                withoutPoster << QString::number(m.id);
        QCOMPARE(withoutPoster, QStringList({"491595", "1061946", "280054"}));
    }

    // The rows call the static parsers directly; the movies column chooses between the movie and
    // the show parser.
    void parseResults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("movies");
        QTest::addColumn<QStringList>("expected");

        // Entry 1 has its title in Chinese and Japanese characters only and is dropped as a whole.
        // Entry 2 has a readable title, so it stays and merely loses its Cyrillic original title,
        // which leaves the empty field after "Brigada".
        QTest::newRow("CJK-only title dropped, Cyrillic original cleared")
            << QByteArray(R"({"results":[
                {"id":1,"name":"進撃の巨人","original_name":"進撃の巨人","vote_average":8.5,"poster_path":"/a.jpg"},
                {"id":2,"name":"Brigada","original_name":"Бригада","vote_average":7.9,"poster_path":"/b.jpg"},
                {"id":3,"name":"Dark","original_name":"Dark","vote_average":8.4,"poster_path":"/c.jpg"}]})")
            << false << QStringList{"2|Brigada||7.9|/b.jpg|tv", "3|Dark|Dark|8.4|/c.jpg|tv"};
        // A null poster becomes an empty path and a missing rating becomes 0; neither removes the
        // entry.
        QTest::newRow("null poster and missing rating")
            << QByteArray(R"({"results":[{"id":5,"title":"Inside","original_title":"Inside","poster_path":null}]})")
            << true << QStringList{"5|Inside|Inside|0||movie"};
        // The parser does not merge entries that share an id, so callers can receive the same id
        // more than once.
        QTest::newRow("duplicate ids kept in order")
            << QByteArray(R"({"results":[{"id":7,"name":"A"},{"id":8,"name":"B"},{"id":7,"name":"A"}]})") << false
            << QStringList{"7|A||0||tv", "8|B||0||tv", "7|A||0||tv"};
        // This row and the next use the same JSON, so the difference in the result comes from the
        // parser alone.
        QTest::newRow("movies read title, shows read name")
            << QByteArray(R"({"results":[{"id":1,"name":"Name","title":"Title","original_name":"On","original_title":"Ot"}]})")
            << true << QStringList{"1|Title|Ot|0||movie"};
        QTest::newRow("shows read name, not title")
            << QByteArray(R"({"results":[{"id":1,"name":"Name","title":"Title","original_name":"On","original_title":"Ot"}]})")
            << false << QStringList{"1|Name|On|0||tv"};
        // The number 1.5 is not whole and "9" is text, so both ids read as 0, as does a missing
        // one. These entries are still kept, which means that 0 is a possible id in a parsed list;
        // the bare number, text and null are dropped.
        QTest::newRow("odd ids read as 0, non-objects dropped")
            << QByteArray(R"({"results":[1,"x",null,{"id":1.5,"name":"Half"},{"id":"9","name":"Text"},{"name":"None"}]})")
            << false << QStringList{"0|Half||0||tv", "0|Text||0||tv", "0|None||0||tv"};
        // A title of blanks counts as missing, and the original title does not take its place.
        QTest::newRow("blank title dropped")
            << QByteArray(R"({"results":[{"id":4,"title":"   ","original_title":"Orig"}]})") << true << QStringList();
        // Ratings are moved to the nearest end of the range: 1e300 becomes 10 and -3 becomes 0.
        QTest::newRow("ratings outside 0..10 clamped")
            << QByteArray(R"({"results":[{"id":1,"name":"High","vote_average":1e300},{"id":2,"name":"Low","vote_average":-3}]})")
            << false << QStringList{"1|High||10||tv", "2|Low||0||tv"};
        // A missing list and one of the wrong type both give an empty result rather than an error.
        QTest::newRow("no results") << QByteArray("{}") << false << QStringList();
        QTest::newRow("results not an array") << QByteArray(R"({"results":{"id":1,"name":"A"}})") << false
                                              << QStringList();
    }

    void parseResults()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, movies);
        QFETCH(QStringList, expected);

        QJsonParseError error;
        const QJsonObject answer = QJsonDocument::fromJson(json, &error).object();
        // Checked first because broken JSON in a row would yield an empty object, and the rows
        // that expect an empty list would then pass without testing anything.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QList<MediaItem> items = movies ? TmdbApi::parseMovieResults(answer) : TmdbApi::parseTvResults(answer);
        QCOMPARE(describe(items), expected);
    }

    // Each apiPath has to match the address its operation asks for, such as tv/77/season/1 for
    // season 1 of show 77; otherwise the override would not be used.
    void seasonsAndEpisodes_data()
    {
        QTest::addColumn<ApiCall>("call");
        QTest::addColumn<QString>("apiPath");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");

        const ApiCall showSeasons = [](TmdbApi& a, Done d) { a.getShowSeasons(77, seasons(d)); };
        const ApiCall seasonEpisodes = [](TmdbApi& a, Done d) { a.getSeasonEpisodes(77, 1, episodes(d)); };

        // Season 0 is left out even though it has episodes.
        QTest::newRow("seasons 0, 1, 2")
            << showSeasons << "tv/77"
            << QByteArray(R"({"seasons":[{"season_number":0,"episode_count":5},{"season_number":1,"episode_count":10},
                                         {"season_number":2,"episode_count":8}]})")
            << QStringList{"S1:10", "S2:8"};
        // A season without a number or with a negative one is dropped, while one without a count
        // is kept with 0 episodes.
        QTest::newRow("seasons without number or count")
            << showSeasons << "tv/77"
            << QByteArray(R"({"seasons":[{"episode_count":3},{"season_number":-1,"episode_count":1},
                                         {"season_number":3}]})")
            << QStringList{"S3:0"};
        // Counts are limited to 0 to 2000. The value 1e12 does not fit an int, where
        // QJsonValue::toInt() would give its default of 0, yet it has to end at the upper limit
        // like 2147483647 does. The text "30" is no number and reads as 0.
        QTest::newRow("episode counts out of range")
            << showSeasons << "tv/77"
            << QByteArray(R"({"seasons":[{"season_number":1,"episode_count":2147483647},
                                         {"season_number":2,"episode_count":-5},
                                         {"season_number":3,"episode_count":1e12},
                                         {"season_number":4,"episode_count":"30"}]})")
            << QStringList{"S1:2000", "S2:0", "S3:2000", "S4:0"};
        QTest::newRow("seasons not an array") << showSeasons << "tv/77" << QByteArray(R"({"seasons":"1"})")
                                              << QStringList();
        // Episode names are treated differently from list titles: they are neither trimmed nor
        // dropped for their script. A missing number reads as 0, and a missing or null name as
        // empty text.
        QTest::newRow("episodes kept as given")
            << seasonEpisodes << "tv/77/season/1"
            << QByteArray(R"({"episodes":[{"episode_number":1,"name":"  Pilot "},{"episode_number":2},
                                          {"name":"第三話"},{"episode_number":4,"name":null}]})")
            << QStringList{"E1:  Pilot ", "E2:", QStringLiteral("E0:第三話"), "E4:"};
    }

    void seasonsAndEpisodes()
    {
        QFETCH(ApiCall, call);
        QFETCH(QString, apiPath);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);

        m_catalogue->overrideAnswer(apiPath, FakeResponse::json(body));
        TmdbApi api;
        // An empty list is a valid result in some rows, so the start value has to be one that no
        // answer can produce; the wait ends when it is replaced.
        QStringList got{"not called"};
        call(api, [&](QStringList list) { got = list; });
        QTRY_VERIFY(got != QStringList{"not called"});
        QCOMPARE(got, expected);
    }

    // Lists are capped before anything is sized by them, however long the answer.
    void longListsAreCapped_data()
    {
        QTest::addColumn<ApiCall>("call");
        QTest::addColumn<QString>("apiPath");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");

        // "{"<key>":<n>,"<text>":"T<n>"}"
        const auto entry = [](const QByteArray& key, const QByteArray& text) {
            // entry() returns a generator that keeps copies of both names. entry("id", "title")
            // called with 3 gives {"id":3,"title":"T3"}.
            return [key, text](int n) -> QByteArray {
                const QByteArray number = QByteArray::number(n);
                QByteArray out = "{\"" + key + "\":" + number;
                // With an empty text name the second field is left out, which yields episodes that
                // have only a number.
                if (!text.isEmpty())
                    out += ",\"" + text + "\":\"T" + number + '"';
                return out + '}';
            };
        };
        const auto movie = entry("id", "title");
        const auto show = entry("id", "name");
        const auto episode = entry("episode_number", QByteArray());
        const auto season = [](int n) -> QByteArray {
            return "{\"season_number\":" + QByteArray::number(n) + ",\"episode_count\":1}";
        };

        // Media lists end after 20 entries. Checking the last entry as well as the count shows
        // that the first 20 are kept in order, not some other selection.
        QTest::newRow("100 000 movie results")
            << ApiCall([](TmdbApi& a, Done d) { a.getPopularMovies(1, media(d)); }) << "movie/popular"
            << generatedList("results", 100000, movie) << 20 << "1|T1||0||movie" << "20|T20||0||movie";
        QTest::newRow("100 000 show results")
            << ApiCall([](TmdbApi& a, Done d) { a.searchShows("T", media(d)); }) << "search/tv"
            << generatedList("results", 100000, show) << 20 << "1|T1||0||tv" << "20|T20||0||tv";
        // Seasons and episodes share the limit kMaxEpisodeCount, and the expected last entries fix
        // its value at 2000.
        QTest::newRow("30 000 seasons")
            << ApiCall([](TmdbApi& a, Done d) { a.getShowSeasons(77, seasons(d)); }) << "tv/77"
            << generatedList("seasons", 30000, season) << kMaxEpisodeCount << "S1:1" << "S2000:1";
        QTest::newRow("30 000 episodes")
            << ApiCall([](TmdbApi& a, Done d) { a.getSeasonEpisodes(77, 1, episodes(d)); }) << "tv/77/season/1"
            << generatedList("episodes", 30000, episode) << kMaxEpisodeCount << "E1:" << "E2000:";
    }

    void longListsAreCapped()
    {
        QFETCH(ApiCall, call);
        QFETCH(QString, apiPath);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);

        m_catalogue->overrideAnswer(apiPath, FakeResponse::json(body));
        TmdbApi api;
        QStringList got;
        int calls = 0;
        call(api, [&](QStringList list) {
            ++calls;
            got = list;
        });
        // Waits up to 10 seconds, longer than the default of QTRY_COMPARE, because these bodies
        // hold up to 100 000 entries that must be transferred and parsed first.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(int(got.size()), count);
        QCOMPARE(got.first(), first);
        QCOMPARE(got.last(), last);
    }

    // Text from an answer is cut where it is read, never inside a surrogate pair.
    void longTextsAreCut_data()
    {
        QTest::addColumn<TextCall>("call");
        QTest::addColumn<QString>("apiPath");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        const auto firstOf = [](auto field) {
            return [field](const auto& list) { return list.isEmpty() ? QStringLiteral("<none>") : field(list.first()); };
        };
        const TextCall movieTitle = [firstOf](TmdbApi& a, std::function<void(QString)> got) {
            const auto read = firstOf([](const MediaItem& m) { return m.title; });
            a.getPopularMovies(1, [got, read](QList<MediaItem> l) { got(read(l)); });
        };
        const TextCall originalTitle = [firstOf](TmdbApi& a, std::function<void(QString)> got) {
            const auto read = firstOf([](const MediaItem& m) { return m.originalTitle; });
            a.getPopularMovies(1, [got, read](QList<MediaItem> l) { got(read(l)); });
        };
        // The name of a show is read from title, since MediaItem uses the same member for movies
        // and shows.
        const TextCall showName = [firstOf](TmdbApi& a, std::function<void(QString)> got) {
            const auto read = firstOf([](const MediaItem& m) { return m.title; });
            a.getPopularShows(1, [got, read](QList<MediaItem> l) { got(read(l)); });
        };
        const TextCall posterPath = [firstOf](TmdbApi& a, std::function<void(QString)> got) {
            const auto read = firstOf([](const MediaItem& m) { return m.posterPath; });
            a.getPopularMovies(1, [got, read](QList<MediaItem> l) { got(read(l)); });
        };
        const TextCall episodeName = [firstOf](TmdbApi& a, std::function<void(QString)> got) {
            const auto read = firstOf([](const EpisodeInfo& e) { return e.name; });
            a.getSeasonEpisodes(77, 1, [got, read](QList<EpisodeInfo> l) { got(read(l)); });
        };

        // Two million characters against a limit of 300; cut is what has to remain of huge.
        const QString huge(2000000, QLatin1Char('a'));
        const QString cut(300, QLatin1Char('a'));
        // One visible character, but two UTF-16 units in a QString, a surrogate pair, and so it
        // counts twice towards the limit.
        const QString emoji = QStringLiteral("\U0001F600");

        QTest::newRow("movie title of 2 MB")
            << movieTitle << "movie/popular" << singleEntry("results", {{"id", 1}, {"title", huge}}) << cut;
        QTest::newRow("original title of 2 MB")
            << originalTitle << "movie/popular"
            << singleEntry("results", {{"id", 1}, {"title", "Dark"}, {"original_title", huge}}) << cut;
        QTest::newRow("show name of 2 MB")
            << showName << "tv/popular" << singleEntry("results", {{"id", 1}, {"name", huge}}) << cut;
        QTest::newRow("episode name of 2 MB")
            << episodeName << "tv/77/season/1" << singleEntry("episodes", {{"episode_number", 1}, {"name", huge}})
            << cut;
        // 299 letters put the pair at units 300 and 301. A cut at 300 would keep half of it, which
        // is not valid text, so the result is one unit shorter, 299.
        QTest::newRow("episode name cut before a surrogate pair")
            << episodeName << "tv/77/season/1"
            << singleEntry("episodes", {{"episode_number", 1}, {"name", QString(QString(299, 'a') + emoji + "tail")}})
            << QString(299, 'a');
        // 298 letters and the pair make exactly 300 units, so nothing is cut.
        QTest::newRow("episode name at the cap kept whole")
            << episodeName << "tv/77/season/1"
            << singleEntry("episodes", {{"episode_number", 1}, {"name", QString(QString(298, 'a') + emoji)}})
            << QString(298, 'a') + emoji;
        QTest::newRow("poster path of 2 MB dropped")
            << posterPath << "movie/popular"
            << singleEntry("results", {{"id", 1}, {"title", "X"}, {"poster_path", QString("/" + huge + ".jpg")}}) << "";
    }

    void longTextsAreCut()
    {
        QFETCH(TextCall, call);
        QFETCH(QString, apiPath);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        m_catalogue->overrideAnswer(apiPath, FakeResponse::json(body));
        TmdbApi api;
        QString got;
        // Counted separately because one row expects an empty text, which could not be told from a
        // callback that has not come yet.
        int calls = 0;
        call(api, [&](QString text) {
            ++calls;
            got = text;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(got.size(), expected.size()); // before the text: a failure prints no megabytes
        QCOMPARE(got, expected);
    }

    // Every failure reaches the caller as an empty list, exactly once, later.
    void failures_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<ApiCall>("call");
        QTest::addColumn<int>("timeoutMs");  // transfer time-out, 0: the program's own
        QTest::addColumn<int>("deadlineMs"); // overall deadline, 0: the program's own

        // A complete, valid list. Sent with an error status, it shows that the status alone makes
        // the call fail, since the body could be parsed without trouble.
        const QByteArray list = TestEnv::readFixture("catalogue/trending_tv_week.json");
        const ApiCall trending = [](TmdbApi& a, Done d) { a.getTrendingShows(1, media(d)); };
        const FakeResponse none;

        QTest::newRow("401, wrong key") << Setup::WrongKey << none << trending << 0 << 0;
        QTest::newRow("401 with a list body") << Setup::Route << FakeResponse::json(list, 401) << trending << 0 << 0;
        QTest::newRow("404 with a list body") << Setup::Route << FakeResponse::json(list, 404) << trending << 0 << 0;
        QTest::newRow("500 with a list body") << Setup::Route << FakeResponse::json(list, 500) << trending << 0 << 0;
        // This row and the next two leave the server as it is and ask for something it does not
        // have, so the failure comes from its regular answer.
        QTest::newRow("unknown show") << Setup::Fake << none
                                      << ApiCall([](TmdbApi& a, Done d) { a.getShowSeasons(424242, seasons(d)); })
                                      << 0 << 0;
        QTest::newRow("show id 0") << Setup::Fake << none
                                   << ApiCall([](TmdbApi& a, Done d) { a.getShowSeasons(0, seasons(d)); }) << 0 << 0;
        QTest::newRow("unknown season")
            << Setup::Fake << none
            << ApiCall([](TmdbApi& a, Done d) { a.getSeasonEpisodes(1399, 99, episodes(d)); }) << 0 << 0;
        // Valid JSON, but the outermost value is an array, while the client expects an object.
        QTest::newRow("JSON array")
            << Setup::Route << FakeResponse::json(R"([{"id":1,"name":"A"}])") << trending << 0 << 0;
        QTest::newRow("garbage") << Setup::Route << FakeResponse::text("<html>Bad Gateway</html>") << trending << 0 << 0;
        QTest::newRow("truncated JSON") << Setup::Route << FakeResponse::json(list.left(300)) << trending << 0 << 0;
        QTest::newRow("empty body") << Setup::Route << FakeResponse::json("") << trending << 0 << 0;
        QTest::newRow("connection refused") << Setup::ClosedPort << none << trending << 0 << 0;
        QTest::newRow("connection reset") << Setup::Route << FakeResponse::reset() << trending << 0 << 0;
        // Uses a transfer time-out of 300 ms, so that the row ends well within the 10 seconds
        // failures() waits.
        QTest::newRow("hang, time-out") << Setup::Route << FakeResponse::hang() << trending << 300 << 0;
        // Size and time: every answer is bounded, however it arrives.
        QTest::newRow("endless body") << Setup::Route << FakeResponse::endless("{\"results\":[") << trending << 0
                                      << 0;
        // The filler is 100 MiB less the size of the list, so list and filler together match the
        // announced length. The answer is valid in itself, and size is the only reason to refuse
        // it.
        QTest::newRow("valid answer of 100 MiB, length announced")
            << Setup::Route << FakeResponse::endless(list, 100 * Net::kMiB, 100 * Net::kMiB - list.size(), "application/json")
            << trending << 0 << 0;
        // The same amount of data without an announced length, so the excess shows only in the
        // bytes that have come in.
        QTest::newRow("valid answer of 100 MiB, no length")
            << Setup::Route << FakeResponse::endless(list, -1, 100 * Net::kMiB - list.size(), "application/json")
            << trending << 0 << 0;
        // Data keeps arriving here, so the row sets the overall deadline to 400 ms and leaves the
        // transfer time-out at the program's own value.
        QTest::newRow("trickle past the deadline")
            << Setup::Route << FakeResponse::trickle(list, 50, "application/json") << trending << 0 << 400;
        QTest::newRow("not configured") << Setup::NotConfigured << none << trending << 0 << 0;
    }

    void failures()
    {
        QFETCH(Setup, setup);
        QFETCH(FakeResponse, response);
        QFETCH(ApiCall, call);
        QFETCH(int, timeoutMs);
        QFETCH(int, deadlineMs);

        // A copy of the fake's configuration; the switch alters it where needed, and it takes
        // effect only when it is installed below.
        Config config = m_catalogue->config();
        switch (setup) {
        case Setup::Fake:
            break;
        case Setup::Route:
            m_catalogue->overrideAnswer("trending/tv/week", response);
            break;
        case Setup::WrongKey:
            config.catalogueApiKey = QStringLiteral("ffffffffffffffffffffffffffffffff");
            break;
        case Setup::ClosedPort: {
            const quint16 port = closedPort();
            // closedPort() returns 0 when it found no port, and the row would then not test a
            // refused connection.
            QVERIFY(port != 0);
            config.catalogueBaseUrl = QStringLiteral("http://127.0.0.1:%1/3/").arg(port);
            break;
        }
        case Setup::NotConfigured:
            config.catalogueBaseUrl.clear();
            break;
        }
        // Configuration and both limits are in place before the client is created, so they apply
        // whether it reads them on construction or on each request.
        Config::setInstance(config);
        TmdbApi::setTransferTimeoutForTesting(timeoutMs);
        TmdbApi::setDeadlineForTesting(deadlineMs);

        LogRecorder log;
        TmdbApi api;
        // The success value of this test is an empty list, so the start value must not be empty,
        // or a callback that hands over nothing would go unnoticed.
        QStringList got{"not called"};
        int calls = 0;
        bool returned = false;
        bool calledBeforeReturn = false;
        call(api, [&](QStringList list) {
            ++calls;
            got = list;
            // returned is still false while call() is running, so this becomes true if the
            // callback is run from inside the operation instead of later from the event loop.
            calledBeforeReturn = !returned;
        });
        returned = true;

        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(got, QStringList());
        QVERIFY(!calledBeforeReturn);
        // Replies are children of the client, and their number has to fall to 0, or failed
        // requests would pile up for as long as the client lives. The wait allows for a deletion
        // that is deferred to the event loop.
        QTRY_COMPARE(int(api.findChildren<QNetworkReply*>().size()), 0); // released
        // Leaves time for a second callback, for instance from an aborted request that also
        // reports its end; the count has to be 1 afterwards too.
        QTest::qWait(150);
        QCOMPARE(calls, 1);

        if (setup == Setup::NotConfigured)
            QCOMPARE(server()->requestCount(), 0);
        // Looks for the key of the changed configuration, not key(), because the WrongKey row
        // sends a different one.
        for (const QString& message : LogRecorder::messages())
            QVERIFY2(!message.contains(config.catalogueApiKey), qPrintable(message));
    }

    // The raw object of the common request: error answers are never read,
    // empty params are left out.
    void getJsonHandsOverObjectsOnly()
    {
        // The body of this 401 is a JSON object too. If the client handed it over, rejected would
        // not be empty at the end.
        m_catalogue->overrideAnswer("movie/popular",
                                    FakeResponse::json(TestEnv::readFixture("catalogue/401_invalid_api_key.json"), 401));
        TmdbApi api;
        // Both objects start with a member "x" that the answers do not have. Its disappearance
        // shows that the callback has run, even where it delivers an empty object.
        QJsonObject popularShows{{"x", 1}};
        QJsonObject rejected{{"x", 1}};
        // The parameters a and c, one empty and one null, must both be missing from the request; b
        // is sent after the two common items.
        api.getJson("tv/popular", {{"a", ""}, {"b", "x y"}, {"c", QString()}},
                    [&](QJsonObject o) { popularShows = o; });
        api.getJson("movie/popular", {}, [&](QJsonObject o) { rejected = o; });
        QTRY_VERIFY(!popularShows.contains("x") && !rejected.contains("x"));
        QCOMPARE(popularShows.value("page").toInt(), 1);
        QCOMPARE(int(popularShows.value("results").toArray().size()), 2);
        QVERIFY(rejected.isEmpty());

        const QList<FakeRequest> shows = server()->requestsFor("/3/tv/popular");
        QCOMPARE(int(shows.size()), 1);
        QCOMPARE(decoded(shows.first().query), QStringList({"api_key=" + key(), "language=de-DE", "b=x y"}));
    }

    // Both {} and nullptr give an empty std::function, and calling one throws
    // std::bad_function_call. The rows therefore cover each kind of operation and a failed
    // request, where the client must check before it calls.
    void emptyCallback_data()
    {
        QTest::addColumn<BareCall>("call");
        QTest::newRow("list") << BareCall([](TmdbApi& a) { a.getTrendingShows(1, {}); });
        QTest::newRow("search") << BareCall([](TmdbApi& a) { a.searchMovies("Inside", nullptr); });
        QTest::newRow("seasons") << BareCall([](TmdbApi& a) { a.getShowSeasons(1399, {}); });
        QTest::newRow("episodes") << BareCall([](TmdbApi& a) { a.getSeasonEpisodes(3624, 1, {}); });
        QTest::newRow("failure") << BareCall([](TmdbApi& a) { a.getShowSeasons(0, {}); });
        QTest::newRow("raw request") << BareCall([](TmdbApi& a) { a.getJson("tv/popular", {}, {}); });
    }

    void emptyCallback()
    {
        QFETCH(BareCall, call);
        TmdbApi api;
        call(api);
        // Checked straight after the call: the request goes out even though nobody wants the
        // result. Below, the reply has to be released in the same way as with a callback.
        QCOMPARE(int(api.findChildren<QNetworkReply*>().size()), 1);
        QTRY_COMPARE(server()->requestCount(), 1);
        QTRY_COMPARE(int(api.findChildren<QNetworkReply*>().size()), 0);
    }

    // Without a base address the failure is reported later from the event loop, so an empty
    // callback has to be checked on that path as well.
    void emptyCallbackWhenNotConfigured()
    {
        Config config = m_catalogue->config();
        config.catalogueBaseUrl.clear();
        Config::setInstance(config);
        TmdbApi api;
        api.getTrendingShows(1, {});
        // Let the deferred failure run; nothing to call, nothing sent.
        QTest::qWait(50);
        QCOMPARE(server()->requestCount(), 0);
    }

    // Two answers held and released in reverse order: each callback gets its own.
    void outOfOrderAnswers()
    {
        holdAnswers("trending/tv/week");
        holdAnswers("tv/popular");
        TmdbApi api;
        QList<MediaItem> trending, popular;
        int trendingCalls = 0, popularCalls = 0;
        api.getTrendingShows(1, [&](QList<MediaItem> l) {
            ++trendingCalls;
            trending = l;
        });
        api.getPopularShows(1, [&](QList<MediaItem> l) {
            ++popularCalls;
            popular = l;
        });
        // Both requests have to be waiting at the server before one is released; otherwise the
        // order of the answers would be left to chance.
        QTRY_COMPARE(server()->heldCount(), 2);

        // Releases the request that was made second. The trending callback must not run yet, and
        // the sizes and first ids below show that neither list went to the wrong caller.
        server()->release("/3/tv/popular");
        QTRY_COMPARE(popularCalls, 1);
        QCOMPARE(trendingCalls, 0);
        QCOMPARE(int(popular.size()), 2);
        QCOMPARE(popular.first().id, 31917);

        server()->release("/3/trending/tv/week");
        QTRY_COMPARE(trendingCalls, 1);
        QCOMPARE(int(trending.size()), 5);
        QCOMPARE(trending.first().id, 66788);
        // Gives a repeated popular callback time to show up after the second answer.
        QTest::qWait(50);
        QCOMPARE(popularCalls, 1);
    }

    void identicalRequestsAreNotMerged()
    {
        TmdbApi api;
        int first = 0, second = 0;
        // Sizes are added up, so 5 stands for one answer with the five entries of the fixture. The
        // request count of 2 then shows that each caller had a request of its own.
        api.getTrendingShows(1, [&](QList<MediaItem> l) { first += int(l.size()); });
        api.getTrendingShows(1, [&](QList<MediaItem> l) { second += int(l.size()); });
        QTRY_COMPARE(first, 5);
        QTRY_COMPARE(second, 5);
        QCOMPARE(server()->requestCount("/3/trending/tv/week"), 2);
    }

    // The client goes away before the late answer: the callback never runs.
    void clientDeletedInFlight()
    {
        holdAnswers("trending/tv/week");
        holdAnswers("tv/1399");
        // Created on the heap so that the test can choose the moment of its deletion.
        auto* api = new TmdbApi;
        bool called = false;
        api->getTrendingShows(1, [&called](QList<MediaItem>) { called = true; });
        api->getShowSeasons(1399, [&called](QList<SeasonInfo>) { called = true; });
        // Makes sure that both requests have reached the server before the client is deleted, so
        // that they really are in flight.
        QTRY_COMPARE(server()->heldCount(), 2);
        delete api;
        // Without a path this lets go of all held answers; the wait after it gives them time to
        // arrive, so that a callback wrongly kept alive would be seen.
        server()->release();
        QTest::qWait(200);
        QVERIFY(!called);
    }

    // A caller may drop the client from its own callback; the other request
    // in flight then never calls back.
    void clientDeletedInOwnCallback()
    {
        // Held so that this request is still unanswered when the trending callback deletes the
        // client.
        holdAnswers("tv/popular");
        auto* api = new TmdbApi;
        int trendingCalls = 0;
        int trendingSize = 0;
        bool popularCalled = false;
        api->getPopularShows(1, [&popularCalled](QList<MediaItem>) { popularCalled = true; });
        api->getTrendingShows(1, [&](QList<MediaItem> l) {
            ++trendingCalls;
            trendingSize = int(l.size());
            // Comes last in the callback, because the client may own this closure and destroy it
            // with itself. The client for its part must not touch its members after running a
            // callback.
            delete api;
        });
        QTRY_COMPARE(trendingCalls, 1);
        QCOMPARE(trendingSize, 5);
        QTRY_COMPARE(server()->heldCount(), 1);
        server()->release();
        QTest::qWait(200);
        QVERIFY(!popularCalled);
        QCOMPARE(trendingCalls, 1);
    }

    // The rows outline what is accepted: one leading slash, then a plain file name of ASCII
    // letters, digits, dots, dashes and underscores without two dots in a row. Anything else gives
    // no address at all instead of a repaired one.
    void posterUrl_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("expected"); // after the image base; empty: no address

        QTest::newRow("plain") << "/nel144y4dIOdFFid6twN5mAX9Yd.jpg" << "original"
                               << "original/nel144y4dIOdFFid6twN5mAX9Yd.jpg";
        QTest::newRow("other size") << "/abc.png" << "w500" << "w500/abc.png";
        QTest::newRow("dash, underscore, dots") << "/a_b-c.9.webp" << "original" << "original/a_b-c.9.webp";
        QTest::newRow("empty") << "" << "original" << "";
        QTest::newRow("no leading slash") << "abc.jpg" << "original" << "";
        QTest::newRow("slash only") << "/" << "original" << "";
        QTest::newRow("parent folder") << "/../etc/passwd" << "original" << "";
        // Two dots in a row are refused even inside a file name, where they do not lead to another
        // folder.
        QTest::newRow("double dot in name") << "/x..jpg" << "original" << "";
        QTest::newRow("double dot alone") << "/.." << "original" << "";
        QTest::newRow("sub-folder") << "/a/b.jpg" << "original" << "";
        QTest::newRow("other host") << "//evil.example/x.jpg" << "original" << "";
        QTest::newRow("scheme") << "https://evil.example/x.jpg" << "original" << "";
        QTest::newRow("query") << "/x.jpg?size=1" << "original" << "";
        QTest::newRow("fragment") << "/x.jpg#f" << "original" << "";
        // A percent sign is refused outright, so encoded dots cannot pass as harmless characters
        // and be decoded later.
        QTest::newRow("percent") << "/%2e%2e.jpg" << "original" << "";
        QTest::newRow("blank") << "/x y.jpg" << "original" << "";
        QTest::newRow("backslash") << "/x\\y.jpg" << "original" << "";
        QTest::newRow("non-ASCII") << QStringLiteral("/ä.jpg") << "original" << "";
        // In a regular expression, $ also matches just before a final line break, so the check has
        // to be tied to the true end of the text to refuse this path.
        QTest::newRow("trailing newline") << "/x.jpg\n" << "original" << "";
    }

    void posterUrl()
    {
        QFETCH(QString, path);
        QFETCH(QString, size);
        QFETCH(QString, expected);
        const QString url = TmdbApi::posterUrl(path, size);
        if (expected.isEmpty()) {
            // A refused path gives a null string, which is stricter than an empty one; the address
            // is printed if there is one after all.
            QVERIFY2(url.isNull(), qPrintable(url));
        } else {
            QCOMPARE(url, m_catalogue->imageBaseUrl() + expected);
        }
    }

    void posterUrlFollowsConfiguration()
    {
        Config config = m_catalogue->config();
        // The base ends in a slash, and size and path are joined to it directly: "original" and
        // "/a.jpg" give "original/a.jpg". posterUrl() is static and follows each change of the
        // Config at once.
        config.catalogueImageBaseUrl = QStringLiteral("https://images.example/t/p/");
        Config::setInstance(config);
        QCOMPARE(TmdbApi::posterUrl("/a.jpg", "original"), QStringLiteral("https://images.example/t/p/original/a.jpg"));
        // Without an image base there is no address even for a valid path.
        config.catalogueImageBaseUrl.clear();
        Config::setInstance(config);
        QVERIFY(TmdbApi::posterUrl("/a.jpg", "original").isNull());
    }

    // The fake image server answers poster addresses with real pictures.
    void posterImagesAreServed()
    {
        QNetworkAccessManager nam;
        auto fetch = [&nam](const QString& url) {
            QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
            // Created before the event loop runs again, so the finished signal cannot be missed.
            QSignalSpy finished(reply, &QNetworkReply::finished);
            if (!finished.wait(5000))
                qWarning("image request timed out");
            // Only schedules the deletion; the reply still exists while the tuple below is filled
            // from it. After a time-out there is no status attribute, so the status reads 0 and a
            // comparison with 200 or 404 fails.
            reply->deleteLater();
            return std::make_tuple(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                   reply->header(QNetworkRequest::ContentTypeHeader).toString(), reply->readAll());
        };
        const QString poster = QStringLiteral("/nel144y4dIOdFFid6twN5mAX9Yd.jpg");

        auto [status, type, bytes] = fetch(TmdbApi::posterUrl(poster, "original"));
        QCOMPARE(status, 200);
        QCOMPARE(type, QStringLiteral("image/jpeg"));
        const QImage original = QImage::fromData(bytes);
        QCOMPARE(original.size(), QSize(500, 750));
        // A second request for the same path and size has to return exactly the same bytes.
        QCOMPARE(std::get<2>(fetch(TmdbApi::posterUrl(poster, "original"))), bytes); // deterministic

        const QImage small = QImage::fromData(std::get<2>(fetch(TmdbApi::posterUrl(poster, "w92"))));
        // The small picture keeps the proportions of the original: 92 * 750 / 500 = 138.
        QCOMPARE(small.size(), QSize(92, 138));
        const QImage other = QImage::fromData(std::get<2>(fetch(TmdbApi::posterUrl("/other.jpg", "original"))));
        // The picture depends on the path, so another file name gives another colour at the same
        // point. Both pictures are of size "original", so the same point can be compared.
        QVERIFY(other.pixel(250, 40) != original.pixel(250, 40));

        // Applies to the image requests from here on; the path stays the same while content type
        // and data change.
        m_catalogue->setImageFormat(FakeCatalogue::ImageFormat::Png);
        auto [pngStatus, pngType, pngBytes] = fetch(TmdbApi::posterUrl(poster, "original"));
        QCOMPARE(pngType, QStringLiteral("image/png"));
        QCOMPARE(QImage::fromData(pngBytes, "PNG").size(), QSize(500, 750));

        // The fake now refuses names it does not know, but still serves the poster that occurs in
        // its catalogue data.
        m_catalogue->setServeAnyImage(false);
        QCOMPARE(std::get<0>(fetch(TmdbApi::posterUrl("/unknown.jpg", "original"))), 404);
        QCOMPARE(std::get<0>(fetch(TmdbApi::posterUrl(poster, "original"))), 200);
        // A structured binding has to name all three parts of the tuple, and the status is not
        // compared for this request.
        Q_UNUSED(pngStatus);
    }
};

// The class with Q_OBJECT is defined in a source file, not a header, so its generated moc code has
// to be included after the class, as the last line does.
TARVELO_TEST_MAIN(TestTmdbApi)
#include "tst_tmdbapi.moc"
