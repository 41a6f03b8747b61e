/*
 * Checks how changed settings reach the running window, using real widgets instead of mocks. A
 * case either edits the window's Keybindings in place and calls one of its apply functions, or
 * opens the modal settings dialog and accepts or rejects it from inside. The outcome is then read
 * from style sheets, animation objects, tooltips, class-wide defaults and the saved key file.
 * Accent colour and poster sizes are shared by the whole process, so they are reset around each
 * case. Private members of the window are reached through Probe.
 */
#include "browse/BackdropImage.h"
#include "browse/DarkTheme.h"
#include "browse/MainWindow.h"
#include "browse/SettingsTestProbe.h"
#include "core/HoverButton.h"
#include "core/Theme.h"
#include "posters/HistoryRow.h"
#include "posters/PosterGrid.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "settings/SettingsDialog.h"
#include "support/GermanToolkit.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A widget that has no "sizeScale" animation counts as not resizing, so a false result does not
// prove that the animation exists.
bool isResizing(QObject* widget)
{
    QPropertyAnimation* animation = ownAnimation(widget, "sizeScale");
    return animation && animation->state() == QAbstractAnimation::Running;
}

// Ids and titles count from 1, so makeItems(3) gives ids 1, 2, 3 and "Titel 1" to "Titel 3". A
// count of 0 gives an empty list.
QList<MediaItem> makeItems(int count)
{
    QList<MediaItem> items;
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        item.id = i + 1;
        item.title = QStringLiteral("Titel %1").arg(i + 1);
        items.append(item);
    }
    return items;
}

HistoryEntry makeEntry()
{
    HistoryEntry entry;
    entry.showTitle = QStringLiteral("Beispiel");
    entry.showId = 7;
    entry.season = 2;
    entry.episode = 3;
    entry.watchedAt = 1700000000;
    return entry;
}

// Setting a style sheet on a widget sends it a StyleChange event, so the count stands for sheet
// rebuilds on the object the filter is installed on. Events sent to that object's children are not
// seen.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        // Returning false lets the event travel on, so counting does not stop the window from
        // restyling itself.
        return false;
    }
};

// Searches the whole child tree and needs the exact label text, so a changed caption gives
// nullptr. Several callers click the result straight away without a check.
QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    const auto buttons = parent->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as cases. A slot ending in _data supplies rows for the slot of
// the same name, and init() and cleanup() run around each row, so every row starts with a new
// window.
class TestSettingsApply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void styleSheetForAccent_data();
    void styleSheetForAccent();
    void windowCarriesTheSheet();

    void hoverDurationsReachExistingWidgets();
    void rowAnimationDuration();
    void posterSizesAnimateOnlyWhenAsked_data();
    void posterSizesAnimateOnlyWhenAsked();
    void historyPosterSizes();

    void acceptedAppliesAndSaves();
    void acceptedWithoutChangesResizesNothing();
    void settingTextNeverReachesTheSheet();
    void shortcutTooltipsFollowTheSavedKeys_data();
    void shortcutTooltipsFollowTheSavedKeys();
    void rejectedUndoesLivePreview();
    void liveBurstRebuildsOnce();

    void dialogStandIn();

private:
    MainWindow* makeWindow();
    // The central widget owns the returned row; the window's map only holds the pointer under
    // `key`.
    PosterRow* installRow(MainWindow& w, const QString& key, int cards);
    // Runs openSettings() and hands the open dialog to `act`, which must
    // close it. A dialog that is still open after five seconds is rejected.
    bool runSettings(MainWindow& w, const std::function<void(SettingsDialog&)>& act);

    // Owned here and not by the single case, so that cleanup() can destroy the window even when a
    // failed check has left the case early.
    std::unique_ptr<MainWindow> window;
};

void TestSettingsApply::init()
{
    TestEnv::resetDataFolder();
    Theme::setAccent(kDefaultAccent);
}

void TestSettingsApply::cleanup()
{
    // The window goes first, so its cards are gone before the class-wide sizes change below.
    window.reset();
    // Class-wide values go back to the defaults for the next case.
    const Keybindings defaults = Keybindings::defaults();
    PosterWidget::setDefaultCardSize(defaults.posterSizePercent, false);
    HistoryCard::setDefaultPosterSizePercent(defaults.historyPosterSizePercent);
    Theme::setAccent(kDefaultAccent);
}

MainWindow* TestSettingsApply::makeWindow()
{
    window = std::make_unique<MainWindow>();
    window->showNormal();
    window->resize(1280, 900);
    // Lets the pending show and resize events run, so that the cases start from a window that is
    // laid out.
    QCoreApplication::processEvents();
    return window.get();
}

PosterRow* TestSettingsApply::installRow(MainWindow& w, const QString& key, int cards)
{
    auto* row = new PosterRow(nullptr, w.centralWidget());
    row->setGeometry(0, 0, 1000, 460);
    row->setItems(makeItems(cards), QString());
    row->show();
    QCoreApplication::processEvents();
    // Being in the window's own map makes this row one of those the window knows, beside the ones
    // it built itself.
    Probe::rows(w).insert(key, row);
    return row;
}

// The timer has to be running before openSettings(), because that call does not return until the
// dialog closes. The timer fires inside the dialog's event loop, finds the active modal widget and
// calls `act` while openSettings() is still on the stack. The result is false if no visible
// settings dialog turned up.
bool TestSettingsApply::runSettings(MainWindow& w, const std::function<void(SettingsDialog&)>& act)
{
    bool found = false;
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer clock;
    clock.start();
    // The lambda captures locals by reference. That holds because `poll` is a local too, so the
    // connection ends with this function.
    connect(&poll, &QTimer::timeout, &w, [&] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        if (dialog && !found && dialog->isVisible()) {
            found = true;
            // Stopped before `act` runs, since `act` may spin the event loop itself with qWait()
            // and further ticks would come back into this handler.
            poll.stop();
            act(*dialog);
        } else if (clock.elapsed() > 5000) {
            poll.stop();
            if (dialog)
                dialog->reject();
        }
    });
    poll.start();
    w.openSettings();
    poll.stop();
    return found;
}

// ---------------------------------------------------------------------------
// The style sheet

void TestSettingsApply::styleSheetForAccent_data()
{
    // `hex` is written in upper case, as the sheet spells it. `rgb` is the same colour as decimal
    // numbers without alpha: #FF6B81 is 255, 107, 129.
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("rgb");
    QTest::newRow("built-in accent") << kDefaultAccent << "#8A8AFF" << "138, 138, 255";
    QTest::newRow("teal") << QColor(0x00, 0xC2, 0xA8) << "#00C2A8" << "0, 194, 168";
    QTest::newRow("from lower-case text") << QColor::fromString("#ff6b81") << "#FF6B81" << "255, 107, 129";
    QTest::newRow("black") << QColor(Qt::black) << "#000000" << "0, 0, 0";
}

void TestSettingsApply::styleSheetForAccent()
{
    QFETCH(QColor, accent);
    QFETCH(QString, hex);
    QFETCH(QString, rgb);
    const QString sheet = DarkTheme::styleSheet(accent);
    const QString rgbaPrefix = QStringLiteral("rgba(") + rgb;
    // These are the numbers of places where the template uses the accent, so a rule added or
    // removed there changes them. The black row also requires that the template has no "#000000"
    // or "rgba(0, 0, 0" of its own, because either would raise a count.
    QCOMPARE(sheet.count(hex), 5);
    QCOMPARE(sheet.count(rgbaPrefix), 10);
    QVERIFY(sheet.contains(rgbaPrefix + QStringLiteral(", 0.75)")));
    // The selected mode button keeps its own colour.
    QVERIFY(sheet.contains(QStringLiteral("QPushButton#modeToggleBtn:checked { background-color: rgba(87, 76, 158, 0.55);")));

    // Nothing but the accent differs from the template.
    QString back = sheet;
    // Putting the built-in accent back has to give the template exactly. The rgba prefix stops
    // before the alpha value, so each rule's own opacity is compared as well.
    back.replace(hex, QStringLiteral("#8A8AFF"));
    back.replace(rgbaPrefix, QStringLiteral("rgba(138, 138, 255"));
    QCOMPARE(back, DarkTheme::templateText());
    // The built-in accent is left out because its own spelling rightly stays in the sheet.
    if (hex != QStringLiteral("#8A8AFF")) {
        QVERIFY(!sheet.contains(QStringLiteral("#8A8AFF")));
        QVERIFY(!sheet.contains(QStringLiteral("138, 138, 255")));
    }

    // A default-constructed QColor is invalid, and the template then comes back unchanged.
    QCOMPARE(DarkTheme::styleSheet(QColor()), DarkTheme::templateText());
}

void TestSettingsApply::windowCarriesTheSheet()
{
    MainWindow& w = *makeWindow();
    QCOMPARE(w.styleSheet(), DarkTheme::styleSheet(kDefaultAccent));
    Theme::setAccent(QColor(0x00, 0xC2, 0xA8));
    // The test changes the accent and then asks for the sheet explicitly, so the comparison covers
    // applyDarkTheme() and not the setter alone.
    w.applyDarkTheme();
    QCOMPARE(w.styleSheet(), DarkTheme::styleSheet(QColor(0x00, 0xC2, 0xA8)));

    // The rules reach the page: a line edit on it takes the field colours.
    auto* edit = new QLineEdit(w.centralWidget());
    // Style sheet rules are worked into the palette when a widget is polished. This edit is never
    // shown, so that has to be forced.
    edit->ensurePolished();
    QCOMPARE(edit->palette().color(QPalette::Base), QColor(0x18, 0x18, 0x22));
}

// ---------------------------------------------------------------------------
// The push functions

void TestSettingsApply::hoverDurationsReachExistingWidgets()
{
    MainWindow& w = *makeWindow();
    auto* button = new HoverButton(QStringLiteral("Test"), w.centralWidget());
    auto* hiddenPoster = new PosterWidget(makeItems(1).first(), nullptr, w.centralWidget());
    hiddenPoster->hide(); // like a card kept for the other mode
    auto* card = new HistoryCard(makeEntry(), nullptr, w.centralWidget());

    // A reference to the window's own settings: the edits take effect there without the dialog.
    // The values all differ, so a duration pushed to the wrong kind of widget shows up; 900, for
    // example, must not end up in a poster's hover animation.
    Keybindings& keys = Probe::keys(w);
    keys.posterHoverMs = 321;
    keys.buttonHoverMs = 432;
    keys.historyHoverMs = 210;
    keys.autoFocusDurationMs = 900;
    w.applyHoverDurations();

    QCOMPARE(HoverButton::defaultHoverAnimationDuration(), 432);
    const auto buttons = w.findChildren<HoverButton*>();
    QVERIFY(buttons.contains(button));
    // Covers the window's own hover buttons too, not just the one added above.
    for (HoverButton* each : buttons)
        QCOMPARE(ownAnimation(each, "hoverProgress")->duration(), 432);
    QCOMPARE(ownAnimation(hiddenPoster, "hoverScale")->duration(), 321);
    QCOMPARE(ownAnimation(card, "hoverScale")->duration(), 210);

    // Widgets built afterwards take the class-wide values.
    PosterWidget laterPoster(makeItems(1).first(), nullptr);
    HistoryCard laterCard(makeEntry(), nullptr);
    HoverButton laterButton;
    QCOMPARE(ownAnimation(&laterPoster, "hoverScale")->duration(), 321);
    QCOMPARE(ownAnimation(&laterCard, "hoverScale")->duration(), 210);
    QCOMPARE(ownAnimation(&laterButton, "hoverProgress")->duration(), 432);
}

void TestSettingsApply::rowAnimationDuration()
{
    MainWindow& w = *makeWindow();
    Probe::keys(w).rowAnimationMs = 640;
    Probe::rows(w).insert(QStringLiteral("empty"), nullptr); // a missing row is skipped
    w.applyRowAnimationDuration();
    QCOMPARE(PosterWidget::sizeAnimationDuration(), 640);
    // The null entry is taken out again, so it is not in the map for the second call or when the
    // window is destroyed.
    Probe::rows(w).remove(QStringLiteral("empty"));
    // The animation duration is class-wide and cleanup() does not reset it, so the default is
    // pushed back here.
    Probe::keys(w).rowAnimationMs = Keybindings::defaults().rowAnimationMs;
    w.applyRowAnimationDuration();
}

void TestSettingsApply::posterSizesAnimateOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("animate");
    QTest::newRow("animated") << true;
    QTest::newRow("at once") << false;
}

void TestSettingsApply::posterSizesAnimateOnlyWhenAsked()
{
    QFETCH(bool, animate);
    MainWindow& w = *makeWindow();
    PosterRow* row = installRow(w, QStringLiteral("trending"), 3);
    const QList<PosterWidget*> cards = row->findChildren<PosterWidget*>();
    QCOMPARE(cards.size(), 3);

    Probe::keys(w).posterSizePercent = 150;
    w.applyPosterSizes(animate);
    // 150 percent of a 180 x 260 card is 270 x 390. The class-wide size already has its final
    // value while the cards are still growing.
    QCOMPARE(PosterWidget::cardSize(), QSize(270, 390));
    for (PosterWidget* card : cards) {
        // Both directions are checked: every card must be animating when asked to, and none
        // otherwise.
        QCOMPARE(isResizing(card), animate);
        if (!animate)
            QCOMPARE(card->currentSizeScale(), 1.0);
    }
    // Finished or not, every card ends at the new size.
    QTRY_VERIFY_WITH_TIMEOUT(!isResizing(cards.first()), 3000);
    QCOMPARE(cards.first()->shimmerPosterRect().width(), 270);
}

void TestSettingsApply::historyPosterSizes()
{
    MainWindow& w = *makeWindow();
    QCursor::setPos(w.mapToGlobal(QPoint(w.width() - 5, w.height() - 5))); // no hover on the card
    auto* card = new HistoryCard(makeEntry(), nullptr, w.centralWidget());
    card->move(300, 300);
    card->show();
    QCOMPARE(Probe::lastHistoryPercent(w), 100);
    // Builds a throwaway card on each call, which takes the class-wide percentage valid at that
    // moment. The expected width thus follows the setting and no pixel number has to be written
    // here.
    auto freshWidth = [] { return HistoryCard(makeEntry(), nullptr).posterArea()->width(); };
    const int before = card->posterArea()->width();

    Probe::keys(w).historyPosterSizePercent = 150;
    w.applyHistoryPosterSizes(false);
    QCOMPARE(historyPosterSizePercent(), 150);
    QCOMPARE(Probe::lastHistoryPercent(w), 150);
    QVERIFY(!isResizing(card));
    QCOMPARE(card->posterArea()->width(), freshWidth());
    QVERIFY(card->posterArea()->width() > before);

    Probe::keys(w).historyPosterSizePercent = 120;
    w.applyHistoryPosterSizes(true);
    QVERIFY(isResizing(card));
    // The remembered percentage changes as soon as the size is pushed, not when the animation
    // ends.
    QCOMPARE(Probe::lastHistoryPercent(w), 120);
    // Shrinking from 150 to 120 has to end at the same width as a card that was built at 120 from
    // the start.
    QTRY_VERIFY_WITH_TIMEOUT(!isResizing(card), 3000);
    QCOMPARE(card->posterArea()->width(), freshWidth());
}

// ---------------------------------------------------------------------------
// The settings round trip

void TestSettingsApply::acceptedAppliesAndSaves()
{
    MainWindow& w = *makeWindow();
    PosterRow* row = installRow(w, QStringLiteral("trending"), 3);
    auto* historyCard = new HistoryCard(makeEntry(), nullptr, w.centralWidget());
    historyCard->show();
    // Probe hands out the pointer itself by reference, so a button can be put in place when the
    // window has not built one yet.
    if (!Probe::playButton(w))
        Probe::playButton(w) = new HoverButton(w.centralWidget());
    const QImage poster(QSize(360, 520), QImage::Format_RGB32);
    // The kept poster gives the changed blur something to work on; without one the softened image
    // stays null.
    Probe::backdropImage(w) = poster;

    const bool shown = runSettings(w, [](SettingsDialog& dialog) {
        // Shortcuts come from their editors when the dialog is accepted.
        dialog.findChild<QKeySequenceEdit*>(QStringLiteral("shortcut-play"))
            ->setKeySequence(QKeySequence(QStringLiteral("Ctrl+P")));
        // Editors and sliders are found by object name, and the result is used unchecked, so a
        // renamed control crashes here and does not fail a comparison.
        dialog.findChild<QKeySequenceEdit*>(QStringLiteral("shortcut-toggleMode"))
            ->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Shift+M")));
        // These six come from their sliders; the rest from `keys`.
        dialog.findChild<QSlider*>(QStringLiteral("slider-Postergröße"))->setValue(150);
        dialog.findChild<QSlider*>(QStringLiteral("slider-Verlauf-Postergröße"))->setValue(130);
        dialog.findChild<QSlider*>(QStringLiteral("slider-Button-Hover"))->setValue(340);
        dialog.keys.autoFocusSizePercent = 130;
        dialog.keys.backdropBlurPercent = 80;
        dialog.keys.secondaryColor = QStringLiteral("#00C2A8");
        // Clicking the button tests its connection too, which a direct accept() would skip.
        buttonWithText(&dialog, QStringLiteral("Speichern"))->click();
    });
    QVERIFY(shown);

    const Keybindings keys = Probe::keys(w);
    QCOMPARE(keys.play, QStringLiteral("Ctrl+P"));
    // Read back from the store, apart from the window's copy above: taking settings over and
    // saving them are two separate results.
    const Keybindings saved = KeybindStore::load();
    QCOMPARE(saved.play, QStringLiteral("Ctrl+P"));
    QCOMPARE(saved.posterSizePercent, 150);
    // Compared as colours, because the stored text may differ in letter case.
    QCOMPARE(QColor::fromString(saved.secondaryColor), QColor(0x00, 0xC2, 0xA8));

    QCOMPARE(Theme::accent(), QColor(0x00, 0xC2, 0xA8));
    QCOMPARE(w.styleSheet(), DarkTheme::styleSheet(QColor(0x00, 0xC2, 0xA8)));
    // The key names read "Ctrl" here because this case does not install the German Qt texts.
    QCOMPARE(Probe::playButton(w)->toolTip(), QStringLiteral("Jetzt abspielen (Ctrl+P)"));
    if (Probe::modeButton(w))
        QCOMPARE(Probe::modeButton(w)->toolTip(), QStringLiteral("Serien/Filme umschalten (Ctrl+Shift+M)"));
    QCOMPARE(ownAnimation(Probe::playButton(w), "hoverProgress")->duration(), 340);
    QCOMPARE(PosterWidget::autoFocusScale(), 1.3);

    // Changed sizes animate.
    QCOMPARE(PosterWidget::cardSize(), QSize(270, 390));
    // Has to be asked before anything runs the event loop for long, or the animations could
    // already be over.
    QVERIFY(isResizing(row->findChildren<PosterWidget*>().first()));
    QVERIFY(isResizing(historyCard));
    QCOMPARE(Probe::lastHistoryPercent(w), 130);

    // The changed blur is worked into the kept poster.
    QCOMPARE(Probe::softMaster(w), BackdropImage::softBackdropMaster(poster, 80));
}

void TestSettingsApply::acceptedWithoutChangesResizesNothing()
{
    MainWindow& w = *makeWindow();
    PosterRow* row = installRow(w, QStringLiteral("trending"), 2);
    auto* historyCard = new HistoryCard(makeEntry(), nullptr, w.centralWidget());
    historyCard->show();
    const QString keybindsFile = KeybindStore::storagePath();
    // With any earlier file removed, the load further down cannot pick up old contents.
    QFile::remove(keybindsFile);

    QVERIFY(runSettings(w, [](SettingsDialog& dialog) { dialog.accept(); }));
    // The window saves what it took over (the file spells colours in lower case).
    Keybindings inWindow = Probe::keys(w);
    // The comparison of the two Keybindings covers the colour as text, and QColor::name() gives
    // the lower-case form: "#8A8AFF" becomes "#8a8aff".
    inWindow.secondaryColor = QColor::fromString(inWindow.secondaryColor).name();
    QCOMPARE(KeybindStore::load(), inWindow);
    QVERIFY(!isResizing(row->findChildren<PosterWidget*>().first()));
    QVERIFY(!isResizing(historyCard));
    QVERIFY(Probe::softMaster(w).isNull()); // no backdrop yet: nothing to blur
}

void TestSettingsApply::settingTextNeverReachesTheSheet()
{
    MainWindow& w = *makeWindow();
    // Starts with a real colour name, but the text as a whole is not a colour. It is sent along
    // both routes, the live preview signal and the accepted settings.
    const QString hostile = QStringLiteral("red; background: url(x)");
    QVERIFY(runSettings(w, [&](SettingsDialog& dialog) {
        Q_EMIT dialog.secondaryColorChanged(hostile);
        // The preview is applied with a delay, so it gets time to run before the dialog closes.
        QTest::qWait(60);
        dialog.keys.secondaryColor = hostile;
        dialog.accept();
    }));
    QCOMPARE(Theme::accent(), kDefaultAccent);
    QCOMPARE(w.styleSheet(), DarkTheme::styleSheet(kDefaultAccent));
    // A sheet set on a single child would not show in the window's own sheet, so every child is
    // looked at.
    const auto widgets = w.findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        QVERIFY2(!widget->styleSheet().contains(QStringLiteral("url(")), qPrintable(widget->objectName()));
}

void TestSettingsApply::shortcutTooltipsFollowTheSavedKeys_data()
{
    // `key` uses Qt's language-independent names and `tip` the German ones, so "Ctrl+Alt+Left" is
    // expected to read "Strg+Alt+Links".
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");    // as the editor takes it
    QTest::addColumn<QString>("button"); // object name, or accessible name where that is shared
    QTest::addColumn<QString>("tip");
    QTest::newRow("history") << "history" << "Ctrl+Alt+H" << "topHistoryBtn" << "Zuletzt gesehen (Strg+Alt+H)";
    QTest::newRow("settings") << "settings" << "Ctrl+Alt+E" << "Einstellungen" << "Einstellungen (Strg+Alt+E)";
    QTest::newRow("mode") << "toggleMode" << "Ctrl+Alt+M" << "modeToggleBtn"
                          << "Serien/Filme umschalten (Strg+Alt+M)";
    QTest::newRow("previous episode") << "prevEpisode" << "Ctrl+Alt+Left" << "nowWatchingPrevBtn"
                                      << "Vorherige Folge (Strg+Alt+Links)";
    QTest::newRow("play") << "play" << "Ctrl+Alt+P" << "nowWatchingPlayBtn" << "Jetzt abspielen (Strg+Alt+P)";
    QTest::newRow("next episode") << "nextEpisode" << "Ctrl+Alt+Right" << "nowWatchingNextBtn"
                                  << "Nächste Folge (Strg+Alt+Rechts)";
    QTest::newRow("next season") << "nextSeason" << "Ctrl+Alt+Up" << "nowWatchingSeasonBtn"
                                 << "Nächste Staffel (Strg+Alt+Hoch)";
    QTest::newRow("row back") << "prevRow" << "Ctrl+Shift+Down" << "Reihe zurückblättern"
                              << "Zurückblättern (Strg+Umschalt+Herunter)";
    QTest::newRow("row forward") << "nextRow" << "Ctrl+Shift+Up" << "Reihe weiterblättern"
                                 << "Weiterblättern (Strg+Umschalt+Hoch)";
}

// Saved in the dialog with Qt's German texts installed: the tooltip naming
// the changed shortcut shows its German key names, on every section's arrows
// too, whether the section is in the page yet or not.
void TestSettingsApply::shortcutTooltipsFollowTheSavedKeys()
{
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(QString, button);
    QFETCH(QString, tip);
    // Without the German texts none of the expected tips could appear, so the row is skipped and
    // not reported as a failure.
    const auto german = germanToolkit();
    if (!german)
        QSKIP("qtbase_de.qm is not installed (scripts/setup installs it)");
    MainWindow& w = *makeWindow();
    QVERIFY(runSettings(w, [&](SettingsDialog& dialog) {
        dialog.findChild<QKeySequenceEdit*>(QStringLiteral("shortcut-") + action)->setKeySequence(QKeySequence(key));
        buttonWithText(&dialog, QStringLiteral("Speichern"))->click();
    }));
    // The stored shortcut keeps the language-independent spelling; only the tooltip is translated.
    QCOMPARE(Probe::keys(w).value(action), key);

    // A set, because a button in a section that is already part of the page is found twice: once
    // through the window and once through the section.
    QSet<QAbstractButton*> named;
    QList<QAbstractButton*> candidates = w.findChildren<QAbstractButton*>();
    for (QWidget* section : std::as_const(Probe::sections(w)))
        candidates += section->findChildren<QAbstractButton*>();
    for (QAbstractButton* candidate : std::as_const(candidates)) {
        if (candidate->objectName() == button || candidate->accessibleName() == button)
            named.insert(candidate);
    }
    // Each section has its own pair of arrows, so an arrow name must match once per section. Any
    // other name must match exactly one button, which also keeps the loop below from passing with
    // nothing to check.
    QCOMPARE(named.size(), button.startsWith(QLatin1String("Reihe")) ? Probe::sections(w).size() : 1);
    for (QAbstractButton* found : std::as_const(named))
        QCOMPARE(found->toolTip(), tip);
}

void TestSettingsApply::rejectedUndoesLivePreview()
{
    MainWindow& w = *makeWindow();
    const Keybindings before = Probe::keys(w);
    const QString keybindsFile = KeybindStore::storagePath();
    // Removed so that its absence at the end shows that cancelling wrote nothing.
    QFile::remove(keybindsFile);
    // Holds the card width in pixels, not a percentage.
    const int posterPercent = PosterWidget::cardSize().width();

    // Recorded in the dialog and checked after it has closed. A failing QCOMPARE returns only from
    // the function it stands in; inside the lambda it would leave the dialog open and
    // openSettings() waiting.
    QColor during;
    QString sheetDuring;
    QVERIFY(runSettings(w, [&](SettingsDialog& dialog) {
        Q_EMIT dialog.secondaryColorChanged(QStringLiteral("#00c2a8"));
        // Checked below through what it records.
        static_cast<void>(QTest::qWaitFor([] { return Theme::accent() == QColor(0x00, 0xC2, 0xA8); }, 10000));
        during = Theme::accent();
        sheetDuring = w.styleSheet();
        // Changed only in the dialog's copy; after cancelling, neither the window's settings nor
        // the card size may show it.
        dialog.keys.posterSizePercent = 180;
        buttonWithText(&dialog, QStringLiteral("Abbrechen"))->click();
    }));
    QCOMPARE(during, QColor(0x00, 0xC2, 0xA8));
    QVERIFY(sheetDuring.contains(QStringLiteral("#00C2A8")));

    QCOMPARE(Theme::accent(), kDefaultAccent);
    QCOMPARE(w.styleSheet(), DarkTheme::styleSheet(kDefaultAccent));
    QCOMPARE(Probe::keys(w).posterSizePercent, before.posterSizePercent);
    QCOMPARE(Probe::keys(w).secondaryColor, before.secondaryColor);
    QCOMPARE(PosterWidget::cardSize().width(), posterPercent);
    QVERIFY(!QFile::exists(keybindsFile));
}

void TestSettingsApply::liveBurstRebuildsOnce()
{
    MainWindow& w = *makeWindow();
    StyleChangeCounter counter;
    // The counter is destroyed at the end of this function, before cleanup() deletes the window,
    // and Qt then drops it from the filter list by itself.
    w.installEventFilter(&counter);

    int rebuildsRightAway = -1;
    int rebuildsAfterFrame = -1;
    QColor shown;
    QVERIFY(runSettings(w, [&](SettingsDialog& dialog) {
        // Drops whatever was counted while the window and the dialog were being set up.
        counter.count = 0;
        // All 40 signals are sent without returning to the event loop. A count of 0 right
        // afterwards shows that the preview is deferred and not applied per signal.
        for (int i = 0; i < 40; ++i)
            Q_EMIT dialog.secondaryColorChanged(QColor(i * 6, 100, 200 - i).name());
        rebuildsRightAway = counter.count;
        // The first rebuild, then time for a wrong second one.
        static_cast<void>(QTest::qWaitFor([&counter] { return counter.count > 0; }, 10000));
        QTest::qWait(100);
        // Read before reject(), because undoing the preview restyles the window too.
        rebuildsAfterFrame = counter.count;
        shown = Theme::accent();
        dialog.reject();
    }));
    QCOMPARE(rebuildsRightAway, 0);
    QCOMPARE(rebuildsAfterFrame, 1);
    // The last colour of the burst wins: for i = 39 that is 234, 100, 161.
    QCOMPARE(shown, QColor(39 * 6, 100, 200 - 39));
    QCOMPARE(Theme::accent(), kDefaultAccent);

    // A step that was still waiting when the dialog closed is dropped.
    QVERIFY(runSettings(w, [&](SettingsDialog& dialog) {
        Q_EMIT dialog.secondaryColorChanged(QStringLiteral("#123456"));
        dialog.reject();
    }));
    // Waits long enough for a leftover preview step to fire, so that one which was not dropped
    // would change the accent.
    QTest::qWait(60);
    QCOMPARE(Theme::accent(), kDefaultAccent);
    QCOMPARE(w.styleSheet(), DarkTheme::styleSheet(kDefaultAccent));
}

void TestSettingsApply::dialogStandIn()
{
    // Over the window, whose style sheet reaches the dialog as its child.
    MainWindow& w = *makeWindow();
    QImage poster(QSize(360, 520), QImage::Format_RGB32);
    poster.fill(QColor(70, 110, 160));
    w.setBackdropImage(poster);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    Keybindings keys = Keybindings::defaults();
    keys.play = QStringLiteral("Ctrl+P");
    // Lives on the stack although the window is its parent. It is destroyed first, at the end of
    // this function, and takes itself off the window's child list, so it is not deleted twice.
    SettingsDialog dialog(keys, &w);
    QCOMPARE(dialog.keys.play, QStringLiteral("Ctrl+P"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.isModal());
    QVERIFY(buttonWithText(&dialog, QStringLiteral("Speichern")));
    QVERIFY(buttonWithText(&dialog, QStringLiteral("Abbrechen")));
    const auto labels = dialog.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* label) { return label->text() == QStringLiteral("Einstellungen"); }));

    // Opened with show() and not exec(), so the code goes on while the dialog is visible.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR");
    // Pictures are written only when the variable names a folder; the pixel checks below run
    // either way.
    if (!folder.isEmpty()) {
        // Centred as on a real screen; the offscreen one is smaller than the window.
        QImage scene = w.grab().toImage();
        QPainter painter(&scene);
        // The centre of the scene minus the centre of the dialog gives the top left corner. For a
        // 1280 x 900 scene and a 600 x 500 dialog that is (639, 449) - (299, 249) = (340, 200).
        painter.drawImage(QRect(QPoint(0, 0), scene.size()).center() - shot.rect().center(), shot);
        painter.end();
        QDir().mkpath(folder);
        scene.save(folder + QStringLiteral("/settings.png"));
    }
    // Glass: rounded corners stay clear, the panel itself is painted.
    QCOMPARE(qAlpha(shot.pixel(0, 0)), 0);
    // The panel may be slightly see-through: an alpha above 200 of 255 is enough.
    QVERIFY(qAlpha(shot.pixel(shot.width() / 2, shot.height() / 2)) > 200);

    buttonWithText(&dialog, QStringLiteral("Abbrechen"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Rejecting only hid the dialog, so the same object can be opened again. open() returns at
    // once, which leaves the next line free to click.
    dialog.open();
    buttonWithText(&dialog, QStringLiteral("Speichern"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// The test class is declared in this source file, so its generated moc code has to be included
// here as well.
TARVELO_TEST_MAIN(TestSettingsApply)
#include "tst_settingsapply.moc"
