/*
 * Plays movies and episodes through the main window against fake stream servers, and checks what
 * each play leaves behind: requests, URLs handed to the browser, the saved watch state and the
 * history. init() gives each test a new world and platform and points the global Config at them.
 * Most plays finish asynchronously, so the tests poll with the QTRY macros; where nothing may
 * happen, they pause briefly and then look. Handlers for dialogs are registered before the play
 * that opens them, because a dialog can open during that very call.
 */
#include "browse/MainWindowTestProbe.h"
#include "core/GlassMessageBox.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "playback/EpisodePickerDialog.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "support/FakeStreamWorld.h"
#include "support/HistoryEntries.h"
#include "support/ModalDriver.h"
#include "support/RecordingPlatform.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

using namespace MainWindowTest;

namespace {

const QString kFramePath = QStringLiteral("/redirect/7");
const QString kHosterPath = QStringLiteral("/voe.sx/abc");
// A movie page links to kHosterPath, but the browser is handed this form with /e/ in it. Both
// start with /voe.sx/, so one prefix route answers either.
const QString kProbedHosterPath = QStringLiteral("/voe.sx/e/abc");

MediaItem makeItem(int id, const QString& title, bool movie)
{
    MediaItem item;
    item.id = id;
    item.title = title;
    item.posterPath = QStringLiteral("/p.jpg");
    item.isMovie = movie;
    return item;
}

// Tests check that this file does not exist to prove that a play saved nothing.
QString stateFile()
{
    return UserScope::userFolder() + QStringLiteral("/watch_state.txt");
}

} // namespace

// The play road through the real window: a click or a key saves the watch
// state, the resolver looks the page up on the fake stream sites, the browser
// gets it, and only then is the title recorded; failures show the box.
class TestPlayActions : public QObject
{
    Q_OBJECT

    MainWindowFixture fixture;
    // Windows are locals of the tests, so they are gone before cleanup() destroys the world and
    // the platform.
    std::unique_ptr<FakeStreamWorld> world;
    Config config; // the catalogue's and this test's stream world
    // Tests read the URLs passed to the browser from openedUrls, and set openUrlResult to false to
    // make opening fail.
    std::unique_ptr<RecordingPlatform> platform;

    // Every show page carries the player frame, every movie page one hoster
    // that answers. holdMovies keeps the movie pages' answers until released.
    void serveWorld(bool holdMovies = false)
    {
        // The prefix matches any title, season and episode, so a wrong path still gets a frame;
        // tests that care compare the recorded request path.
        world->show()->routePrefix("GET", QStringLiteral("/serie/stream/"), [](const FakeRequest&) {
            return FakeResponse::text(FakeStreamWorld::framePage(kFramePath));
        });
        const QString link = world->hosterLink(kHosterPath);
        // The handler runs for later requests, after serveWorld() has returned, so link and
        // holdMovies are captured by value.
        world->movie()->routePrefix("GET", QStringLiteral("/stream/"), [link, holdMovies](const FakeRequest&) {
            FakeResponse r = FakeResponse::text(FakeStreamWorld::moviePage({link}));
            if (holdMovies)
                r.mode = FakeResponse::Mode::Hold;
            return r;
        });
        // A movie's hoster is asked before its link is opened, so movie plays need an answer here
        // too.
        world->hoster()->routePrefix("GET", QStringLiteral("/voe.sx/"), [](const FakeRequest&) {
            return FakeResponse::text(FakeStreamWorld::titledPage(QStringLiteral("Hoster")));
        });
    }

    // Keeps the order of opening; plain strings make a failed comparison readable.
    QStringList openedUrls() const
    {
        QStringList urls;
        for (const QUrl& url : platform->openedUrls)
            urls.append(url.toString());
        return urls;
    }

    // A card of a category row that is on screen and shows a movie or a show.
    static PosterWidget* visibleCard(MainWindow* w, bool movie)
    {
        // Returns null while no card fits yet, so callers poll it until the rows have loaded.
        for (PosterRow* row : w->findChildren<PosterRow*>()) {
            if (!row->isVisible())
                continue;
            for (PosterWidget* card : row->findChildren<PosterWidget*>()) {
                // isVisible() stays true for a card that is scrolled or clipped out of view; only
                // a non-empty visibleRegion() shows that part of it can be seen. A card without a
                // title is passed over.
                if (card->isVisible() && !card->visibleRegion().isEmpty() && card->mediaItem().isMovie == movie
                    && !card->mediaItem().title.isEmpty())
                    return card;
            }
        }
        return nullptr;
    }

    // Entries recorded within one second have no fixed order among
    // themselves, so look the episode up.
    static bool hasEntry(int season, int episode)
    {
        const QList<HistoryEntry> entries = WatchHistoryStore::load();
        return std::any_of(entries.cbegin(), entries.cend(), [&](const HistoryEntry& e) {
            return e.season == season && e.episode == episode;
        });
    }

    static HoverButton* cardButton(MainWindow* w, const char* name)
    {
        // Looks the button up by object name and gives null when there is none, so callers check
        // it before clicking.
        return w->findChild<HoverButton*>(QLatin1String(name));
    }

    // The first label of a list row's widget ("Staffel 2", "Folge 3:").
    static QString rowText(QListWidget* list, int row)
    {
        // A row out of range, without a widget or without a label gives an empty string, so
        // callers can poll while the list is still loading.
        QListWidgetItem* item = list->item(row);
        QWidget* widget = item ? list->itemWidget(item) : nullptr;
        const QList<QLabel*> labels = widget ? widget->findChildren<QLabel*>() : QList<QLabel*>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }

    // Chooses season row `seasonRow` and then episode row `episodeRow` in a
    // running picker, waiting for each list to load.
    static void choose(EpisodePickerDialog* picker, int seasonRow, int episodeRow)
    {
        // One list widget shows first the seasons and then the episodes, and the row text tells
        // them apart. Without the wait for "Folge ", the second click could still hit a season
        // row.
        auto* list = picker->findChild<QListWidget*>();
        // A failed check here returns from this helper only; the calling handler runs on.
        QVERIFY(list);
        QTRY_VERIFY(rowText(list, seasonRow).startsWith(QLatin1String("Staffel ")));
        QVERIFY(ModalDriver::clickRow(list, seasonRow));
        QTRY_VERIFY(rowText(list, episodeRow).startsWith(QLatin1String("Folge ")));
        QVERIFY(ModalDriver::clickRow(list, episodeRow));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(fixture.start()); }
    void cleanupTestCase() { fixture.finish(); }

    void init()
    {
        // Tests rely on starting without history or saved state, for instance when they wait for a
        // history of exactly one entry.
        fixture.beginTest();
        platform = std::make_unique<RecordingPlatform>();
        // A fresh world per test: no route of an earlier test survives.
        world = std::make_unique<FakeStreamWorld>();
        QVERIFY(world->listen());
        // Starting again from baseConfig drops what an earlier test changed, such as a cleared
        // embedSiteUrl.
        config = fixture.baseConfig;
        world->applyTo(config);
        Config::setInstance(config);
    }
    void cleanup()
    {
        // A test that failed early may leave answers held, so they are let go before the servers
        // are destroyed.
        world->releaseAll();
        world.reset();
        platform.reset();
    }

    // A movie card: the watch state is saved at once, but the page opens and
    // the title enters the history only when the resolver has found it.
    void movieCardOpensHosterThenRecords()
    {
        // Holding the movie page freezes the play between the click and the resolver's result, so
        // the state in between can be checked.
        serveWorld(true);
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        QTest::mouseClick(p.modeToggleBtn(), Qt::LeftButton);
        PosterWidget* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = visibleCard(w.get(), true)) != nullptr, 15000);
        // Copied before the click, because the rows can be refilled and the card deleted while the
        // play runs.
        const MediaItem item = card->mediaItem();

        QTest::mouseClick(card, Qt::LeftButton);
        // A held answer means the request has arrived but the resolver is still waiting; the
        // checks up to releaseAll() all run in that gap.
        QTRY_COMPARE(world->movie()->heldCount(), 1);
        QVERIFY(world->movie()->requests().first().path.startsWith(QLatin1String("/stream/")));
        const WatchState saved = WatchStateStore::load();
        QCOMPARE(saved.showTitle, item.title);
        QCOMPARE(saved.showId, item.id);
        QVERIFY(saved.isMovie);
        QVERIFY(p.hasPendingStream());
        QVERIFY(platform->openedUrls.isEmpty());
        QVERIFY(WatchHistoryStore::load().isEmpty());

        world->releaseAll();
        // Only the path is swapped, from /voe.sx/abc to /voe.sx/e/abc; the server address in front
        // of it stays.
        QTRY_COMPARE(openedUrls(), QStringList{world->hosterLink(kHosterPath).replace(kHosterPath, kProbedHosterPath)});
        QTRY_COMPARE(WatchHistoryStore::load().size(), 1);
        const HistoryEntry entry = WatchHistoryStore::load().first();
        QCOMPARE(entry.showTitle, item.title);
        QCOMPARE(entry.showId, item.id);
        QCOMPARE(entry.episodeLabel(), QStringLiteral("Film"));
        QVERIFY(!p.hasPendingStream());
    }

    // A show card opens the picker; the chosen episode plays once it closed.
    void showCardRunsPickerAndPlaysChoice()
    {
        serveWorld();
        auto w = MainWindowFixture::makeWindow();
        PosterWidget* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = visibleCard(w.get(), false)) != nullptr, 15000);
        const MediaItem item = card->mediaItem();

        // Starts as true, so the later check fails if the signal never fires.
        bool stillModalAtRequest = true;
        connect(world->show(), &FakeHttpServer::requestReceived, this,
                [&] { stillModalAtRequest = QApplication::activeModalWidget() != nullptr; });
        int seasonInPicker = -1;
        QString header;
        auto pending = ModalDriver::whenModal<EpisodePickerDialog>([&](EpisodePickerDialog* picker) {
            header = picker->windowTitle();
            auto* list = picker->findChild<QListWidget*>();
            QTRY_VERIFY(rowText(list, 1).startsWith(QLatin1String("Staffel ")));
            // Row 1 need not be season 2, so the number is read from the label: section 1 of
            // "Staffel 2" is "2".
            seasonInPicker = rowText(list, 1).section(QLatin1Char(' '), 1, 1).toInt();
            // Rows count from 0, so episode row 2 is the "episode-3" expected below.
            choose(picker, 1, 2);
        });
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        // header and seasonInPicker are set by the handler alone, so they mean nothing unless it
        // ran.
        QVERIFY(pending.ran());
        QCOMPARE(header, item.title);
        QVERIFY(seasonInPicker > 0);

        QTRY_COMPARE(world->show()->requestCount(), 1);
        // The flag was taken when the request arrived, which proves the picker had closed before
        // the episode was looked up.
        QVERIFY(!stillModalAtRequest);
        const QString path = world->show()->requests().first().path;
        // The part between start and end is made from the title and varies with the card found, so
        // only both ends are compared.
        QVERIFY2(path.startsWith(QLatin1String("/serie/stream/"))
                     && path.endsWith(QStringLiteral("/staffel-%1/episode-3").arg(seasonInPicker)),
                 qPrintable(path));
        QTRY_COMPARE(openedUrls(), QStringList{world->show()->url(kFramePath)});
        QTRY_COMPARE(WatchHistoryStore::load().size(), 1);
        const HistoryEntry entry = WatchHistoryStore::load().first();
        QCOMPARE(entry.showTitle, item.title);
        QCOMPARE(entry.season, seasonInPicker);
        QCOMPARE(entry.episode, 3);
        const WatchState saved = WatchStateStore::load();
        QCOMPARE(saved.season, seasonInPicker);
        QCOMPARE(saved.episode, 3);
        QVERIFY(!saved.isMovie);
    }

    // Closing the picker without a choice saves and plays nothing; the
    // clicked card may even be gone by then.
    void pickerClosedWithoutChoice_data()
    {
        QTest::addColumn<bool>("deleteCard");
        QTest::newRow("cancelled") << false;
        QTest::newRow("card deleted while open") << true;
    }
    void pickerClosedWithoutChoice()
    {
        QFETCH(bool, deleteCard);
        serveWorld();
        auto w = MainWindowFixture::makeWindow();
        // Turns null when the card is destroyed, where a plain pointer would dangle; the handler
        // uses that to see the deletion.
        QPointer<PosterWidget> card;
        QTRY_VERIFY_WITH_TIMEOUT((card = visibleCard(w.get(), false)) != nullptr, 15000);

        auto pending = ModalDriver::whenModal<EpisodePickerDialog>([&](EpisodePickerDialog* picker) {
            if (deleteCard) {
                // The row is emptied under the open picker, as a refill does.
                PosterRow* row = nullptr;
                // Climbs the parent chain to the nearest PosterRow, since the card need not be its
                // direct child.
                for (QObject* o = card; o && !row; o = o->parent())
                    row = qobject_cast<PosterRow*>(o);
                QVERIFY(row);
                row->clear();
                // The wait runs the event loop, so a deletion that is deferred gets done before
                // the picker is cancelled.
                QTRY_VERIFY(card.isNull());
            }
            QVERIFY(ModalDriver::clickButton(picker, QStringLiteral("Abbrechen")));
        });
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // No event marks that nothing happened, so a late save or request gets 100 ms to show
        // itself.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(stateFile()));
        QCOMPARE(world->requestCount(), 0);
        QVERIFY(platform->openedUrls.isEmpty());
        QVERIFY(WatchHistoryStore::load().isEmpty());
    }

    // The now-watching buttons step from the current episode and play it.
    void stepButtonsPlayNeighbours()
    {
        serveWorld();
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        // Seeds the current episode the buttons step from. Waiting for its history entry keeps
        // this play from mixing with the first step.
        p.playEpisode(makeItem(1399, QStringLiteral("Game of Thrones"), false), 2, 3);
        QTRY_COMPARE(WatchHistoryStore::load().size(), 1);

        struct Step { const char* button; const char* path; int season; int episode; };
        // Each step starts where the one before ended: 2x3, next 2x4, back to 2x3, next season
        // 3x1, then 3x1 again. Reordering the rows changes the expected paths.
        const Step steps[] = {
            {"nowWatchingNextBtn", "/serie/stream/game-of-thrones/staffel-2/episode-4", 2, 4},
            {"nowWatchingPrevBtn", "/serie/stream/game-of-thrones/staffel-2/episode-3", 2, 3},
            {"nowWatchingSeasonBtn", "/serie/stream/game-of-thrones/staffel-3/episode-1", 3, 1},
            {"nowWatchingPlayBtn", "/serie/stream/game-of-thrones/staffel-3/episode-1", 3, 1},
        };
        // Starts at 1 for the play above. Each play makes one show request and opens one page, so
        // the same number serves for both.
        int expectedRequests = 1;
        for (const Step& step : steps) {
            HoverButton* button = cardButton(w.get(), step.button);
            QVERIFY2(button && button->isVisible(), step.button);
            QTest::mouseClick(button, Qt::LeftButton);
            ++expectedRequests;
            QTRY_COMPARE(world->show()->requestCount(), expectedRequests);
            QCOMPARE(world->show()->requests().last().path, QString::fromLatin1(step.path));
            QTRY_COMPARE(platform->openedUrls.size(), expectedRequests);
            // The page opens before the entry is recorded, so the history is read only once the
            // play is no longer pending.
            QTRY_VERIFY(!p.hasPendingStream());
            QVERIFY(hasEntry(step.season, step.episode));
            const WatchState saved = WatchStateStore::load();
            QCOMPARE(saved.season, step.season);
            QCOMPARE(saved.episode, step.episode);
        }
    }

    // A failing play tells the user why and keeps the watch state the play
    // saved; nothing enters the history.
    void failingPlayShowsErrorBox_data()
    {
        QTest::addColumn<bool>("noEmbedSite");
        QTest::addColumn<bool>("browserRefuses");
        QTest::addColumn<QString>("message");
        // The expected text says "movie" although an episode is played.
        QTest::newRow("nothing found") << true << false
                                       << QStringLiteral("Could not find any stream links for this movie");
        QTest::newRow("browser refuses") << false << true
                                         << QStringLiteral("Could not open the stream page in the browser");
    }
    void failingPlayShowsErrorBox()
    {
        QFETCH(bool, noEmbedSite);
        QFETCH(bool, browserRefuses);
        QFETCH(QString, message);
        // The show page is missing, so the resolver ends at the embed site.
        world->show()->routePrefix("GET", QStringLiteral("/serie/stream/"), [](const FakeRequest&) {
            // The missing page is an ordinary text answer; only its title says that nothing was
            // found.
            return FakeResponse::text(FakeStreamWorld::titledPage(QStringLiteral("Seite nicht gefunden")));
        });
        if (noEmbedSite) {
            // Changes a copy, so the member config keeps its embed site.
            Config c = config;
            c.embedSiteUrl.clear();
            Config::setInstance(c);
        }
        platform->openUrlResult = !browserRefuses;
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        const WatchState before = WatchStateStore::load();

        QString title;
        bool textShown = false;
        // A failed check would return from the lambda before OK is clicked and leave the box open.
        // So title and text are only noted here and compared once it has closed.
        auto pending = ModalDriver::whenModal<GlassMessageBox>([&](GlassMessageBox* box) {
            title = box->windowTitle();
            textShown = labelWithText(box, QStringLiteral("Could not play: ") + message) != nullptr;
            QVERIFY(ModalDriver::clickButton(box, QStringLiteral("OK")));
        });
        p.playEpisode(makeItem(1399, QStringLiteral("Game of Thrones"), false), 1, 2);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());
        QCOMPARE(title, QStringLiteral("Error"));
        QVERIFY(textShown);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!p.hasPendingStream());
        QVERIFY(WatchHistoryStore::load().isEmpty());
        // The state the play saved stays, on disk and on the card.
        QVERIFY(before.showTitle.isEmpty());
        // The failed play still counts as the current one: episode 2 must be what a later load
        // finds.
        const WatchState saved = WatchStateStore::load();
        QCOMPARE(saved.showTitle, QStringLiteral("Game of Thrones"));
        QCOMPARE(saved.episode, 2);
        QCOMPARE(p.watchState().episode, 2);
        QCOMPARE(p.nowWatchingCard()->isVisible(), true);
    }

    // In embed-only mode the resolver answers inside the play: the history
    // entry exists when the call returns, and the box opens during it.
    void embedOnlyAnswersInsideThePlay()
    {
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        p.keybindings().cineSrcOnly = true;

        p.playMovie(makeItem(42, QStringLiteral("Heat"), true));
        // Compared without polling, which is what proves that the page was opened before
        // playMovie() returned.
        QCOMPARE(openedUrls(), QStringList{config.embedSiteUrl + QStringLiteral("/embed/movie/42?autoplay=true")});
        QCOMPARE(WatchHistoryStore::load().size(), 1);
        QCOMPARE(WatchHistoryStore::load().first().showTitle, QStringLiteral("Heat"));

        bool boxDuringCall = false;
        bool returned = false;
        auto pending = ModalDriver::whenModal<GlassMessageBox>([&](GlassMessageBox* box) {
            // returned is still false while playMovie() runs, so this records whether the box
            // opened inside the call.
            boxDuringCall = !returned;
            box->reject();
        });
        // With id 0 there is no embed address to build, so this play fails. Its state is saved all
        // the same, while the history keeps only Heat.
        p.playMovie(makeItem(0, QStringLiteral("Unlisted"), true));
        returned = true;
        // Not polled either: the box must have opened and been answered by the time the call
        // returned.
        QVERIFY(pending.ran());
        QVERIFY(boxDuringCall);
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Unlisted"));
        QCOMPARE(WatchHistoryStore::load().size(), 1);
        QCOMPARE(world->requestCount(), 0);
    }

    // A newer play supersedes one still being resolved: the older one never
    // opens a page, records or clears the newer one's wait.
    void newestPlayWins()
    {
        const QString linkA = world->hosterLink(QStringLiteral("/voe.sx/alpha"));
        const QString linkB = world->hosterLink(QStringLiteral("/voe.sx/beta"));
        FakeResponse held = FakeResponse::text(FakeStreamWorld::moviePage({linkA}));
        // Only alpha's page is held; beta's answers at once, so the newer play finishes while the
        // older one still waits.
        held.mode = FakeResponse::Mode::Hold;
        world->setMoviePage(QStringLiteral("alpha"), held);
        world->setMovieLinks(QStringLiteral("beta"), {linkB});
        world->hoster()->routePrefix("GET", QStringLiteral("/voe.sx/"), [](const FakeRequest&) {
            return FakeResponse::text(FakeStreamWorld::titledPage(QStringLiteral("Hoster")));
        });
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        QSignalSpy errors(p.scraper(), &WebScraper::scrapingError);

        p.playMovie(makeItem(1, QStringLiteral("Alpha"), true));
        // Makes sure the first play is really waiting for its page; otherwise there might be
        // nothing to supersede.
        QTRY_COMPARE(world->movie()->heldCount(), 1);
        p.playMovie(makeItem(2, QStringLiteral("Beta"), true));
        QTRY_COMPARE(WatchHistoryStore::load().size(), 1);
        world->releaseAll();
        // Gives alpha's late answer time to open a page, record an entry or raise an error, if it
        // were still followed.
        QTest::qWait(300);
        QCOMPARE(openedUrls(), QStringList{world->hosterLink(QStringLiteral("/voe.sx/e/beta"))});
        // The single request is beta's; alpha's link is not even tried.
        QCOMPARE(world->hoster()->requestCount(), 1);
        QCOMPARE(WatchHistoryStore::load().size(), 1);
        QCOMPARE(WatchHistoryStore::load().first().showTitle, QStringLiteral("Beta"));
        // A superseded play ends silently, with neither an error signal nor a box.
        QCOMPARE(errors.count(), 0);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A history entry plays by its kind; one with an id but no title goes to
    // the embed site without asking the stream sites.
    void resumeHistoryEntry_data()
    {
        QTest::addColumn<HistoryEntry>("entry");
        QTest::addColumn<QString>("request"); // "" for none
        QTest::addColumn<QString>("opened");  // path and query on the embed site, or "frame"/"hoster"

        HistoryEntry show;
        show.showTitle = QStringLiteral("Dark");
        show.showId = 70523;
        show.season = 2;
        show.episode = 5;
        HistoryEntry movie;
        movie.showTitle = QStringLiteral("Heat");
        movie.showId = 949;
        movie.isMovie = true;
        // Keeps id, season and episode of the show, so only the missing title sends it down
        // another road.
        HistoryEntry noTitle = show;
        noTitle.showTitle.clear();
        HistoryEntry nothing;
        QTest::newRow("show") << show << "SHOW /serie/stream/dark/staffel-2/episode-5" << "frame";
        QTest::newRow("movie") << movie << "MOVIE /stream/heat" << "hoster";
        QTest::newRow("id without title") << noTitle << QString() << "/embed/tv/70523?s=2&e=5&autoplay=true";
        QTest::newRow("neither id nor title") << nothing << QString() << QString();
    }
    void resumeHistoryEntry()
    {
        QFETCH(HistoryEntry, entry);
        QFETCH(QString, request);
        QFETCH(QString, opened);
        serveWorld();
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        p.resumeHistoryEntry(entry);
        // Without id or title nothing may happen, so there is no event to wait for and the test
        // ends after a short pause.
        if (opened.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(platform->openedUrls.isEmpty());
            QVERIFY(!QFile::exists(stateFile()));
            QCOMPARE(world->requestCount(), 0);
            return;
        }
        QTRY_COMPARE(platform->openedUrls.size(), 1);
        // Only the first request is compared, because a movie play goes on to ask the hoster after
        // its page.
        if (request.isEmpty())
            QCOMPARE(world->requestCount(), 0);
        else
            QCOMPARE(world->requestLog().first(), request);
        // QtTest runs the _data slot before init(), when this test's servers do not exist yet. The
        // rows therefore hold the words "frame" and "hoster", and the real URLs are filled in
        // here.
        QString expected = config.embedSiteUrl + opened;
        if (opened == QLatin1String("frame"))
            expected = world->show()->url(kFramePath);
        else if (opened == QLatin1String("hoster"))
            expected = world->hosterLink(kProbedHosterPath);
        QCOMPARE(openedUrls(), QStringList{expected});
        QTRY_VERIFY(!p.hasPendingStream());
        // The history keeps titled entries only.
        const QList<HistoryEntry> history = WatchHistoryStore::load();
        // The untitled entry does open its page, yet leaves the history empty.
        QCOMPARE(history.size(), entry.showTitle.isEmpty() ? 0 : 1);
        if (!history.isEmpty())
            QCOMPARE(history.first().isMovie, entry.isMovie);
    }
};

TARVELO_TEST_MAIN(TestPlayActions)
#include "tst_playactions.moc"
