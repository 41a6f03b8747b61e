/*
 * Follows a search from the typed text to the cards in the grid. Table tests first pin the plain
 * rules of SearchState: trimming, staleness, button position and scroll target. The other tests
 * drive a real MainWindow against a FakeCatalogue: a text edit starts the debounce timer, its end
 * sends a request for the current mode, and the answer fills the grid unless text or mode have
 * changed meanwhile. The members holdShows and showStatus steer the shows answers, and init puts
 * them back before each run.
 */
#include "browse/MainWindow.h"
#include "ActiveWindow.h"
#include "browse/SearchState.h"
#include "core/HoverButton.h"
#include "core/Keybindings.h"
#include "posters/PosterGrid.h"
#include "posters/PosterWidget.h"
#include "support/FakeCatalogue.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>

// Hands out the window's own members rather than copies, so nothing obtained here may be used once
// the test's window is gone. tst_rowmodes.cpp defines a different struct of the same name, so the
// two sources must not be linked into one program.
struct MainWindowTestProbe
{
    static QLineEdit* field(MainWindow* w) { return w->searchInput; }
    static QToolButton* clearButton(MainWindow* w) { return w->searchClearBtn; }
    static QWidget* results(MainWindow* w) { return w->searchResultsSection; }
    static PosterGrid* grid(MainWindow* w) { return w->searchGrid; }
    static QTimer* timer(MainWindow* w) { return w->searchTimer; }
    static QScrollArea* scroll(MainWindow* w) { return w->pageScroll; }
    static HoverButton* modeButton(MainWindow* w) { return w->modeToggleBtn; }
    static void insertAllSections(MainWindow* w)
    {
        // The loop ends only because each call takes work off pendingSections.
        while (!w->pendingSections.isEmpty())
            w->addNextCategorySection();
    }
};
using Probe = MainWindowTestProbe;

namespace {

// Three results per search, named after the mode and the query, so a test
// can tell which answer the grid shows.
FakeResponse searchAnswer(const FakeRequest& request, bool movies)
{
    // The answer carries the query back in its titles: "ab" asked in the shows mode gives "Serie
    // ab 1" to "Serie ab 3" with ids 8001 to 8003, and the movies count from 7001.
    const QString query = request.queryValue(QStringLiteral("query"));
    QJsonArray results;
    for (int i = 1; i <= 3; ++i) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), (movies ? 7000 : 8000) + i);
        // The title's key depends on the mode: "title" for movies, "name" for shows. The
        // two-argument arg fills %1 and %2 in one pass and the next call fills the lowest marker
        // left, so a test query must not itself contain something like %1.
        o.insert(movies ? QStringLiteral("title") : QStringLiteral("name"),
                 QStringLiteral("%1 %2 %3").arg(movies ? QStringLiteral("Film") : QStringLiteral("Serie"), query).arg(i));
        o.insert(QStringLiteral("vote_average"), 7.0);
        results.append(o);
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("page"), 1);
    answer.insert(QStringLiteral("results"), results);
    answer.insert(QStringLiteral("total_pages"), 1);
    answer.insert(QStringLiteral("total_results"), results.size());
    return FakeResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

QStringList gridTitles(PosterGrid* grid)
{
    // Cards dropped with deleteLater remain children until their deferred delete is delivered.
    // Delivering it first keeps cards of the previous answer out of the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList titles;
    for (PosterWidget* card : grid->findChildren<PosterWidget*>())
        titles.append(card->mediaItem().title);
    // Sorting makes the comparison independent of the order in which the cards are found as
    // children.
    titles.sort();
    return titles;
}

// Builds the titles searchAnswer would send. With the numbers 1 to 3 at the end they are already
// in sorted order, as gridTitles returns them.
QStringList expectedTitles(const QString& prefix, const QString& query)
{
    QStringList titles;
    for (int i = 1; i <= 3; ++i)
        titles.append(QStringLiteral("%1 %2 %3").arg(prefix, query).arg(i));
    return titles;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private:
    // Callers check the result with QVERIFY before using it, so a window that could not be opened
    // ends the test there.
    std::unique_ptr<MainWindow> makeWindow(int width = 1280, int height = 900)
    {
        return openActiveWindow(width, height);
    }

    // Types the text and runs the search without waiting for the debounce,
    // for tests about what happens after it.
    static void searchNow(MainWindow* w, const QString& text)
    {
        // Setting the text arms the debounce timer. Unless it is stopped, the same query would go
        // out a second time and upset the tests that count requests.
        Probe::field(w)->setText(text);
        Probe::timer(w)->stop();
        w->performSearch(SearchState::queryOf(text));
    }

    // Counts from the last clearRequests, which init calls, so tests can compare with absolute
    // numbers.
    int showSearches() const { return fake.server()->requestCount(QStringLiteral("/3/search/tv")); }
    QString lastShowQuery() const
    {
        const QList<FakeRequest> r = fake.server()->requestsFor(QStringLiteral("/3/search/tv"));
        // Without a request the result is a null string, where last() on an empty list would not
        // be allowed.
        return r.isEmpty() ? QString() : r.last().queryValue(QStringLiteral("query"));
    }

    FakeCatalogue fake;
    RecordingPlatform platform;
    // Read when a shows request comes in, so it has to be set before the search starts. Clearing
    // it later does not free an answer that is already held; that takes release().
    bool holdShows = false;
    // Any value other than 200 makes the shows search answer with an error of that status.
    int showStatus = 200;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fake.listen());
        Config::setInstance(fake.config());
        // The handler is installed once but looks at both members on each request, which lets a
        // test change the outcome between two searches. Capturing this is fine because the
        // catalogue is a member of the same object.
        fake.overrideAnswer(QStringLiteral("search/tv"), [this](const FakeRequest& r) {
            FakeResponse response = showStatus == 200 ? searchAnswer(r, false) : FakeResponse::error(showStatus);
            if (holdShows)
                response.mode = FakeResponse::Mode::Hold;
            return response;
        });
        // Movie answers ignore holdShows and showStatus, so staleAnswers can receive one while the
        // shows answer is still held.
        fake.overrideAnswer(QStringLiteral("search/movie"),
                            [](const FakeRequest& r) { return searchAnswer(r, true); });
    }

    // Runs before every data row too, not just once per test function.
    void init()
    {
        TestEnv::resetDataFolder();
        // A test that failed early may have left an answer held; it is let go before the requests
        // are cleared for the next run.
        fake.server()->release();
        fake.server()->clearRequests();
        holdShows = false;
        showStatus = 200;
        platform.quitCodes.clear();
    }

    void searchable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("searchable");
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("one") << "a" << "a" << false;
        QTest::newRow("two") << "ab" << "ab" << true;
        QTest::newRow("padded") << " ab " << "ab" << true;
        // Five characters, but only one is left after trimming: the minimum of two applies to the
        // trimmed query, not to what the field holds.
        QTest::newRow("blanks around one") << "  a  " << "a" << false;
        QTest::newRow("blanks only") << "    " << "" << false;
        QTest::newRow("inner blank counts") << "a b" << "a b" << true;
    }

    void searchable()
    {
        QFETCH(QString, text);
        const QString query = SearchState::queryOf(text);
        QTEST(query, "query");
        // Takes the trimmed query from above, the same order searchNow relies on when it passes
        // queryOf(text) to the window.
        QTEST(SearchState::isSearchable(query), "searchable");
    }

    // An answer is current when the trimmed field text equals its query, case included, and the
    // mode is the one it was asked in.
    void current_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("askedInShows");
        QTest::addColumn<QString>("fieldNow");
        QTest::addColumn<bool>("showsNow");
        QTest::addColumn<bool>("current");
        QTest::newRow("same") << "ab" << true << "ab" << true << true;
        QTest::newRow("same, padded field") << "ab" << true << " ab  " << true << true;
        QTest::newRow("typed further") << "ab" << true << "abc" << true << false;
        QTest::newRow("case differs") << "ab" << true << "AB" << true << false;
        QTest::newRow("mode switched") << "ab" << true << "ab" << false << false;
        // Both flags are false: what counts is that the modes are equal, not that the shows are on
        // screen.
        QTest::newRow("switched back") << "ab" << false << "ab" << false << true;
    }

    void current()
    {
        QFETCH(QString, query);
        QFETCH(bool, askedInShows);
        QFETCH(QString, fieldNow);
        QFETCH(bool, showsNow);
        QTEST(SearchState::isCurrent({query, askedInShows}, fieldNow, showsNow), "current");
    }

    // The button is 34 px square and keeps 8 px to the right edge: x = 400 - 34 - 8 = 358. It is
    // centred vertically, y = (44 - 34) / 2 = 5, and an odd gap such as 11 rounds down to 5 as
    // well. Fields smaller than the button would give negative values, which become 0.
    void clearButtonPosition_data()
    {
        QTest::addColumn<QSize>("field");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("usual") << QSize(400, 44) << QPoint(358, 5);
        QTest::newRow("odd gap rounds down") << QSize(400, 45) << QPoint(358, 5);
        QTest::newRow("gap of one") << QSize(400, 35) << QPoint(358, 0);
        QTest::newRow("lower than the button") << QSize(400, 20) << QPoint(358, 0);
        QTest::newRow("narrower than the button") << QSize(30, 44) << QPoint(0, 5);
    }

    void clearButtonPosition()
    {
        QFETCH(QSize, field);
        QTEST(SearchState::clearButtonPosition(field, QSize(34, 34)), "expected");
    }

    void revealTarget_data()
    {
        QTest::addColumn<int>("fieldTop");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("expected"); // -1: no scroll
        // The target leaves 96 px above the field: 500 - 96 = 404. For a field at 60 the result
        // would be negative and is raised to the minimum, 0.
        QTest::newRow("scrolled far down") << 500 << 3000 << 2000 << 404;
        QTest::newRow("field near the top") << 60 << 3000 << 2000 << 0;
        QTest::newRow("already higher") << 500 << 3000 << 300 << -1;
        // 409 is 5 px below the target 404 and does not scroll, 410 is 6 px below and does.
        // Positions above the target never scroll down to it.
        QTest::newRow("within the dead band") << 500 << 3000 << 409 << -1;
        QTest::newRow("just outside it") << 500 << 3000 << 410 << 404;
        // The target is limited to the maximum first: 404 becomes 200, which is where the page
        // already is. In the next row 250 - 96 = 154 lies within the range and is a real move up
        // from 200.
        QTest::newRow("short page") << 500 << 200 << 200 << -1;
        QTest::newRow("short page, lower target") << 250 << 200 << 200 << 154;
    }

    void revealTarget()
    {
        QFETCH(int, fieldTop);
        QFETCH(int, maximum);
        QFETCH(int, current);
        QFETCH(int, expected);
        // An empty optional means that no scroll is needed. With a minimum of 0 no real target can
        // be -1, so the table can use that number for it.
        const std::optional<int> target = SearchState::revealTarget(fieldTop, 0, maximum, current);
        QCOMPARE(target.value_or(-1), expected);
    }

    void debounce()
    {
        auto w = makeWindow();
        QVERIFY(w);
        QLineEdit* field = Probe::field(w.get());
        QTimer* timer = Probe::timer(w.get());
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), SearchState::kDebounceMs);

        // One character neither arms the timer nor shows the results. With the second character
        // the results section appears at once, before any answer exists.
        field->setText(QStringLiteral("a"));
        QVERIFY(!timer->isActive());
        QVERIFY(!Probe::results(w.get())->isVisible());
        field->setText(QStringLiteral("ab"));
        QVERIFY(timer->isActive());
        QVERIFY(Probe::results(w.get())->isVisible());

        // Each further edit starts the wait over. The edit comes from a timer
        // due halfway: it fires before the debounce however late both are,
        // where a fixed wait could overshoot on a loaded machine.
        int searchesAtEdit = -1;
        // Both start at -1 so that a callback that never ran cannot pass for a measured value.
        int remainingAfterEdit = -1;
        // The field is the context object: should the test return early, the window and its field
        // are destroyed and the pending callback, which refers to locals, is dropped with them.
        QTimer::singleShot(SearchState::kDebounceMs / 2, field, [&, field, timer] {
            searchesAtEdit = showSearches();
            field->setText(QStringLiteral("abc"));
            // Read right after the edit, inside the callback; once the waiting code notices the
            // new text, part of the restarted wait is already used up.
            remainingAfterEdit = timer->remainingTime();
        });
        QTRY_COMPARE(field->text(), QStringLiteral("abc"));
        QCOMPARE(searchesAtEdit, 0);
        QVERIFY2(remainingAfterEdit > 200, qPrintable(QString::number(remainingAfterEdit)));

        QTRY_COMPARE(showSearches(), 1);
        QCOMPARE(lastShowQuery(), QStringLiteral("abc"));
        QTRY_COMPARE(gridTitles(Probe::grid(w.get())), expectedTitles(QStringLiteral("Serie"), QStringLiteral("abc")));
        // One more full debounce period passes to show that "ab" is not searched on its own after
        // "abc".
        QTest::qWait(SearchState::kDebounceMs + 100);
        QCOMPARE(showSearches(), 1);

        // Back below two characters: nothing is asked any more.
        field->setText(QStringLiteral("abcd"));
        // The edit to "abcd" armed the timer, so this one has to stop it, not merely refrain from
        // starting it.
        field->setText(QStringLiteral("a"));
        QVERIFY(!timer->isActive());
        QTest::qWait(SearchState::kDebounceMs + 100);
        QCOMPARE(showSearches(), 1);
    }

    void paddedTextIsSearchedTrimmed()
    {
        auto w = makeWindow();
        QVERIFY(w);
        Probe::field(w.get())->setText(QStringLiteral("  ab "));
        QTRY_COMPARE(showSearches(), 1);
        QCOMPARE(lastShowQuery(), QStringLiteral("ab"));
        // The field still holds the padded text when the answer arrives, so the staleness check
        // must compare trimmed text, or the grid would stay empty.
        QTRY_COMPARE(gridTitles(Probe::grid(w.get())), expectedTitles(QStringLiteral("Serie"), QStringLiteral("ab")));
    }

    void plusReachesCatalogue()
    {
        auto w = makeWindow();
        QVERIFY(w);
        Probe::field(w.get())->setText(QStringLiteral("C++ & Co"));
        QTRY_COMPARE(showSearches(), 1);
        const FakeRequest request = fake.server()->requestsFor(QStringLiteral("/3/search/tv")).last();
        QCOMPARE(request.queryValue(QStringLiteral("query")), QStringLiteral("C++ & Co"));
        // The raw query is checked as well: form decoding reads a bare + as a blank, and a bare &
        // would end the parameter after "C++ ". A decoder that leaves + alone would not show the
        // first of these.
        QVERIFY2(request.rawQuery.contains("query=C%2B%2B%20%26%20Co"), request.rawQuery.constData());
    }

    void shorterTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("clearVisible");
        QTest::addColumn<bool>("gridKept");
        // One character hides the results but leaves the old cards in the grid; text that trims to
        // nothing also empties it. The clear button goes by the untrimmed text, so it stays
        // visible for blanks.
        QTest::newRow("one character") << "a" << true << true;
        QTest::newRow("blanks only") << "   " << true << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void shorterTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, gridKept);
        auto w = makeWindow();
        QVERIFY(w);
        searchNow(w.get(), QStringLiteral("ab"));
        QTRY_COMPARE(gridTitles(Probe::grid(w.get())).size(), 3);

        Probe::field(w.get())->setText(text);
        QVERIFY(!Probe::results(w.get())->isVisible());
        QVERIFY(!Probe::timer(w.get())->isActive());
        QTEST(Probe::clearButton(w.get())->isVisible(), "clearVisible");
        // A moment in the event loop, so that a grid emptied slightly later is still seen.
        QTest::qWait(20);
        QCOMPARE(gridTitles(Probe::grid(w.get())).size(), gridKept ? 3 : 0);
        QCOMPARE(showSearches(), 1);
    }

    void failedSearchShowsEmptyGrid()
    {
        auto w = makeWindow();
        QVERIFY(w);
        searchNow(w.get(), QStringLiteral("ab"));
        QTRY_COMPARE(gridTitles(Probe::grid(w.get())).size(), 3);
        // Set before the second search because the handler picks the status when the request
        // arrives.
        showStatus = 500;
        searchNow(w.get(), QStringLiteral("abc"));
        QTRY_COMPARE(showSearches(), 2);
        // The three cards of "ab" must go: left in place they would look like results for "abc".
        // The section itself remains visible.
        QTRY_VERIFY(gridTitles(Probe::grid(w.get())).isEmpty());
        QVERIFY(Probe::results(w.get())->isVisible());
    }

    void staleAnswers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing changed") << "none" << expectedTitles(QStringLiteral("Serie"), QStringLiteral("ab"));
        // The grid is expected to keep the older "zz" cards: "abc" is never searched here, and the
        // late answer for "ab" no longer fits the field.
        QTest::newRow("typed on") << "text" << expectedTitles(QStringLiteral("Serie"), QStringLiteral("zz"));
        QTest::newRow("mode switched") << "mode" << expectedTitles(QStringLiteral("Film"), QStringLiteral("ab"));
    }

    // A shows answer held back until after the change must not replace what
    // the grid shows for the text and mode on screen.
    void staleAnswers()
    {
        QFETCH(QString, change);
        auto w = makeWindow();
        QVERIFY(w);
        QLineEdit* field = Probe::field(w.get());
        // Fills the grid first, so that a stale answer has visible cards to overwrite.
        searchNow(w.get(), QStringLiteral("zz"));
        QTRY_COMPARE(gridTitles(Probe::grid(w.get())), expectedTitles(QStringLiteral("Serie"), QStringLiteral("zz")));

        holdShows = true;
        searchNow(w.get(), QStringLiteral("ab"));
        // The change may only come once the server holds the request; otherwise there might be no
        // old answer under way.
        QTRY_COMPARE(fake.server()->heldCount(), 1);

        if (change == QLatin1String("text")) {
            field->setText(QStringLiteral("abc"));
            // Without this the debounce would send a search for "abc", whose answer would replace
            // the "zz" cards the row expects.
            Probe::timer(w.get())->stop();
        } else if (change == QLatin1String("mode")) {
            // Switching the mode repeats the search for the same text among the movies, and that
            // answer arrives while the shows one is still held.
            Probe::modeButton(w.get())->toggle();
            QTRY_COMPARE(fake.server()->requestCount(QStringLiteral("/3/search/movie")), 1);
            QTRY_COMPARE(gridTitles(Probe::grid(w.get())), expectedTitles(QStringLiteral("Film"), QStringLiteral("ab")));
        }

        holdShows = false;
        fake.server()->release();
        QTRY_COMPARE(fake.server()->heldCount(), 0);
        QFETCH(QStringList, expected);
        if (change == QLatin1String("none")) {
            // The answer is current: it arrives in its own time.
            QTRY_COMPARE_WITH_TIMEOUT(gridTitles(Probe::grid(w.get())), expected, 10000);
        } else {
            // Give the stale answer time to arrive, then nothing may change.
            QTest::qWait(300);
            QCOMPARE(gridTitles(Probe::grid(w.get())), expected);
        }
    }

    void clearButton()
    {
        auto w = makeWindow();
        QVERIFY(w);
        QLineEdit* field = Probe::field(w.get());
        QToolButton* clear = Probe::clearButton(w.get());
        QVERIFY(!clear->isVisible());
        // As a child of the field the button has its position in the field's coordinates, which is
        // what clearButtonPosition returns.
        QCOMPARE(clear->parentWidget(), field);

        field->setText(QStringLiteral("ab"));
        QVERIFY(clear->isVisible());
        QTRY_COMPARE(clear->pos(), SearchState::clearButtonPosition(field->size(), clear->size()));
        // Checked apart from the formula, since the comparison above uses the same function as its
        // expected value.
        QVERIFY(clear->pos().x() > field->width() / 2);

        // It follows the field when the window changes width.
        w->resize(700, 900);
        QTRY_COMPARE(clear->pos(), SearchState::clearButtonPosition(field->size(), clear->size()));

        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(field->text().isEmpty());
        QVERIFY(!clear->isVisible());
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(!Probe::results(w.get())->isVisible());
    }

    void escape()
    {
        auto w = makeWindow();
        QVERIFY(w);
        QLineEdit* field = Probe::field(w.get());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(QStringLiteral("ab"));
        // The key goes to the window, not straight to the field, so focus and shortcuts decide who
        // gets it.
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        QVERIFY(field->text().isEmpty());
        QVERIFY(platform.quitCodes.isEmpty());

        // Outside the field the same key ends the program.
        Probe::modeButton(w.get())->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        // Exactly one quit with code 0; the Escape pressed inside the field has added none.
        QCOMPARE(platform.quitCodes, QList<int>{0});
    }

    // A mode key the field would take for itself (typing, moving the cursor,
    // selecting) never reaches the window's shortcut: the field hands it to
    // the mode switch instead, once per press, and leaves its text alone.
    // Keys the field does not take (Ctrl+M) are the shortcut's.
    void modeKeyInField_data()
    {
        QTest::addColumn<QString>("binding");
        QTest::newRow("letter") << "M";
        QTest::newRow("shifted letter") << "Shift+M";
        QTest::newRow("editing key") << "Home";
        QTest::newRow("standard edit") << "Ctrl+A";
    }

    void modeKeyInField()
    {
        QFETCH(QString, binding);
        Keybindings keys = Keybindings::defaults();
        keys.toggleMode = binding;
        // Saved before the window is created, since nothing hands the binding to the window
        // directly. The load below confirms the round trip, so that a later failure points at the
        // key handling.
        KeybindStore::save(keys);
        QCOMPARE(KeybindStore::load().toggleMode, binding);
        auto w = makeWindow();
        QVERIFY(w);
        QLineEdit* field = Probe::field(w.get());
        HoverButton* mode = Probe::modeButton(w.get());
        QVERIFY(mode->isChecked());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // One character starts no search but gives each key something to disturb: M would add a
        // letter, Home would move the cursor from 1 to 0 and Ctrl+A would select the text.
        field->setText(QStringLiteral("a"));
        QCOMPARE(field->cursorPosition(), 1);

        const QKeySequence key(binding);
        QTest::keySequence(w->windowHandle(), key);
        // Also catches a press handled twice, by field and shortcut, because two switches would
        // leave the button checked.
        QVERIFY(!mode->isChecked());
        QCOMPARE(field->placeholderText(), QStringLiteral("Filme suchen..."));
        QTest::keySequence(w->windowHandle(), key);
        QVERIFY(mode->isChecked());
        QCOMPARE(field->text(), QStringLiteral("a"));
        QCOMPARE(field->cursorPosition(), 1);
        QVERIFY(!field->hasSelectedText());

        // Other keys are typed as ever.
        QTest::keyClick(w->windowHandle(), Qt::Key_X);
        QCOMPARE(field->text(), QStringLiteral("ax"));
        QVERIFY(mode->isChecked());
    }

    void clearingScrollsBackToField_data()
    {
        QTest::addColumn<QString>("start"); // where the page is when the field is emptied
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("far down") << "bottom" << true;
        QTest::newRow("at the top") << "top" << false;
        QTest::newRow("within the dead band") << "deadband" << false;
    }

    void clearingScrollsBackToField()
    {
        QFETCH(QString, start);
        QFETCH(bool, scrolls);
        auto w = makeWindow(1280, 600);
        QVERIFY(w);
        Probe::insertAllSections(w.get());
        QScrollBar* bar = Probe::scroll(w.get())->verticalScrollBar();
        QLineEdit* field = Probe::field(w.get());
        QTRY_VERIFY(bar->maximum() > 1000);
        field->setText(QStringLiteral("ab"));
        QTest::qWait(20); // the page settles with the results shown
        // Measured against the scrolled content, not the viewport, so the value does not depend on
        // where the page currently stands.
        const int fieldTop = field->mapTo(Probe::scroll(w.get())->widget(), QPoint(0, 0)).y();
        // The same rule as in the revealTarget table: 96 px above the field, but not less than 0.
        const int target = std::max(fieldTop - 96, 0);

        // target + 5 is the last position inside the dead band, like 409 for the target 404 in
        // that table.
        const int startValue = start == QLatin1String("bottom") ? bar->maximum()
            : start == QLatin1String("top")                      ? 0
                                                                  : target + 5;
        bar->setValue(startValue);
        field->clear();
        if (scrolls) {
            QTRY_COMPARE(bar->value(), target);
        } else {
            // That no scroll happens cannot be waited for as a condition, so a fixed time passes
            // before the position is compared.
            QTest::qWait(300);
            QCOMPARE(bar->value(), startValue);
        }
    }

    void focusSearchShortcutTarget()
    {
        auto w = makeWindow(1280, 600);
        QVERIFY(w);
        Probe::insertAllSections(w.get());
        QScrollArea* scroll = Probe::scroll(w.get());
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 1000);
        QLineEdit* field = Probe::field(w.get());
        field->setText(QStringLiteral("abc"));
        // The page starts at its end with the focus on another widget, so both scrolling and
        // focusing have to be done by focusSearch.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        Probe::modeButton(w.get())->setFocus();

        w->focusSearch();
        QTRY_VERIFY(field->hasFocus());
        // The old text is selected, so the next typed character replaces it.
        QCOMPARE(field->selectedText(), QStringLiteral("abc"));
        // Mapped to the viewport this time: the position now depends on the scroll value, and both
        // edges within the viewport's height mean that the field is fully in view.
        const QPoint top = field->mapTo(scroll->viewport(), QPoint(0, 0));
        QVERIFY(top.y() >= 0);
        QVERIFY(top.y() + field->height() <= scroll->viewport()->height());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
TARVELO_TEST_MAIN(TestSearch)
#include "tst_search.moc"
