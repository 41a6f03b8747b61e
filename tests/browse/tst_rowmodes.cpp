#include "browse/CategoryCache.h"
#include "browse/MainWindow.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <memory>

struct MainWindowTestProbe
{
    static PosterRow* row(MainWindow* w, const QString& key) { return w->rows.value(key); }
    static QWidget* section(MainWindow* w, const QString& key) { return w->sections.value(key); }
    static QScrollArea* page(MainWindow* w) { return w->pageScroll; }
    static bool& seriesFetched(MainWindow* w) { return w->seriesFetched; }
    static bool& moviesFetched(MainWindow* w) { return w->moviesFetched; }
    static QList<MediaItem> items(MainWindow* w, const QString& mode, const QString& key)
    {
        return w->categoryItems.value(mode).value(key);
    }
    static QStringList backdropPaths(MainWindow* w) { return w->backdropPaths; }
    static QString shownBackdrop(MainWindow* w) { return w->backdropShownPath; }
    static int& backdropIndex(MainWindow* w) { return w->backdropIndex; }
    static QTimer* backdropTimer(MainWindow* w) { return w->backdropTimer; }
    static QTimer* cacheSaveTimer(MainWindow* w) { return w->cacheSaveTimer; }
    static QStringList categoryKeys(MainWindow* w) { return w->categoryKeys; }
    static QRect visiblePage(MainWindow* w) { return w->visiblePageRect(); }
    static void insertAllSections(MainWindow* w)
    {
        while (!w->pendingSections.isEmpty())
            w->addNextCategorySection();
    }
};
using Probe = MainWindowTestProbe;

namespace {

// Generous: the machine may be busy with other test executables.
constexpr int kSlowMs = 30000;

const QString kShowTrending = QStringLiteral("/3/trending/tv/week");
const QString kTrending = QStringLiteral("trending");
const QString kSerien = QStringLiteral("serien");

QList<int> range(int first, int count)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids.append(first + i);
    return ids;
}

// Today's trending pages of the shows: page 1 is 1..20, page p >= 2 is
// p*100 .. p*100+19, except that page 3 repeats the first two ids of page 2.
QList<int> pageIds(int page)
{
    if (page == 1)
        return range(1, 20);
    if (page == 3)
        return QList<int>{200, 201} + range(300, 18);
    return range(page * 100, 20);
}

QJsonObject answerItem(int id)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), QStringLiteral("Titel %1").arg(id));
    o.insert(QStringLiteral("original_name"), QStringLiteral("Titel %1").arg(id));
    o.insert(QStringLiteral("vote_average"), 7.5);
    o.insert(QStringLiteral("poster_path"), QStringLiteral("/p%1.jpg").arg(id));
    return o;
}

QJsonArray cacheItems(const QList<int>& ids, bool movies)
{
    QJsonArray a;
    for (int id : ids) {
        MediaItem item;
        item.id = id;
        item.title = QStringLiteral("Titel %1").arg(id);
        item.originalTitle = item.title;
        item.rating = 7.5;
        item.posterPath = QStringLiteral("/p%1.jpg").arg(id);
        item.isMovie = movies;
        a.append(CategoryCache::itemToJson(item));
    }
    return a;
}

QString cachePath()
{
    return TestEnv::dataFolder() + QStringLiteral("/category_cache.json");
}

void writeCache(const QJsonObject& serien, const QJsonObject& filme)
{
    QJsonObject root;
    root.insert(QStringLiteral("serien"), serien);
    root.insert(QStringLiteral("filme"), filme);
    root.insert(QStringLiteral("savedAt"), 1700000000);
    TestEnv::writeFile(cachePath(), QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QJsonObject cacheFile()
{
    return QJsonDocument::fromJson(TestEnv::readFile(cachePath())).object();
}

// The cards a row shows now; cards kept for the other mode are hidden.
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

QList<int> shownIds(PosterRow* row)
{
    QList<int> ids;
    for (PosterWidget* card : shownCards(row))
        ids.append(card->mediaItem().id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void click(QWidget* target)
{
    const QPoint local(40, 60);
    const QPointF global = target->mapToGlobal(QPointF(local));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
}

#define CHECKED(call)                      \
    do {                                   \
        call;                              \
        if (QTest::currentTestFailed())    \
            return;                        \
    } while (false)

} // namespace

class TestRowModes : public QObject
{
    Q_OBJECT

    FakeCatalogue fake;

    QList<FakeRequest> requestsFor(const QString& path) const { return fake.server()->requestsFor(path); }
    static int pageOf(const FakeRequest& r) { return r.queryValue(QStringLiteral("page")).toInt(); }

    static std::unique_ptr<MainWindow> openWindow(const QSize& size = QSize(1000, 800))
    {
        auto w = std::make_unique<MainWindow>();
        w->showNormal();
        w->resize(size);
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }

    // Asks the trending row for its next page and waits for the request.
    void expectNextPage(MainWindow* w, int page)
    {
        const qsizetype before = requestsFor(kShowTrending).size();
        Q_EMIT Probe::row(w, kTrending)->loadMoreRequested();
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(kShowTrending).size(), before + 1, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).last()), page);
    }

    // A window whose trending row shows a cached first page (ids 901..920)
    // that shares no id with today's, after today's first pages came in.
    std::unique_ptr<MainWindow> openWindowWithOlderTrending()
    {
        QJsonObject serien;
        serien.insert(kTrending, cacheItems(range(901, 20), false));
        writeCache(serien, QJsonObject());
        auto w = openWindow();
        Probe::insertAllSections(w.get());
        PosterRow* row = Probe::row(w.get(), kTrending);
        if (!QTest::qWaitFor([row] { return shownIds(row) == range(901, 20); }, kSlowMs))
            qWarning("cached trending row not built");
        w->loadCategories(true);
        if (!QTest::qWaitFor(
                [&w] {
                    const QList<MediaItem> items = Probe::items(w.get(), kSerien, kTrending);
                    return !items.isEmpty() && items.first().id == 1;
                },
                kSlowMs))
            qWarning("today's first page did not arrive");
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fake.listen());
        // Tiny posters: the fake draws them on this thread.
        fake.setImageSize(QSize(20, 30));
        Config::setInstance(fake.config());
        fake.overrideAnswer(QStringLiteral("trending/tv/week"), [](const FakeRequest& r) {
            QJsonArray results;
            for (int id : pageIds(r.queryValue(QStringLiteral("page")).toInt()))
                results.append(answerItem(id));
            QJsonObject answer;
            answer.insert(QStringLiteral("results"), results);
            answer.insert(QStringLiteral("total_pages"), 50);
            return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        });
    }

    void init()
    {
        TestEnv::resetDataFolder();
        fake.setApiKey(QString::fromLatin1(FakeCatalogue::kTestApiKey));
        fake.server()->release();
        fake.server()->clearRequests();
    }

    void cleanup() { fake.server()->removeRoute("GET", QStringLiteral("/3/tv/popular")); }

    // Back in the shows mode, a row that got no shows list hides the movie
    // cards it showed and waits under its skeleton; a click on one of them
    // plays nothing. Its list, once it comes, builds as usual.
    void rowWithoutAListOfTheModeWaits_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("its first page failed") << false;
        QTest::newRow("catalogue unreachable") << true;
    }

    void rowWithoutAListOfTheModeWaits()
    {
        QFETCH(bool, unreachable);
        QJsonObject serien;
        serien.insert(kTrending, cacheItems(range(1, 20), false));
        QJsonObject filme;
        filme.insert(kTrending, cacheItems(range(5001, 20), true));
        filme.insert(QStringLiteral("popular"), cacheItems({5061, 5062}, true));
        writeCache(serien, filme);
        if (unreachable)
            fake.setApiKey(QStringLiteral("ffffffffffffffffffffffffffffffff"));
        else
            fake.overrideAnswer(QStringLiteral("tv/popular"), FakeResponse::error(500));

        // Tall enough for every row to be in view in both modes.
        auto w = openWindow(QSize(1000, 9000));
        Probe::insertAllSections(w.get());
        // The movies keep their cached lists: only the shows are asked for.
        Probe::moviesFetched(w.get()) = true;
        PosterRow* popular = Probe::row(w.get(), QStringLiteral("popular"));
        // Only the signal is watched: nothing may start a real play here.
        QObject::disconnect(popular, &PosterRow::posterClicked, w.get(), nullptr);
        QSignalSpy clicked(popular, &PosterRow::posterClicked);

        w->onModeToggled(false);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(popular), (QList<int>{5061, 5062}), kSlowMs);
        const QList<PosterWidget*> movieCards = shownCards(popular);

        w->onModeToggled(true);
        // Every first page of the shows was asked for and answered.
        QTRY_VERIFY_WITH_TIMEOUT(Probe::seriesFetched(w.get()), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(QStringLiteral("/3/tv/popular")).size(), 1, kSlowMs);
        QTest::qWait(200);

        QVERIFY(shownCards(popular).isEmpty());
        QVERIFY(!popular->hasPosters());
        const auto* overlay = popular->findChild<SkeletonOverlay*>();
        QVERIFY(!overlay->isHidden());
        QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);
        for (PosterWidget* card : movieCards)
            click(card);
        QCoreApplication::processEvents();
        QCOMPARE(clicked.size(), 0);

        // The list comes after all: the row builds it once in view.
        fake.setApiKey(QString::fromLatin1(FakeCatalogue::kTestApiKey));
        fake.server()->removeRoute("GET", QStringLiteral("/3/tv/popular"));
        Probe::seriesFetched(w.get()) = false;
        w->loadCategories(true);
        QTRY_VERIFY_WITH_TIMEOUT(!Probe::items(w.get(), kSerien, QStringLiteral("popular")).isEmpty(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!shownCards(popular).isEmpty(), kSlowMs);
        for (PosterWidget* card : shownCards(popular))
            QVERIFY(!card->mediaItem().isMovie);
        // Switching to the movies again brings back the same movie cards.
        w->onModeToggled(false);
        QTRY_VERIFY_WITH_TIMEOUT(shownCards(popular) == movieCards, kSlowMs);
    }

    // Today's first page does not rebuild cards on screen: the row pages on
    // from the older page it shows, with no page skipped.
    void nextPageFollowsTheShownCards()
    {
        auto w = openWindowWithOlderTrending();
        PosterRow* row = Probe::row(w.get(), kTrending);
        QCOMPARE(shownIds(row), range(901, 20));

        CHECKED(expectNextPage(w.get(), 2));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 40, kSlowMs);
        CHECKED(expectNextPage(w.get(), 3));
        // Two of page 3's ids are shown already.
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 58, kSlowMs);
        CHECKED(expectNextPage(w.get(), 4));
    }

    // The rotation runs over the posters of the cards on screen, not over
    // today's list whose posters no card downloads.
    void backdropFollowsTheShownCards()
    {
        auto w = openWindowWithOlderTrending();
        PosterRow* row = Probe::row(w.get(), kTrending);
        QStringList shown;
        for (int id : range(901, 20))
            shown.append(QStringLiteral("/p%1.jpg").arg(id));
        QCOMPARE(Probe::backdropPaths(w.get()), shown);

        Probe::backdropTimer(w.get())->stop();
        Probe::backdropIndex(w.get()) = 2;
        w->advanceBackdrop();
        QCOMPARE(Probe::backdropIndex(w.get()), 3);
        QTRY_COMPARE_WITH_TIMEOUT(Probe::shownBackdrop(w.get()), QStringLiteral("/p904.jpg"), kSlowMs);

        // A next page extends the rotation and keeps its place.
        CHECKED(expectNextPage(w.get(), 2));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 40, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(Probe::backdropPaths(w.get()).size(), 40, kSlowMs);
        QCOMPARE(Probe::backdropPaths(w.get()).mid(0, 20), shown);
        QCOMPARE(Probe::backdropPaths(w.get()).at(20), QStringLiteral("/p200.jpg"));
        QCOMPARE(Probe::backdropIndex(w.get()), 3);
    }

    // The rotation scrolls the trending row to its last card by itself:
    // that never fetches a page. The user's paging still does.
    void rotationDoesNotPage()
    {
        QJsonObject serien;
        serien.insert(kTrending, cacheItems(range(1, 20), false));
        writeCache(serien, QJsonObject());
        auto w = openWindow();
        Probe::seriesFetched(w.get()) = true;
        PosterRow* row = Probe::row(w.get(), kTrending);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row), range(1, 20), kSlowMs);
        QScrollBar* bar = row->scrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 1000, kSlowMs);
        QSignalSpy more(row, &PosterRow::loadMoreRequested);

        Probe::backdropTimer(w.get())->stop();
        Probe::backdropIndex(w.get()) = 18;
        w->advanceBackdrop();
        QCOMPARE(Probe::backdropIndex(w.get()), 19);
        QPropertyAnimation* rotation = nullptr;
        for (QPropertyAnimation* animation : row->findChildren<QPropertyAnimation*>()) {
            if (animation->propertyName() == "value")
                rotation = animation;
        }
        QVERIFY(rotation);
        QTRY_COMPARE_WITH_TIMEOUT(rotation->state(), QAbstractAnimation::Stopped, kSlowMs);
        QTest::qWait(100);
        QCOMPARE(more.size(), 0);
        QCOMPARE(requestsFor(kShowTrending).size(), 0);
        // It did reach the zone where a user's scroll would ask for more.
        QVERIFY2(bar->value() >= bar->maximum() - 200,
                 qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));

        // An arrow press at the end asks once it has arrived.
        row->setPageAnimationDuration(0);
        row->scrollPage(1);
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(kShowTrending).size(), 1, kSlowMs);
        QCOMPARE(pageOf(requestsFor(kShowTrending).first()), 2);
    }

    // Rows that a taller window brings into view are built without a scroll.
    void enlargingBuildsRowsNowInView()
    {
        QJsonObject serien;
        for (const char* key : {"trending", "onAir", "cartoon", "anime", "disney", "kdrama", "crime", "scifi", "comedy",
                                "popular", "topRated"})
            serien.insert(QLatin1String(key), cacheItems(range(1, 8), false));
        writeCache(serien, QJsonObject());
        auto w = openWindow(QSize(1000, 500));
        Probe::seriesFetched(w.get()) = true;
        Probe::insertAllSections(w.get());

        auto waitingInView = [&w] {
            QStringList keys;
            const QRect visible = Probe::visiblePage(w.get());
            for (const QString& key : Probe::categoryKeys(w.get())) {
                QWidget* section = Probe::section(w.get(), key);
                if (!section->isHidden() && section->geometry().intersects(visible)
                    && Probe::row(w.get(), key)->pendingKey() == kSerien)
                    keys.append(key);
            }
            return keys;
        };
        PosterRow* comedy = Probe::row(w.get(), QStringLiteral("comedy"));
        QTRY_VERIFY_WITH_TIMEOUT(waitingInView().isEmpty(), kSlowMs);
        QCOMPARE(comedy->pendingKey(), kSerien);

        w->resize(1000, 4000);
        QTRY_VERIFY_WITH_TIMEOUT(Probe::section(w.get(), QStringLiteral("comedy"))->geometry().intersects(
                                     Probe::visiblePage(w.get())),
                                 kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(waitingInView(), QStringList(), kSlowMs);
        QVERIFY(comedy->hasPosters());
        QCOMPARE(Probe::page(w.get())->verticalScrollBar()->value(), 0);
    }

    // An overgrown cache file (an older version appended every page of
    // every run) gives the rows at most three pages, and the file written
    // after paging on holds the first three pages only.
    void cacheStaysBounded()
    {
        QJsonObject serien;
        serien.insert(kTrending, cacheItems(range(1001, 200), false));
        writeCache(serien, QJsonObject());
        auto w = openWindow();
        Probe::seriesFetched(w.get()) = true;
        Probe::cacheSaveTimer(w.get())->setInterval(3600 * 1000);
        PosterRow* row = Probe::row(w.get(), kTrending);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row), range(1001, 60), kSlowMs);
        QCOMPARE(Probe::items(w.get(), kSerien, kTrending).size(), 60);

        CHECKED(expectNextPage(w.get(), 4));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(row).size(), 80, kSlowMs);
        w->saveCategoryCache();
        const QJsonArray stored = cacheFile().value(kSerien).toObject().value(kTrending).toArray();
        QCOMPARE(stored, cacheItems(range(1001, 60), false));

        // The switch back keeps the row's longer list and its cards.
        const QList<PosterWidget*> cards = shownCards(row);
        Probe::moviesFetched(w.get()) = true;
        w->onModeToggled(false);
        w->onModeToggled(true);
        QTRY_VERIFY_WITH_TIMEOUT(shownCards(row) == cards, kSlowMs);
        CHECKED(expectNextPage(w.get(), 5));
    }
};

TARVELO_TEST_MAIN(TestRowModes)
#include "tst_rowmodes.moc"
