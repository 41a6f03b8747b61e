#include "browse/MainWindow.h"
#include "core/HoverButton.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <memory>

struct MainWindowTestProbe
{
    static PosterRow* row(MainWindow* w, const QString& key) { return w->rows.value(key); }
    static QWidget* section(MainWindow* w, const QString& key) { return w->sections.value(key); }
    static bool& seriesMode(MainWindow* w) { return w->seriesMode; }
    static bool& seriesFetched(MainWindow* w) { return w->seriesFetched; }
    static bool& moviesFetched(MainWindow* w) { return w->moviesFetched; }
    static QMap<QString, QList<MediaItem>> items(MainWindow* w, const QString& mode)
    {
        return w->categoryItems.value(mode);
    }
    static QStringList backdropPaths(MainWindow* w) { return w->backdropPaths; }
    static QTimer* cacheSaveTimer(MainWindow* w) { return w->cacheSaveTimer; }
    static QStringList pendingCacheKeys(MainWindow* w) { return w->pendingCacheItems.keys(); }
    static bool pageUnderWay(MainWindow* w, const QString& stateKey) { return w->rowPageRequested.value(stateKey); }
    static QStringList categoryKeys(MainWindow* w) { return w->categoryKeys; }
    static QLabel* title(MainWindow* w, const QString& key) { return w->sectionTitles.value(key); }
    static QLineEdit* searchInput(MainWindow* w) { return w->searchInput; }
    static HoverButton* modeButton(MainWindow* w) { return w->modeToggleBtn; }
    static void insertAllSections(MainWindow* w)
    {
        while (!w->pendingSections.isEmpty())
            w->addNextCategorySection();
    }
};
using Probe = MainWindowTestProbe;

namespace {

const QString kShowTrending = QStringLiteral("/3/trending/tv/week");
const QString kMovieTrending = QStringLiteral("/3/trending/movie/week");

// Ids of the scripted trending pages: page 1 is 1..20 (shows) or 5001..5020
// (movies); page p >= 2 is p*100 .. p*100+19 (plus 5000 for movies), except
// that page 3 repeats the first two ids of page 2 in front of 18 new ones.
QList<int> pageIds(int page, bool movies)
{
    const int base = movies ? 5000 : 0;
    QList<int> ids;
    if (page == 1) {
        for (int i = 1; i <= 20; ++i)
            ids.append(base + i);
    } else if (page == 3) {
        ids << base + 200 << base + 201;
        for (int i = 0; i < 18; ++i)
            ids.append(base + 300 + i);
    } else {
        for (int i = 0; i < 20; ++i)
            ids.append(base + page * 100 + i);
    }
    return ids;
}

QJsonObject answerItem(int id, bool movies)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(movies ? QStringLiteral("title") : QStringLiteral("name"), QStringLiteral("Titel %1").arg(id));
    o.insert(movies ? QStringLiteral("original_title") : QStringLiteral("original_name"),
             QStringLiteral("Titel %1").arg(id));
    o.insert(QStringLiteral("vote_average"), 7.5);
    o.insert(QStringLiteral("poster_path"), QStringLiteral("/p%1.jpg").arg(id));
    return o;
}

QJsonArray cacheItems(const QList<int>& ids, bool movies)
{
    QJsonArray a;
    for (int id : ids) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), id);
        o.insert(QStringLiteral("title"), QStringLiteral("Titel %1").arg(id));
        o.insert(QStringLiteral("originalTitle"), QStringLiteral("Titel %1").arg(id));
        o.insert(QStringLiteral("rating"), 7.5);
        o.insert(QStringLiteral("posterPath"), QStringLiteral("/p%1.jpg").arg(id));
        o.insert(QStringLiteral("isMovie"), movies);
        a.append(o);
    }
    return a;
}

QString cachePath()
{
    return TestEnv::dataFolder() + QStringLiteral("/category_cache.json");
}

// A cache with the trending row of both modes (the scripted first pages)
// and a few more rows of each mode.
void writeCache()
{
    QJsonObject serien;
    serien.insert(QStringLiteral("trending"), cacheItems(pageIds(1, false), false));
    serien.insert(QStringLiteral("cartoon"), cacheItems({31, 32, 33}, false));
    serien.insert(QStringLiteral("onAir"), cacheItems({41, 42}, false));
    QJsonObject filme;
    filme.insert(QStringLiteral("trending"), cacheItems(pageIds(1, true), true));
    filme.insert(QStringLiteral("cartoon"), cacheItems({5031, 5032}, true));
    filme.insert(QStringLiteral("docu"), cacheItems({5051, 5052}, true));
    QJsonObject root;
    root.insert(QStringLiteral("serien"), serien);
    root.insert(QStringLiteral("filme"), filme);
    root.insert(QStringLiteral("savedAt"), 1700000000);
    TestEnv::writeFile(cachePath(), QJsonDocument(root).toJson(QJsonDocument::Compact));
}

// The cards a row shows now (cards kept for the other mode are hidden).
QList<int> shownIds(PosterRow* row)
{
    QList<int> ids;
    const QList<PosterWidget*> cards = row->findChildren<PosterWidget*>();
    for (PosterWidget* card : cards) {
        if (!card->isHidden())
            ids.append(card->mediaItem().id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<PosterWidget*> shownCards(PosterRow* row)
{
    QList<PosterWidget*> out;
    const QList<PosterWidget*> cards = row->findChildren<PosterWidget*>();
    for (PosterWidget* card : cards) {
        if (!card->isHidden())
            out.append(card);
    }
    return out;
}

bool hasRepeats(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// "path?query" as the service received it, without the key.
QString described(const FakeRequest& r)
{
    QStringList items;
    for (const auto& item : r.query) {
        if (item.first != QLatin1String("api_key"))
            items.append(item.first + QLatin1Char('=') + item.second);
    }
    return r.path.mid(3) + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

// Bound for waits on cards and requests. Generous: a loaded two-core machine
// builds cards and answers slowly, and a wait ends as soon as it holds.
constexpr int kSlowMs = 30000;

// Helpers that check with QTRY stop the test when they fail.
#define CHECKED(call)                      \
    do {                                   \
        call;                              \
        if (QTest::currentTestFailed())    \
            return;                        \
    } while (false)

} // namespace

class TestCategories : public QObject
{
    Q_OBJECT

    FakeCatalogue fake;
    // Pages of the trending rows held by the fake, per path.
    QHash<QString, QSet<int>> holdPages;
    // Pages answered with an error once.
    QHash<QString, QSet<int>> failPagesOnce;
    QList<qint64> arrivals;
    QElapsedTimer clock;

    FakeResponse trendingAnswer(const FakeRequest& r, bool movies)
    {
        const int page = r.queryValue(QStringLiteral("page")).toInt();
        if (failPagesOnce[r.path].remove(page))
            return FakeResponse::error(500);
        QJsonArray results;
        for (int id : pageIds(page, movies))
            results.append(answerItem(id, movies));
        QJsonObject answer;
        answer.insert(QStringLiteral("page"), page);
        answer.insert(QStringLiteral("results"), results);
        answer.insert(QStringLiteral("total_pages"), 50);
        FakeResponse response = FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        if (holdPages.value(r.path).contains(page))
            response.mode = FakeResponse::Mode::Hold;
        return response;
    }

    QList<FakeRequest> requestsFor(const QString& path) const { return fake.server()->requestsFor(path); }

    static int pageOf(const FakeRequest& r) { return r.queryValue(QStringLiteral("page")).toInt(); }

    std::unique_ptr<MainWindow> openWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1000, 800);
        return w;
    }

    // The window with the cache above and the first pages of both modes
    // counted as fetched in this run, so only paging reaches the catalogue.
    std::unique_ptr<MainWindow> openPagingWindow()
    {
        writeCache();
        auto w = openWindow();
        Probe::insertAllSections(w.get());
        Probe::seriesFetched(w.get()) = true;
        Probe::moviesFetched(w.get()) = true;
        return w;
    }

    // The trending row, once it shows the cached first page of shows.
    static PosterRow* trendingShown(MainWindow* w)
    {
        PosterRow* row = Probe::row(w, QStringLiteral("trending"));
        if (!row)
            return nullptr;
        if (!QTest::qWaitFor([row] { return shownIds(row) == pageIds(1, false); }, kSlowMs))
            return nullptr;
        return row;
    }

    void switchMode(MainWindow* w, bool series)
    {
        w->onModeToggled(series);
        PosterRow* row = Probe::row(w, QStringLiteral("trending"));
        const QString mode = series ? QStringLiteral("serien") : QStringLiteral("filme");
        QTRY_VERIFY_WITH_TIMEOUT(row->currentKey() == mode && !shownIds(row).isEmpty(), kSlowMs);
    }

    void endOfRow(MainWindow* w, const QString& key = QStringLiteral("trending"))
    {
        Q_EMIT Probe::row(w, key)->loadMoreRequested();
    }

    // Asks the row for its next page and waits for the answer to be shown.
    void pageTrending(MainWindow* w, int expectedPage, int expectedCards)
    {
        const int before = int(requestsFor(kShowTrending).size());
        endOfRow(w);
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(kShowTrending).size(), before + 1, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).last()), expectedPage);
        PosterRow* row = Probe::row(w, QStringLiteral("trending"));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), expectedCards, kSlowMs);
    }

    static QStringList expectedShowRequests()
    {
        const QString lang = QStringLiteral("language=de-DE&");
        const QString sort = QStringLiteral("sort_by=popularity.desc&");
        return {
            "trending/tv/week?" + lang + "page=1",
            "tv/on_the_air?" + lang + "page=1",
            "discover/tv?" + lang + "with_genres=16&with_origin_country=US&" + sort + "page=1",
            "discover/tv?" + lang + "with_genres=16&with_origin_country=JP&vote_count.gte=100&vote_average.gte=5&" + sort + "page=1",
            "discover/tv?" + lang + "with_networks=2739&" + sort + "page=1",
            "discover/tv?" + lang + "with_genres=18&with_origin_country=KR&vote_count.gte=50&vote_average.gte=6&" + sort + "page=1",
            "discover/tv?" + lang + "with_genres=80|9648&vote_count.gte=100&vote_average.gte=6.5&" + sort + "page=1",
            "discover/tv?" + lang + "with_genres=10765&vote_count.gte=100&vote_average.gte=6.5&" + sort + "page=1",
            "discover/tv?" + lang + "with_genres=35&vote_count.gte=100&vote_average.gte=6.5&" + sort + "page=1",
            "tv/popular?" + lang + "page=1",
            "tv/top_rated?" + lang + "page=1",
            "discover/tv?" + lang + "with_networks=13&" + sort + "page=1",
            "discover/tv?" + lang + "with_networks=44&" + sort + "page=1",
            "discover/tv?" + lang + "with_networks=56&" + sort + "page=1",
            "discover/tv?" + lang + "with_networks=54&" + sort + "page=1",
            "discover/tv?" + lang + "with_genres=10759&vote_count.gte=100&vote_average.gte=6&" + sort + "page=1",
            "discover/tv?" + lang + "with_networks=213&" + sort + "page=1",
        };
    }

    static QStringList expectedMovieRequests()
    {
        const QString lang = QStringLiteral("language=de-DE&");
        return {
            "trending/movie/week?" + lang + "page=1",
            "movie/popular?" + lang + "page=1",
            "movie/top_rated?" + lang + "page=1",
            "discover/movie?" + lang + "with_companies=2|3&page=1",
            "discover/movie?" + lang + "with_genres=16&page=1",
            "discover/movie?" + lang + "with_genres=28|12&page=1",
            "discover/movie?" + lang + "with_genres=27&page=1",
            "discover/movie?" + lang + "with_genres=10749&page=1",
            "discover/movie?" + lang + "with_genres=99&page=1",
            "discover/movie?" + lang + "with_genres=80|53&page=1",
            "discover/movie?" + lang + "with_genres=878&page=1",
            "discover/movie?" + lang + "with_genres=35&page=1",
            "discover/movie?" + lang + "with_genres=16&page=1",
            "discover/movie?" + lang + "with_genres=16&with_companies=2|3&page=1",
            "discover/movie?" + lang + "with_genres=16&page=1",
            "discover/movie?" + lang + "with_genres=16&with_companies=2|3&page=1",
            "discover/movie?" + lang + "with_genres=12&page=1",
            "discover/movie?" + lang
                + "with_watch_providers=8&watch_region=US&with_watch_monetization_types=flatrate&sort_by=popularity.desc&page=1",
        };
    }

    // Every first page of the mode is asked for once, spread over time.
    void checkFirstPages(MainWindow* w, bool series, const QStringList& expected)
    {
        Probe::seriesMode(w) = series;
        arrivals.clear();
        const qint64 start = clock.elapsed();
        w->loadCategories(true);
        QTRY_COMPARE_WITH_TIMEOUT(fake.catalogueRequests().size(), expected.size(), kSlowMs);
        QCOMPARE(arrivals.size(), expected.size());

        QStringList sent;
        for (const FakeRequest& r : fake.catalogueRequests()) {
            QCOMPARE(r.queryValue(QStringLiteral("api_key")), QString::fromLatin1(FakeCatalogue::kTestApiKey));
            sent.append(described(r));
        }
        // The order of sending is the table's (checked without a network in
        // the request-table test); arrivals over parallel connections may
        // swap neighbours under load, so compare what arrived as a whole.
        QStringList got = sent;
        QStringList want = expected;
        got.sort();
        want.sort();
        QCOMPARE(got, want);

        // Spread out, not a burst. Once k + 1 requests have arrived, one of
        // them was sent k steps after the start at the earliest; a loaded
        // machine only makes every arrival later, so no upper bound is safe.
        // The slack covers a coarse timer's 5 % and the clocks' rounding.
        constexpr qint64 kStaggerMs = 80;
        for (qsizetype k = 0; k < arrivals.size(); ++k) {
            const qint64 after = arrivals.at(k) - start;
            const qint64 earliest = k * kStaggerMs * 95 / 100 - 2;
            QVERIFY2(after >= earliest,
                     qPrintable(QStringLiteral("arrival %1 after %2 ms").arg(QString::number(k), QString::number(after))));
        }

        w->loadCategories(true);
        QTest::qWait(150);
        QCOMPARE(fake.catalogueRequests().size(), expected.size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fake.listen());
        // Posters are drawn by the fake on this thread: keep them tiny, so
        // the event loop stays free for the timers under test.
        fake.setImageSize(QSize(20, 30));
        Config::setInstance(fake.config());
        fake.overrideAnswer(QStringLiteral("trending/tv/week"),
                            [this](const FakeRequest& r) { return trendingAnswer(r, false); });
        fake.overrideAnswer(QStringLiteral("trending/movie/week"),
                            [this](const FakeRequest& r) { return trendingAnswer(r, true); });
        connect(fake.server(), &FakeHttpServer::requestReceived, this, [this](const FakeRequest& r) {
            if (r.path.startsWith(QLatin1String("/3/")))
                arrivals.append(clock.elapsed());
        });
        clock.start();
    }

    void init()
    {
        TestEnv::resetDataFolder();
        fake.setApiKey(QString::fromLatin1(FakeCatalogue::kTestApiKey));
        holdPages.clear();
        failPagesOnce.clear();
        fake.server()->release();
        fake.server()->clearRequests();
        arrivals.clear();
    }

    // Each mode's first pages, as the catalogue receives them: path and
    // query items in order, sent 80 ms apart, once per mode and run.
    void requestTable()
    {
        writeCache();
        auto w = openWindow();
        // Start-up work settled and every answer refused, so nothing but the
        // timers under test runs on the event loop.
        Probe::insertAllSections(w.get());
        QTest::qWait(500);
        QCOMPARE(fake.catalogueRequests().size(), 0);
        fake.setApiKey(QStringLiteral("ffffffffffffffffffffffffffffffff"));

        CHECKED(checkFirstPages(w.get(), true, expectedShowRequests()));
        fake.server()->clearRequests();
        CHECKED(checkFirstPages(w.get(), false, expectedMovieRequests()));
    }

    void startWithCacheAsksNothing()
    {
        writeCache();
        auto w = openWindow();
        PosterRow* trending = Probe::row(w.get(), QStringLiteral("trending"));
        QVERIFY(trending);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(trending), pageIds(1, false), kSlowMs);
        QTest::qWait(600);
        QCOMPARE(fake.catalogueRequests().size(), 0);
        QVERIFY(!Probe::seriesFetched(w.get()));
    }

    // Without a cache file the page would stay all skeletons: the start
    // mode is fetched as after a switch, and its first pages fill the rows.
    void firstStartWithoutCache()
    {
        QVERIFY(!QFile::exists(cachePath()));
        // Taken before the window exists: the fetch is armed while it is built,
        // and a timer never fires early, however slow the machine.
        const qint64 beforeStart = clock.elapsed();
        auto w = openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(fake.catalogueRequests().size(), 17, kSlowMs);
        QVERIFY2(arrivals.first() - beforeStart >= 250,
                 qPrintable(QString::number(arrivals.first() - beforeStart)));
        QVERIFY(Probe::seriesFetched(w.get()));
        QVERIFY(!Probe::moviesFetched(w.get()));
        for (const FakeRequest& r : fake.catalogueRequests())
            QVERIFY2(!r.path.contains(QLatin1String("movie")), qPrintable(r.path));

        // The top rows are in view and get built; every shows row gets its
        // list, built at once or waiting to come into view.
        PosterRow* trending = Probe::row(w.get(), QStringLiteral("trending"));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(trending), pageIds(1, false), kSlowMs);
        Probe::insertAllSections(w.get());
        QTRY_COMPARE_WITH_TIMEOUT(Probe::items(w.get(), QStringLiteral("serien")).size(), 17, kSlowMs);
        for (const QString& key : Probe::categoryKeys(w.get())) {
            PosterRow* row = Probe::row(w.get(), key);
            const bool showsKey = key != QLatin1String("action") && key != QLatin1String("horror")
                                  && key != QLatin1String("romance") && key != QLatin1String("docu");
            if (showsKey)
                QVERIFY2(row->hasPosters() || row->pendingKey() == QLatin1String("serien"), qPrintable(key));
            else
                QVERIFY2(!row->hasPosters() && row->pendingKey().isEmpty(), qPrintable(key));
        }
        // The answers also reach the cache file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cachePath()), kSlowMs);
    }

    void paging()
    {
        auto w = openPagingWindow();
        PosterRow* row = trendingShown(w.get());
        QVERIFY(row);
        // The save would empty the pending cache entries checked below.
        Probe::cacheSaveTimer(w.get())->setInterval(3600 * 1000);

        CHECKED(pageTrending(w.get(), 2, 40));

        // Page 3 is held: further end reports send nothing meanwhile.
        holdPages[kShowTrending] = {3};
        endOfRow(w.get());
        QTRY_COMPARE_WITH_TIMEOUT(fake.server()->heldCount(), 1, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).last()), 3);
        endOfRow(w.get());
        endOfRow(w.get());
        QTest::qWait(100);
        QCOMPARE(requestsFor(kShowTrending).size(), 2);

        // Two of its ids are shown already: only 18 cards come in.
        fake.server()->release(kShowTrending);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 58, kSlowMs);
        QVERIFY(!hasRepeats(shownIds(row)));

        // A failed page is asked for again at the next report.
        failPagesOnce[kShowTrending] = {4};
        endOfRow(w.get());
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(kShowTrending).size(), 3, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).last()), 4);
        // Until its answer is handled the next report would send nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!Probe::pageUnderWay(w.get(), QStringLiteral("serien/trending")), kSlowMs);
        QCOMPARE(shownIds(row).size(), 58);
        CHECKED(pageTrending(w.get(), 4, 78));

        // A key the current mode has no request for sends nothing.
        const int before = int(fake.catalogueRequests().size());
        endOfRow(w.get(), QStringLiteral("docu"));
        QTest::qWait(100);
        QCOMPARE(fake.catalogueRequests().size(), before);

        // The first pages, coming after the row has paged, leave its cards
        // and its place: the next page follows the last one shown.
        const QList<PosterWidget*> cards = shownCards(row);
        Probe::seriesFetched(w.get()) = false;
        w->loadCategories(true);
        QTRY_COMPARE_WITH_TIMEOUT(fake.catalogueRequests().size(), before + 17, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).at(before)), 1);
        QTRY_VERIFY_WITH_TIMEOUT(Probe::pendingCacheKeys(w.get()).contains(QStringLiteral("serien/netflix")), kSlowMs);
        QCOMPARE(shownCards(row), cards);
        CHECKED(pageTrending(w.get(), 5, 98));
        QVERIFY(!hasRepeats(shownIds(row)));
    }

    // After a switch and back the row pages on from what it shows then.
    // With the save not run yet it was rebuilt from the cached first page
    // and asks for page 2 again; with its pages saved it still shows them
    // and asks for page 4.
    void pagingAfterSwitchBack()
    {
        auto w = openPagingWindow();
        PosterRow* row = trendingShown(w.get());
        QVERIFY(row);
        // The save runs only when the test says so.
        Probe::cacheSaveTimer(w.get())->setInterval(3600 * 1000);
        CHECKED(pageTrending(w.get(), 2, 40));
        CHECKED(pageTrending(w.get(), 3, 58));

        CHECKED(switchMode(w.get(), false));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row), pageIds(1, true), kSlowMs);
        CHECKED(switchMode(w.get(), true));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row), pageIds(1, false), kSlowMs);
        CHECKED(pageTrending(w.get(), 2, 40));
        CHECKED(pageTrending(w.get(), 3, 58));
        QVERIFY(!hasRepeats(shownIds(row)));

        w->saveCategoryCache();
        CHECKED(switchMode(w.get(), false));
        CHECKED(switchMode(w.get(), true));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 58, kSlowMs);
        CHECKED(pageTrending(w.get(), 4, 78));
        QVERIFY(!hasRepeats(shownIds(row)));
        // The movies row was not paged by any of this.
        QCOMPARE(requestsFor(kMovieTrending).size(), 0);
    }

    // A switch applies the mode at once: sections, their titles, skeletons
    // (held ones too), the search field, and a pending search runs again.
    void switchAppliesTheMode()
    {
        writeCache();
        auto w = openWindow();
        Probe::insertAllSections(w.get());
        Probe::seriesFetched(w.get()) = true;
        Probe::moviesFetched(w.get()) = true;
        const QStringList showsOnly = {"onAir", "anime", "kdrama"};
        const QStringList moviesOnly = {"action", "horror", "romance", "docu"};
        auto overlay = [&w](const char* key) {
            return Probe::row(w.get(), QLatin1String(key))->findChild<SkeletonOverlay*>();
        };
        auto titles = [&w] {
            QStringList out;
            for (const char* key : {"cartoon", "crime", "scifi", "disney"}) {
                QLabel* label = Probe::title(w.get(), QLatin1String(key));
                out.append(label->text());
                if (label->toolTip() != label->text())
                    out.append(QStringLiteral("tooltip: ") + label->toolTip());
            }
            return out;
        };
        QCOMPARE(titles(), (QStringList{"Adult Animation", "Krimi & Mystery", "Sci-Fi & Fantasy", "Disney & Pixar"}));
        QCOMPARE(Probe::searchInput(w.get())->placeholderText(), QStringLiteral("Serien suchen..."));

        // A skeleton held by a running shimmer.
        PosterRow* kdrama = Probe::row(w.get(), QStringLiteral("kdrama"));
        kdrama->holdLoading(true);
        kdrama->setLoading(true);
        QVERIFY(overlay("kdrama")->isTicking());

        Probe::searchInput(w.get())->setText(QStringLiteral(" ab "));
        w->onModeToggled(false);
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(QStringLiteral("/3/search/movie")).size(), 1, kSlowMs);
        QCOMPARE(requestsFor(QStringLiteral("/3/search/movie")).first().queryValue(QStringLiteral("query")),
                 QStringLiteral("ab"));

        QCOMPARE(titles(), (QStringList{"Animation", "Krimi & Mystery", "Sci-Fi", "Disney & Pixar"}));
        QCOMPARE(Probe::searchInput(w.get())->placeholderText(), QStringLiteral("Filme suchen..."));
        QCOMPARE(Probe::modeButton(w.get())->text(), QStringLiteral("Filme"));
        for (const QString& key : showsOnly)
            QVERIFY2(Probe::section(w.get(), key)->isHidden(), qPrintable(key));
        for (const QString& key : moviesOnly)
            QVERIFY2(!Probe::section(w.get(), key)->isHidden(), qPrintable(key));
        QVERIFY(!overlay("kdrama")->isTicking());
        QVERIFY(overlay("kdrama")->isHidden());

        // One character is not searched again; the debounced search of the
        // edit before never runs in the other mode.
        Probe::searchInput(w.get())->setText(QStringLiteral("a"));
        w->onModeToggled(true);
        QTest::qWait(400);
        QCOMPARE(requestsFor(QStringLiteral("/3/search/tv")).size(), 0);
        QCOMPARE(requestsFor(QStringLiteral("/3/search/movie")).size(), 1);
        QCOMPARE(titles(), (QStringList{"Adult Animation", "Krimi & Mystery", "Sci-Fi & Fantasy", "Disney & Pixar"}));
        QCOMPARE(Probe::searchInput(w.get())->placeholderText(), QStringLiteral("Serien suchen..."));
        QCOMPARE(Probe::modeButton(w.get())->text(), QStringLiteral("Serien"));
        for (const QString& key : showsOnly)
            QVERIFY2(!Probe::section(w.get(), key)->isHidden(), qPrintable(key));
        for (const QString& key : moviesOnly) {
            QVERIFY2(Probe::section(w.get(), key)->isHidden(), qPrintable(key));
            QVERIFY2(!overlay(qPrintable(key))->isTicking(), qPrintable(key));
        }
    }

    // A movies page that arrives after the switch to shows is kept for the
    // movies, and neither shows nor moves anything of the shows row.
    void lateNextPageOfTheOtherMode()
    {
        auto w = openPagingWindow();
        PosterRow* row = trendingShown(w.get());
        QVERIFY(row);
        // The save runs only when the test says so: it would empty the
        // pending cache entries checked below.
        Probe::cacheSaveTimer(w.get())->setInterval(3600 * 1000);
        CHECKED(switchMode(w.get(), false));

        holdPages[kMovieTrending] = {2};
        holdPages[kShowTrending] = {2};
        endOfRow(w.get());
        QTRY_COMPARE_WITH_TIMEOUT(fake.server()->heldCount(), 1, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kMovieTrending).last()), 2);

        CHECKED(switchMode(w.get(), true));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row), pageIds(1, false), kSlowMs);
        endOfRow(w.get());
        QTRY_COMPARE_WITH_TIMEOUT(fake.server()->heldCount(), 2, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).last()), 2);
        const QStringList backdrop = Probe::backdropPaths(w.get());
        const QList<PosterWidget*> cards = shownCards(row);

        // Released in reverse: the movies answer lands in the shows mode.
        fake.server()->release(kMovieTrending);
        QTRY_COMPARE_WITH_TIMEOUT(Probe::items(w.get(), QStringLiteral("filme")).value(QStringLiteral("trending")).size(),
                                  40, kSlowMs);
        QTest::qWait(100);
        QCOMPARE(shownCards(row), cards);
        QCOMPARE(row->currentKey(), QStringLiteral("serien"));
        QCOMPARE(Probe::backdropPaths(w.get()), backdrop);
        QVERIFY(Probe::pendingCacheKeys(w.get()).contains(QStringLiteral("filme/trending")));
        // The shows request is still under way: nothing new is sent.
        endOfRow(w.get());
        QTest::qWait(100);
        QCOMPARE(requestsFor(kShowTrending).size(), 1);

        fake.server()->release(kShowTrending);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 40, kSlowMs);
        QVERIFY(Probe::backdropPaths(w.get()).contains(QStringLiteral("/p200.jpg")));
        QVERIFY(!Probe::backdropPaths(w.get()).contains(QStringLiteral("/p5200.jpg")));
        holdPages.clear();
        CHECKED(pageTrending(w.get(), 3, 58));

        // Back in the movies mode, with the cache saved, the row continues
        // after the page that came late.
        Probe::cacheSaveTimer(w.get())->stop();
        w->saveCategoryCache();
        CHECKED(switchMode(w.get(), false));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 40, kSlowMs);
        endOfRow(w.get());
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(kMovieTrending).size(), 2, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kMovieTrending).last()), 3);
    }

    // The movies' first pages come back after the user is in the shows mode
    // again (three held and then released in reverse order): they are kept
    // for the movies and change nothing shown.
    void lateFirstPagesOfTheOtherMode()
    {
        writeCache();
        auto w = openWindow();
        PosterRow* trending = Probe::row(w.get(), QStringLiteral("trending"));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(trending).size(), 20, kSlowMs);
        Probe::insertAllSections(w.get());
        Probe::seriesFetched(w.get()) = true;

        // Held answers keep their connections; the manager opens six per host.
        const QStringList held = {
            QStringLiteral("trending/movie/week"), QStringLiteral("movie/popular"), QStringLiteral("movie/top_rated"),
        };
        holdPages[kMovieTrending] = {1};
        for (const QString& path : held.mid(1)) {
            fake.overrideAnswer(path, [this](const FakeRequest& r) {
                FakeResponse response = fake.catalogueAnswer(r);
                response.mode = FakeResponse::Mode::Hold;
                return response;
            });
        }

        w->onModeToggled(false);
        QTRY_COMPARE_WITH_TIMEOUT(fake.server()->heldCount(), 3, kSlowMs);
        QVERIFY(Probe::moviesFetched(w.get()));
        CHECKED(switchMode(w.get(), true));
        const QList<PosterWidget*> cards = shownCards(trending);
        const QStringList backdrop = Probe::backdropPaths(w.get());
        QVERIFY(!backdrop.isEmpty());
        PosterRow* popular = Probe::row(w.get(), QStringLiteral("popular"));
        QVERIFY(!popular->hasPosters());

        // The rest of the movie requests still go out and come back now.
        QTRY_COMPARE_WITH_TIMEOUT(fake.catalogueRequests().size(), 18, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(Probe::items(w.get(), QStringLiteral("filme")).contains(QStringLiteral("netflix")), kSlowMs);
        QVERIFY(!Probe::items(w.get(), QStringLiteral("filme")).contains(QStringLiteral("popular")));
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            fake.server()->release(QStringLiteral("/3/") + *it);
        QTRY_COMPARE_WITH_TIMEOUT(Probe::items(w.get(), QStringLiteral("filme")).size(), 18, kSlowMs);
        QTest::qWait(100);
        QCOMPARE(fake.catalogueRequests().size(), 18);

        QCOMPARE(shownCards(trending), cards);
        QCOMPARE(trending->currentKey(), QStringLiteral("serien"));
        QCOMPARE(Probe::backdropPaths(w.get()), backdrop);
        // A shows row without a list of its own is not filled with movies.
        QVERIFY(!popular->hasPosters());
        QVERIFY(popular->pendingKey() != QLatin1String("filme"));
        QVERIFY(Probe::section(w.get(), QStringLiteral("onAir"))->isVisible());
        QVERIFY(!Probe::section(w.get(), QStringLiteral("docu"))->isVisible());

        // They are there for the next switch.
        CHECKED(switchMode(w.get(), false));
        QTRY_VERIFY_WITH_TIMEOUT(popular->hasPosters() || popular->pendingKey() == QLatin1String("filme"), kSlowMs);
    }

    void cleanup()
    {
        for (const char* path : {"movie/popular", "movie/top_rated"})
            fake.server()->removeRoute("GET", QStringLiteral("/3/") + QLatin1String(path));
    }
};

TARVELO_TEST_MAIN(TestCategories)
#include "tst_categories.moc"
