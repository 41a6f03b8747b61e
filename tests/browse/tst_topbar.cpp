/*
 * Opens the real browse window and checks the top bar, the shortcuts and the paging of poster rows
 * by sending key presses and mouse clicks. A window case builds its own MainWindow through
 * makeWindow(), reads and changes its members through the probe, and judges the result by signals,
 * button states or files in the data folder. The fake catalogue server starts once in
 * initTestCase() and is shared, as is the global Config, so a case that changes either puts it
 * back. The data folder is reset before each run instead. The first two cases, on the shortcut
 * table and its parser, need no window.
 */
#include "browse/MainWindow.h"
#include "ActiveWindow.h"
#include "browse/ShortcutTable.h"
#include "core/HoverButton.h"
#include "core/Keybindings.h"
#include "core/WatchHistoryStore.h"
#include "posters/HistoryRow.h"
#include "posters/PosterRow.h"
#include "support/FakeCatalogue.h"
#include "support/GermanToolkit.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>

#include <memory>

// Gives the tests MainWindow's own members. keys() and watchState() return references, so writing
// through them changes the live window, though new bindings take effect only after
// setupShortcuts(). shortcuts() returns a list by value: its pointers dangle once the window
// replaces its shortcuts.
struct MainWindowTestProbe
{
    static QList<QShortcut*> shortcuts(MainWindow* w) { return w->shortcuts; }
    static Keybindings& keys(MainWindow* w) { return w->keybindings; }
    static WatchState& watchState(MainWindow* w) { return w->watchState; }
    static bool seriesMode(MainWindow* w) { return w->seriesMode; }
    static HoverButton* modeButton(MainWindow* w) { return w->modeToggleBtn; }
    // Any name that matches none of the comparisons ends at the administrator button, so a
    // misspelt name tests that button instead of failing.
    static HoverButton* button(MainWindow* w, const QString& which)
    {
        if (which == QLatin1String("history"))
            return w->topHistoryBtn;
        if (which == QLatin1String("alias"))
            return w->aliasBtn;
        if (which == QLatin1String("settings"))
            return w->settingsBtn;
        if (which == QLatin1String("account"))
            return w->accountBtn;
        return w->adminBtn;
    }
    static QLineEdit* searchInput(MainWindow* w) { return w->searchInput; }
    static HistoryRow* historyRow(MainWindow* w) { return w->historyRow; }
    // All queued sections in the page at once, instead of one per tick.
    static void insertAllSections(MainWindow* w)
    {
        // The loop relies on addNextCategorySection() taking an entry off the queue with each
        // call; otherwise it would not end.
        while (!w->pendingSections.isEmpty())
            w->addNextCategorySection();
    }
    // The order follows categoryKeys, not the order of insertion, and a section that is hidden or
    // has no row is skipped. In a window not yet shown the result is empty, because isVisible()
    // also depends on the ancestors.
    static QList<PosterRow*> visibleRows(MainWindow* w)
    {
        QList<PosterRow*> out;
        for (const QString& key : w->categoryKeys) {
            QWidget* section = w->sections.value(key);
            if (section && section->isVisible() && w->rows.value(key))
                out.append(w->rows.value(key));
        }
        return out;
    }
};
using Probe = MainWindowTestProbe;

namespace {

// Answers whatever modal dialog a shortcut opens, so a nested event loop
// never hangs the test, and remembers what it saw.
class ModalCloser : public QObject
{
public:
    // Polls every 20 ms. The timer also fires inside a dialog's own exec() loop, and that is what
    // lets a key press that opened a dialog return to the test.
    ModalCloser()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Noted before closing, while the class is still known. A dialog that survived one
            // tick would be noted again at the next, and a comparison with a one-element list
            // would fail.
            seen.append(QString::fromLatin1(modal->metaObject()->className()));
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer.start();
    }
    QTimer timer;
    QStringList seen;
};

// Ids and titles count from 1: manyItems(30) gives ids 5001 to 5030 with "Titel 1" to "Titel 30".
// A count of 0 gives an empty list.
QList<MediaItem> manyItems(int count)
{
    QList<MediaItem> items;
    for (int i = 1; i <= count; ++i) {
        MediaItem item;
        item.id = 5000 + i;
        item.title = QStringLiteral("Titel %1").arg(i);
        items.append(item);
    }
    return items;
}

} // namespace

// QtTest runs the slots one after another on a single object, so the server and the platform
// recorder below live through all of them, while windows belong to single runs.
class TestTopBar : public QObject
{
    Q_OBJECT

private:
    // The caller owns the window, so it and its shortcuts go away when the case returns, also
    // after a failed check. Callers test the pointer before using it.
    std::unique_ptr<MainWindow> makeWindow(int width = 1280, int height = 900)
    {
        return openActiveWindow(width, height);
    }

    // Finds a shortcut by its key, since the shortcut objects are not looked up by action. An
    // unbound or unreadable binding gives nullptr: without the isEmpty() test it would match any
    // shortcut that exists without a key. If two actions shared a key, the first in the list would
    // be returned.
    static QShortcut* shortcutFor(MainWindow* w, const QString& action)
    {
        const QKeySequence key = ShortcutTable::parse(Probe::keys(w).value(action));
        for (QShortcut* s : Probe::shortcuts(w)) {
            if (!key.isEmpty() && s->key() == key)
                return s;
        }
        return nullptr;
    }

    // Sends just the first chord of the sequence, which suffices for bindings of one chord. The
    // target is the QWindow, so the press takes the route of real key events, with shortcut
    // handling before the focused widget gets it.
    static void press(QWindow* window, const QKeySequence& key)
    {
        const QKeyCombination combo = key[0];
        QTest::keyClick(window, combo.key(), combo.keyboardModifiers());
    }

    FakeCatalogue fake;
    // Addresses the program opens are collected in openedUrls. The list carries over from case to
    // case, so clear it before the step to be measured.
    RecordingPlatform platform;

private Q_SLOTS:
    void initTestCase()
    {
        // The server listens before its configuration is taken and made global. Windows built
        // later read that Config.
        QVERIFY(fake.listen());
        Config::setInstance(fake.config());
    }

    // QtTest calls this before each test function and before each data row, so a history or watch
    // state written by one run does not reach the next.
    void init() { TestEnv::resetDataFolder(); }

    // Ties the shortcut table to Keybindings: both must list the same actions in the same order.
    // toggleMode is the one exception in the table, being application-wide and created even
    // without a key, which rebuiltShortcuts() relies on when it counts.
    void table()
    {
        QStringList ids;
        for (const ShortcutTable::Entry& e : ShortcutTable::entries()) {
            ids.append(e.id);
            QCOMPARE(e.context, e.id == QLatin1String("toggleMode") ? Qt::ApplicationShortcut : Qt::WindowShortcut);
            QCOMPARE(e.createdWhenEmpty, e.id == QLatin1String("toggleMode"));
        }
        QCOMPARE(ids, Keybindings::actionOrder());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("expected");
        QTest::newRow("plain") << "Ctrl+H" << QKeySequence(Qt::CTRL | Qt::Key_H);
        // A comma also separates the chords of a sequence; here it has to be read as the key
        // itself.
        QTest::newRow("comma") << "Ctrl+," << QKeySequence(Qt::CTRL | Qt::Key_Comma);
        QTest::newRow("padded") << " Ctrl+H " << QKeySequence(Qt::CTRL | Qt::Key_H);
        QTest::newRow("empty") << "" << QKeySequence();
        QTest::newRow("blank") << "   " << QKeySequence();
        // Bindings are read in Qt's portable spelling. The German modifier name belongs to
        // display, so it gives an empty sequence even though a tooltip may show it.
        QTest::newRow("german modifier") << "Strg+H" << QKeySequence();
        QTest::newRow("unknown key") << "Ctrl+Foo" << QKeySequence();
        // One unreadable chord voids the whole sequence, so no working Ctrl+H is left over from
        // the first half.
        QTest::newRow("second key unknown") << "Ctrl+H, Foo" << QKeySequence();
    }

    void parse()
    {
        QFETCH(QString, text);
        QTEST(ShortcutTable::parse(text), "expected");
    }

    // Checks the state right after building: series mode on, toggle checked. The position check
    // allows a right margin of up to 12 px: right() is the last pixel inside the button, so in a
    // bar 1280 px wide it must be at least 1267.
    void topBar()
    {
        auto w = makeWindow();
        QVERIFY(w);
        // Building it did not run the mode switch.
        QVERIFY(Probe::modeButton(w.get())->isCheckable());
        QVERIFY(Probe::modeButton(w.get())->isChecked());
        QVERIFY(Probe::seriesMode(w.get()));
        QCOMPARE(Probe::modeButton(w.get())->text(), QStringLiteral("Serien"));

        QCOMPARE(Probe::button(w.get(), "history")->toolTip(), QStringLiteral("Zuletzt gesehen (Ctrl+H)"));
        QCOMPARE(Probe::button(w.get(), "settings")->toolTip(), QStringLiteral("Einstellungen (Ctrl+,)"));
        QCOMPARE(Probe::button(w.get(), "account")->toolTip(), QStringLiteral("Anmelden / Registrieren"));
        // Without an administrator session the button stays hidden.
        QVERIFY(Probe::button(w.get(), "admin")->isHidden());
        QVERIFY(Probe::button(w.get(), "alias")->isVisible());

        auto* bar = w->findChild<QWidget*>(QStringLiteral("topBar"));
        QVERIFY(bar);
        QCOMPARE(bar->height(), 64);
        // The buttons sit at the right edge, the name at the left.
        QVERIFY(Probe::modeButton(w.get())->geometry().right() >= bar->width() - 13);
        // Searching without a name takes the first label found in the bar, so a label placed ahead
        // of the program name would be compared instead.
        auto* title = bar->findChild<QLabel*>();
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("Tarvelo"));
    }

    // As the program starts with Qt's German texts: the tooltips name the
    // keys as the settings dialog shows them, before any settings were saved.
    void shortcutTooltipsReadGermanFromStart()
    {
        // Loaded before the window is built, because the tooltips are checked as they stand from
        // the start, and kept in a local so that it outlives the window.
        const auto german = germanToolkit();
        if (!german)
            QSKIP("qtbase_de.qm is not installed (scripts/setup installs it)");
        auto w = makeWindow();
        QVERIFY(w);
        QCOMPARE(Probe::button(w.get(), "history")->toolTip(), QStringLiteral("Zuletzt gesehen (Strg+H)"));
        QCOMPARE(Probe::button(w.get(), "settings")->toolTip(), QStringLiteral("Einstellungen (Strg+,)"));
        QCOMPARE(Probe::modeButton(w.get())->toolTip(), QStringLiteral("Serien/Filme umschalten (Strg+M)"));
    }

    // A web address is opened once and unchanged. An empty setting and a file address open
    // nothing, although the button can still be clicked.
    void aliasButton_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("configured") << "https://aliases.example/edit" << QList<QUrl>{QUrl("https://aliases.example/edit")};
        QTest::newRow("not configured") << "" << QList<QUrl>{};
        QTest::newRow("not a web address") << "file:///etc/passwd" << QList<QUrl>{};
    }

    void aliasButton()
    {
        QFETCH(QString, address);
        Config config = fake.config();
        config.aliasEditorUrl = address;
        Config::setInstance(config);
        auto w = makeWindow();
        QVERIFY(w);
        // Cleared after the window is built, so that only what the click opens is compared.
        platform.openedUrls.clear();
        QTest::mouseClick(Probe::button(w.get(), "alias"), Qt::LeftButton);
        // Put back before the comparison, because a failing QTEST returns from the function at
        // once and the changed address would reach later cases.
        Config::setInstance(fake.config());
        QTEST(platform.openedUrls, "opened");
    }

    // One row per known action, so a new action is tested without an entry here. It lands in the
    // last branch of the test unless it gets a branch of its own.
    void defaultShortcutFires_data()
    {
        QTest::addColumn<QString>("action");
        for (const QString& id : Keybindings::actionOrder())
            QTest::newRow(qPrintable(id)) << id;
    }

    // Every default binding reaches its action through the window.
    void defaultShortcutFires()
    {
        QFETCH(QString, action);
        auto w = makeWindow();
        QVERIFY(w);
        // With the default bindings each of the ten actions has a shortcut. rebuiltShortcuts()
        // ends at nine after emptying the play binding.
        QCOMPARE(Probe::shortcuts(w.get()).size(), 10);

        // Season 2, episode 5 lies away from the limits, so each step shows: previous gives
        // episode 4, next gives 6, and next season gives season 3, episode 1.
        WatchState show;
        show.showTitle = QStringLiteral("Die Serie");
        show.showId = 77;
        show.season = 2;
        show.episode = 5;
        Probe::watchState(w.get()) = show;
        const QString stateFile = TestEnv::dataFolder() + QStringLiteral("/watch_state.txt");
        // Removed so that finding the file afterwards proves that this key press wrote it.
        QFile::remove(stateFile);

        QShortcut* shortcut = shortcutFor(w.get(), action);
        QVERIFY(shortcut);
        QSignalSpy fired(shortcut, &QShortcut::activated);
        // Must exist before the press. The settings and history actions open a modal dialog, and
        // without the closer its loop would hold the test.
        ModalCloser closer;
        press(w->windowHandle(), shortcut->key());
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);

        const WatchState now = Probe::watchState(w.get());
        if (action == QLatin1String("play")) {
            QCOMPARE(now.episode, 5);
            QVERIFY(QFile::exists(stateFile));
        } else if (action == QLatin1String("prevEpisode")) {
            QCOMPARE(now.episode, 4);
        } else if (action == QLatin1String("nextEpisode")) {
            QCOMPARE(now.episode, 6);
        } else if (action == QLatin1String("nextSeason")) {
            QCOMPARE(now.season, 3);
            QCOMPARE(now.episode, 1);
        } else if (action == QLatin1String("search")) {
            QTRY_VERIFY(Probe::searchInput(w.get())->hasFocus());
        } else if (action == QLatin1String("toggleMode")) {
            QVERIFY(!Probe::modeButton(w.get())->isChecked());
            QVERIFY(!Probe::seriesMode(w.get()));
        } else if (action == QLatin1String("settings")) {
            QTRY_COMPARE_WITH_TIMEOUT(closer.seen, QStringList{QStringLiteral("SettingsDialog")}, 2000);
        } else if (action == QLatin1String("history")) {
            QTRY_COMPARE_WITH_TIMEOUT(closer.seen, QStringList{QStringLiteral("WatchHistoryDialog")}, 2000);
            QCOMPARE(now.season, 2);
            QCOMPARE(now.episode, 5);
        } else {
            // The row actions change nothing about what is watched.
            QCOMPARE(now.season, 2);
            QCOMPARE(now.episode, 5);
        }
    }

    void modalDialogBlocksShortcuts()
    {
        auto w = makeWindow();
        QVERIFY(w);
        QList<QSignalSpy*> spies;
        for (QShortcut* s : Probe::shortcuts(w.get()))
            spies.append(new QSignalSpy(s, &QShortcut::activated));

        // Shown with show() instead of exec(), so the test goes on while the dialog blocks the
        // application. Each key is then sent to both windows, which covers the application-wide
        // toggle as well.
        QDialog dialog(w.get());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.resize(200, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        for (const QString& id : Keybindings::actionOrder()) {
            const QKeySequence key = ShortcutTable::parse(Probe::keys(w.get()).value(id));
            press(dialog.windowHandle(), key);
            press(w->windowHandle(), key);
        }
        // Nothing can be waited for when no signal is expected, so late events get a fixed time to
        // arrive before the counts are compared with 0.
        QTest::qWait(50);
        for (QSignalSpy* spy : spies)
            QCOMPARE(spy->count(), 0);
        QVERIFY(Probe::modeButton(w.get())->isChecked());

        dialog.close();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The counterpart: with the dialog gone and the window active again the same key works, so
        // the zero counts came from the dialog and not from dead shortcuts.
        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+M")));
        QTRY_VERIFY(!Probe::modeButton(w.get())->isChecked());
        qDeleteAll(spies);
    }

    // Bindings changed in the settings take over completely: old keys stop,
    // empty and unreadable ones never fire.
    void rebuiltShortcuts()
    {
        auto w = makeWindow();
        QVERIFY(w);
        // The QPointers turn null when their shortcut is deleted. The two temporary lists share
        // one data block, so cbegin() and cend() belong together; begin() could detach and break
        // that.
        const QList<QPointer<QShortcut>> old(Probe::shortcuts(w.get()).cbegin(), Probe::shortcuts(w.get()).cend());

        Keybindings& keys = Probe::keys(w.get());
        // Four kinds of change at once: an emptied binding, an emptied one whose shortcut is
        // created anyway, an unreadable one and a new key. Ten shortcuts less play leaves nine,
        // two of them without a key.
        keys.play = QString();
        keys.toggleMode = QString();
        keys.history = QStringLiteral("Strg+H");
        keys.search = QStringLiteral("Ctrl+K");
        w->setupShortcuts();

        // Checked before control returns to the event loop, so setupShortcuts() has to delete the
        // old shortcuts directly; with deleteLater() they would still exist here.
        for (const QPointer<QShortcut>& s : old)
            QVERIFY(s.isNull());
        // No play shortcut; the mode toggle exists without a key.
        QCOMPARE(Probe::shortcuts(w.get()).size(), 9);
        int withoutKey = 0;
        for (QShortcut* s : Probe::shortcuts(w.get())) {
            if (s->key().isEmpty())
                ++withoutKey;
        }
        QCOMPARE(withoutKey, 2); // toggleMode and the unreadable history

        // Gives the play action a show to work on, so that the missing state file means the key
        // was dead and not that there was nothing to play.
        WatchState show;
        show.showTitle = QStringLiteral("Die Serie");
        show.showId = 77;
        Probe::watchState(w.get()) = show;
        const QString stateFile = TestEnv::dataFolder() + QStringLiteral("/watch_state.txt");
        QFile::remove(stateFile);

        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+Return")));
        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+M")));
        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+F")));
        QTest::qWait(50);
        QVERIFY(!QFile::exists(stateFile));
        QVERIFY(Probe::modeButton(w.get())->isChecked());
        QVERIFY(!Probe::searchInput(w.get())->hasFocus());

        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+K")));
        QTRY_VERIFY(Probe::searchInput(w.get())->hasFocus());
    }

    // The application-wide toggle wins over the focused field: one toggle
    // per press, and the letter never lands in the field.
    void toggleModeFromSearchField()
    {
        auto w = makeWindow();
        QVERIFY(w);
        QLineEdit* field = Probe::searchInput(w.get());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(w->windowHandle(), Qt::Key_M, Qt::ControlModifier);
        // Checked right after the press, as keyClick() delivers synchronously. A toggle that fired
        // twice per press would be back at checked here; the second press covers the way back.
        QVERIFY(!Probe::modeButton(w.get())->isChecked());
        QTest::keyClick(w->windowHandle(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(Probe::modeButton(w.get())->isChecked());
        QVERIFY(field->text().isEmpty());
    }

    void rowShortcutsPageRowUnderCursor()
    {
        // Recorded before the window is built, so that the recently-watched strip has entries and
        // becomes visible.
        for (int i = 1; i <= 3; ++i) {
            HistoryEntry entry;
            entry.showTitle = QStringLiteral("Gesehen %1").arg(i);
            entry.showId = 900 + i;
            entry.season = 1;
            entry.episode = 1;
            WatchHistoryStore::record(entry);
        }
        // The rows keep the test's items: no category answer arrives.
        fake.server()->routePrefix("GET", QStringLiteral("/3/"), [](const FakeRequest&) { return FakeResponse::hang(); });
        // The server outlives this case, so its usual answers must return however the case ends.
        // Declared before the window, the guard runs after the window is destroyed.
        auto restore = qScopeGuard([this] {
            fake.server()->routePrefix("GET", QStringLiteral("/3/"),
                                       [this](const FakeRequest& r) { return fake.catalogueAnswer(r); });
        });
        auto w = makeWindow();
        QVERIFY(w);
        Probe::insertAllSections(w.get());
        const QList<PosterRow*> visible = Probe::visibleRows(w.get());
        QVERIFY(visible.size() >= 2);
        PosterRow* first = visible.at(0);
        PosterRow* second = visible.at(1);
        first->setItems(manyItems(30), QString());
        second->setItems(manyItems(30), QString());
        // Paging can be seen only if a row is wider than its view. The maximum becomes positive
        // once the 30 posters are laid out, hence the wait.
        QTRY_VERIFY(first->scrollBar()->maximum() > 0 && second->scrollBar()->maximum() > 0);

        // Over the recently-watched strip: the first visible category row pages.
        HistoryRow* strip = Probe::historyRow(w.get());
        QTRY_VERIFY(strip->isVisible());
        QCursor::setPos(strip->mapToGlobal(strip->rect().center()));
        QCOMPARE(w->posterRowUnderCursor(), first);
        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+Shift+Right")));
        QTRY_VERIFY(first->scrollBar()->value() > 0);
        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+Shift+Left")));
        // Back at 0, which proves the left key and also gives the start value that the check on
        // the second row needs.
        QTRY_COMPARE(first->scrollBar()->value(), 0);

        // Over another row: that row pages, and only that one.
        QScrollArea* scroll = w->findChild<QScrollArea*>(QStringLiteral("trScroll"));
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(second, 0, 0);
        // The row's centre has to be inside the viewport before the cursor goes there; otherwise
        // the point would lie over some other part of the window.
        QTRY_VERIFY(scroll->viewport()->rect().contains(
            second->mapTo(scroll->viewport(), second->rect().center())));
        QCursor::setPos(second->mapToGlobal(second->rect().center()));
        QCOMPARE(w->posterRowUnderCursor(), second);
        press(w->windowHandle(), QKeySequence(QStringLiteral("Ctrl+Shift+Right")));
        QTRY_VERIFY(second->scrollBar()->value() > 0);
        QCOMPARE(first->scrollBar()->value(), 0);

        // With the first row scrolled out of view and the mouse elsewhere, it
        // is still the one that pages.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The bottom edge of the first row is above the top of the viewport, so no part of the row
        // can be under the cursor.
        QVERIFY(first->mapTo(scroll->viewport(), QPoint(0, first->height())).y() < 0);
        // 40 px left of and above the window's corner, so no row is under the cursor and the
        // fallback to the first row applies.
        QCursor::setPos(w->mapToGlobal(QPoint(-40, -40)));
        QCOMPARE(w->posterRowUnderCursor(), first);
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file and not in a header.
TARVELO_TEST_MAIN(TestTopBar)
#include "tst_topbar.moc"
