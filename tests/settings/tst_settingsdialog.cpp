/*
 * Operates the settings dialog the way a user would, on its own and through the main window, and
 * checks three places afterwards: the keybinds file, the window's own settings, and the
 * process-wide defaults of the cards, buttons and theme. A modal dialog blocks its caller, so a
 * test first arms a callback with ModalDriver and then triggers the opening; the callback works
 * inside the dialog and has to close it. Sliders and the language are written to the file while
 * the dialog is open, yet the window takes settings over only on "Speichern", and any other end
 * puts the file back. The data folder and those defaults outlast a single test, so init() and
 * cleanup() reset them. Further tests cover the shortcut editors, cache clearing, the website and
 * uninstall buttons, and screenshots.
 */
#include "browse/BackdropImage.h"
#include "browse/MainWindow.h"
#include "browse/SettingsTestProbe.h"
#include "core/AppSetup.h"
#include "core/GlassMessageBox.h"
#include "core/HoverButton.h"
#include "core/Theme.h"
#include "posters/HistoryRow.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "settings/SettingsDialog.h"
#include "settings/SettingsGeometry.h"
#include "settings/SingleKeySequenceEdit.h"
#include "support/FakeHttpServer.h"
#include "support/ModalDriver.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QPainter>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>

#include <cmath>
#include <functional>
#include <memory>

namespace {

MediaItem makeItem(int id)
{
    MediaItem item;
    item.id = id;
    item.title = QStringLiteral("Titel");
    return item;
}

HistoryEntry makeEntry()
{
    HistoryEntry entry;
    entry.showTitle = QStringLiteral("Beispiel");
    entry.showId = 7;
    entry.season = 1;
    entry.episode = 2;
    entry.watchedAt = 1700000000;
    return entry;
}

// Sliders are found by an object name made of "slider-" and the German row title, so renaming a
// row in the dialog makes this return null.
QSlider* slider(QWidget* dialog, const QString& title)
{
    return dialog->findChild<QSlider*>(QStringLiteral("slider-") + title);
}

// Editors go by the setting's id, the same word that is its key in the file, for example
// "shortcut-play" for "play".
QKeySequenceEdit* editor(QWidget* dialog, const QString& id)
{
    return dialog->findChild<QKeySequenceEdit*>(QStringLiteral("shortcut-") + id);
}

QPushButton* button(QWidget* root, const QString& text)
{
    return ModalDriver::buttonWithText(root, text);
}

// A missing label gives an empty text, so the caller's comparison fails instead of the test
// crashing.
QString labelText(QWidget* box, const char* name)
{
    auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

QString keybindsPath()
{
    return KeybindStore::storagePath();
}

// A missing or unreadable file yields an empty object, whose values read as 0, false or "". A
// check for an expected value then fails cleanly.
QJsonObject fileObject()
{
    return QJsonDocument::fromJson(TestEnv::readFile(keybindsPath())).object();
}

// Slider moves count from 300 ms after the dialog was built.
void waitForLiveSave()
{
    // 50 ms more than the dialog's 300 ms, so that a slider moved right afterwards is sure to
    // count as the user's.
    QTest::qWait(350);
}

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each sRGB channel is made linear, by a plain division near black and a
    // power curve above it, then weighted, with green counting most.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What one message box showed.
struct Shown
{
    QString title;
    QString text;
    QString informative;
};

// Answers the next message box with the button of that text, noting what it showed.
ModalDriver::Pending answerBox(const QString& buttonText, QList<Shown>* shown)
{
    // The callback writes through the pointer when the box appears, which may be after the
    // caller's block has ended, so the list has to outlive the box. Dropping the returned object
    // does not call off the answer; several tests below rely on that.
    return ModalDriver::whenModal<GlassMessageBox>([buttonText, shown](GlassMessageBox* box) {
        // Noted before the click, because the click closes the box.
        shown->append({box->windowTitle(), labelText(box, "glassText"), labelText(box, "glassInformative")});
        QVERIFY2(ModalDriver::clickButton(box, buttonText), qPrintable(buttonText));
    });
}

} // namespace

// The fixture for all dialog tests. Many compare values outside the dialog's callback although
// they were read inside it: a failed QVERIFY or QCOMPARE in a lambda returns from the lambda and
// not from the test.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void dialogSizeForScreen_data();
    void dialogSizeForScreen();
    void snapping_data();
    void snapping();

    void sliderSavedLiveAppliedOnAccept_data();
    void sliderSavedLiveAppliedOnAccept();
    void liveSavingStartsAfterConstruction();
    void accentColourPreviewAndKeep();
    void colourPickerReadable();
    void colourPickerCentredOverDialog_data();
    void colourPickerCentredOverDialog();
    void unacceptedEndRestoresFile_data();
    void unacceptedEndRestoresFile();
    void unacceptedEndLeavesOutsideSave_data();
    void unacceptedEndLeavesOutsideSave();
    void quitWhileOpenRestoresFile();
    void nothingWrittenWithoutChange();
    void storedZoomBeyondSlider();
    void failedWriteKeepsWindowGoing();

    void validation_data();
    void validation();
    void editorTakesOneCombination();
    void longShortcutKeepsItsStart_data();
    void longShortcutKeepsItsStart();
    void escapeInEditorClosesWithoutRecording();
    void invalidShortcutKeepsDialogOpen();
    void changedShortcutFiresInWindow();
    void resetThenSave();
    void germanKeyNamesPortableFile();
    void runsWithoutToolkitTranslation();

    void clearCachesKeepsEverythingElse();
    void clearCachesCancelled();
    void clearingEmptiesTheRunningCaches();
    void networkCacheWorksOnAfterClearing();
    void website_data();
    void website();
    void uninstall_data();
    void uninstall();
    void sampleErrorAndVersion();

    void screenshots();

private:
    MainWindow* makeWindow(int width = 1280, int height = 900);
    // Runs the window's settings action; `act` gets the open dialog and must close it.
    bool runSettings(MainWindow& w, const std::function<void(SettingsDialog*)>& act);
    // "Cache leeren" in the window's settings, confirmed, then "Abbrechen".
    bool clearCachesInSettings(MainWindow& w);

    // Held by the fixture and not by the test, so that cleanup() can destroy the window even when
    // a failed check left the test early.
    std::unique_ptr<MainWindow> window;
};

// Runs before each test function and before each data row. The accent is reset as well because it
// lives in the process and not in the data folder.
void TestSettingsDialog::init()
{
    TestEnv::resetDataFolder();
    Theme::setAccent(kDefaultAccent);
}

// An accepted dialog changes defaults shared by every card and button in the process. They are put
// back one by one, since the next test may read them before it has built a window. The window goes
// first, so that no live widget sees the change.
void TestSettingsDialog::cleanup()
{
    window.reset();
    const Keybindings defaults = Keybindings::defaults();
    PosterWidget::setDefaultCardSize(defaults.posterSizePercent, false);
    PosterWidget::setDefaultSizeAnimationDuration(defaults.rowAnimationMs);
    PosterWidget::setDefaultHoverAnimationDuration(defaults.posterHoverMs);
    PosterWidget::setAutoFocusAnimationDuration(defaults.autoFocusDurationMs);
    // The setting is a percentage and the widget takes a factor, so 115 percent becomes 1.15.
    PosterWidget::setAutoFocusScale(defaults.autoFocusSizePercent / 100.0);
    HoverButton::setDefaultHoverAnimationDuration(defaults.buttonHoverMs);
    HistoryCard::setDefaultHoverAnimationDuration(defaults.historyHoverMs);
    HistoryCard::setDefaultPosterSizePercent(defaults.historyPosterSizePercent);
    Theme::setAccent(kDefaultAccent);
}

// The pointer is on loan: the fixture owns the window, and the next makeWindow() or cleanup()
// destroys it.
MainWindow* TestSettingsDialog::makeWindow(int width, int height)
{
    window = std::make_unique<MainWindow>();
    window->showNormal();
    window->resize(width, height);
    // Lets the pending show and resize events through, so that the layout has its size before a
    // test looks at it.
    QCoreApplication::processEvents();
    return window.get();
}

// openSettings() returns once the dialog is closed, so `act` has to be armed beforehand and has to
// end the dialog itself. The result is false when no settings dialog came up.
bool TestSettingsDialog::runSettings(MainWindow& w, const std::function<void(SettingsDialog*)>& act)
{
    auto pending = ModalDriver::whenModal<SettingsDialog>(act);
    w.openSettings();
    return pending.ran();
}

bool TestSettingsDialog::clearCachesInSettings(MainWindow& w)
{
    QList<Shown> boxes;
    const bool ran = runSettings(w, [&](SettingsDialog* dialog) {
        auto ask = answerBox(QStringLiteral("Ja"), &boxes);
        // The answer to the second box is armed from a zero timer, that is, once the event loop
        // turns again, and not side by side with the answer to the first. With the dialog as
        // context it lapses if the dialog is gone by then.
        QTimer::singleShot(0, dialog, [&] { static_cast<void>(answerBox(QStringLiteral("OK"), &boxes)); });
        QTest::mouseClick(button(dialog, QStringLiteral("Cache leeren")), Qt::LeftButton);
        QTRY_COMPARE(boxes.size(), 2);
        dialog->reject();
    });
    // That the callback ran says nothing about how far it got; the two boxes show that the
    // question was confirmed and the result reported.
    return ran && boxes.size() == 2;
}

// ---------------------------------------------------------------------------
// Geometry

void TestSettingsDialog::dialogSizeForScreen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<bool>("hasScreen");
    QTest::addColumn<QSize>("expected");
    // The largest size the dialog takes, however much room there is.
    QTest::newRow("full hd") << QSize(1920, 1040) << true << QSize(920, 660);
    // The width still has its full 920, while the height is already down to its minimum of 540.
    QTest::newRow("low") << QSize(1280, 680) << true << QSize(920, 540);
    // Between the limits the width follows the screen: 1024 available gives 784, which is 240
    // less.
    QTest::newRow("small") << QSize(1024, 600) << true << QSize(784, 540);
    // The dialog may be larger than the screen; 720 by 540 is the floor.
    QTest::newRow("tiny: the minimum wins") << QSize(640, 480) << true << QSize(720, 540);
    QTest::newRow("no screen") << QSize() << false << QSize(880, 620);
}

void TestSettingsDialog::dialogSizeForScreen()
{
    QFETCH(QSize, available);
    QFETCH(bool, hasScreen);
    QFETCH(QSize, expected);
    // No screen is passed as nullopt and not as an empty size, which would lead to the minimum
    // instead of the 880 by 620 expected here.
    QCOMPARE(SettingsGeometry::dialogSize(hasScreen ? std::optional<QSize>(available) : std::nullopt), expected);
}

void TestSettingsDialog::snapping_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("expected");
    // On the grid 200, 250, 300 the value 237 is 13 away from 250 and 37 away from 200.
    QTest::newRow("237 to 250") << 237 << 50 << 200 << 3000 << 250;
    QTest::newRow("224 to 200") << 224 << 50 << 200 << 3000 << 200;
    // Exactly between two steps, the higher one wins.
    QTest::newRow("225 halfway up") << 225 << 50 << 200 << 3000 << 250;
    QTest::newRow("112 to 110") << 112 << 5 << 110 << 140 << 110;
    QTest::newRow("113 to 115") << 113 << 5 << 110 << 140 << 115;
    QTest::newRow("45 to 50") << 45 << 10 << 0 << 100 << 50;
    QTest::newRow("44 to 40") << 44 << 10 << 0 << 100 << 40;
    // The nearest step would be 3000, which is past the end, so the result is held at the maximum.
    QTest::newRow("beyond the end") << 2990 << 50 << 200 << 2000 << 2000;
    // Adding half a step to the largest int would overflow, so the rounding must not do that in
    // plain int arithmetic.
    QTest::newRow("huge") << std::numeric_limits<int>::max() << 50 << 200 << 3000 << 3000;
    // -30 is 4 away and -20 is 6 away. Adding half a step and cutting towards zero would give -20,
    // so negative values need their own care.
    QTest::newRow("negative") << -26 << 10 << -100 << 100 << -30;
}

void TestSettingsDialog::snapping()
{
    QFETCH(int, value);
    QFETCH(int, step);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, expected);
    QCOMPARE(SettingsGeometry::snapToStep(value, step, min, max), expected);
}

// ---------------------------------------------------------------------------
// Display settings: saved live, applied by the window after "Speichern",
// undone in the file by every end that is not an accept

void TestSettingsDialog::sliderSavedLiveAppliedOnAccept_data()
{
    // "input" is what the slider is set to, "kept" the step it snaps to, and "effect" picks the
    // branch of shown() that reads the setting back. A kept value must differ from the default, or
    // the check that the window waited would fail.
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("fileKey");
    QTest::addColumn<QString>("effect");
    // 237 is off the grid on purpose: it shows that the snapped 250, and not the raw input,
    // reaches the file and the window.
    QTest::newRow("row animation") << "Reihen-Animation" << 237 << 250 << "rowAnimationMs" << "rowAnimation";
    QTest::newRow("poster hover") << "Poster-Hover" << 333 << 330 << "posterHoverMs" << "posterHover";
    QTest::newRow("button hover") << "Button-Hover" << 420 << 420 << "buttonHoverMs" << "buttonHover";
    QTest::newRow("history hover") << "Verlauf-Hover" << 55 << 60 << "historyHoverMs" << "historyHover";
    QTest::newRow("poster size") << "Postergröße" << 150 << 150 << "posterSizePercent" << "posterSize";
    QTest::newRow("history poster size") << "Verlauf-Postergröße" << 134 << 130 << "historyPosterSizePercent"
                                         << "historyPosterSize";
    QTest::newRow("auto-focus size") << "Auto-Fokus-Größe" << 113 << 115 << "autoFocusSizePercent" << "autoFocusSize";
    QTest::newRow("zoom duration") << "Bild-Zoom-Übergang" << 900 << 900 << "autoFocusDurationMs" << "zoomDuration";
    QTest::newRow("blur") << "Hintergrund-Blur" << 44 << 40 << "backdropBlurPercent" << "blur";
}

void TestSettingsDialog::sliderSavedLiveAppliedOnAccept()
{
    QFETCH(QString, row);
    QFETCH(int, input);
    QFETCH(int, kept);
    QFETCH(QString, fileKey);
    QFETCH(QString, effect);

    MainWindow& w = *makeWindow();
    // Both cards exist before the dialog opens, so they tell whether an accepted setting reaches
    // cards already on screen and not just new ones. The central widget owns them.
    auto* poster = new PosterWidget(makeItem(1), nullptr, w.centralWidget());
    auto* historyCard = new HistoryCard(makeEntry(), nullptr, w.centralWidget());
    QImage backdrop(QSize(360, 520), QImage::Format_RGB32);
    backdrop.fill(QColor(40, 90, 150));
    // Placed directly in the window, so that there is a picture from which the softened backdrop
    // can be made.
    Probe::backdropImage(w) = backdrop;

    // What the window shows for the setting, read the way each part uses it.
    auto shown = [&]() -> int {
        if (effect == QLatin1String("rowAnimation"))
            return PosterWidget::sizeAnimationDuration();
        if (effect == QLatin1String("posterHover"))
            return ownAnimation(poster, "hoverScale")->duration();
        if (effect == QLatin1String("buttonHover"))
            return HoverButton::defaultHoverAnimationDuration();
        if (effect == QLatin1String("historyHover"))
            return ownAnimation(historyCard, "hoverScale")->duration();
        // A card is 180 wide at 100 percent: at 150 percent it is 270, and 270 * 100 / 180 gives
        // 150 again.
        if (effect == QLatin1String("posterSize"))
            return PosterWidget::cardSize().width() * 100 / 180;
        if (effect == QLatin1String("historyPosterSize"))
            return historyPosterSizePercent();
        if (effect == QLatin1String("autoFocusSize"))
            return qRound(PosterWidget::autoFocusScale() * 100);
        // This duration is taken up when a hover is simulated, so a fresh card goes through one
        // before its animation is read.
        if (effect == QLatin1String("zoomDuration")) {
            PosterWidget fresh(makeItem(2), nullptr);
            fresh.simulateHover(true);
            return ownAnimation(&fresh, "hoverScale")->duration();
        }
        // The blur leaves no number to read back. The window's softened picture is compared with
        // one made for the expected percentage, and -1 stands for any other picture.
        if (effect == QLatin1String("blur"))
            return Probe::softMaster(w) == BackdropImage::softBackdropMaster(backdrop, kept) ? kept : -1;
        // An effect name without a branch gives a value that no row expects.
        return -2;
    };

    int whileOpen = -1;
    int liveLabelValue = -1;
    QJsonObject liveFile;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        waitForLiveSave();
        QSlider* s = slider(dialog, row);
        QVERIFY(s);
        s->setValue(input);
        // The slider corrects itself: right after being set to 237 it already stands at 250.
        QCOMPARE(s->value(), kept);
        whileOpen = shown();
        liveFile = fileObject();
        // The value label is the last label in the row. Its text is a number and a unit, so the
        // part before the blank is the number.
        auto* label = s->parentWidget()->findChildren<QLabel*>().last();
        liveLabelValue = label->text().section(QLatin1Char(' '), 0, 0).toInt();
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
    }));
    // Saved at once, but the window waits for "Speichern".
    QCOMPARE(liveFile.value(fileKey).toInt(), kept);
    // The label shows the snapped value too, not the one that was asked for.
    QCOMPARE(liveLabelValue, kept);
    // While the dialog is open the window still shows the old setting.
    QVERIFY2(whileOpen != kept, qPrintable(QString::number(whileOpen)));
    QCOMPARE(shown(), kept);
    QCOMPARE(fileObject().value(fileKey).toInt(), kept);
    // The window runs on exactly what the file holds (the file spells
    // colours in lower case).
    Keybindings inWindow = Probe::keys(w);
    // name() spells a colour as lower-case "#rrggbb", the form in which the file returns it.
    inWindow.secondaryColor = QColor::fromString(inWindow.secondaryColor).name();
    QCOMPARE(KeybindStore::load(), inWindow);
}

void TestSettingsDialog::liveSavingStartsAfterConstruction()
{
    // Built without a window and not shown, so the slider below is moved well inside the first 300
    // ms.
    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    QSlider* rowAnimation = slider(&dialog, QStringLiteral("Reihen-Animation"));
    // What moves while the page settles is shown, not kept.
    rowAnimation->setValue(600);
    // The label follows the slider at once, although the value is not taken over.
    QCOMPARE(rowAnimation->parentWidget()->findChildren<QLabel*>().last()->text(), QStringLiteral("600 ms"));
    // 200 is the default; the 600 on show has not reached the settings.
    QCOMPARE(dialog.keys.rowAnimationMs, 200);
    QVERIFY(!QFile::exists(keybindsPath()));

    // A click on the language is the user's at any time.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("languageBtn")), Qt::LeftButton);
    QCOMPARE(fileObject().value(QStringLiteral("cineSrcOnly")).toBool(), true);
    // The click saves all settings and not just the language. It writes the 200 that is kept and
    // not the 600 that the slider shows.
    QCOMPARE(fileObject().value(QStringLiteral("rowAnimationMs")).toInt(), 200);

    waitForLiveSave();
    // The same kind of move, now after the wait, is both kept and saved.
    slider(&dialog, QStringLiteral("Postergröße"))->setValue(140);
    QCOMPARE(dialog.keys.posterSizePercent, 140);
    QCOMPARE(fileObject().value(QStringLiteral("posterSizePercent")).toInt(), 140);
    dialog.reject();
}

// Opens the colour picker twice, first cancelled and then accepted, and follows the colour through
// the signal, the theme and the settings. Unlike a slider, an accepted colour is not written live;
// it reaches the file after "Speichern".
void TestSettingsDialog::accentColourPreviewAndKeep()
{
    MainWindow& w = *makeWindow();
    QStringList emitted;
    QColor duringPreview;
    QString afterCancel;
    // Starts as true, so that a callback that broke off early fails the check below instead of
    // passing it.
    bool fileAfterKeep = true;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        connect(dialog, &SettingsDialog::secondaryColorChanged, dialog,
                [&](const QString& name) { emitted.append(name); });
        // Wheel through two colours, then cancel: the start colour comes back.
        auto wheel = ModalDriver::whenModal<QColorDialog>([&](QColorDialog* picker) {
            QCOMPARE(picker->windowTitle(), QStringLiteral("Secondary-Farbe"));
            picker->setCurrentColor(QColor(0xFF, 0, 0));
            picker->setCurrentColor(QColor(0, 0xFF, 0));
            // Waits for the theme, since the accent need not have changed by the time
            // setCurrentColor() returns.
            QTRY_COMPARE(Theme::accent(), QColor(0, 0xFF, 0));
            picker->reject();
        });
        // The click returns after the picker has closed, which is why the picker's callback is
        // armed first and ran() can be asked right afterwards.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("colorSwatch")), Qt::LeftButton);
        QVERIFY(wheel.ran());
        afterCancel = dialog->keys.secondaryColor;

        // Now kept: previewed, but the file waits for the caller.
        auto keep = ModalDriver::whenModal<QColorDialog>([&](QColorDialog* picker) {
            picker->setCurrentColor(QColor(0x00, 0xC2, 0xA8));
            picker->accept();
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("colorSwatch")), Qt::LeftButton);
        QVERIFY(keep.ran());
        // Read before "Speichern": picking a colour alone must not have created the file.
        fileAfterKeep = QFile::exists(keybindsPath());
        QTRY_COMPARE(Theme::accent(), QColor(0x00, 0xC2, 0xA8));
        duringPreview = Theme::accent();
        // The label shows the colour in capitals, while the signal and the file use lower case.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("colorLabel"))->text(), QStringLiteral("#00C2A8"));
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
    }));
    // The two previewed colours come in order, then the start colour, sent when the picker was
    // cancelled. Without that third signal the window would keep the green.
    QCOMPARE(emitted.mid(0, 3), (QStringList{"#ff0000", "#00ff00", "#8a8aff"}));
    QCOMPARE(afterCancel, QStringLiteral("#8a8aff"));
    QVERIFY(!fileAfterKeep);
    // The accepted colour is the last one sent, so nothing undid it when the dialog closed.
    QCOMPARE(emitted.last(), QStringLiteral("#00c2a8"));
    QCOMPARE(duringPreview, QColor(0x00, 0xC2, 0xA8));
    QCOMPARE(Theme::accent(), QColor(0x00, 0xC2, 0xA8));
    QCOMPARE(fileObject().value(QStringLiteral("secondaryColor")).toString(), QStringLiteral("#00c2a8"));
    QCOMPARE(Probe::keys(w).secondaryColor, QStringLiteral("#00c2a8"));
}

void TestSettingsDialog::colourPickerReadable()
{
    // Over the window, whose dark sheet reaches every child dialog.
    MainWindow& w = *makeWindow();
    QImage shot;
    // 21 is the highest contrast there is, so the first field or label measured replaces it.
    double worstField = 21;
    double worstLabel = 21;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        auto picker = ModalDriver::whenModal<QColorDialog>([&](QColorDialog* colors) {
            QVERIFY(QTest::qWaitForWindowExposed(colors));
            const auto fields = colors->findChildren<QAbstractSpinBox*>();
            // Without this check a picker with no fields would pass, as the loop would leave the
            // contrast at 21.
            QVERIFY(!fields.isEmpty());
            for (QAbstractSpinBox* field : fields) {
                const QPalette p = field->palette();
                worstField = std::min(worstField, contrast(p.color(QPalette::Text), p.color(QPalette::Base)));
            }
            const auto labels = colors->findChildren<QLabel*>();
            for (QLabel* label : labels) {
                const QPalette p = label->palette();
                // A label paints no background of its own here, so its text is measured against
                // the picker's window colour.
                worstLabel = std::min(worstLabel,
                                      contrast(p.color(QPalette::WindowText), colors->palette().color(QPalette::Window)));
            }
            shot = colors->grab().toImage();
            colors->reject();
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("colorSwatch")), Qt::LeftButton);
        QVERIFY(picker.ran());
        dialog->reject();
    }));
    // 7 to 1 is the WCAG level AAA for normal text. The message carries the worst value found.
    QVERIFY2(worstField >= 7, qPrintable(QString::number(worstField)));
    QVERIFY2(worstLabel >= 7, qPrintable(QString::number(worstLabel)));
    // The pictures go where TARVELO_SHOTS_DIR points, or else to a folder under /tmp.
    const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR", QStringLiteral("/tmp/settings-shots"));
    QDir().mkpath(folder);
    QVERIFY(shot.save(folder + QStringLiteral("/settings-colour-picker.png")));
}

void TestSettingsDialog::colourPickerCentredOverDialog_data()
{
    QTest::addColumn<QPoint>("dialogOffset"); // from the screen area's top-left corner
    QTest::addColumn<bool>("centredAcross");  // else pushed back against a side of the area
    QTest::addColumn<bool>("centredDown");
    // Whether an offset pushes the dialog over the edge depends on the size of the test's screen
    // area and of the dialog, so a change to either can call for other offsets.
    QTest::newRow("on the screen") << QPoint(40, 30) << true << true;
    QTest::newRow("half past the right side") << QPoint(500, 30) << false << true;
    QTest::newRow("half above the top") << QPoint(40, -380) << true << false;
}

// Over the settings dialog, as the message boxes open, and always on the screen.
void TestSettingsDialog::colourPickerCentredOverDialog()
{
    QFETCH(QPoint, dialogOffset);
    QFETCH(bool, centredAcross);
    QFETCH(bool, centredDown);
    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    const QRect area = dialog.screen()->availableGeometry();
    dialog.move(area.topLeft() + dialogOffset);
    dialog.show();
    // Frame and position are settled once the window is exposed; the picker is placed by them.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QRect picked;
    QImage shot;
    auto picker = ModalDriver::whenModal<QColorDialog>([&](QColorDialog* colors) {
        QVERIFY(QTest::qWaitForWindowExposed(colors));
        // Taken while the picker is open and compared after it has closed, where a failed check
        // ends the test itself.
        picked = colors->frameGeometry();
        // The picker drawn where it stands over a picture of the dialog.
        shot = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(20, 20, 28));
        QPainter painter(&shot);
        // Positions are relative to the whole desktop, the picture begins at the screen area's
        // corner, so that corner is subtracted.
        painter.drawImage(dialog.frameGeometry().topLeft() - area.topLeft(), dialog.grab().toImage());
        painter.drawImage(picked.topLeft() - area.topLeft(), colors->grab().toImage());
        colors->reject();
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("colorSwatch")), Qt::LeftButton);
    QVERIFY(picker.ran());
    const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR", QStringLiteral("/tmp/settings-shots"));
    QDir().mkpath(folder);
    // The row's name becomes part of the file name, so its blanks turn into hyphens.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    QVERIFY(shot.save(folder + QStringLiteral("/settings-colour-picker-placed-") + tag + QStringLiteral(".png")));

    // A rectangle equals its overlap with the area only when it lies wholly inside.
    QCOMPARE(area.intersected(picked), picked);
    const QPoint centre = dialog.frameGeometry().center();
    // One pixel is allowed, because the centre of an even width or height falls between two pixels
    // and is rounded.
    if (centredAcross)
        QVERIFY(std::abs(picked.center().x() - centre.x()) <= 1);
    else
        QVERIFY(picked.left() == area.left() || picked.right() == area.right());
    // The two directions are judged apart: a dialog past the right side still gets its picker
    // centred vertically.
    if (centredDown)
        QVERIFY(std::abs(picked.center().y() - centre.y()) <= 1);
    else
        QVERIFY(picked.top() == area.top() || picked.bottom() == area.bottom());
    dialog.reject();
}

void TestSettingsDialog::unacceptedEndRestoresFile_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("fileBefore");
    // Three ways to leave, each with and without a file beforehand, make six rows.
    for (const char* end : {"Abbrechen", "close button", "Escape"}) {
        QTest::addRow("%s, file there", end) << QString::fromLatin1(end) << true;
        QTest::addRow("%s, no file", end) << QString::fromLatin1(end) << false;
    }
}

void TestSettingsDialog::unacceptedEndRestoresFile()
{
    QFETCH(QString, end);
    QFETCH(bool, fileBefore);
    // An ordinary file, written by hand: cancelling brings back these very bytes.
    const QByteArray original = "{\n  \"posterSizePercent\": 120,\n  \"secondaryColor\": \"#ff6b81\",\n"
                                "  \"custom\": \"kept\"\n}\n";
    // Written before the window is built, so that the window starts with these settings. Without a
    // file, cancelling has to leave none behind.
    if (fileBefore)
        TestEnv::writeFile(keybindsPath(), original);
    MainWindow& w = *makeWindow();
    const Keybindings before = Probe::keys(w);
    // Process-wide values are noted as well as the window's settings, since an accepted dialog
    // would change both.
    const QSize cardBefore = PosterWidget::cardSize();
    const int hoverBefore = HoverButton::defaultHoverAnimationDuration();
    const QColor accentBefore = Theme::accent();

    bool savedLive = false;
    bool windowWaited = false;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        waitForLiveSave();
        slider(dialog, QStringLiteral("Postergröße"))->setValue(180);
        slider(dialog, QStringLiteral("Button-Hover"))->setValue(700);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("languageBtn")), Qt::LeftButton);
        // Proves that the file was overwritten in between. Without it the test would also pass for
        // a dialog that saves nothing live, and nothing would have been restored.
        savedLive = fileObject().value(QStringLiteral("cineSrcOnly")).toBool()
            && fileObject().value(QStringLiteral("posterSizePercent")).toInt() == 180;
        // The live save must not have reached the window or the cards.
        windowWaited = PosterWidget::cardSize() == cardBefore && Probe::keys(w) == before;
        if (end == QLatin1String("Abbrechen")) {
            QTest::mouseClick(button(dialog, QStringLiteral("Abbrechen")), Qt::LeftButton);
        } else if (end == QLatin1String("close button")) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("closeBtn")), Qt::LeftButton);
        } else {
            // From the page, not from a shortcut editor.
            dialog->findChild<QPushButton*>(QStringLiteral("languageBtn"))->setFocus();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    }));
    QVERIFY(savedLive);
    QVERIFY(windowWaited);
    QCOMPARE(Probe::keys(w), before);
    QCOMPARE(PosterWidget::cardSize(), cardBefore);
    QCOMPARE(HoverButton::defaultHoverAnimationDuration(), hoverBefore);
    QCOMPARE(Theme::accent(), accentBefore);
    // A file that exists because of the live save has to go again; one that was there has to stay.
    QCOMPARE(QFile::exists(keybindsPath()), fileBefore);
    if (fileBefore)
        QCOMPARE(TestEnv::readFile(keybindsPath()), original);
}

void TestSettingsDialog::unacceptedEndLeavesOutsideSave_data()
{
    QTest::addColumn<bool>("fileBefore");
    QTest::addColumn<QByteArray>("outside"); // what another running copy left; empty: it removed the file
    QTest::addColumn<bool>("outsideFirst");  // before the dialog's first live save, else after it
    // Its 60 differs from the original 120 and from the dialog's 180, so the bytes left at the end
    // show whose file it is.
    const QByteArray otherSave = "{\n    \"posterSizePercent\": 60,\n    \"cineSrcOnly\": true\n}\n";
    QTest::newRow("file there, saved outside") << true << otherSave << false;
    QTest::newRow("no file, saved outside") << false << otherSave << false;
    // A file removed from outside stays removed; cancelling must not bring the original back.
    QTest::newRow("file there, removed outside") << true << QByteArray() << false;
    // Here the dialog's live save overwrites the other copy's file. Cancelling therefore has to
    // bring back what stood there just before that save, and not what stood there when the dialog
    // opened.
    QTest::newRow("file there, saved outside before the live save") << true << otherSave << true;
    QTest::newRow("no file, saved outside before the live save") << false << otherSave << true;
    // The live save creates the file anew after its removal, so cancelling has to remove it again.
    QTest::newRow("file there, removed outside before the live save") << true << QByteArray() << true;
}

// Another running copy saves its settings while the dialog is open: after
// cancelling, its file is there, whether the dialog's live save came before
// or after it.
void TestSettingsDialog::unacceptedEndLeavesOutsideSave()
{
    QFETCH(bool, fileBefore);
    QFETCH(QByteArray, outside);
    QFETCH(bool, outsideFirst);
    // Compact and with a single key, so that it cannot be mistaken for a file that the dialog
    // wrote.
    const QByteArray original = "{\"posterSizePercent\": 120}";
    if (fileBefore)
        TestEnv::writeFile(keybindsPath(), original);
    MainWindow& w = *makeWindow();

    bool savedLive = false;
    int boxesShown = 0;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        // An empty "outside" stands for the removal of the file, anything else for a save by
        // another copy.
        const auto saveOutside = [&] {
            if (outside.isEmpty())
                QVERIFY(QFile::remove(keybindsPath()));
            else
                TestEnv::writeFile(keybindsPath(), outside);
        };
        waitForLiveSave();
        if (outsideFirst)
            saveOutside();
        slider(dialog, QStringLiteral("Postergröße"))->setValue(180);
        // Checked before a later outside save can replace the file.
        savedLive = fileObject().value(QStringLiteral("posterSizePercent")).toInt() == 180;
        if (!outsideFirst)
            saveOutside();
        // No box: whether the file was left alone or put back, nothing failed.
        QTimer watch;
        // A box would block the click below until it was closed. The timer keeps running inside
        // the box's own event loop, where it counts the box and closes it, so that the test fails
        // on the count instead of hanging.
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, dialog, [&] {
            if (auto* box = qobject_cast<GlassMessageBox*>(QApplication::activeModalWidget())) {
                ++boxesShown;
                box->reject();
            }
        });
        watch.start();
        QTest::mouseClick(button(dialog, QStringLiteral("Abbrechen")), Qt::LeftButton);
    }));
    QVERIFY(savedLive);
    QCOMPARE(boxesShown, 0);
    // A removed file is checked here first, as the comparison of bytes that follows would be just
    // as content with an empty file.
    QCOMPARE(QFile::exists(keybindsPath()), !outside.isEmpty());
    QCOMPARE(TestEnv::readFile(keybindsPath()), outside);
}

// A quit is neither "Speichern" nor "Abbrechen", yet it has to restore the file like any other end
// that is not an accept.
void TestSettingsDialog::quitWhileOpenRestoresFile()
{
    const QByteArray original = "{\"rowAnimationMs\": 900}";
    TestEnv::writeFile(keybindsPath(), original);
    MainWindow& w = *makeWindow();

    // A notice that ends the program while the dialog is open: the program's
    // own quit leaves every event loop, the dialog's included.
    QJsonObject liveFile;
    bool returned = false;
    auto pending = ModalDriver::whenModal<SettingsDialog>([&](SettingsDialog* dialog) {
        waitForLiveSave();
        slider(dialog, QStringLiteral("Poster-Hover"))->setValue(500);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("languageBtn")), Qt::LeftButton);
        // Read before the quit, as proof that there was a live save to undo.
        liveFile = fileObject();
        Platform::quit(0);
    });
    // openSettings() has to run inside exec(), because the quit ends that loop along with the
    // dialog's. Called directly, the dialog would be open before there was a main loop to leave.
    QTimer::singleShot(0, &w, [&] {
        w.openSettings();
        returned = true;
    });
    // The code passed to the quit comes back as the loop's result.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(pending.ran());
    // openSettings() came back as well, so the dialog's own loop was left and the code after it
    // had its turn.
    QVERIFY(returned);
    QCOMPARE(liveFile.value(QStringLiteral("posterHoverMs")).toInt(), 500);
    QCOMPARE(TestEnv::readFile(keybindsPath()), original);
    // The file on disk sets the row animation alone, so the window still has the default here and
    // not the 500 from the dialog.
    QCOMPARE(Probe::keys(w).posterHoverMs, Keybindings().posterHoverMs);
}

void TestSettingsDialog::nothingWrittenWithoutChange()
{
    MainWindow& w = *makeWindow();
    // Touch a slider without changing it: no file appears while the dialog is open.
    bool fileWhileOpen = true;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        waitForLiveSave();
        QSlider* s = slider(dialog, QStringLiteral("Reihen-Animation"));
        // A Qt slider sends no change when it is set to the value it already has.
        s->setValue(s->value());
        s->setValue(s->value() + 10); // snaps back to where it was
        // Checked while the dialog is open; after "Abbrechen" a missing file could also mean that
        // it had been cleaned up.
        fileWhileOpen = QFile::exists(keybindsPath());
        QTest::mouseClick(button(dialog, QStringLiteral("Abbrechen")), Qt::LeftButton);
    }));
    QVERIFY(!fileWhileOpen);
    QVERIFY(!QFile::exists(keybindsPath()));

    // Building the dialog writes nothing either, whatever the widgets signal.
    {
        // Built on the window's own settings, so that every widget is filled the way it is in use.
        SettingsDialog dialog(Probe::keys(w), &w);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Waits past the 300 ms, so that a late signal from the widgets would be taken for a
        // change and show up as a file.
        waitForLiveSave();
        dialog.reject();
    }
    QVERIFY(!QFile::exists(keybindsPath()));
}

void TestSettingsDialog::storedZoomBeyondSlider()
{
    // The file may hold a zoom duration above the slider's end of 2000, and opening the dialog
    // must not shorten it.
    TestEnv::writeFile(keybindsPath(), "{\"autoFocusDurationMs\": 3000}");
    SettingsDialog dialog(KeybindStore::load(), nullptr);
    QSlider* s = slider(&dialog, QStringLiteral("Bild-Zoom-Übergang"));
    // The slider stands at its end, while the label and the settings go on holding the 3000.
    QCOMPARE(s->value(), 2000);
    QCOMPARE(s->parentWidget()->findChildren<QLabel*>().last()->text(), QStringLiteral("3000 ms"));
    QCOMPARE(dialog.keys.autoFocusDurationMs, 3000);
    // Another row's save carries the stored value along.
    waitForLiveSave();
    // A save takes the values from the settings and not from the slider positions, which would
    // have turned 3000 into 2000 here.
    slider(&dialog, QStringLiteral("Reihen-Animation"))->setValue(500);
    QCOMPARE(fileObject().value(QStringLiteral("autoFocusDurationMs")).toInt(), 3000);
    dialog.reject();
}

void TestSettingsDialog::failedWriteKeepsWindowGoing()
{
    // A folder in the file's place: no write can replace it.
    QDir().mkpath(keybindsPath());
    MainWindow& w = *makeWindow();
    bool liveBoxShown = false;
    // Declared outside the callback, because the box may come after the callback has returned and
    // its answer still writes here.
    QList<Shown> boxes;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        waitForLiveSave();
        // A live save that fails says nothing while the dialog is open.
        slider(dialog, QStringLiteral("Postergröße"))->setValue(150);
        // Read straight after the move that tried to save, when a box opened by that save would be
        // the active modal widget.
        liveBoxShown = qobject_cast<GlassMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        // Armed before the click on "Speichern", since the box follows from it.
        auto box = answerBox(QStringLiteral("OK"), &boxes);
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
    }));
    QVERIFY(!liveBoxShown);
    // The accepted settings that could not be kept are not passed off as saved.
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Speichern fehlgeschlagen"));
    // The failed save has not removed or replaced what stood in its way.
    QVERIFY(QFileInfo(keybindsPath()).isDir());
    // The window runs on what was accepted until the next start.
    QCOMPARE(Probe::keys(w).posterSizePercent, 150);
    // 150 percent of the 180 that a card measures at 100 percent.
    QCOMPARE(PosterWidget::cardSize().width(), 270);
}

// ---------------------------------------------------------------------------
// Shortcuts

void TestSettingsDialog::validation_data()
{
    QTest::addColumn<QStringList>("changes"); // "id=sequence"; an empty sequence clears
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("message");
    QTest::newRow("defaults") << QStringList() << true << QString();
    // Two things are wrong at once: "play" is empty and "search" repeats Ctrl+H. The shortcuts are
    // checked in order and the first problem found is reported.
    QTest::newRow("empty first wins over a later duplicate")
        << QStringList{"play=", "search=Ctrl+H"} << false
        << QStringLiteral("„Aktuellen Titel abspielen“ hat noch kein Tastenkürzel.");
    // Shift alone is not enough; the combination has to contain Ctrl.
    QTest::newRow("without Ctrl") << QStringList{"prevEpisode=Shift+F"} << false
                                  << QStringLiteral("„Vorherige Folge“ muss mit Strg beginnen.");
    // Further modifiers beside Ctrl are fine, and combinations that differ in their modifiers do
    // not count as duplicates.
    QTest::newRow("Ctrl with more modifiers")
        << QStringList{"play=Ctrl+Alt+F", "nextRow=Ctrl+Shift+Left", "prevRow=Ctrl+Shift+Right",
                       "nextEpisode=Ctrl+Alt+Right"}
        << true << QString();
    // The message names the combination and not the two settings that share it.
    QTest::newRow("duplicate named at the later one") << QStringList{"nextSeason=Ctrl+H"} << false
                                                      << QStringLiteral("Das Kürzel „Ctrl+H“ ist doppelt belegt.");
    // In the text form a comma also separates the strokes of a longer sequence, so this row makes
    // sure that the comma key itself is read and reported correctly.
    QTest::newRow("duplicate comma") << QStringList{"play=Ctrl+,"} << false
                                     << QStringLiteral("Das Kürzel „Ctrl+,“ ist doppelt belegt.");
    // A key that Qt cannot name has no usable text, so validation turns it down.
    QTest::newRow("unknown key") << QStringList{"search=unknown"} << false
                                 << QStringLiteral("„Suche fokussieren“ enthält eine unbekannte Taste.");
}

void TestSettingsDialog::validation()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, valid);
    QFETCH(QString, message);
    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    for (const QString& change : std::as_const(changes)) {
        const QString id = change.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so "play=" yields an empty text, which clears the
        // editor.
        const QString text = change.section(QLatin1Char('='), 1);
        QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
        // Built by hand, since no text form leads to this key.
        if (text == QLatin1String("unknown"))
            sequence = QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_unknown));
        editor(&dialog, id)->setKeySequence(sequence);
    }
    QString error = QStringLiteral("untouched");
    QCOMPARE(dialog.validate(&error), valid);
    // The message is written on failure only; on success the caller's text stays as it was.
    QCOMPARE(error, valid ? QStringLiteral("untouched") : message);
    // A caller that does not want the message may pass null, and the verdict is the same.
    QCOMPARE(dialog.validate(nullptr), valid);
}

// Qt's own editor collects several strokes into one sequence. This one has to keep a single
// combination, with each new stroke replacing the last.
void TestSettingsDialog::editorTakesOneCombination()
{
    SingleKeySequenceEdit edit;
    QTest::keyClick(&edit, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(edit.keySequence(), QKeySequence(QStringLiteral("Ctrl+H")));
    QTest::keyClick(&edit, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(edit.keySequence().count(), 1);
    QCOMPARE(edit.keySequence().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Shift+K"));
    // Modifiers alone record nothing.
    QTest::keyPress(&edit, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(edit.keySequence().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Shift+K"));
    QTest::keyRelease(&edit, Qt::Key_Control, Qt::NoModifier);
    // Backspace without a modifier clears the editor and is not recorded as a shortcut.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QVERIFY(edit.keySequence().isEmpty());
    // Recording works again after clearing, with a key that would otherwise move the cursor.
    QTest::keyClick(&edit, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(edit.keySequence().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Shift+Left"));
}

void TestSettingsDialog::longShortcutKeepsItsStart_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("points"); // the program's font; 12 pt is its 10 pt on a 115 dpi desktop
    QTest::addColumn<bool>("recorded"); // else loaded with the dialog
    // The portable form is what the settings hold; the German names are longer and are what has to
    // fit.
    const QString pageDown = QStringLiteral("Ctrl+Shift+PgDown");
    const QString shownDown = QStringLiteral("Strg+Umschalt+Bild abwärts");
    QTest::newRow("loaded") << pageDown << shownDown << 10 << false;
    QTest::newRow("loaded, larger font") << pageDown << shownDown << 12 << false;
    QTest::newRow("recorded, larger font") << pageDown << shownDown << 12 << true;
    // The longest name of the four, so it overflows at the smaller font as well.
    QTest::newRow("recorded, longer") << QStringLiteral("Ctrl+Alt+Shift+PgUp")
                                      << QStringLiteral("Strg+Alt+Umschalt+Bild aufwärts") << 10 << true;
}

// A key name too long for the editor must not lose its start ("trg+…").
void TestSettingsDialog::longShortcutKeepsItsStart()
{
    QFETCH(QString, shortcut);
    QFETCH(QString, shown);
    QFETCH(int, points);
    QFETCH(bool, recorded);
    // The translator belongs to this test. Destroying it takes it out of the application, so later
    // tests see Qt's own key names again.
    std::unique_ptr<QTranslator> german(
        AppSetup::installToolkitTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    if (!german)
        QSKIP("qtbase_de.qm is not installed (scripts/setup installs it)");
    // Registering a font returns a negative id when it fails. Text in a substitute font would have
    // other widths, and the test would then say little.
    for (const char* file : {":/fonts/Poppins-Regular.ttf", ":/fonts/Poppins-Bold.ttf"})
        QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0);
    // Restores the font for the whole application, also when a check below returns early.
    const auto restoreFont = qScopeGuard([oldFont = QApplication::font()] { QApplication::setFont(oldFont); });
    QApplication::setFont(QFont(QStringLiteral("Poppins"), points, QFont::Bold));
    const QKeySequence sequence = QKeySequence::fromString(shortcut, QKeySequence::PortableText);
    Keybindings keys = Keybindings::defaults();
    // A loaded shortcut has to be in the settings before the dialog is built; a recorded one is
    // typed into the open dialog further down.
    if (!recorded)
        keys.play = shortcut;
    SettingsDialog dialog(keys, nullptr);
    // The smallest dialog has the narrowest editors, so this is where a long name is most likely
    // to overflow.
    dialog.resize(dialog.minimumSize());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QKeySequenceEdit* play = editor(&dialog, QStringLiteral("play"));
    if (recorded) {
        play->setFocus();
        // A real key event instead of setKeySequence(), so that the text arrives the way it does
        // when a user records it.
        QTest::keyClick(play, sequence[0].key(), sequence[0].keyboardModifiers());
    }
    auto* line = play->findChild<QLineEdit*>();
    // The full text is in the line in any case; the question is which part of it is on view.
    QCOMPARE(line->text(), shown);

    // Painting scrolls a line edit's text; what stands at its left edge then
    // is the first character.
    const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR", QStringLiteral("/tmp/settings-shots"));
    QDir().mkpath(folder);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    // The grab does more than save a picture: it paints the line, and the position asked for below
    // depends on that.
    QVERIFY(play->parentWidget()->grab().save(folder + QStringLiteral("/settings-long-shortcut-") + tag
                                              + QStringLiteral(".png")));
    // Two pixels in from the edge and halfway down, which is on the first character that can be
    // seen.
    const QPoint leftEdge(line->contentsRect().left() + 2, line->height() / 2);
    // Position 0 means that the text starts with its "S". A line scrolled to its end would answer
    // with a higher number.
    QCOMPARE(line->cursorPositionAt(leftEdge), 0);
    dialog.reject();
}

void TestSettingsDialog::escapeInEditorClosesWithoutRecording()
{
    MainWindow& w = *makeWindow();
    QString afterEscape;
    bool closed = false;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        QKeySequenceEdit* play = editor(dialog, QStringLiteral("play"));
        // The focus is in the editor, which would otherwise take most keys as a shortcut to
        // record.
        play->setFocus();
        QTest::keyClick(play, Qt::Key_Escape);
        afterEscape = play->keySequence().toString(QKeySequence::PortableText);
        // Escape went on to the dialog, which closed.
        closed = !dialog->isVisible();
        // Still ends the dialog if Escape did not, or openSettings() would not return and the test
        // would hang.
        if (!closed)
            dialog->reject();
    }));
    // The default of "play" is unchanged: Escape was neither recorded nor did it clear the editor.
    QCOMPARE(afterEscape, QStringLiteral("Ctrl+Return"));
    QVERIFY(closed);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestSettingsDialog::invalidShortcutKeepsDialogOpen()
{
    MainWindow& w = *makeWindow();
    QList<Shown> boxes;
    bool open = false;
    Keybindings keysAfter;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        // Ctrl+H is the default of another shortcut, so the combination is now there twice.
        editor(dialog, QStringLiteral("search"))->setKeySequence(QKeySequence(QStringLiteral("Ctrl+H")));
        auto box = answerBox(QStringLiteral("OK"), &boxes);
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
        // The box comes from the dialog itself and is closed by the time the click returns, so
        // there is no need to wait for it.
        QVERIFY(box.ran());
        open = dialog->isVisible();
        // The settings are compared later: the refused shortcut must not have reached them,
        // although the editor keeps it for the user to correct.
        keysAfter = dialog->keys;
        QCOMPARE(editor(dialog, QStringLiteral("search"))->keySequence(), QKeySequence(QStringLiteral("Ctrl+H")));
        dialog->reject();
    }));
    QVERIFY(open);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Tastenkürzel"));
    QCOMPARE(boxes.first().text, QStringLiteral("Das Kürzel „Ctrl+H“ ist doppelt belegt."));
    QCOMPARE(keysAfter.search, QStringLiteral("Ctrl+F"));
    // A refused "Speichern" writes nothing, and the dialog was then cancelled.
    QVERIFY(!QFile::exists(keybindsPath()));
}

// Follows a shortcut from the recorded stroke through file and window settings to its effect, read
// from the mode button.
void TestSettingsDialog::changedShortcutFiresInWindow()
{
    MainWindow& w = *makeWindow();
    w.activateWindow();
    // Qt triggers a window's shortcuts only while that window is active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* mode = w.findChild<QPushButton*>(QStringLiteral("modeToggleBtn"));
    QVERIFY(mode);

    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        QKeySequenceEdit* toggle = editor(dialog, QStringLiteral("toggleMode"));
        QTest::keyClick(toggle, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
    }));
    QCOMPARE(fileObject().value(QStringLiteral("toggleMode")).toString(), QStringLiteral("Ctrl+Alt+J"));
    QCOMPARE(Probe::keys(w).toggleMode, QStringLiteral("Ctrl+Alt+J"));
    // The dialog had the activation; the window needs it back before its shortcuts respond.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    const bool before = mode->isChecked();
    // Sent to the native window and not to a widget, so that the stroke takes the usual way in, on
    // which shortcuts are matched.
    QTest::keyClick(w.windowHandle(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(mode->isChecked(), !before);
    // The old one no longer does anything.
    QTest::keyClick(w.windowHandle(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(mode->isChecked(), !before);
}

void TestSettingsDialog::resetThenSave()
{
    // Differs from the defaults in shortcuts, sliders, colour and language, so that each part
    // shows whether the reset touched it.
    Keybindings start = Keybindings::defaults();
    start.play = QStringLiteral("Ctrl+P");
    start.rowAnimationMs = 900;
    start.autoFocusDurationMs = 3000;
    start.backdropBlurPercent = 80;
    start.secondaryColor = QStringLiteral("#00c2a8");
    start.cineSrcOnly = true;
    QVERIFY(KeybindStore::save(start));
    const QByteArray fileBefore = TestEnv::readFile(keybindsPath());

    // Reset, then cancel: the sliders were saved on the way, the language
    // was not; cancelling puts the file back whole.
    {
        SettingsDialog dialog(KeybindStore::load(), nullptr);
        waitForLiveSave();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("resetBtn")), Qt::LeftButton);
        // Resetting moves the sliders, and each move is saved live like one made by hand. The zoom
        // goes from 3000 to 400, although 3000 was beyond its slider.
        QCOMPARE(fileObject().value(QStringLiteral("rowAnimationMs")).toInt(), 200);
        QCOMPARE(fileObject().value(QStringLiteral("autoFocusDurationMs")).toInt(), 400);
        QCOMPARE(fileObject().value(QStringLiteral("cineSrcOnly")).toBool(), true);
        // Shortcuts are not saved live, so the reset one is still the old one in the file.
        QCOMPARE(fileObject().value(QStringLiteral("play")).toString(), QStringLiteral("Ctrl+P"));
        dialog.reject();
        QCOMPARE(TestEnv::readFile(keybindsPath()), fileBefore);
    }

    SettingsDialog dialog(KeybindStore::load(), nullptr);
    // open() returns at once, unlike exec(), so the buttons can be clicked from here and the
    // result read from the dialog afterwards.
    dialog.open();
    waitForLiveSave();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("resetBtn")), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("saveBtn")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // The blur and the colour keep their own values: the reset leaves these two alone, while the
    // rest returns to the defaults.
    Keybindings expected = Keybindings::defaults();
    expected.backdropBlurPercent = 80;
    expected.secondaryColor = QStringLiteral("#00c2a8");
    QCOMPARE(dialog.keys, expected);
    // "Speichern" writes nothing: the shortcuts and the language wait for the caller.
    QCOMPARE(fileObject().value(QStringLiteral("play")).toString(), QStringLiteral("Ctrl+P"));
    QCOMPARE(fileObject().value(QStringLiteral("cineSrcOnly")).toBool(), true);
}

// Key names are shown in German but stored in Qt's portable form, so a file works whatever
// language the program runs in.
void TestSettingsDialog::germanKeyNamesPortableFile()
{
    std::unique_ptr<QTranslator> german(
        AppSetup::installToolkitTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    if (!german)
        QSKIP("qtbase_de.qm is not installed (scripts/setup installs it)");
    // Makes sure that the translation is in effect, without which the checks below would fail for
    // the wrong reason.
    QCOMPARE(QKeySequence(QStringLiteral("Ctrl+Right")).toString(QKeySequence::NativeText),
             QStringLiteral("Strg+Rechts"));

    MainWindow& w = *makeWindow();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* mode = w.findChild<QPushButton*>(QStringLiteral("modeToggleBtn"));
    QVERIFY(mode);
    QString shownInEditor;
    QStringList pickerTexts;
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        // The toolkit's colour dialog speaks German too.
        auto picker = ModalDriver::whenModal<QColorDialog>([&](QColorDialog* colors) {
            QVERIFY(QTest::qWaitForWindowExposed(colors));
            for (QPushButton* b : colors->findChildren<QPushButton*>())
                pickerTexts.append(b->text());
            for (QLabel* l : colors->findChildren<QLabel*>())
                pickerTexts.append(l->text());
            const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR", QStringLiteral("/tmp/settings-shots"));
            QDir().mkpath(folder);
            QVERIFY(colors->grab().save(folder + QStringLiteral("/settings-colour-picker-de.png")));
            colors->reject();
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("colorSwatch")), Qt::LeftButton);
        QVERIFY(picker.ran());
        QKeySequenceEdit* next = editor(dialog, QStringLiteral("nextEpisode"));
        // Read before anything is typed, so this is the loaded Ctrl+Right in its German form.
        shownInEditor = next->findChild<QLineEdit*>()->text();
        // One shortcut is changed and the rest are saved as loaded, so both ways into the file are
        // covered.
        QTest::keyClick(editor(dialog, QStringLiteral("toggleMode")), Qt::Key_J,
                        Qt::ControlModifier | Qt::AltModifier);
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
    }));
    QCOMPARE(shownInEditor, QStringLiteral("Strg+Rechts"));
    QVERIFY2(pickerTexts.contains(QStringLiteral("Abbrechen")), qPrintable(pickerTexts.join(u'|')));
    // The "&" marks the shortcut letter in the label's own text and is part of what text()
    // returns.
    QVERIFY2(pickerTexts.contains(QStringLiteral("Grundfar&ben")), qPrintable(pickerTexts.join(u'|')));
    // Stored as before, whatever language the key names are shown in.
    QCOMPARE(fileObject().value(QStringLiteral("toggleMode")).toString(), QStringLiteral("Ctrl+Alt+J"));
    QCOMPARE(fileObject().value(QStringLiteral("nextEpisode")).toString(), QStringLiteral("Ctrl+Right"));
    // The tooltip is for reading and uses the German names, unlike the two file entries above.
    QCOMPARE(mode->toolTip(), QStringLiteral("Serien/Filme umschalten (Strg+Alt+J)"));

    // The stored text still makes a working shortcut.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const bool before = mode->isChecked();
    QTest::keyClick(w.windowHandle(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(mode->isChecked(), !before);

    // A duplicate is named the way the editors show it.
    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    // Ctrl+Right is the default of "nextEpisode", so this makes a duplicate whose German name
    // differs from its stored one.
    editor(&dialog, QStringLiteral("search"))->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Right")));
    QString error;
    QVERIFY(!dialog.validate(&error));
    QCOMPARE(error, QStringLiteral("Das Kürzel „Strg+Rechts“ ist doppelt belegt."));
}

void TestSettingsDialog::runsWithoutToolkitTranslation()
{
    // A folder without translation files stands in for a system where they are not installed.
    QTemporaryDir empty;
    // The installer returns null and no translator at all, which its callers check for.
    QVERIFY(!AppSetup::installToolkitTranslation(empty.path()));
    // The toolkit's own texts, and everything else as usual.
    QCOMPARE(QKeySequence(QStringLiteral("Ctrl+Right")).toString(QKeySequence::NativeText),
             QStringLiteral("Ctrl+Right"));
    MainWindow& w = *makeWindow();
    QVERIFY(runSettings(w, [&](SettingsDialog* dialog) {
        QTest::keyClick(editor(dialog, QStringLiteral("toggleMode")), Qt::Key_J,
                        Qt::ControlModifier | Qt::AltModifier);
        QTest::mouseClick(button(dialog, QStringLiteral("Speichern")), Qt::LeftButton);
    }));
    // The file has the same text as with the translation; just the tooltip differs.
    QCOMPARE(fileObject().value(QStringLiteral("toggleMode")).toString(), QStringLiteral("Ctrl+Alt+J"));
    QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("modeToggleBtn"))->toolTip(),
             QStringLiteral("Serien/Filme umschalten (Ctrl+Alt+J)"));
}

// ---------------------------------------------------------------------------
// Maintenance

namespace {

struct DataFile
{
    QString path; // below the data folder
    QByteArray bytes;
};

QString data(const QString& relative)
{
    return TestEnv::dataFolder() + QLatin1Char('/') + relative;
}

} // namespace

// Clears caches that contain links, and then caches that are links themselves. The files outside
// are there to be hit if the deletion ever follows one.
void TestSettingsDialog::clearCachesKeepsEverythingElse()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString outsideFile = outside.filePath(QStringLiteral("precious.jpg"));
    // If the outside files were counted, their 700 and 300 bytes would show in the reported size.
    TestEnv::writeFile(outsideFile, QByteArray(700, 'p'));
    TestEnv::writeFile(outside.filePath(QStringLiteral("folder/inner.bin")), QByteArray(300, 'i'));

    // Together 1000 + 24 + 400 + 112 = 1536 bytes, which the result box rounds to exactly 1.5 KB.
    const QList<DataFile> removed = {
        {QStringLiteral("posters/a.hq.img"), QByteArray(1000, 'a')},
        {QStringLiteral("posters/b.hq.img"), QByteArray(24, 'b')},
        {QStringLiteral("net-cache/data8/f/1.d"), QByteArray(400, 'n')},
        {QStringLiteral("category_cache.json"), QByteArray(112, 'c')},
    };
    // Settings, history, session and watch state sit in the same data folder as the caches and
    // must come through byte for byte.
    const QList<DataFile> kept = {
        {QStringLiteral("keybinds.json"), "{\"play\": \"Ctrl+P\"}"},
        {QStringLiteral("watch_history.json"), "[{\"showId\": 1}]"},
        {QStringLiteral("session.json"), "{\"token\": \"t\"}"},
        {QStringLiteral("watch_state.json"), "{}"},
    };
    for (const DataFile& f : removed + kept)
        TestEnv::writeFile(data(f.path), f.bytes);
    // Links inside the caches lead out of the data folder; only the links go.
    QVERIFY(QFile::link(outsideFile, data(QStringLiteral("posters/link.hq.img"))));
    // A link to a folder, where a recursive deletion could walk out of the data folder.
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("folder")), data(QStringLiteral("net-cache/linked"))));

    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    QList<Shown> boxes;
    auto ask = answerBox(QStringLiteral("Ja"), &boxes);
    // Armed once the event loop runs again, so that "OK" is meant for the result box and not for
    // the question.
    QTimer::singleShot(0, &dialog, [&] {
        auto result = answerBox(QStringLiteral("OK"), &boxes);
        Q_UNUSED(result);
    });
    QTest::mouseClick(button(&dialog, QStringLiteral("Cache leeren")), Qt::LeftButton);
    QTRY_COMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Cache leeren"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Zwischengespeicherte Poster und Netzwerk-Daten löschen?"));
    QCOMPARE(boxes.at(1).title, QStringLiteral("Cache geleert"));
    QCOMPARE(boxes.at(1).text, QStringLiteral("1.5 KB freigegeben.")); // 1536 bytes

    for (const DataFile& f : removed)
        QVERIFY2(!QFileInfo::exists(data(f.path)), qPrintable(f.path));
    for (const DataFile& f : kept)
        QCOMPARE(TestEnv::readFile(data(f.path)), f.bytes);
    // Asks about the link itself. A test for existence would follow the link to its target, which
    // is still there.
    QVERIFY(!QFileInfo(data(QStringLiteral("posters/link.hq.img"))).isSymLink());
    QCOMPARE(TestEnv::readFile(outsideFile), QByteArray(700, 'p'));
    QCOMPARE(TestEnv::readFile(outside.filePath(QStringLiteral("folder/inner.bin"))), QByteArray(300, 'i'));
    // Both cache folders have to be there after clearing, so that the caches have a place to write
    // to.
    QVERIFY(QFileInfo(data(QStringLiteral("posters"))).isDir());
    QVERIFY(QFileInfo(data(QStringLiteral("net-cache"))).isDir());

    // The cache folders themselves as links, and the category file as a link.
    QDir(data(QStringLiteral("posters"))).removeRecursively();
    // The poster folder is now the outside folder itself, so emptying it through the link would
    // delete the files in it.
    QVERIFY(QFile::link(outside.path(), data(QStringLiteral("posters"))));
    QVERIFY(QFile::link(outsideFile, data(QStringLiteral("category_cache.json"))));
    // Emptied, so that the wait for two boxes counts this round alone.
    boxes.clear();
    auto again = answerBox(QStringLiteral("Ja"), &boxes);
    QTimer::singleShot(0, &dialog, [&] { static_cast<void>(answerBox(QStringLiteral("OK"), &boxes)); });
    QTest::mouseClick(button(&dialog, QStringLiteral("Cache leeren")), Qt::LeftButton);
    QTRY_COMPARE(boxes.size(), 2);
    // The caches are empty apart from links, and what a link points to does not count as freed.
    QCOMPARE(boxes.at(1).text, QStringLiteral("0 B freigegeben."));
    QCOMPARE(TestEnv::readFile(outsideFile), QByteArray(700, 'p'));
    QCOMPARE(TestEnv::readFile(outside.filePath(QStringLiteral("folder/inner.bin"))), QByteArray(300, 'i'));
    QVERIFY(QFileInfo(data(QStringLiteral("posters"))).isDir());
    // A link to a folder also passes isDir(), so this second check is what shows that a real
    // folder has taken its place.
    QVERIFY(!QFileInfo(data(QStringLiteral("posters"))).isSymLink());
    QVERIFY(!QFileInfo(data(QStringLiteral("category_cache.json"))).isSymLink());
    for (const DataFile& f : kept)
        QCOMPARE(TestEnv::readFile(data(f.path)), f.bytes);
    dialog.reject();
}

// Both ways of saying no to the question, the button and Escape, must leave the files alone and
// end without a result box.
void TestSettingsDialog::clearCachesCancelled()
{
    TestEnv::writeFile(data(QStringLiteral("posters/a.hq.img")), QByteArray(10, 'a'));
    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    QSignalSpy cleared(&dialog, &SettingsDialog::cachesCleared);
    for (const QString& answer : {QStringLiteral("Abbrechen"), QStringLiteral("escape")}) {
        // The answer is copied into the callback, since the loop variable is a different one in
        // each round.
        auto box = ModalDriver::whenModal<GlassMessageBox>([answer](GlassMessageBox* b) {
            if (answer == QLatin1String("escape"))
                QTest::keyClick(b, Qt::Key_Escape);
            else
                QVERIFY(ModalDriver::clickButton(b, answer));
        });
        QTest::mouseClick(button(&dialog, QStringLiteral("Cache leeren")), Qt::LeftButton);
        QVERIFY(box.ran());
        // No second box.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
    QCOMPARE(TestEnv::readFile(data(QStringLiteral("posters/a.hq.img"))), QByteArray(10, 'a'));
    // The signal tells the window to empty its running caches, so it must not be sent for a
    // clearing that did not happen.
    QCOMPARE(cleared.count(), 0);
}

// Deleting the files is not enough: the window holds a network cache, the category data and
// set-aside cards in memory, and these have to go as well.
void TestSettingsDialog::clearingEmptiesTheRunningCaches()
{
    MainWindow& w = *makeWindow();
    QNetworkDiskCache* cache = Probe::netCache(w);
    QVERIFY(cache);
    QNetworkCacheMetaData meta;
    meta.setUrl(QUrl(QStringLiteral("https://image.example/poster.jpg")));
    meta.setSaveToDisk(true);
    // The cache hands out a device to write into, and insert() turns it into an entry and takes
    // the device back.
    QIODevice* device = cache->prepare(meta);
    QVERIFY(device);
    device->write(QByteArray(5000, 'x'));
    cache->insert(device);
    // Makes sure there is something to clear; otherwise the zero below would prove nothing.
    QVERIFY(cache->cacheSize() > 0);
    Probe::categoryCache(w).insert(QStringLiteral("serien"), QJsonObject{{QStringLiteral("trending"), 1}});

    // A row with the cards of the other mode kept aside.
    auto* row = new PosterRow(nullptr, w.centralWidget());
    // Filled for one mode and then for the other, which puts the first two cards aside for a
    // switch back.
    row->setItems({makeItem(1), makeItem(2)}, QStringLiteral("filme"));
    row->setItems({makeItem(3)}, QStringLiteral("serien"));
    // Registered with the window, so that the clearing reaches this row like one of its own.
    Probe::rows(w).insert(QStringLiteral("extra"), row);
    QTRY_VERIFY(row->findChildren<PosterWidget*>().size() >= 1);

    QVERIFY(clearCachesInSettings(w));
    // The size the cache keeps in memory has to drop too, and not just the files on disk.
    QCOMPARE(cache->cacheSize(), 0);
    QVERIFY(!cache->metaData(meta.url()).isValid());
    QVERIFY(Probe::categoryCache(w).isEmpty());
    // Only the cards on the row remain; those of the other mode were dropped.
    QTRY_COMPARE(row->findChildren<PosterWidget*>().size(), 1);
}

// The disk cache's own folders go with "Cache leeren"; the running cache
// must lay them out again, or nothing is cached until the next start.
void TestSettingsDialog::networkCacheWorksOnAfterClearing()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    FakeResponse poster = FakeResponse::text(QByteArray(3000, 'p'), 200, "image/jpeg");
    // Lets the cache treat the answer as fresh for an hour, so that a second request can be served
    // without asking the server.
    poster.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    server.route("GET", QStringLiteral("/poster.jpg"), poster);
    const QUrl url(server.url(QStringLiteral("/poster.jpg")));

    MainWindow& w = *makeWindow();
    // Where the answer came from: "server", "cache", or "failed".
    const auto fetch = [&]() -> QString {
        // Goes through the window's own network manager, the one whose cache is being cleared.
        std::unique_ptr<QNetworkReply> reply(Probe::nam(w)->get(Net::request(url)));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The reply may already be finished by the time the spy is connected, and waiting for the
        // signal would then run into the timeout.
        if (!reply->isFinished() && !finished.wait(5000))
            return QStringLiteral("failed");
        // The body is compared too, so that a truncated or empty cache entry does not count as a
        // hit.
        if (reply->error() != QNetworkReply::NoError || reply->readAll() != poster.body)
            return QStringLiteral("failed");
        const bool cached = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
        return cached ? QStringLiteral("cache") : QStringLiteral("server");
    };
    // The first two fetches establish that caching works before the clearing, so a miss afterwards
    // can be put down to it.
    QCOMPARE(fetch(), QStringLiteral("server"));
    QCOMPARE(fetch(), QStringLiteral("cache"));

    QVERIFY(clearCachesInSettings(w));

    // Fetched again, stored again, and then served from the cache.
    QCOMPARE(fetch(), QStringLiteral("server"));
    // The answer fetched after the clearing has been stored, which needs the cache's folders to be
    // back in place.
    QVERIFY(Probe::netCache(w)->metaData(url).isValid());
    QCOMPARE(fetch(), QStringLiteral("cache"));
    // One request before and one after the clearing. The two answers from the cache did not reach
    // the server.
    QCOMPARE(server.requestCount(QStringLiteral("/poster.jpg")), 2);
}

void TestSettingsDialog::website_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("opened"); // empty: nothing opened, a box says why
    QTest::newRow("configured") << "https://tarvelo.example" << "https://tarvelo.example/tarvelo-site/";
    // The same address as without the slash, and no double slash in it.
    QTest::newRow("trailing slash") << "https://tarvelo.example/" << "https://tarvelo.example/tarvelo-site/";
    QTest::newRow("not configured") << "" << "";
    // A local address is treated like none at all: nothing is opened and the box explains why.
    QTest::newRow("not a web address") << "file:///etc" << "";
}

void TestSettingsDialog::website()
{
    QFETCH(QString, base);
    QFETCH(QString, opened);
    // Notes the addresses to be opened in openedUrls, so the test can compare them.
    RecordingPlatform platform;
    SettingsEnvironment env = SettingsEnvironment::current();
    // The address comes in through the environment given to the dialog, so the test does not
    // depend on how this build is configured.
    env.projectSiteUrl = base;
    SettingsDialog dialog(Keybindings::defaults(), nullptr, env);
    QList<Shown> boxes;
    // Armed only in the rows that expect a box; in the others a waiting answer would have nothing
    // to answer.
    std::optional<ModalDriver::Pending> box;
    if (opened.isEmpty())
        box = answerBox(QStringLiteral("OK"), &boxes);
    QTest::mouseClick(button(&dialog, QStringLiteral("Website öffnen")), Qt::LeftButton);
    if (opened.isEmpty()) {
        QVERIFY(box->ran());
        QVERIFY(platform.openedUrls.isEmpty());
        QCOMPARE(boxes.first().text, QStringLiteral("Für diese Installation ist keine Website eingerichtet."));
    } else {
        QCOMPARE(platform.openedUrls, QList<QUrl>{QUrl(opened)});
    }
}

void TestSettingsDialog::uninstall_data()
{
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QStringList>("answers"); // one button per box, in order
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("rejected");
    // One box and nothing more: without support the dialog does not get as far as asking.
    QTest::newRow("not this platform") << false << true << true << QStringList{"OK"}
                                       << QStringList{"App deinstallieren"} << false;
    QTest::newRow("declined") << true << true << true << QStringList{"Abbrechen"}
                              << QStringList{"App deinstallieren"} << false;
    // The question is asked first, and the missing uninstaller is reported after the "Ja".
    QTest::newRow("portable") << true << false << true << QStringList{"Ja", "OK"}
                              << QStringList{"App deinstallieren", "Nicht installiert"} << false;
    QTest::newRow("start fails") << true << true << false << QStringList{"Ja", "OK"}
                                 << QStringList{"App deinstallieren", "Fehler"} << false;
    // The one row in which the dialog closes by itself; in the others the test has to close it.
    QTest::newRow("started") << true << true << true << QStringList{"Ja"} << QStringList{"App deinstallieren"}
                             << true;
}

void TestSettingsDialog::uninstall()
{
    QFETCH(bool, supported);
    QFETCH(bool, present);
    QFETCH(bool, starts);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, titles);
    QFETCH(bool, rejected);

    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    // The name the dialog looks for next to the program.
    const QString program = appDir.path() + QStringLiteral("/unins000.exe");
    if (present)
        TestEnv::writeFile(program, "MZ");
    RecordingPlatform platform;
    // Decides whether the recorded start reports success, which separates the last two rows.
    platform.startResult = starts;
    SettingsEnvironment env;
    env.applicationDir = appDir.path();
    env.uninstallerSupported = supported;

    SettingsDialog dialog(Keybindings::defaults(), nullptr, env);
    QList<Shown> boxes;
    bool stillOpen = false;
    // Set to a value that cannot be right, so that a callback that never got this far fails the
    // check for 0 below.
    int quitsWhenClosed = -1;
    auto run = ModalDriver::whenModal<SettingsDialog>([&](SettingsDialog* d) {
        // Each box answered in turn; the next one is armed when the last is seen.
        std::function<void(int)> arm = [&](int i) {
            // Ends the chain after the last expected answer.
            if (i >= answers.size())
                return;
            static_cast<void>(ModalDriver::whenModal<GlassMessageBox>([&, i](GlassMessageBox* box) {
                boxes.append({box->windowTitle(), labelText(box, "glassText"), labelText(box, "glassInformative")});
                // The next answer is armed before the click, because the click may lead straight
                // to the next box.
                arm(i + 1);
                QVERIFY(ModalDriver::clickButton(box, answers.at(i)));
            }));
        };
        arm(0);
        QTest::mouseClick(button(d, QStringLiteral("App deinstallieren")), Qt::LeftButton);
        QTRY_COMPARE(boxes.size(), answers.size());
        stillOpen = d->isVisible();
        // Counted while the dialog's own loop is still running, to show that the quit has not been
        // sent by then.
        quitsWhenClosed = int(platform.quitCodes.size());
        if (stillOpen)
            d->reject();
    });
    // Run with exec(), as in use: the uninstall closes the dialog from inside this loop.
    const int result = dialog.exec();
    QVERIFY(run.ran());
    QStringList shownTitles;
    for (const Shown& s : std::as_const(boxes))
        shownTitles.append(s.title);
    QCOMPARE(shownTitles, titles);
    QCOMPARE(stillOpen, !rejected);
    // Closing for the uninstaller counts as not accepted too, so the caller has no reason to take
    // over any settings.
    QCOMPARE(result, int(QDialog::Rejected));
    // True for the row whose start fails as well: the attempt is recorded there, although it did
    // not succeed.
    const bool started = supported && present && answers.first() == QLatin1String("Ja");
    QCOMPARE(platform.startedProcesses.size(), started ? 1 : 0);
    if (started) {
        QCOMPARE(platform.startedProcesses.first().first, program);
        // The uninstaller is started in the program's folder and not in the current one.
        QCOMPARE(platform.startedIn, QStringList{appDir.path()});
    }
    // The quit comes after the dialog has returned, and only after a start.
    QCOMPARE(quitsWhenClosed, 0);
    if (rejected)
        QTRY_COMPARE(platform.quitCodes, QList<int>{0});
    // Gives an unwanted or second quit the time to arrive before the count is checked for good.
    QTest::qWait(20);
    QCOMPARE(platform.quitCodes.size(), rejected ? 1 : 0);
}

// The button shows a made-up error, so the user can see what such a box looks like without
// anything having failed.
void TestSettingsDialog::sampleErrorAndVersion()
{
    SettingsDialog dialog(Keybindings::defaults(), nullptr);
    QList<Shown> boxes;
    auto box = answerBox(QStringLiteral("OK"), &boxes);
    QTest::mouseClick(button(&dialog, QStringLiteral("Fehler zeigen")), Qt::LeftButton);
    QVERIFY(box.ran());
    QCOMPARE(boxes.first().title, QStringLiteral("Error"));
    QCOMPARE(boxes.first().text, QStringLiteral("Could not play: Could not find any stream links for this movie"));
    QCOMPARE(boxes.first().informative, QStringLiteral("Dies ist nur ein Test — es wurde nichts abgespielt."));

    bool versionShown = false;
    // Goes through all labels, as the version line has no object name to search for; one match is
    // enough.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        versionShown = versionShown || label->text() == QStringLiteral("Tarvelo 1.1.25 \u00B7 Windows 64-bit");
    QVERIFY(versionShown);
    QVERIFY(!QFile::exists(keybindsPath()));
}

// ---------------------------------------------------------------------------
// Screenshots for a look by eye: every part of the page, wide and narrow.

void TestSettingsDialog::screenshots()
{
    const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR", QStringLiteral("/tmp/settings-shots"));
    QDir().mkpath(folder);
    // With the toolkit's German key names where installed, as the program starts.
    std::unique_ptr<QTranslator> german(
        AppSetup::installToolkitTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // The narrow window is 760 wide, close to the dialog's minimum of 720, which is where sideways
    // scrolling would first show.
    const struct
    {
        const char* name;
        QSize window;
    } sizes[] = {{"wide", QSize(1280, 860)}, {"narrow", QSize(760, 620)}};
    for (const auto& size : sizes) {
        // Replaces the window of the previous round, whose dialog was a local of that round and is
        // already gone.
        MainWindow& w = *makeWindow(size.window.width(), size.window.height());
        QImage poster(QSize(360, 520), QImage::Format_RGB32);
        poster.fill(QColor(70, 110, 160));
        // A plain blue picture, so that the window behind the dialog is not just empty in the
        // screenshots.
        w.setBackdropImage(poster);
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        SettingsDialog dialog(Probe::keys(w), &w);
        // As large as the window allows, as on a screen of that size.
        dialog.resize(SettingsGeometry::dialogSize(size.window));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        QVERIFY(scroll);
        // Down to the dialog's minimum width the page never scrolls sideways.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        // Every shortcut shows whole, German key names included.
        for (QKeySequenceEdit* edit : dialog.findChildren<QKeySequenceEdit*>()) {
            // The text has to be narrower than the room for it, measured in the editor's own font.
            // A key name that is too long fails here by name.
            const QLineEdit* line = edit->findChild<QLineEdit*>();
            QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) < line->contentsRect().width(),
                     qPrintable(line->text()));
        }
        // Each part from its first row on; the last one to the page's end.
        const int shortcutsTop = dialog.findChild<QWidget*>(QStringLiteral("shortcut-play"))->parentWidget()->y();
        const int pageEnd = scroll->verticalScrollBar()->maximum();
        // The second stop is 30 above the first shortcut row, so that the row does not stick to
        // the upper edge.
        const int positions[] = {0, shortcutsTop - 30, pageEnd};
        const char* parts[] = {"display", "shortcuts", "maintenance"};
        for (int i = 0; i < 3; ++i) {
            scroll->verticalScrollBar()->setValue(positions[i]);
            // Lets the scrolled page settle before it is grabbed.
            QCoreApplication::processEvents();
            const QImage shot = dialog.grab().toImage();
            QImage scene = w.grab().toImage();
            {
                // The painter has its own block, so that it has finished with the picture before
                // the picture is saved.
                QPainter painter(&scene);
                // Subtracting the centre of the dialog's picture from the window's centre gives
                // the corner at which the dialog sits in the middle.
                painter.drawImage(QRect(QPoint(0, 0), scene.size()).center() - shot.rect().center(), shot);
            }
            const QString file = folder + QStringLiteral("/settings-") + QLatin1String(size.name)
                + QLatin1Char('-') + QLatin1String(parts[i]) + QStringLiteral(".png");
            QVERIFY(scene.save(file));
            // Rounded corners stay clear, the panel is painted.
            QCOMPARE(qAlpha(shot.pixel(0, 0)), 0);
            // Out of 255, so the panel may let a little of the window through but has to be nearly
            // solid.
            QVERIFY(qAlpha(shot.pixel(shot.width() / 2, shot.height() / 2)) > 200);
        }
        dialog.reject();
    }
}

// The .moc include comes last because the generated code needs the full class declared above it.
TARVELO_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
