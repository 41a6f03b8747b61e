/*
 * Checks how the main window builds its category sections, queues them, inserts them into the page
 * one at a time, fills their poster rows and shows skeletons and shimmers over them. Two tests
 * cover the plain rules without a window; the others create a real MainWindow, reach its state
 * through a probe struct and drive the insertion and build steps by hand instead of waiting for
 * timers. Cached rows come from a JSON file that has to be written before the window is created,
 * and network requests go to a fake catalogue shared by the whole run. The data folder is reset
 * before each test, so no cache carries over to the next one.
 */
#include "browse/CategoryKeys.h"
#include "browse/CategorySections.h"
#include "browse/DarkTheme.h"
#include "browse/MainWindow.h"
#include "core/Config.h"
#include "core/HoverButton.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"
#include "support/FakeCatalogue.h"
#include "support/GermanToolkit.h"
#include "support/TestEnv.h"

#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

// Gives the tests the window's internal state. Accessors that return a reference hand out the
// window's own field, so a test can change it in place, as with the mode flag, the shortcut texts
// and the shimmer generation; the timers, the layout and the scroll area come as plain pointers
// and must not be used after the window is gone.
struct MainWindowTestProbe
{
    static bool& seriesMode(MainWindow& w) { return w.seriesMode; }
    static QTimer* sectionTimer(MainWindow& w) { return w.sectionTimer; }
    static QTimer* pendingRowsTimer(MainWindow& w) { return w.pendingRowsTimer; }
    static QList<QWidget*>& pendingSections(MainWindow& w) { return w.pendingSections; }
    static QMap<QString, QWidget*>& sections(MainWindow& w) { return w.sections; }
    static QMap<QString, PosterRow*>& rows(MainWindow& w) { return w.rows; }
    static QMap<QString, QLabel*>& titles(MainWindow& w) { return w.sectionTitles; }
    static QStringList& categoryKeys(MainWindow& w) { return w.categoryKeys; }
    static QVBoxLayout* pageLayout(MainWindow& w) { return w.pageLayout; }
    static QScrollArea* pageScroll(MainWindow& w) { return w.pageScroll; }
    static int& shimmerGeneration(MainWindow& w) { return w.shimmerGeneration; }
    static Keybindings& keybindings(MainWindow& w) { return w.keybindings; }
    // Goes through the window's own method rather than writing the field, so that the existing
    // arrow tooltips are refreshed as well.
    static void applySettings(MainWindow& w, const Keybindings& next) { w.applySettings(next); }
};
using Probe = MainWindowTestProbe;

namespace {

// The expected display order of the sections. Tests use the index as the position in the queue and
// in the page, so a category that is added or moved has to change here too, along with the literal
// counts of 21 and the numbers derived from it, such as 20 - i and 16.
const QStringList kTableKeys{
    QStringLiteral("trending"),    QStringLiteral("cartoon"),       QStringLiteral("anime"),
    QStringLiteral("disney"),      QStringLiteral("kdrama"),        QStringLiteral("crime"),
    QStringLiteral("scifi"),       QStringLiteral("comedy"),        QStringLiteral("popular"),
    QStringLiteral("topRated"),    QStringLiteral("action"),        QStringLiteral("horror"),
    QStringLiteral("romance"),     QStringLiteral("docu"),          QStringLiteral("nickelodeon"),
    QStringLiteral("disneyxd"),    QStringLiteral("cartoonnetwork"), QStringLiteral("disneychannel"),
    QStringLiteral("adventure"),   QStringLiteral("netflix"),       QStringLiteral("onAir"),
};

// A category cache whose shows-mode rows hold `count` items each.
void writeCache(const QMap<QString, int>& counts)
{
    // Ids run on across the rows, so no two cached items share one. QMap iterates in key order,
    // not in the order written: for trending 20 and cartoon 2, cartoon gets 1000 and 1001 and
    // trending gets 1002 to 1021.
    QJsonObject shows;
    int id = 1000;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        QJsonArray array;
        for (int i = 0; i < it.value(); ++i, ++id)
            array.append(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("title"), QStringLiteral("Title %1").arg(id)},
                                     {QStringLiteral("posterPath"), QStringLiteral("/poster%1.jpg").arg(id)}});
        shows.insert(it.key(), array);
    }
    // Rows are stored under the shows mode alone. The tests call this before makeWindow, so that
    // the rows have cached items to wait for when the insertion begins.
    TestEnv::writeFile(TestEnv::dataFolder() + QStringLiteral("/category_cache.json"),
                       QJsonDocument(QJsonObject{{QStringLiteral("serien"), shows}}).toJson());
}

// Gives null when the row has no overlay or more than one, so a duplicate overlay is not silently
// taken for the right one.
SkeletonOverlay* overlayOf(PosterRow* row)
{
    const QList<SkeletonOverlay*> overlays = row->findChildren<SkeletonOverlay*>();
    return overlays.size() == 1 ? overlays.first() : nullptr;
}

// Callers rely on the order of the result: index 0 pages back, index 1 pages forward. It searches
// by object name through the whole section, so the arrows need not be direct children.
QList<HoverButton*> arrowsOf(QWidget* section)
{
    return section->findChildren<HoverButton*>(QStringLiteral("rowArrow"));
}

// Compares the minimum and maximum sizes as well as the current one: with all three at 3 x 20, no
// layout can stretch or squeeze the bar.
bool isAccentBar(const QFrame* frame)
{
    return frame->size() == QSize(3, 20) && frame->minimumSize() == QSize(3, 20)
        && frame->maximumSize() == QSize(3, 20) && frame->objectName() == QLatin1String("sectionAccent");
}

// In the window, the bar shows the fixed colour, not the user's accent.
bool paintsAccentColour(QFrame* frame)
{
    // Renders the frame and samples the middle of the 3 x 20 bar, away from its edges, so what
    // counts is the painted pixel and not a palette or style sheet entry.
    return frame->grab().toImage().pixelColor(1, 10) == QColor(0x8A, 0x8A, 0xFF);
}

} // namespace

class TestSections : public QObject
{
    Q_OBJECT

    FakeCatalogue catalogue;

    // The window with the 45 ms insertion stopped, so each test inserts the
    // sections itself; tall enough that several sections are in view.
    std::unique_ptr<MainWindow> makeWindow(int height, bool stopInsertion = true)
    {
        // The timer is stopped before control returns to the event loop, so no tick can slip in
        // and the queue still holds all its sections. A later call to addNextCategorySection
        // starts the timer again.
        auto window = std::make_unique<MainWindow>();
        if (stopInsertion && Probe::sectionTimer(*window))
            Probe::sectionTimer(*window)->stop();
        window->showNormal();
        window->resize(1280, height);
        return window;
    }

    // Inserts without running the event loop in between, so the whole queue is in the page on
    // return. The bound of 21 is the size of the table and keeps a queue that does not shrink from
    // looping forever. The timer is left running here: it takes one more call, on the empty queue,
    // to stop it.
    static void insertAll(MainWindow& window)
    {
        for (int i = 0; i < 21 && !Probe::pendingSections(window).isEmpty(); ++i)
            window.addNextCategorySection();
    }

    // The visible part of the page in the page's own coordinates: the scroll value is the top
    // edge. Scrolled to 500 with a viewport 800 px high, it covers y 500 to 1299.
    static QRect viewRect(MainWindow& window)
    {
        QScrollArea* scroll = Probe::pageScroll(window);
        return QRect(QPoint(0, scroll->verticalScrollBar()->value()), scroll->viewport()->size());
    }

    // A section still in the queue or hidden by the mode is not visible and so counts as out of
    // view, whatever its geometry says. An overlap of one pixel line is enough. The key must name
    // an existing section, since the pointer is used unchecked.
    static bool inView(MainWindow& window, const QString& key)
    {
        QWidget* section = Probe::sections(window).value(key);
        return section->isVisible() && section->geometry().intersects(viewRect(window));
    }

private Q_SLOTS:
    // Runs once, before the first test. If the server cannot listen, Qt Test skips the test
    // functions instead of letting them run without a catalogue.
    void initTestCase()
    {
        QVERIFY(catalogue.listen());
        Config::setInstance(catalogue.config());
    }

    // Qt Test calls this before each test function and each data row, so a cache file has to be
    // written inside the test that needs it.
    void init() { TestEnv::resetDataFolder(); }

    // --- rules without widgets ----------------------------------------------

    void tableAgreesWithTheModeRule()
    {
        // The table and the mode rule state the same facts in two places, so both modes are
        // compared for each category. The object name must also convert back to its key, because
        // code that walks the page has just the widget's name to go by.
        QStringList keys;
        for (const CategorySections::Category& category : CategorySections::table()) {
            keys.append(category.key);
            QCOMPARE(category.inShows, CategoryKeys::isShownInMode(category.key, true));
            QCOMPARE(category.inMovies, CategoryKeys::isShownInMode(category.key, false));
            QCOMPARE(CategorySections::keyFromObjectName(CategorySections::objectNameFor(category.key)), category.key);
        }
        QCOMPARE(keys, kTableKeys);
    }

    // The pass picks the first row, in display order, that waits for the
    // current mode in a shown section in view; without a visible page
    // rectangle nothing is in view for it (the insertion counts all as in view).
    void pendingRowRule_data()
    {
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<QString>("states"); // key:pendingKey:shown:top, rows 100 px high
        QTest::addColumn<int>("expected");

        // The view covers y 200 to 499 and each row is 100 px high, which sets the edge cases: a
        // row at 100 ends at 199 and one at 500 starts just below, so neither is in view, while a
        // row at 101 reaches y 200 and counts.
        const QRect view(0, 200, 800, 300);
        QTest::newRow("first in view") << view << "a:serien:1:0,b:serien:1:250,c:serien:1:350" << 1;
        QTest::newRow("other mode waits") << view << "a:filme:1:250,b:serien:1:350" << 1;
        // The empty second field stands for a row that waits for nothing. It survives because
        // split keeps empty parts.
        QTest::newRow("built rows skipped") << view << "a::1:250,b:serien:1:300" << 1;
        QTest::newRow("hidden section skipped") << view << "a:serien:0:250,b:serien:1:300" << 1;
        QTest::newRow("edge rows") << view << "a:serien:1:100,b:serien:1:500" << -1;
        QTest::newRow("touching the top") << view << "a:serien:1:101" << 0;
        QTest::newRow("no visible page") << QRect() << "a:serien:1:0" << -1;
    }

    void pendingRowRule()
    {
        QFETCH(QRect, visible);
        QFETCH(QString, states);
        // Turns the compact text into row states: "b:serien:1:250" becomes a shown section b that
        // waits for serien and spans y 250 to 349. The result is an index into this list, or -1
        // when no row qualifies.
        QList<CategorySections::RowState> rows;
        for (const QString& text : states.split(u',')) {
            const QStringList parts = text.split(u':');
            CategorySections::RowState state;
            state.key = parts.at(0);
            state.hasRow = true;
            state.pendingKey = parts.at(1);
            state.sectionVisible = parts.at(2) == QLatin1String("1");
            state.geometry = QRect(0, parts.at(3).toInt(), 800, 100);
            rows.append(state);
        }
        QTEST(CategorySections::nextPendingRow(rows, QStringLiteral("serien"), visible), "expected");
        // The last argument decides the answer when there is no visible rectangle: true counts the
        // section as in view, false does not.
        QVERIFY(CategorySections::inView(QRect(0, 0, 10, 10), QRect(), true));
        QVERIFY(!CategorySections::inView(QRect(0, 0, 10, 10), QRect(), false));
    }

    // --- the window -----------------------------------------------------------

    void sectionsAreBuiltAndQueuedHidden()
    {
        // With the insertion stopped, the sections exist but none is in the page yet, so both the
        // queue and the hidden state can be checked in full.
        auto window = makeWindow(900);
        const Keybindings& keys = Probe::keybindings(*window);
        QCOMPARE(Probe::categoryKeys(*window), kTableKeys);
        QCOMPARE(Probe::pendingSections(*window).size(), 21);

        for (int i = 0; i < kTableKeys.size(); ++i) {
            const QString& key = kTableKeys.at(i);
            QWidget* section = Probe::sections(*window).value(key);
            QVERIFY2(section, qPrintable(key));
            QCOMPARE(Probe::pendingSections(*window).at(i), section);
            QCOMPARE(section->objectName(), QStringLiteral("categorySection_") + key);
            // The prefix "categorySection_" is 16 characters long, so mid(16) leaves the bare key.
            // Other tests here read keys from the page in the same way.
            QCOMPARE(section->objectName().mid(16), key);
            QVERIFY(section->isHidden());
            QCOMPARE(section->property("trSection"), QVariant(true));

            PosterRow* row = Probe::rows(*window).value(key);
            QVERIFY(row);
            QCOMPARE(row->parentWidget(), section);

            const QList<QFrame*> bars = section->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
            // QLabel derives from QFrame, so the list of direct children also holds the title. The
            // filter picks out the bar, and exactly one must match.
            QCOMPARE(std::count_if(bars.cbegin(), bars.cend(), isAccentBar), 1);

            QLabel* title = Probe::titles(*window).value(key);
            QVERIFY(dynamic_cast<ShadowLabel*>(title));
            QCOMPARE(title->parentWidget(), section);
            // Plain text keeps characters such as & and < in a title literal. The ignored
            // horizontal policy below keeps a long title from setting the section's width.
            QCOMPARE(title->textFormat(), Qt::PlainText);
            QCOMPARE(title->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);

            const QList<HoverButton*> arrows = arrowsOf(section);
            QCOMPARE(arrows.size(), 2);
            QCOMPARE(arrows.at(0)->accessibleName(), QStringLiteral("Reihe zurückblättern"));
            QCOMPARE(arrows.at(1)->accessibleName(), QStringLiteral("Reihe weiterblättern"));
            QCOMPARE(arrows.at(0)->size(), QSize(38, 38));
            QCOMPARE(arrows.at(0)->toolTip(), QStringLiteral("Zurückblättern (%1)").arg(keys.prevRow));
            QCOMPARE(arrows.at(1)->toolTip(), QStringLiteral("Weiterblättern (%1)").arg(keys.nextRow));
        }

        QCOMPARE(Probe::titles(*window).value(QStringLiteral("netflix"))->text(), QStringLiteral("Nur auf Netflix"));
        QCOMPARE(Probe::titles(*window).value(QStringLiteral("netflix"))->toolTip(), QStringLiteral("Nur auf Netflix"));

        // Only the trending row makes room for the auto-focus zoom.
        for (const QString& key : kTableKeys)
            QCOMPARE(Probe::rows(*window).value(key)->extraFocusRoom() > 0, key == QLatin1String("trending"));
    }

    // Shortcut texts come from the settings file: never shown as markup. The
    // tooltip names the keys the text parses to, and markup parses to none.
    void arrowTooltipsArePlainText()
    {
        auto window = makeWindow(900);
        // The shortcut text is changed after the window is built, so the test has to build a
        // further section by hand for the new text to go through the tooltip code. The existing
        // sections already have their tooltips.
        Probe::keybindings(*window).prevRow = QStringLiteral("Ctrl+<b>Left</b>");
        QWidget* section = window->buildCategorySection(QStringLiteral("extra"), QStringLiteral("<i>x</i>"),
                                                        new PosterRow(nullptr));
        // Never inserted into the page: it goes with the window.
        section->setParent(window.get());
        const QString tip = arrowsOf(section).at(0)->toolTip();
        QVERIFY(tip.startsWith(QStringLiteral("Zurückblättern (")));
        QVERIFY(!tip.contains(QLatin1String("<b>")));
        QVERIFY(!tip.contains(QLatin1String("Left")));
        QCOMPARE(TestEnv::shownToolTip(tip), tip);
        QCOMPARE(Probe::titles(*window).value(QStringLiteral("extra"))->textFormat(), Qt::PlainText);
    }

    // With Qt's German texts: the arrows of every section, in the page or
    // still queued, name the row keys as the user reads them, from the start
    // and after the keys changed.
    void arrowTooltipsReadGerman()
    {
        // The German texts must be in place before the window is created, since the first check
        // expects translated tooltips straight from construction.
        const auto german = germanToolkit();
        if (!german)
            QSKIP("qtbase_de.qm is not installed (scripts/setup installs it)");
        auto window = makeWindow(900);
        for (int i = 0; i < 5; ++i)
            window->addNextCategorySection();
        // Five of 21 sections are in the page and 16 still queued, so the checks below cover both
        // states.
        QCOMPARE(Probe::pendingSections(*window).size(), 16);
        // The map yields the sections in key order, not display order. That does not matter, as
        // each section contributes the same two texts, back then forward, which gives 42 entries
        // to compare.
        const auto tips = [&window] {
            QStringList out;
            for (QWidget* section : std::as_const(Probe::sections(*window))) {
                for (HoverButton* arrow : arrowsOf(section))
                    out.append(arrow->toolTip());
            }
            return out;
        };
        const auto expected = [](const char* back, const char* forward) {
            QStringList out;
            for (int i = 0; i < kTableKeys.size(); ++i)
                out << QString::fromUtf8(back) << QString::fromUtf8(forward);
            return out;
        };
        QCOMPARE(tips(), expected("Zurückblättern (Strg+Umschalt+Links)", "Weiterblättern (Strg+Umschalt+Rechts)"));

        // This is a copy, so the window keeps its old shortcuts until applySettings receives the
        // new ones and can bring its tooltips up to date.
        Keybindings next = Probe::keybindings(*window);
        next.prevRow = QStringLiteral("Ctrl+Alt+Left");
        next.nextRow = QStringLiteral("Ctrl+Alt+Right");
        Probe::applySettings(*window, next);
        QCOMPARE(tips(), expected("Zurückblättern (Strg+Alt+Links)", "Weiterblättern (Strg+Alt+Rechts)"));
    }

    void oneSectionPerTick()
    {
        auto window = makeWindow(900);
        QTimer* timer = Probe::sectionTimer(*window);
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 45);
        QVBoxLayout* layout = Probe::pageLayout(*window);
        QVERIFY(layout);
        // The page already has other items, at least the trailing stretch, so the counts are
        // relative to this value.
        const int before = layout->count();

        for (int i = 0; i < kTableKeys.size(); ++i) {
            window->addNextCategorySection();
            // The first call leaves 20 sections queued and the 21st leaves none. The timer is
            // still active after that last insertion.
            QCOMPARE(Probe::pendingSections(*window).size(), 20 - i);
            QCOMPARE(layout->count(), before + i + 1);
            // In front of the trailing stretch, below the sections before it.
            QVERIFY(layout->itemAt(layout->count() - 1)->spacerItem());
            QCOMPARE(layout->itemAt(layout->count() - 2)->widget(), Probe::sections(*window).value(kTableKeys.at(i)));
            QVERIFY(timer->isActive());
        }
        // A call on the empty queue is what stops the timer. It must not add anything to the
        // layout.
        window->addNextCategorySection();
        QVERIFY(!timer->isActive());
        QCOMPARE(layout->count(), before + 21);
    }

    void timerInsertsEverySectionThenStops()
    {
        auto window = makeWindow(900, false);
        QTimer* timer = Probe::sectionTimer(*window);
        QVERIFY(timer && timer->isActive());
        // 21 ticks of 45 ms take about 945 ms, so five seconds leaves room for a slow machine. The
        // timer needs one more tick on the empty queue before it stops, hence the second wait.
        QTRY_VERIFY_WITH_TIMEOUT(Probe::pendingSections(*window).isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 1000);
    }

    // The bar's colour is fixed; the user's accent does not reach it.
    void accentBarKeepsItsColourUnderAnotherAccent()
    {
        auto window = makeWindow(900);
        // The other accent is set before the section is inserted, so the section enters the page
        // under the changed style sheet.
        window->setStyleSheet(DarkTheme::styleSheet(QColor(0x00, 0xC2, 0xA8)));
        window->addNextCategorySection();
        QWidget* section = Probe::sections(*window).value(kTableKeys.first());
        const QList<QFrame*> bars = section->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(std::any_of(bars.cbegin(), bars.cend(), [](QFrame* f) { return isAccentBar(f) && paintsAccentColour(f); }));
    }

    void shownSectionsFollowTheMode_data()
    {
        QTest::addColumn<bool>("series");
        QTest::addColumn<QStringList>("titles");
        // The titles appear in table order. Shows mode leaves out action, horror, romance and
        // docu, which gives 17; movies mode leaves out anime, kdrama and onAir, which gives 18.
        // Two sections also change their title with the mode: cartoon, and scifi, which drops "&
        // Fantasy" for movies.
        QTest::newRow("shows") << true
                               << QStringList{"Im Trend", "Adult Animation", "Anime", "Disney & Pixar", "K-Dramas",
                                              "Krimi & Mystery", "Sci-Fi & Fantasy", "Comedy", "Beliebt heute",
                                              "Top bewertet", "Nickelodeon", "Disney XD", "Cartoon Network",
                                              "Disney Channel", "Abenteuer", "Nur auf Netflix", "Neu auf Sendung"};
        QTest::newRow("movies") << false
                                << QStringList{"Im Trend", "Animation", "Disney & Pixar", "Krimi & Mystery", "Sci-Fi",
                                               "Comedy", "Beliebt heute", "Top bewertet", "Action & Abenteuer",
                                               "Horror", "Romantik", "Dokumentationen", "Nickelodeon", "Disney XD",
                                               "Cartoon Network", "Disney Channel", "Abenteuer", "Nur auf Netflix"};
    }

    void shownSectionsFollowTheMode()
    {
        QFETCH(bool, series);
        QFETCH(QStringList, titles);
        auto window = makeWindow(900);
        // The window starts in shows mode, so just the movies case has to switch. It does so while
        // the sections are still queued, which means the insertion itself must respect the new
        // mode.
        if (!series) {
            Probe::seriesMode(*window) = false;
            window->loadCategories(false);
        }
        insertAll(*window);

        QVBoxLayout* layout = Probe::pageLayout(*window);
        QStringList shown;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            // Spacer items have no widget, and the page may hold widgets that are not sections. A
            // section left out by the mode stays in the layout but is hidden, so it is skipped
            // here and missing from the compared list.
            if (!widget || !widget->objectName().startsWith(QLatin1String("categorySection_")) || widget->isHidden())
                continue;
            const QString key = widget->objectName().mid(16);
            QLabel* title = Probe::titles(*window).value(key);
            shown.append(title->text());
            QCOMPARE(title->toolTip(), title->text());
            QVERIFY(title->isVisible());
            const QList<QFrame*> bars = widget->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(std::any_of(bars.cbegin(), bars.cend(),
                                [](QFrame* f) { return isAccentBar(f) && f->isVisible() && paintsAccentColour(f); }));
            // Title font and colour from the window's sheet.
            QCOMPARE(title->font().pixelSize(), 24);
            QCOMPARE(title->font().weight(), QFont::Bold);
            QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
        QCOMPARE(shown, titles);
    }

    void arrowsFollowTheRowsScrollBar()
    {
        // Twenty posters are wider than the 1280 px window and two are not, which gives one row
        // that can scroll and one that cannot.
        writeCache({{QStringLiteral("trending"), 20}, {QStringLiteral("cartoon"), 2}});
        auto window = makeWindow(1400);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        insertAll(*window);

        const QList<HoverButton*> wide = arrowsOf(Probe::sections(*window).value(QStringLiteral("trending")));
        const QList<HoverButton*> fits = arrowsOf(Probe::sections(*window).value(QStringLiteral("cartoon")));
        // The scroll range is known only after the row has been laid out, so this waits. At the
        // left end forward is enabled and back is not; a row that fits has both disabled.
        QTRY_VERIFY(wide.at(1)->isEnabled());
        QVERIFY(!wide.at(0)->isEnabled());
        QTRY_VERIFY(!fits.at(0)->isEnabled() && !fits.at(1)->isEnabled());

        QScrollBar* bar = Probe::rows(*window).value(QStringLiteral("trending"))->scrollBar();
        // Moving the bar must switch the arrows at once, which is why the next two checks do not
        // wait.
        bar->setValue(bar->maximum());
        QVERIFY(wide.at(0)->isEnabled());
        QVERIFY(!wide.at(1)->isEnabled());

        // The arrows page the row.
        const int end = bar->value();
        wide.at(0)->click();
        // Waits for the first movement to the left instead of an exact target, as the row need not
        // have moved by the time click returns.
        QTRY_VERIFY(bar->value() < end);
    }

    // With the page at its top, a waiting row is built when its section is
    // inserted in view; one inserted below the view shows its skeleton.
    void insertionBuildsWaitingRowsInView()
    {
        QMap<QString, int> counts;
        for (const char* key : {"trending", "cartoon", "anime", "disney", "kdrama", "crime", "scifi", "comedy"})
            counts.insert(QLatin1String(key), 6);
        writeCache(counts);
        auto window = makeWindow(1400);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Before its section is inserted, the row already holds the mode it waits for; its posters
        // are not built yet.
        QCOMPARE(Probe::rows(*window).value(QStringLiteral("anime"))->pendingKey(), QStringLiteral("serien"));
        insertAll(*window);

        QStringList built, waiting;
        for (const char* name : {"anime", "disney", "kdrama", "crime", "scifi", "comedy"}) {
            const QString key = QLatin1String(name);
            PosterRow* row = Probe::rows(*window).value(key);
            // How many sections fit depends on their real height, so the test asks the geometry
            // rather than naming the rows. A built row has an empty pending key and the mode as
            // its current key.
            if (inView(*window, key)) {
                QCOMPARE(row->pendingKey(), QString());
                QCOMPARE(row->currentKey(), QStringLiteral("serien"));
                built.append(key);
            } else {
                QCOMPARE(row->pendingKey(), QStringLiteral("serien"));
                QVERIFY(!row->hasPosters());
                QVERIFY2(overlayOf(row) && overlayOf(row)->isVisible(), qPrintable(key));
                waiting.append(key);
            }
        }
        // Without rows on both sides of the view's edge, one of the two branches above would pass
        // without having checked a thing.
        QVERIFY2(!built.isEmpty() && !waiting.isEmpty(), "the fixture needs rows in and out of view");

        // A section without cached items gets its skeleton wherever it lands.
        QVERIFY(!overlayOf(Probe::rows(*window).value(QStringLiteral("netflix")))->isHidden());
    }

    // Scrolled down, the pass builds the waiting rows in view from the top,
    // one per tick, and leaves the rows out of view waiting.
    void pendingPassBuildsOnlyRowsInView()
    {
        QMap<QString, int> counts;
        for (const QString& key : kTableKeys)
            counts.insert(key, 4);
        writeCache(counts);
        auto window = makeWindow(1400);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        insertAll(*window);

        QScrollBar* page = Probe::pageScroll(*window)->verticalScrollBar();
        // Puts the top of kdrama 50 px below the upper edge of the view, so the rows above it can
        // be out of view while still waiting.
        page->setValue(Probe::sections(*window).value(QStringLiteral("kdrama"))->y() - 50);
        // The scroll started the pass; this test runs its ticks itself.
        QTimer* timer = Probe::pendingRowsTimer(*window);
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 30);
        timer->stop();

        // Taken before the first build and in display order, which is the order the pass has to
        // follow. At least two rows are needed, or the check that just one is built per call would
        // have nothing to compare.
        QStringList expected;
        for (const QString& key : kTableKeys) {
            if (inView(*window, key) && !Probe::rows(*window).value(key)->pendingKey().isEmpty())
                expected.append(key);
        }
        QVERIFY2(expected.size() >= 2, qPrintable(expected.join(u',')));

        for (const QString& key : expected) {
            window->buildNextPendingRow();
            QCOMPARE(Probe::rows(*window).value(key)->pendingKey(), QString());
            QCOMPARE(Probe::rows(*window).value(key)->currentKey(), QStringLiteral("serien"));
            QVERIFY(timer->isActive());
            // The scroll starts the pass with a 30 ms interval; after a row is built, the next
            // tick is set to 40 ms.
            QCOMPARE(timer->interval(), 40);
            // Only this one: the next waiting row in view still waits.
            const qsizetype next = expected.indexOf(key) + 1;
            if (next < expected.size())
                QCOMPARE(Probe::rows(*window).value(expected.at(next))->pendingKey(), QStringLiteral("serien"));
        }
        // With no waiting row left in view, this call finds nothing to build and stops the timer,
        // although rows out of view still wait.
        window->buildNextPendingRow();
        QVERIFY(!timer->isActive());

        QStringList stillWaiting;
        for (const QString& key : kTableKeys) {
            if (!Probe::rows(*window).value(key)->pendingKey().isEmpty()) {
                QVERIFY2(!inView(*window, key), qPrintable(key));
                stillWaiting.append(key);
            }
        }
        QVERIFY(stillWaiting.contains(QStringLiteral("onAir")));

        // Scrolling to the end builds the rest there on the timer.
        page->setValue(page->maximum());
        QTRY_COMPARE(Probe::rows(*window).value(QStringLiteral("onAir"))->pendingKey(), QString());
        QTRY_VERIFY(!timer->isActive());
    }

    void constructorFlashesNothing()
    {
        writeCache({{QStringLiteral("trending"), 4}, {QStringLiteral("cartoon"), 4}});
        auto window = makeWindow(1400);
        // A visible overlay is fine here as long as it is a skeleton; the refresh band must not
        // show on a window that has just been created.
        for (PosterRow* row : std::as_const(Probe::rows(*window)))
            QVERIFY(overlayOf(row)->isHidden() || overlayOf(row)->currentMode() != SkeletonOverlay::RefreshBand);
    }

    // Five qualifying rows in view: the first four in key order flash.
    void refreshFlashesFourRowsInKeyOrder()
    {
        QMap<QString, int> counts;
        for (const QString& key : kTableKeys)
            counts.insert(key, 4);
        writeCache(counts);
        // A window this tall brings at least five sections into view, one more than the limit of
        // four.
        auto window = makeWindow(2600);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        insertAll(*window);

        QStringList inViewKeys;
        for (const QString& key : kTableKeys) {
            if (inView(*window, key))
                inViewKeys.append(key);
        }
        // The sorted order differs from the display order. With just trending, cartoon, anime,
        // disney and kdrama in view, the four that flash are anime, cartoon, disney and kdrama,
        // and trending, though at the top of the page, is left out.
        inViewKeys.sort();
        QVERIFY2(inViewKeys.size() >= 5, qPrintable(inViewKeys.join(u',')));

        window->startRefreshShimmer();
        QStringList flashed;
        for (const QString& key : kTableKeys) {
            SkeletonOverlay* overlay = overlayOf(Probe::rows(*window).value(key));
            if (overlay->isVisible() && overlay->currentMode() == SkeletonOverlay::RefreshBand)
                flashed.append(key);
        }
        flashed.sort();
        QCOMPARE(flashed, inViewKeys.mid(0, 4));
    }

    void modeSwitchShimmerHoldsThenFades()
    {
        writeCache({{QStringLiteral("trending"), 8}, {QStringLiteral("cartoon"), 8}});
        auto window = makeWindow(1400);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        insertAll(*window);
        // anime: in view, no posters, nothing waiting; netflix: out of view.
        QVERIFY(inView(*window, QStringLiteral("anime")));
        QVERIFY(!inView(*window, QStringLiteral("netflix")));
        SkeletonOverlay* trending = overlayOf(Probe::rows(*window).value(QStringLiteral("trending")));
        SkeletonOverlay* cartoon = overlayOf(Probe::rows(*window).value(QStringLiteral("cartoon")));
        SkeletonOverlay* anime = overlayOf(Probe::rows(*window).value(QStringLiteral("anime")));
        SkeletonOverlay* netflix = overlayOf(Probe::rows(*window).value(QStringLiteral("netflix")));
        // Fading depends on a row having posters, so the test waits until the cartoon row has been
        // built before it starts the shimmer.
        QTRY_VERIFY(Probe::rows(*window).value(QStringLiteral("cartoon"))->hasPosters());

        window->startModeSwitchShimmer();
        // The hold flag marks an overlay that the mode switch keeps up. It is set on rows in view
        // whether or not they have posters; the netflix row, out of view, must stay untouched.
        for (SkeletonOverlay* overlay : {trending, cartoon, anime}) {
            QVERIFY(overlay->hold);
            QVERIFY(overlay->isVisible());
            QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);
        }
        QVERIFY(!netflix->hold);

        // Rows with posters fade; a row with nothing to show keeps its skeleton.
        QTRY_VERIFY_WITH_TIMEOUT(!trending->isVisible() && !cartoon->isVisible(), 3000);
        QVERIFY(!trending->hold);
        // Waits on after the other two have faded, so that a late fade-out of the empty anime row
        // would still be caught.
        QTest::qWait(1300);
        QVERIFY(anime->isVisible());
        QVERIFY(anime->hold);
    }

    void olderShimmerFadesNothing()
    {
        writeCache({{QStringLiteral("trending"), 8}});
        auto window = makeWindow(1400);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        insertAll(*window);
        SkeletonOverlay* trending = overlayOf(Probe::rows(*window).value(QStringLiteral("trending")));

        window->startModeSwitchShimmer();
        // A newer switch took over (its own fade-outs are not armed here).
        ++Probe::shimmerGeneration(*window);
        QTest::qWait(1300);
        QVERIFY(trending->isVisible());
        QVERIFY(trending->hold);
    }

    void rowSignalsReachTheWindow()
    {
        auto window = makeWindow(900);
        MainWindow* w = window.get();
        for (const QString& key : kTableKeys) {
            PosterRow* row = Probe::rows(*w).value(key);
            // disconnect() reports whether exactly this connection existed.
            QVERIFY2(QObject::disconnect(row, &PosterRow::posterClicked, w, &MainWindow::onPosterClicked),
                     qPrintable(key));
            // Interaction pauses the automatic scrolling for the trending row alone; for the other
            // keys the disconnect must fail.
            QCOMPARE(QObject::disconnect(row, &PosterRow::userInteracted, w, &MainWindow::pauseTrendingAutoScroll),
                     key == QLatin1String("trending"));
        }

        // Each row asks for a further page of its own category. Other
        // requests (first pages) may arrive meanwhile; only pages past the
        // first count here.
        auto askedForMore = [this](const QString& path, const QString& genres) {
            const QList<FakeRequest> requests = catalogue.catalogueRequests();
            return std::any_of(requests.cbegin(), requests.cend(), [&](const FakeRequest& r) {
                return r.path == path && r.queryValue(QStringLiteral("page")).toInt() >= 2
                    && (genres.isEmpty() || r.queryValue(QStringLiteral("with_genres")) == genres);
            });
        };
        // Clears what was recorded before, and the negative checks show that no matching request
        // exists yet, so the one that follows must come from the emitted signal.
        catalogue.server()->clearRequests();
        QVERIFY(!askedForMore(QStringLiteral("/3/tv/top_rated"), QString()));
        Q_EMIT Probe::rows(*w).value(QStringLiteral("topRated"))->loadMoreRequested();
        QTRY_VERIFY(askedForMore(QStringLiteral("/3/tv/top_rated"), QString()));
        QVERIFY(!askedForMore(QStringLiteral("/3/discover/tv"), QStringLiteral("35")));
        // Top rated has a path of its own, while comedy shares the discover path with other
        // categories, so the genre is needed to tell that the right row asked.
        Q_EMIT Probe::rows(*w).value(QStringLiteral("comedy"))->loadMoreRequested();
        QTRY_VERIFY(askedForMore(QStringLiteral("/3/discover/tv"), QStringLiteral("35")));
    }
};

// The test class is declared in a .cpp file, so its moc code has to be included here, after the
// class, for the slots to be found and run.
TARVELO_TEST_MAIN(TestSections)
#include "tst_sections.moc"
