/*
 * Compares the now-watching card and the history strip of the main window with what the data
 * folder holds. A test either writes the files before it opens a window, or changes the file or
 * the window's own state afterwards and calls the matching load or update method itself. The probe
 * then gives access to labels, buttons and pixmaps. The windows are configured to use a local fake
 * catalogue, which lets the poster test hold an answer back and choose the order of arrival.
 */
#include "browse/MainWindow.h"
#include "ActiveWindow.h"
#include "core/HoverButton.h"
#include "core/WatchStateStore.h"
#include "posters/HistoryRow.h"
#include "support/FakeCatalogue.h"
#include "support/GermanToolkit.h"
#include "support/HistoryEntries.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QLabel>

#include <memory>

// Hands out the window's own members and keeps nothing itself. The references from watchState()
// and keys() are the live values: writing through them redraws nothing, so a test has to call
// updateNowWatchingCard() or applyNowWatchingCardStyle() afterwards.
struct MainWindowTestProbe
{
    static WatchState& watchState(MainWindow* w) { return w->watchState; }
    static Keybindings& keys(MainWindow* w) { return w->keybindings; }
    static QWidget* card(MainWindow* w) { return w->nowWatchingCard; }
    static QLabel* title(MainWindow* w) { return w->nowWatchingTitle; }
    static QLabel* episode(MainWindow* w) { return w->nowWatchingEpisode; }
    static QLabel* poster(MainWindow* w) { return w->nowWatchingPoster; }
    static HoverButton* button(MainWindow* w, const QString& which)
    {
        if (which == QLatin1String("prev"))
            return w->nowWatchingPrevBtn;
        if (which == QLatin1String("next"))
            return w->nowWatchingNextBtn;
        if (which == QLatin1String("season"))
            return w->nowWatchingSeasonBtn;
        // Reached for "play" and for a name that is none of the three above.
        return w->nowWatchingPlayBtn;
    }
    static QWidget* historySection(MainWindow* w) { return w->historySection; }
    static HistoryRow* historyRow(MainWindow* w) { return w->historyRow; }
};
using Probe = MainWindowTestProbe;

namespace {

WatchState showState(int season, int episode)
{
    WatchState s;
    s.showTitle = QStringLiteral("Die Serie");
    s.showId = 77;
    s.season = season;
    s.episode = episode;
    s.urlName = s.showTitle;
    return s;
}

// Season and episode are set to 0 on purpose, because a default WatchState stands at 1 and 1.
WatchState movieState()
{
    WatchState s;
    s.showTitle = QStringLiteral("Der Film");
    s.showId = 55;
    s.season = 0;
    s.episode = 0;
    s.isMovie = true;
    return s;
}

// The text a tooltip shows, the way QToolTip decides between plain and rich text.

struct H
{
    QString title;
    // 0 for an entry that is known by its title alone.
    int id;
    bool movie;
    int season;
    int episode;
};

// Writes the history file newest first, exactly as given.
void writeHistory(const QList<H>& entries)
{
    QList<HistoryEntry> list;
    // Counts down by one per entry so that the times agree with the order of the list: the first
    // gets 1700000000, the second 1699999999.
    qint64 when = 1'700'000'000;
    for (const H& h : entries)
        list.append(historyEntry(h.title, h.id, h.season, h.episode, when--, h.movie));
    TestEnv::writeFile(TestEnv::dataFolder() + QStringLiteral("/watch_history.json"), historyJson(list));
}

} // namespace

class TestNowWatching : public QObject
{
    Q_OBJECT

private:
    // The caller owns the window and checks the pointer before using it. The window is shown,
    // which the isVisible() checks on its parts rely on.
    std::unique_ptr<MainWindow> makeWindow(int width = 1280, int height = 900)
    {
        return openActiveWindow(width, height);
    }

    // No test here signs in, so the stores work in the data folder itself and not in a user's own.
    static QString stateFile() { return TestEnv::dataFolder() + QStringLiteral("/watch_state.txt"); }

    FakeCatalogue fake;
    RecordingPlatform platform;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fake.listen());
        // Set once, before the first window is made, so that poster requests go to the fake
        // server.
        Config::setInstance(fake.config());
    }

    // Runs before each data row, so a row that saves nothing really starts without a state or a
    // history.
    void init() { TestEnv::resetDataFolder(); }

    void cardShowsWatchState_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("episodeText");
        // The episode text of this row is not compared: the test ends once the card is found
        // hidden.
        QTest::newRow("nothing watched") << "" << 0 << false << 1 << 1 << false << "S1 E1";
        QTest::newRow("title without id") << "Nur Titel" << 0 << false << 1 << 1 << true << "S1 E1";
        // Either a title or an id is enough for the card to appear; only a state with neither
        // hides it.
        QTest::newRow("id without title") << "" << 42 << false << 3 << 7 << true << "S3 E7";
        QTest::newRow("show") << "Die Serie" << 77 << false << 2 << 5 << true << "S2 E5";
        QTest::newRow("movie") << "Der Film" << 55 << true << 0 << 0 << true << "Film";
    }

    // What the user folder holds at start-up is what the card shows.
    void cardShowsWatchState()
    {
        QFETCH(QString, title);
        QFETCH(int, id);
        QFETCH(bool, movie);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(bool, shown);
        WatchState state;
        state.showTitle = title;
        state.showId = id;
        state.isMovie = movie;
        state.season = season;
        state.episode = episode;
        // An empty state is not written, so the window starts without the file, as it does for a
        // new user.
        if (!state.isEmpty())
            WatchStateStore::save(state);

        auto w = makeWindow();
        QVERIFY(w);
        QWidget* card = Probe::card(w.get());
        QCOMPARE(card->isVisible(), shown);
        // The wrapper keeps its margin below, card or not.
        QVERIFY(card->parentWidget()->isVisible());
        QCOMPARE(card->parentWidget()->objectName(), QStringLiteral("nowWatchingWrapper"));
        if (!shown)
            return;
        // The label's text is cut to its width, which is settled only once the layout has run, so
        // the check waits.
        QTRY_COMPARE(Probe::title(w.get())->text(), title);
        // The tooltip string may be escaped, so it is compared in the form in which it would be
        // shown.
        QCOMPARE(TestEnv::shownToolTip(Probe::title(w.get())->toolTip()), title);
        QTEST(Probe::episode(w.get())->text(), "episodeText");
    }

    void emptiedStateHidesCard()
    {
        WatchStateStore::save(showState(1, 2));
        auto w = makeWindow();
        QVERIFY(w);
        QVERIFY(Probe::card(w.get())->isVisible());
        QFile::remove(stateFile());
        // A missing file has to reset the state in memory as well. If the old one were kept, the
        // card would stay on show.
        w->loadWatchState();
        QVERIFY(!Probe::card(w.get())->isVisible());
    }

    void titleIsPlainText()
    {
        const QString title = QStringLiteral("<b>Tom & Jerry</b>");
        WatchState state = showState(1, 1);
        state.showTitle = title;
        WatchStateStore::save(state);
        auto w = makeWindow();
        QVERIFY(w);
        QLabel* label = Probe::title(w.get());
        // A QLabel left at its default format guesses from the text and would take this title for
        // rich text, showing it in bold without the tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QTRY_COMPARE(label->text(), title);
        QCOMPARE(TestEnv::shownToolTip(label->toolTip()), title);
    }

    void longTitleIsElidedToTheLabel()
    {
        WatchState state = showState(1, 1);
        // Six times 36 characters, less the last blank, make 215: too long for the label even in
        // the wide window.
        state.showTitle = QStringLiteral("Eine ausgesprochen lange Geschichte ").repeated(6).trimmed();
        WatchStateStore::save(state);
        auto w = makeWindow(1280, 900);
        QVERIFY(w);
        QLabel* label = Probe::title(w.get());
        // Worked out anew at each call from the label's present width, so the waiting comparisons
        // keep up with a layout that is still moving.
        auto elided = [label, &state] {
            return QFontMetrics(label->font()).elidedText(state.showTitle, Qt::ElideRight, label->width());
        };
        // Before the layout has run, the label may be so narrow that hardly any text is left to
        // compare.
        QTRY_VERIFY(label->width() >= 40);
        QTRY_COMPARE(label->text(), elided());
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        const int wideLength = label->text().size();

        w->resize(640, 900);
        QTRY_COMPARE(label->text(), elided());
        QVERIFY(label->text().size() < wideLength);
        QCOMPARE(TestEnv::shownToolTip(label->toolTip()), state.showTitle);

        w->resize(1280, 900);
        // The text must be cut from the full title each time. Cutting what the label already shows
        // would leave it at the short length after the window grows again.
        QTRY_COMPARE(label->text().size(), wideLength);

        // However the label's width comes to change, the text follows at once.
        label->resize(label->width() - 120, label->height());
        // Does not wait: resizing a visible widget delivers its resize event at once. Only the
        // label changes here, so code that listens to the window's size alone would miss it.
        QCOMPARE(label->text(), elided());
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<int>("startEpisode");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<bool>("played");
        QTest::newRow("play") << "play" << false << 5 << 2 << 5 << true;
        QTest::newRow("previous") << "prev" << false << 5 << 2 << 4 << true;
        // There is no episode before the first, so the click changes nothing and saves nothing.
        QTest::newRow("previous at the first") << "prev" << false << 1 << 2 << 1 << false;
        QTest::newRow("next") << "next" << false << 5 << 2 << 6 << true;
        // Season 2 episode 5 leads to season 3, starting again at episode 1.
        QTest::newRow("next season") << "season" << false << 5 << 3 << 1 << true;
        // -1: as loaded (the file keeps no numbers for a movie)
        QTest::newRow("next on a movie") << "next" << true << 0 << -1 << -1 << false;
        QTest::newRow("play a movie") << "play" << true << 0 << -1 << -1 << true;
    }

    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(bool, movie);
        QFETCH(int, startEpisode);
        QFETCH(bool, played);
        QFETCH(int, season);
        QFETCH(int, episode);
        WatchStateStore::save(movie ? movieState() : showState(2, startEpisode));
        auto w = makeWindow();
        QVERIFY(w);
        // The window has read its state by now. With the file gone, one that exists after the
        // click must have been written by it.
        QFile::remove(stateFile());
        // A copy, not a reference, so it still holds the loaded numbers after the click.
        const WatchState before = Probe::watchState(w.get());

        QTest::mouseClick(Probe::button(w.get(), button), Qt::LeftButton);
        const WatchState now = Probe::watchState(w.get());
        // A negative expectation stands for the number before the click, so movie rows need not
        // know what loading gives.
        QCOMPARE(now.season, season < 0 ? before.season : season);
        QCOMPARE(now.episode, episode < 0 ? before.episode : episode);
        // Every play saves the state and the card follows it.
        QCOMPARE(QFile::exists(stateFile()), played);
        if (played) {
            QCOMPARE(WatchStateStore::load().episode, now.episode);
            // The card must show the new numbers without a further call: "previous" from season 2
            // episode 5 reads "S2 E4".
            QCOMPARE(Probe::episode(w.get())->text(),
                     movie ? QStringLiteral("Film") : QStringLiteral("S%1 E%2").arg(now.season).arg(now.episode));
        }
    }

    // The key names are the toolkit's: German once its translation is
    // installed, as the program does at start.
    void buttonTooltipsNameTheKeys_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QStringList>("tips"); // prev, play, next, season
        QTest::newRow("toolkit texts") << false
                                       << QStringList{QStringLiteral("Vorherige Folge (Ctrl+Left)"),
                                                      QStringLiteral("Jetzt abspielen (Ctrl+Return)"),
                                                      QStringLiteral("Nächste Folge (Ctrl+Right)"),
                                                      QStringLiteral("Nächste Staffel (Ctrl+Up)")};
        // Only the key names differ from the row above; the words around them are the window's own
        // and stay German in both.
        QTest::newRow("German toolkit texts") << true
                                              << QStringList{QStringLiteral("Vorherige Folge (Strg+Links)"),
                                                             QStringLiteral("Jetzt abspielen (Strg+Return)"),
                                                             QStringLiteral("Nächste Folge (Strg+Rechts)"),
                                                             QStringLiteral("Nächste Staffel (Strg+Hoch)")};
    }

    void buttonTooltipsNameTheKeys()
    {
        QFETCH(bool, german);
        QFETCH(QStringList, tips);
        // Made before the window, whose tooltips take up the key names, and held until the test
        // ends so that the translation stays in place. Null in the German row means it could not
        // be loaded, and the row is skipped.
        const auto translation = german ? germanToolkit() : nullptr;
        if (german && !translation)
            QSKIP("qtbase_de.qm is not installed (scripts/setup installs it)");
        auto w = makeWindow();
        QVERIFY(w);
        QCOMPARE(Probe::button(w.get(), "prev")->toolTip(), tips.at(0));
        QCOMPARE(Probe::button(w.get(), "play")->toolTip(), tips.at(1));
        QCOMPARE(Probe::button(w.get(), "next")->toolTip(), tips.at(2));
        QCOMPARE(Probe::button(w.get(), "season")->toolTip(), tips.at(3));
    }

    void cardStyle_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("border");
        // The border is the colour with 96 put in front. Qt reads eight digits as #AARRGGBB, so
        // this is the alpha, hexadecimal for 150 of 255.
        QTest::newRow("built-in accent") << "#8A8AFF" << "" << "#968A8AFF";
        // The colour passed to the call wins over the stored one; an empty one leaves the stored
        // colour in force.
        QTest::newRow("live colour") << "#8A8AFF" << "#FF0000" << "#96FF0000";
        // Written in lower case but expected in upper case: the sheet gets the parsed colour, not
        // the stored text.
        QTest::newRow("stored colour") << "#00ff00" << "" << "#9600FF00";
        QTest::newRow("unreadable colour") << "#8A8AFF" << "nonsense" << "#968A8AFF";
        // "blau" is not a colour name Qt knows, so the built-in accent takes over.
        QTest::newRow("unreadable stored colour") << "blau" << "" << "#968A8AFF";
    }

    void cardStyle()
    {
        QFETCH(QString, stored);
        QFETCH(QString, color);
        QFETCH(QString, border);
        auto w = makeWindow();
        QVERIFY(w);
        // Changes the live setting in memory only; it shows once the call below builds the sheet
        // again.
        Probe::keys(w.get()).secondaryColor = stored;
        w->applyNowWatchingCardStyle(color);
        const QString sheet = Probe::card(w.get())->styleSheet();
        // The card and its four buttons.
        QCOMPARE(sheet.count(QStringLiteral("border: 1px solid ") + border + QLatin1Char(';')), 2);
        // The rule is bound to the card by its object name. A border without a selector would be
        // passed on to the widgets inside the card.
        QVERIFY(sheet.startsWith(QStringLiteral("QWidget#nowWatchingCard {")));
    }

    void historyStrip_data()
    {
        QTest::addColumn<QList<H>>("history");
        QTest::addColumn<QStringList>("cards");

        // Makes 28 entries, with Film A 7th, Film B 18th and Film C 28th. Film C must still get a
        // card, so the limit of twenty has to count titles after merging, not the first twenty
        // entries.
        QList<H> oneShow;
        for (int episode = 25; episode >= 1; --episode) {
            oneShow.append({"Die Serie", 77, false, 1, episode});
            if (episode == 20)
                oneShow.append({"Film A", 1, true, 0, 0});
            if (episode == 10)
                oneShow.append({"Film B", 2, true, 0, 0});
        }
        oneShow.append({"Film C", 3, true, 0, 0});
        QTest::newRow("one show, three movies")
            << oneShow << QStringList{"Die Serie", "Film A", "Film B", "Film C"};

        // Id 0 does not identify anything. These entries are told apart by title, or all three
        // would fall together into one card.
        QTest::newRow("titles without id")
            << QList<H>{{"Ohne Id", 0, false, 1, 2}, {"Anderer Titel", 0, false, 1, 1}, {"Ohne Id", 0, false, 1, 1}}
            << QStringList{"Ohne Id", "Anderer Titel"};
        QTest::newRow("same movie twice")
            << QList<H>{{"Film", 5, true, 0, 0}, {"Film", 5, true, 0, 0}} << QStringList{"Film"};
        // Movies and shows are numbered separately, so the same id 5 has to give two cards.
        QTest::newRow("movie and show share an id")
            << QList<H>{{"Film", 5, true, 0, 0}, {"Serie", 5, false, 1, 1}} << QStringList{"Film", "Serie"};

        // Thirty different titles, of which only the twenty newest get a card.
        QList<H> thirty;
        QStringList firstTwenty;
        for (int i = 1; i <= 30; ++i) {
            const QString title = QStringLiteral("Titel %1").arg(i);
            thirty.append({title, 100 + i, false, 1, 1});
            if (i <= 20)
                firstTwenty.append(title);
        }
        QTest::newRow("thirty titles") << thirty << firstTwenty;
        QTest::newRow("empty") << QList<H>{} << QStringList{};
    }

    void historyStrip()
    {
        QFETCH(QList<H>, history);
        QFETCH(QStringList, cards);
        auto w = makeWindow();
        QVERIFY(w);
        QVERIFY(!Probe::historySection(w.get())->isVisible());

        // The file changes without the window knowing, so it takes refreshHistory() to bring the
        // strip up to date.
        writeHistory(history);
        w->refreshHistory();
        QStringList shown;
        for (HistoryCard* card : Probe::historyRow(w.get())->cardList())
            shown.append(card->historyEntry().showTitle);
        // Compares the order as well: a title stands where its newest entry stands.
        QCOMPARE(shown, cards);
        QCOMPARE(Probe::historySection(w.get())->isVisible(), !cards.isEmpty());
    }

    void posterOfTheCurrentTitleOnly()
    {
        const QString heldPath = QStringLiteral("/t/p/original/erster.jpg");
        // Holds back the answer for the first poster until release(), so that it arrives after the
        // poster of the next title. The route is in place before the window can ask for the
        // picture.
        fake.server()->route("GET", heldPath, [this](const FakeRequest& r) {
            FakeResponse response = fake.imageAnswer(r);
            response.mode = FakeResponse::Mode::Hold;
            return response;
        });
        auto w = makeWindow();
        QVERIFY(w);
        QLabel* poster = Probe::poster(w.get());

        WatchState first = showState(1, 1);
        first.posterPath = QStringLiteral("/erster.jpg");
        Probe::watchState(w.get()) = first;
        w->updateNowWatchingCard();
        // Waits until the request has reached the server. Otherwise the title could change before
        // the first download was under way, and nothing would arrive late.
        QTRY_COMPARE(fake.server()->heldCount(), 1);

        // The next title has a poster that arrives at once.
        WatchState second = movieState();
        second.posterPath = QStringLiteral("/zweiter.jpg");
        Probe::watchState(w.get()) = second;
        w->updateNowWatchingCard();
        // The placeholder is text without a pixmap, so a pixmap here means that the second poster
        // has arrived.
        QTRY_VERIFY(!poster->pixmap().isNull());
        const QImage secondImage = poster->pixmap().toImage();

        fake.server()->release();
        QTRY_COMPARE(fake.server()->heldCount(), 0);
        // That nothing changes cannot be waited for as a condition, so the late answer gets a
        // fixed time to arrive and, if it were wrongly accepted, to replace the picture.
        QTest::qWait(300);
        QCOMPARE(poster->pixmap().toImage(), secondImage);

        // A title without poster shows the placeholder.
        WatchState third = showState(2, 2);
        // This state has no poster path, so no request is needed and the placeholder is expected
        // at once. The old pixmap has to go too, or the new title would keep the film's picture.
        Probe::watchState(w.get()) = third;
        w->updateNowWatchingCard();
        QCOMPARE(poster->text(), QStringLiteral("Kein Bild"));
        QVERIFY(poster->pixmap().isNull());
        // The fake server belongs to the test class and outlives this test, so the holding route
        // is taken out again.
        fake.server()->removeRoute("GET", heldPath);
    }
};

TARVELO_TEST_MAIN(TestNowWatching)
#include "tst_nowwatching.moc"
