/*
 * Tests the translucent dialogs: how the parent's window is captured, blurred and painted behind a
 * panel, what the message box and the progress dialog show and return, and how the dialogs look
 * under the main window's style sheet. Cases that need a modal loop mostly go through execWith(),
 * which queues the action, runs exec() and reports a box that did not close. Looks are checked by
 * rendering widgets into images and comparing pixels. Widgets are found by object name or German
 * caption, so changing either breaks cases here. Config and the history file are global, and
 * guards restore them.
 */
#include "browse/DarkTheme.h"
#include "core/Config.h"
#include "core/Glass.h"
#include "core/GlassMessageBox.h"
#include "core/GlassProgressDialog.h"
#include "core/Keybindings.h"
#include "core/TmdbApi.h"
#include "playback/EpisodePickerDialog.h"
#include "playback/WatchHistoryDialog.h"
#include "settings/SettingsDialog.h"
#include "support/HistoryEntries.h"
#include "support/TestEnv.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using Box = GlassMessageBox;

namespace {

// Compares the whole caption and returns the first match, or nullptr. Hidden buttons count too, so
// a test about what is on screen uses visibleRow() instead.
QPushButton* buttonWithText(const QWidget& box, const QString& text)
{
    const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The texts of the visible buttons of the row, left to right.
QStringList visibleRow(const QWidget& box)
{
    // The cross in the header is a QPushButton as well, so it is left out by its object name.
    QList<QPushButton*> buttons;
    const QList<QPushButton*> all = box.findChildren<QPushButton*>();
    for (QPushButton* button : all) {
        if (button->isVisible() && button->objectName() != QLatin1String("glassCloseBtn"))
            buttons.append(button);
    }
    // findChildren() follows the object tree, not the screen, so the buttons are sorted by x. That
    // is the order on screen as long as they share one parent.
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList texts;
    for (QPushButton* button : buttons)
        texts.append(button->text());
    return texts;
}

// Returns nullptr if no label has that name. Some callers use the result unchecked, so a renamed
// label crashes them instead of failing a comparison.
QLabel* child(const QWidget& box, const char* name)
{
    return box.findChild<QLabel*>(QLatin1String(name));
}

// Runs the box modally with `action` performed from inside its loop. A box
// the action fails to close is closed after a while, so a fault fails the
// test instead of hanging it.
int execWith(GlassMessageBox& box, const std::function<void()>& action, bool* hung = nullptr)
{
    bool timedOut = false;
    // A zero timer fires once exec() has started its loop, so the action meets a visible, modal
    // box. A QVERIFY that fails inside the action leaves just the lambda; the box then stays open
    // until the timer below ends it.
    QTimer::singleShot(0, &box, action);
    QTimer::singleShot(5000, &box, [&] {
        timedOut = true;
        // The qualified call goes past any override of done() in the box, so a fault there cannot
        // keep the loop running.
        box.QDialog::done(0);
    });
    const int result = box.exec();
    if (hung)
        *hung = timedOut;
    return result;
}

// Delivers the event straight to the target, without hit testing, and returns when it has been
// handled. The global position is computed from where the target stands now, so after the widget
// has moved the same local point means another place on the screen. For a move, button is NoButton
// and buttons holds what is pressed.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A top-level window with a red left half and a blue right half.
class TwoColourWindow : public QWidget
{
protected:
    // The right half takes the remainder, so an odd width leaves no gap: 301 px gives 150 red and
    // 151 blue columns. At 300 px the first blue column is x = 150.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

QString mainSheet()
{
    return DarkTheme::styleSheet(QColor(0x8A, 0x8A, 0xFF));
}

// No catalogue while the returned guard lives: the picker sends nothing.
auto goOffline()
{
    const Config before = Config::instance();
    Config offline = before;
    offline.catalogueBaseUrl.clear();
    offline.catalogueImageBaseUrl.clear();
    Config::setInstance(offline);
    // The old Config is captured by value, since the guard outlives this function's locals. The
    // caller has to keep the guard in a variable; a discarded one would restore the Config at
    // once.
    return qScopeGuard([before] { Config::setInstance(before); });
}

// One of the glass dialogs with scrolling content: "box", "picker", "history"
// or "settings".
std::unique_ptr<QDialog> makeDialog(const QString& which, TmdbApi* api, QWidget* parent)
{
    if (which == QLatin1String("box")) {
        auto box = std::make_unique<GlassMessageBox>(parent);
        // 17 characters repeated 400 times make 6800, enough for the text to need its scroll area.
        box->setText(QStringLiteral("Ein langer Text. ").repeated(400));
        return box;
    }
    if (which == QLatin1String("picker")) {
        MediaItem item;
        item.id = 7;
        item.title = QStringLiteral("Serie");
        return std::make_unique<EpisodePickerDialog>(item, api, parent);
    }
    if (which == QLatin1String("history"))
        return std::make_unique<WatchHistoryDialog>(api, nullptr, parent);
    // Any other name ends here as well, so a misspelt name gives the settings dialog.
    return std::make_unique<SettingsDialog>(Keybindings::defaults(), parent);
}

// How thick the bar's handle is painted across the bar: the pixels, along
// a line through the middle of the handle, that differ from the same line
// over the bare groove at the bar's far end.
int paintedHandleThickness(QScrollBar* bar)
{
    // With a page of 100 in a range of 1000 the handle takes about 100/1100 of the groove, and
    // value 0 puts it at the start. The point at three quarters of the length is then bare groove.
    // The bar keeps these values afterwards.
    bar->setRange(0, 1000);
    bar->setPageStep(100);
    bar->setValue(0);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    // Style sheets tell horizontal from vertical bars by this state flag; without it a horizontal
    // bar would be measured with the rules for vertical ones.
    if (option.orientation == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);

    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawn without DrawChildren and onto a transparent image, so the pixels are those of the bar
    // itself.
    bar->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const bool vertical = option.orientation == Qt::Vertical;
    const int across = vertical ? image.width() : image.height();
    const int middle = vertical ? slider.center().y() : slider.center().x();
    const int groove = (vertical ? image.height() : image.width()) * 3 / 4;
    // Swaps the coordinates for a horizontal bar, so the loop below can walk across either kind.
    // On a bar 10 px thick with 2 px free on both sides of the handle it counts 6. A result of 0
    // means the handle cannot be told from the groove.
    const auto at = [&](int along, int i) { return vertical ? image.pixel(i, along) : image.pixel(along, i); };
    int differing = 0;
    for (int i = 0; i < across; ++i)
        differing += at(middle, i) != at(groove, i);
    return differing;
}

} // namespace

// The cases share no members. What they have in common is global: the Config, the history file and
// Qt's queue of deferred deletions, which cleanup() empties after each run.
class TestGlassDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // Deferred deletions of replaced buttons must not leak into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- Glass helper -----------------------------------------------------

    void blurSizes_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QList<QSize>>("floors");
        QTest::addColumn<QList<QSize>>("expected");
        const QList<QSize> boxFloors{QSize(4, 3), QSize(4, 3), QSize(4, 3)};
        // The first size is a sixteenth of the window, at least 20 x 14: 300 x 200 gives 18 x 12
        // and is raised. Each later step halves, rounding down, but stops at its floor: 10 x 7, 5
        // x 3, then 2 x 1 raised to 4 x 3. The window's own size comes last.
        QTest::newRow("small window stops at the floors")
            << QSize(300, 200) << boxFloors
            << QList<QSize>{QSize(20, 14), QSize(10, 7), QSize(5, 3), QSize(4, 3), QSize(300, 200)};
        QTest::newRow("full HD")
            << QSize(1920, 1080) << boxFloors
            << QList<QSize>{QSize(120, 67), QSize(60, 33), QSize(30, 16), QSize(15, 8),
                            QSize(1920, 1080)};
        // Width and height meet their limits independently: 2000 / 16 = 125 stays, while 100 / 16
        // = 6 is raised to 14. In the last halving 31 becomes 15 and 3 becomes 1, raised to 3.
        QTest::newRow("minimum size applies per axis")
            << QSize(2000, 100) << boxFloors
            << QList<QSize>{QSize(125, 14), QSize(62, 7), QSize(31, 3), QSize(15, 3),
                            QSize(2000, 100)};
        // Each halving has its own floor: 20 x 14 halves to 10 x 7, raised to 10 x 8; that halves
        // to 5 x 4, raised to 6 x 5; and that to 3 x 2, raised to 4 x 3.
        QTest::newRow("per-step floors of another dialog")
            << QSize(300, 200) << QList<QSize>{QSize(10, 8), QSize(6, 5), QSize(4, 3)}
            << QList<QSize>{QSize(20, 14), QSize(10, 8), QSize(6, 5), QSize(4, 3), QSize(300, 200)};
        // A window with no area gives no steps at all, not even its own size. One negative side is
        // enough for that, as the next row shows.
        QTest::newRow("empty window") << QSize(0, 0) << boxFloors << QList<QSize>{};
        QTest::newRow("invalid window") << QSize(-5, 40) << boxFloors << QList<QSize>{};
    }

    void blurSizes()
    {
        QFETCH(QSize, window);
        QFETCH(QList<QSize>, floors);
        QFETCH(QList<QSize>, expected);
        // Only the floors are replaced; the rest of the look keeps its defaults. The first size in
        // the expected lists therefore depends on those defaults.
        Glass::Look look;
        look.halvingFloors = floors;
        QCOMPARE(Glass::blurSizes(window, look), expected);
    }

    void captureBlursTheParentsWindow()
    {
        TwoColourWindow window;
        window.resize(300, 200);
        auto* inner = new QWidget(&window);
        inner->setGeometry(10, 10, 50, 50);
        GlassMessageBox box(inner);

        // The box's parent is the 50 x 50 inner widget, yet the snapshot has to be the whole 300 x
        // 200 window around it. The window need not be shown for that.
        const QImage glass = Glass::capture(&box);
        QCOMPARE(glass.size(), QSize(300, 200));
        // A ratio of 1 keeps one snapshot pixel per logical pixel, so positions in the window can
        // be used directly as positions in the snapshot.
        QCOMPARE(glass.devicePixelRatio(), 1.0);
        // Blurred, yet still the window: red on the left, blue on the right.
        const QColor left = glass.pixelColor(20, 100);
        const QColor right = glass.pixelColor(280, 100);
        // The limits leave room for a little colour from the other half and for rounding.
        QVERIFY2(left.red() > 200 && left.blue() < 60, qPrintable(left.name()));
        QVERIFY2(right.blue() > 200 && right.red() < 60, qPrintable(right.name()));
        // and smoothed across the border between the halves.
        const QColor middle = glass.pixelColor(150, 100);
        // Without a blur x = 150 would be pure blue with no red at all, so both channels above 40
        // show that the halves were mixed.
        QVERIFY2(middle.red() > 40 && middle.blue() > 40, qPrintable(middle.name()));
    }

    // No parent, no dialog and no picture each give a null image rather than a crash. A null
    // snapshot is also what Glass::paint() takes as having none, see
    // fillIsMoreOpaqueWithoutSnapshot().
    void captureWithoutParentIsNull()
    {
        GlassMessageBox box;
        QVERIFY(Glass::capture(&box).isNull());
        QVERIFY(Glass::capture(nullptr).isNull());
        QVERIFY(Glass::blur(QImage(), QSize(300, 200)).isNull());
    }

    void originIsInTheWindowsCoordinates()
    {
        // The window is away from the screen origin, and the box's parent
        // is a widget inside it: the snapshot is the whole window, so the
        // box's corner must be measured from the window's own corner.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(600, 400);
        auto* inner = new QWidget(&window);
        inner->setGeometry(30, 40, 200, 100);
        window.move(102, 82);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The numbers below hold only if the window stands exactly where it was put, so that is
        // checked first. The window is frameless, so no title bar shifts its contents.
        QCOMPARE(window.mapToGlobal(QPoint(0, 0)), QPoint(102, 82));

        GlassMessageBox box(inner);
        box.move(152, 132);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.mapToGlobal(QPoint(0, 0)), QPoint(152, 132));

        // 152 - 102 and 132 - 82 both give 50. Measured from the inner widget at (30, 40) it would
        // wrongly be (20, 10).
        QCOMPARE(Glass::originInSnapshot(&box), QPoint(50, 50));
        const Glass::Placement where =
            Glass::placement(Glass::originInSnapshot(&box), QSize(100, 80), window.size());
        QCOMPARE(where.source, QRect(50, 50, 100, 80));
        QVERIFY(!where.stretched);
        box.hide();
    }

    void placement_data()
    {
        // The source is the part of the snapshot under the dialog, and stretched tells that this
        // part is smaller than the dialog or that there is no overlap. With no overlap the whole
        // snapshot is used.
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QRect>("source");
        QTest::addColumn<bool>("stretched");
        // A 100 x 80 dialog over a 300 x 200 snapshot.
        QTest::newRow("wholly on the snapshot") << QPoint(50, 50) << QRect(50, 50, 100, 80) << false;
        // 200 + 100 = 300 and 120 + 80 = 200: the dialog ends exactly at the snapshot's edge,
        // which still counts as wholly on it.
        QTest::newRow("touching the far corner") << QPoint(200, 120) << QRect(200, 120, 100, 80) << false;
        // Of the columns 250 to 349 only those up to 299 exist, so a source 50 px wide has to fill
        // 100. In the next row 30 of the 80 lines lie above the top, which leaves 50 starting at y
        // = 0.
        QTest::newRow("partly beyond the right edge") << QPoint(250, 50) << QRect(250, 50, 50, 80) << true;
        QTest::newRow("partly above the top") << QPoint(10, -30) << QRect(10, 0, 100, 50) << true;
        QTest::newRow("wholly beyond") << QPoint(400, 300) << QRect(0, 0, 300, 200) << true;
        // A dialog 100 px wide at x = -100 covers the columns -100 to -1, so it misses the
        // snapshot by a single pixel.
        QTest::newRow("wholly left of it") << QPoint(-100, 10) << QRect(0, 0, 300, 200) << true;
    }

    void placement()
    {
        QFETCH(QPoint, origin);
        QFETCH(QRect, source);
        QFETCH(bool, stretched);
        const Glass::Placement where = Glass::placement(origin, QSize(100, 80), QSize(300, 200));
        QCOMPARE(where.source, source);
        QCOMPARE(where.stretched, stretched);
    }

    void paintShowsTheSnapshotPartUnderTheDialog()
    {
        // Snapshot: red left half, blue right half. A dialog over the blue
        // half shows blue through the fill; over the left, red.
        QImage snapshot(300, 200, QImage::Format_ARGB32_Premultiplied);
        snapshot.fill(Qt::red);
        // The temporary painter ends with this statement, so the snapshot is finished before it is
        // used as a source.
        QPainter(&snapshot).fillRect(150, 0, 150, 200, Qt::blue);

        // Paints a fresh panel as if the dialog stood at the given origin and reads its centre.
        // With origin (180, 50) that is snapshot pixel (230, 90) in the blue half; with (20, 50)
        // it is (70, 90) in the red half.
        const auto centreOver = [&](const QPoint& origin) {
            QImage panel(100, 80, QImage::Format_ARGB32_Premultiplied);
            panel.fill(Qt::transparent);
            QPainter painter(&panel);
            Glass::paint(painter, panel.size(), origin, snapshot);
            painter.end();
            return panel.pixelColor(50, 40);
        };
        const QColor overBlue = centreOver(QPoint(180, 50));
        const QColor overRed = centreOver(QPoint(20, 50));
        // Over a snapshot the panel is fully opaque: the glass effect comes from the painted
        // picture, not from a window one can see through. The colours are compared by channel
        // because the fill tints them.
        QCOMPARE(overBlue.alpha(), 255);
        QVERIFY(overBlue.blue() > overBlue.red());
        QVERIFY(overRed.red() > overRed.blue());
    }

    void fillIsMoreOpaqueWithoutSnapshot()
    {
        QImage panel(100, 80, QImage::Format_ARGB32);
        panel.fill(Qt::transparent);
        QPainter painter(&panel);
        Glass::paint(painter, panel.size(), QPoint(), QImage());
        painter.end();
        // Without a snapshot the fill is the only paint, and its alpha of 235 remains. glassFill()
        // and progressTexts() look for the same value to recognise a dialog without a parent.
        QCOMPARE(panel.pixelColor(50, 40), QColor(16, 16, 26, 235));
        // Outside the rounded corner nothing is painted.
        QCOMPARE(panel.pixelColor(0, 0).alpha(), 0);
    }

    // --- Message box: results ----------------------------------------------

    void result_data()
    {
        QTest::addColumn<int>("standard");
        QTest::addColumn<QStringList>("custom"); // "text:role"
        QTest::addColumn<QString>("action");     // "click:<text>", "escape", "cross", "close"
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("clickedText"); // empty: no clicked button

        const int yesCancel = Box::Yes | Box::Cancel;
        // The number after the colon is cast to Box::ButtonRole: 0 accept, 1 reject, 2
        // destructive, 3 action. A click on a custom button returns a standard result chosen by
        // its role: accept and action give Ok, destructive gives Yes, reject gives Cancel.
        const QStringList removal{QStringLiteral("Entfernen:2"), QStringLiteral("Abbrechen:1")};
        QTest::newRow("Ja") << yesCancel << QStringList() << "click:Ja" << int(Box::Yes) << "Ja";
        QTest::newRow("Abbrechen") << yesCancel << QStringList() << "click:Abbrechen"
                                   << int(Box::Cancel) << "Abbrechen";
        // Escape, the cross and closing the window share one path: they return the box's rejecting
        // button but leave clickedButton() null, since nothing was clicked.
        QTest::newRow("Escape on Ja/Abbrechen") << yesCancel << QStringList() << "escape"
                                                << int(Box::Cancel) << "";
        QTest::newRow("cross on Ja/Abbrechen") << yesCancel << QStringList() << "cross"
                                               << int(Box::Cancel) << "";
        QTest::newRow("window closed") << yesCancel << QStringList() << "close" << int(Box::Cancel)
                                       << "";
        QTest::newRow("Escape on Schließen") << int(Box::Close) << QStringList() << "escape"
                                             << int(Box::Close) << "";
        QTest::newRow("Escape on OK") << int(Box::Ok) << QStringList() << "escape" << int(Box::Ok)
                                      << "";
        // A box without Cancel falls back to Close and then to Ok. With no standard button at all
        // the result is 0.
        QTest::newRow("Escape prefers Close to Ok") << int(Box::Ok | Box::Close) << QStringList()
                                                    << "escape" << int(Box::Close) << "";
        QTest::newRow("Escape without buttons") << 0 << QStringList() << "escape" << 0 << "";
        QTest::newRow("click OK") << int(Box::Ok) << QStringList() << "click:OK" << int(Box::Ok)
                                  << "OK";
        QTest::newRow("click Schließen") << int(Box::Close) << QStringList() << "click:Schließen"
                                         << int(Box::Close) << "Schließen";
        QTest::newRow("destructive custom") << 0 << removal << "click:Entfernen" << int(Box::Yes)
                                            << "Entfernen";
        QTest::newRow("reject custom") << 0 << removal << "click:Abbrechen" << int(Box::Cancel)
                                       << "Abbrechen";
        // A custom button with the reject role does not count for Escape. The result is 0, while
        // clicking that same button gives Cancel.
        QTest::newRow("Escape with custom only") << 0 << removal << "escape" << 0 << "";
        QTest::newRow("action role") << 0 << QStringList{QStringLiteral("Zur Website:3")}
                                     << "click:Zur Website" << int(Box::Ok) << "Zur Website";
        QTest::newRow("accept role") << int(Box::Close) << QStringList{QStringLiteral("Jetzt aktualisieren:0")}
                                     << "click:Jetzt aktualisieren" << int(Box::Ok)
                                     << "Jetzt aktualisieren";
    }

    void result()
    {
        QFETCH(int, standard);
        QFETCH(QStringList, custom);
        QFETCH(QString, action);
        QFETCH(int, expected);
        QFETCH(QString, clickedText);

        QWidget window;
        window.resize(800, 500);
        GlassMessageBox box(&window);
        box.setWindowTitle(QStringLiteral("Frage"));
        box.setText(QStringLiteral("Wirklich?"));
        for (const QString& entry : std::as_const(custom)) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            // The entry is split at each colon, so a caption in the table must not contain one.
            box.addButton(parts.at(0), Box::ButtonRole(parts.at(1).toInt()));
        }
        // Standard buttons are set after the custom ones. A value of 0 leaves the box without any,
        // apart from the cross in its header.
        box.setStandardButtons(Box::StandardButtons::fromInt(standard));

        bool hung = false;
        // The action runs while exec() is waiting. The checks that need the final state follow
        // after the loop, when the box is hidden but still exists, so its buttons can still be
        // asked.
        const int result = execWith(box, [&] {
            QVERIFY(box.isVisible());
            if (action.startsWith(QLatin1String("click:"))) {
                QPushButton* button = buttonWithText(box, action.mid(6));
                QVERIFY(button);
                QTest::mouseClick(button, Qt::LeftButton);
            } else if (action == QLatin1String("escape")) {
                QTest::keyClick(&box, Qt::Key_Escape);
            } else if (action == QLatin1String("cross")) {
                QPushButton* cross = box.findChild<QPushButton*>(QStringLiteral("glassCloseBtn"));
                QVERIFY(cross);
                QTest::mouseClick(cross, Qt::LeftButton);
            } else if (action == QLatin1String("close")) {
                box.close();
            }
        }, &hung);
        QVERIFY(!hung);
        QCOMPARE(result, expected);
        QVERIFY(!box.isVisible());
        if (clickedText.isEmpty()) {
            // Also true for the cross: although it is a button, it is not reported as the clicked
            // one.
            QVERIFY(!box.clickedButton());
        } else {
            QVERIFY(box.clickedButton());
            QCOMPARE(box.clickedButton(), buttonWithText(box, clickedText));
        }
    }

    void clickedButtonIsTheAddedPointer()
    {
        GlassMessageBox box;
        QPushButton* remove = box.addButton(QStringLiteral("Entfernen"), Box::DestructiveRole);
        QPushButton* keep = box.addButton(QStringLiteral("Abbrechen"), Box::RejectRole);
        // The object name marks the destructive button; a button with the reject role gets none.
        QCOMPARE(remove->objectName(), QStringLiteral("glassDestructiveBtn"));
        QVERIFY(keep->objectName().isEmpty());

        // The same box is run twice. The first run leaves a clicked button behind, which exec()
        // has to forget before the second one.
        QCOMPARE(execWith(box, [&] { QTest::mouseClick(remove, Qt::LeftButton); }), int(Box::Yes));
        QCOMPARE(box.clickedButton(), remove);
        // A second run starts afresh: closing it leaves no clicked button.
        QCOMPARE(execWith(box, [&] { QTest::keyClick(&box, Qt::Key_Escape); }), 0);
        QVERIFY(!box.clickedButton());
    }

    void returnKey_data()
    {
        QTest::addColumn<bool>("defaultYes");
        QTest::addColumn<int>("expected");
        // Without a default the close cross is the dialog's auto-default
        // button, so Return closes the box.
        QTest::newRow("no default button") << false << int(Box::Cancel);
        QTest::newRow("Ja as default") << true << int(Box::Yes);
    }

    void returnKey()
    {
        QFETCH(bool, defaultYes);
        QFETCH(int, expected);
        GlassMessageBox box;
        box.setText(QStringLiteral("Fortsetzen?"));
        box.setStandardButtons(Box::Yes | Box::Cancel);
        if (defaultYes)
            box.setDefaultButton(Box::Yes);
        bool hung = false;
        const int result = execWith(box, [&] {
            // Return belongs to the widget with the focus. If none has it, the box gets the key
            // itself, and QDialog then clicks its default button.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
            QTest::keyClick(target, Qt::Key_Return);
        }, &hung);
        QVERIFY(!hung);
        QCOMPARE(result, expected);
    }

    // --- Message box: buttons ----------------------------------------------

    void buttonOrder_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<int>("standard");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("custom before standard added later")
            << QStringLiteral("Später") << int(Box::Yes | Box::Cancel)
            << QStringList{QStringLiteral("Später"), QStringLiteral("Ja"), QStringLiteral("Abbrechen")};
        // The flags are given in another order than they appear, and a set of flags has no order
        // anyway. The row is fixed as Ja, OK, Abbrechen, Schließen, after any custom button.
        QTest::newRow("standard buttons in fixed order")
            << QString() << int(Box::Close | Box::Cancel | Box::Ok | Box::Yes)
            << QStringList{QStringLiteral("Ja"), QStringLiteral("OK"), QStringLiteral("Abbrechen"),
                           QStringLiteral("Schließen")};
    }

    void buttonOrder()
    {
        QFETCH(QString, custom);
        QFETCH(int, standard);
        QFETCH(QStringList, expected);
        GlassMessageBox box;
        box.setText(QStringLiteral("Update verfügbar"));
        if (!custom.isEmpty())
            box.addButton(custom, Box::RejectRole);
        box.setStandardButtons(Box::StandardButtons::fromInt(standard));
        // Shown before reading the row: visibleRow() skips hidden buttons and sorts by x, which
        // the layout settles when the box appears.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(visibleRow(box), expected);
        box.hide();
    }

    void headerAndRowGeometry()
    {
        GlassMessageBox box;
        box.setText(QStringLiteral("Eintrag entfernen?"));
        box.setStandardButtons(Box::Yes | Box::Cancel);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The row ends at the right margin; the cross is a 28 px square in
        // the top-right corner inside the margins, also without a title.
        QPushButton* last = buttonWithText(box, QStringLiteral("Abbrechen"));
        // right() is the last pixel inside the button, hence the extra 1. With a margin of 28 px
        // in a box 400 px wide it is 371.
        QCOMPARE(last->geometry().right(), box.width() - 28 - 1);
        QPushButton* cross = box.findChild<QPushButton*>(QStringLiteral("glassCloseBtn"));
        // Margin and side are both 28 px, so in a box 400 px wide the cross starts at x = 344. Its
        // top lies at y = 22.
        QCOMPARE(cross->geometry(), QRect(box.width() - 28 - 28, 22, 28, 28));
        box.hide();
    }

    void replacedStandardButtonsVanishInsideExec()
    {
        GlassMessageBox box;
        box.setText(QStringLiteral("Neue Version"));
        box.addButton(QStringLiteral("Zur Website"), Box::ActionRole);
        box.setStandardButtons(Box::Yes | Box::Cancel);
        // QPointers, because the box may delete the old buttons at once or later. The checks below
        // accept both and ask only that they are off the screen.
        QPointer<QPushButton> oldYes = buttonWithText(box, QStringLiteral("Ja"));
        QPointer<QPushButton> oldCancel = buttonWithText(box, QStringLiteral("Abbrechen"));
        QVERIFY(oldYes && oldCancel);

        bool hung = false;
        const int result = execWith(box, [&] {
            QCOMPARE(visibleRow(box), (QStringList{QStringLiteral("Zur Website"), QStringLiteral("Ja"),
                                                   QStringLiteral("Abbrechen")}));
            box.setStandardButtons(Box::Ok | Box::Close);
            // Gone from the screen at once, not only when a deletion comes round.
            QVERIFY(!oldYes || !oldYes->isVisible());
            QVERIFY(!oldCancel || !oldCancel->isVisible());
            // Lets the layout place the new buttons, since visibleRow() sorts them by position.
            QCoreApplication::processEvents();
            QCOMPARE(visibleRow(box), (QStringList{QStringLiteral("Zur Website"), QStringLiteral("OK"),
                                                   QStringLiteral("Schließen")}));
            // The reject rule follows the new set as well.
            QTest::keyClick(&box, Qt::Key_Escape);
        }, &hung);
        QVERIFY(!hung);
        // Escape returned Cancel for the first set. With OK and Schließen in place it returns
        // Close, so the rule is not fixed when the box opens.
        QCOMPARE(result, int(Box::Close));
        // A deferred deletion needs the event loop, so this waits instead of checking once.
        QTRY_VERIFY(oldYes.isNull() && oldCancel.isNull());
        QVERIFY(buttonWithText(box, QStringLiteral("Zur Website")));
    }

    void defaultButton()
    {
        GlassMessageBox box;
        box.setStandardButtons(Box::Yes | Box::Close);
        QPushButton* yes = buttonWithText(box, QStringLiteral("Ja"));
        QPushButton* close = buttonWithText(box, QStringLiteral("Schließen"));
        QPushButton* cross = box.findChild<QPushButton*>(QStringLiteral("glassCloseBtn"));
        // Makes the cross the default on purpose, so that setDefaultButton() has something to take
        // away. Two default buttons would leave open which one Return clicks.
        cross->setDefault(true);

        box.setDefaultButton(Box::Yes);
        QVERIFY(yes->isDefault());
        QVERIFY(!close->isDefault());
        QVERIFY(!cross->isDefault());

        // No Cancel button, and no button at all: nothing changes.
        box.setDefaultButton(Box::Cancel);
        // The cast picks the overload for a button pointer; a bare nullptr would not say so.
        box.setDefaultButton(static_cast<QPushButton*>(nullptr));
        QVERIFY(yes->isDefault());
        QVERIFY(!close->isDefault());

        box.setDefaultButton(close);
        QVERIFY(close->isDefault());
        QVERIFY(!yes->isDefault());
    }

    // --- Message box: content ----------------------------------------------

    void textPanelFollowsText()
    {
        GlassMessageBox box;
        QLabel* text = child(box, "glassText");
        QLabel* info = child(box, "glassInformative");
        QVERIFY(text && info);
        box.setText(QStringLiteral("Nachricht"));
        box.setInformativeText(QStringLiteral("Details"));
        box.show();
        // isVisible() needs the whole chain of parents to be shown, so the box is shown first. It
        // also means that hiding the label or a panel around it satisfies the checks below.
        QVERIFY(text->isVisible());
        QVERIFY(info->isVisible());
        QCOMPARE(text->text(), QStringLiteral("Nachricht"));

        // Emptied while the box is open: the labels must go at once, and a later text must bring
        // the panel back.
        box.setText(QString());
        box.setInformativeText(QString());
        QVERIFY(!text->isVisible());
        QVERIFY(!info->isVisible());

        box.setText(QStringLiteral("Wieder da"));
        QVERIFY(text->isVisible());
        box.hide();
    }

    // A word without spaces wider than the box (an address, a digest) is
    // broken, not cut off: each label fits its view and holds the whole text.
    // Words that fit are left alone.
    void longWordsStayInsideTheBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("broken"); // else shown as given

        // The 180 equal letters in the middle offer no place to wrap, so the path is wider than
        // the box whatever happens at the slashes.
        const QString address = QStringLiteral("https://downloads.example.org/tarvelo/releases/") + QString(180, u'a')
            + QStringLiteral("/Tarvelo-Setup-1.1.26.exe");
        const QString reply = QStringLiteral("Download fehlgeschlagen:\nError transferring ") + address
            + QStringLiteral(" - server replied: Forbidden by the mirror's policy");
        QTest::newRow("long address") << reply << QString() << int(Qt::PlainText) << true;
        QTest::newRow("long address, automatic format") << reply << QString() << int(Qt::AutoText) << true;
        // Its scroll bar takes room from the lines.
        QTest::newRow("long addresses in a text taller than the screen")
            << QStringList(200, reply).join(QLatin1Char('\n')) << QString() << int(Qt::PlainText) << true;
        // Here both labels carry something: an ordinary sentence in the main text and runs of 256
        // and 64 characters in the informative one, which is measured against the box's margins
        // and not against the scroll view.
        QTest::newRow("long digest")
            << QStringLiteral("Die Prüfsumme der Update-Datei stimmt nicht. Der Download wurde verworfen.")
            << QStringLiteral("Erwartet: ") + QString(256, u'f') + QStringLiteral("\nErhalten: ") + QString(64, u'0')
            << int(Qt::AutoText) << true;
        QTest::newRow("long informative text")
            << QStringLiteral("Update fehlgeschlagen.")
            << QStringLiteral("Antwort des Servers: ") + QString(300, u'x') + QStringLiteral(" Ende.") << int(Qt::AutoText)
            << true;
        // Markup stays whole: the link's address is no text to break.
        QTest::newRow("long word in rich text")
            << QStringLiteral("<b>Version 2.0 ist verf&uuml;gbar.</b><br><br>") + QString(200, u'c')
                   + QStringLiteral("&amp;") + QString(100, u'd') + QStringLiteral(" <a href=\"") + address
                   + QStringLiteral("\">Website</a>")
            << QString() << int(Qt::RichText) << true;
        QTest::newRow("ordinary text")
            << QStringLiteral("Zwischengespeicherte Poster und Netzwerk-Daten löschen? Die Daten werden beim "
                              "nächsten Öffnen einer Kategorie neu geladen.")
            << QStringLiteral("Verlauf, Konto und Einstellungen bleiben unberührt.") << int(Qt::AutoText) << false;
        // The automatic format recognises this text as markup. It holds no overlong word, so it
        // has to come through without a single added character.
        QTest::newRow("ordinary rich text")
            << QStringLiteral("<b>Version 1.1.26 ist verfügbar.</b><br><br>Installiert: v1.1.25<br><br>"
                              "Schnellere Poster.<br><br>Möchtest du jetzt aktualisieren?")
            << QString() << int(Qt::AutoText) << false;
    }

    void longWordsStayInsideTheBox()
    {
        QFETCH(QString, text);
        QFETCH(QString, informative);
        QFETCH(int, format);
        QFETCH(bool, broken);

        QWidget window;
        window.resize(900, 600);
        GlassMessageBox box(&window);
        box.setWindowTitle(QStringLiteral("Update"));
        box.setIcon(Box::Warning);
        box.setTextFormat(Qt::TextFormat(format));
        box.setText(text);
        box.setInformativeText(informative);
        box.setStandardButtons(Box::Ok);

        QLabel* textLabel = child(box, "glassText");
        QLabel* infoLabel = child(box, "glassInformative");
        const auto* scroll = box.findChild<QScrollArea*>(QStringLiteral("glassTextScroll"));
        QVERIFY(textLabel && infoLabel && scroll);
        // Measured as shown, checked once the box is closed.
        QRect view;
        // Filled inside the modal loop, where the layout is final, and compared afterwards. A
        // check that failed inside the lambda would leave just the lambda, and the box would stay
        // open until the timeout.
        QRect inBox;
        QRect textGeometry;
        QRect infoGeometry;
        QSize textLeast;
        QSize infoLeast;
        int textNeeds = 0;
        int infoNeeds = 0;
        bool hung = false;
        execWith(box, [&] {
            view = scroll->viewport()->rect();
            // The informative label lies outside the scroll area, so its limits are the box
            // without its layout margins.
            inBox = box.rect().marginsRemoved(box.layout()->contentsMargins());
            textGeometry = textLabel->geometry();
            infoGeometry = infoLabel->geometry();
            textLeast = textLabel->minimumSizeHint();
            infoLeast = infoLabel->minimumSizeHint();
            // The height the text needs once it is wrapped at the label's real width. A label
            // lower than this would hide its last lines.
            textNeeds = textLabel->heightForWidth(textLabel->width());
            infoNeeds = infoLabel->heightForWidth(infoLabel->width());
            box.accept();
        }, &hung);
        QVERIFY(!hung);

        // Attached to the failure messages, because a bare false would not show which width was
        // too large.
        const QString sizes = QStringLiteral("box %1: text label %2 (at least %3) in %4; informative %5 (at least %6)")
                                  .arg(QString::number(box.width()), QDebug::toString(textGeometry),
                                       QDebug::toString(textLeast), QDebug::toString(view),
                                       QDebug::toString(infoGeometry), QDebug::toString(infoLeast));
        QVERIFY2(box.width() <= box.maximumWidth(), qPrintable(sizes));
        QVERIFY2(textGeometry.width() <= view.width(), qPrintable(sizes));
        // A label's least width follows its widest piece that cannot be wrapped. If that exceeds
        // the view, a word is cut off even when the label itself has the right size.
        QVERIFY2(textLeast.width() <= view.width(), qPrintable(sizes));
        // The whole text, not only its first lines, has room.
        QVERIFY2(textGeometry.height() >= textNeeds, qPrintable(sizes));
        if (!informative.isEmpty()) {
            QVERIFY2(infoGeometry.left() >= inBox.left() && infoGeometry.right() <= inBox.right(), qPrintable(sizes));
            QVERIFY2(infoLeast.width() <= infoGeometry.width(), qPrintable(sizes));
            QVERIFY2(infoGeometry.height() >= infoNeeds, qPrintable(sizes));
        }

        // Broken up for display only: nothing of the text is lost or changed.
        const QString breakOpportunity(QChar(0x200B));
        // The breaks are zero-width spaces, U+200B. Taking them out must give back exactly the
        // text that was set, and that also proves that nothing else was inserted.
        QCOMPARE(QString(textLabel->text()).remove(breakOpportunity), text);
        QCOMPARE(QString(infoLabel->text()).remove(breakOpportunity), informative);
        // True if either label differs from its input. For ordinary text neither may differ, so
        // the box must not add breaks as a precaution.
        QCOMPARE(textLabel->text() != text || infoLabel->text() != informative, broken);
        // From the link tag to the end the text must be unchanged. A break inside the address
        // would alter the link's target, though the reader would see nothing.
        const qsizetype link = text.indexOf(QLatin1String("<a href"));
        if (link >= 0)
            QVERIFY(textLabel->text().contains(text.mid(link)));
    }

    void titleLine_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << QString();
        QTest::newRow("set") << QStringLiteral("Fehler");
    }

    void titleLine()
    {
        QFETCH(QString, title);
        GlassMessageBox box;
        box.setText(QStringLiteral("Text"));
        // The title has no setter of its own: the box mirrors its window title into the label, and
        // an empty title hides the line.
        box.setWindowTitle(title);
        QLabel* line = child(box, "glassTitle");
        QVERIFY(line);
        box.show();
        QCOMPARE(line->isVisible(), !title.isEmpty());
        QCOMPARE(line->text(), title);
        box.hide();
    }

    void textFormat_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << int(Qt::PlainText) << int(Qt::PlainText);
        QTest::newRow("rich") << int(Qt::RichText) << int(Qt::RichText);
        // Only plain, rich and automatic text are passed on. Markdown and numbers outside the enum
        // become AutoText.
        QTest::newRow("markdown") << int(Qt::MarkdownText) << int(Qt::AutoText);
        QTest::newRow("auto") << int(Qt::AutoText) << int(Qt::AutoText);
        QTest::newRow("out of range") << 42 << int(Qt::AutoText);
    }

    void textFormat()
    {
        QFETCH(int, given);
        QFETCH(int, expected);
        GlassMessageBox box;
        QLabel* text = child(box, "glassText");
        QCOMPARE(int(text->textFormat()), int(Qt::AutoText));
        // Rich text is set first so that the fallback shows: the label starts with AutoText, and a
        // call that was simply ignored would otherwise pass.
        box.setTextFormat(Qt::RichText);
        box.setTextFormat(Qt::TextFormat(given));
        QCOMPARE(int(text->textFormat()), expected);
    }

    void icon_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("information") << int(Box::Information) << QColor(0x8A, 0x8A, 0xFF);
        QTest::newRow("warning") << int(Box::Warning) << QColor(0x8A, 0x8A, 0xFF);
        // Critical is the one icon with a colour of its own; the other three share the accent
        // colour that mainSheet() also uses.
        QTest::newRow("critical") << int(Box::Critical) << QColor(0xFF, 0x6B, 0x81);
        QTest::newRow("question") << int(Box::Question) << QColor(0x8A, 0x8A, 0xFF);
    }

    void icon()
    {
        QFETCH(int, icon);
        QFETCH(QColor, colour);
        GlassMessageBox box;
        QLabel* label = child(box, "glassIcon");
        // The box is never shown here, so isVisible() would be false in any case. isHidden() tells
        // whether the label itself was hidden.
        QVERIFY(label && label->isHidden());
        box.setIcon(Box::Icon(icon));
        QVERIFY(!label->isHidden());
        const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(34, 34));

        // The faint disc near the rim, and the glyph in full colour.
        const QColor rim = image.pixelColor(17, 3);
        // The disc is a translucent tint of alpha 42, read in the middle column 3 px below the
        // top. The tolerance of 2 absorbs rounding.
        QVERIFY2(qAbs(rim.alpha() - 42) <= 2, qPrintable(QString::number(rim.alpha())));
        // Looks for the most opaque pixel, which belongs to the glyph, since edges and disc are
        // translucent. The first pixel is taken because a default QColor is invalid.
        QColor strongest;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (!strongest.isValid() || c.alpha() > strongest.alpha())
                    strongest = c;
            }
        }
        QCOMPARE(strongest, colour);

        box.setIcon(Box::NoIcon);
        // Hiding alone is not enough: the picture must be dropped too, so that no old icon is left
        // in the label.
        QVERIFY(label->isHidden());
        QVERIFY(label->pixmap().isNull());
    }

    // --- Message box: glass and dragging ------------------------------------

    void glassFill_data()
    {
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<int>("alpha");
        // The alpha tells the two ways of painting apart: 255 where a snapshot of the parent lies
        // underneath, 235 where only the fill is painted.
        QTest::newRow("over a snapshot") << true << 255;
        QTest::newRow("no parent") << false << 235;
    }

    void glassFill()
    {
        QFETCH(bool, withParent);
        QFETCH(int, alpha);
        QWidget window;
        window.resize(700, 500);
        // The parent window is never shown. The box can still take its snapshot, as in
        // captureBlursTheParentsWindow().
        GlassMessageBox box(withParent ? &window : nullptr);
        box.setText(QStringLiteral("Text"));
        box.setStandardButtons(Box::Ok);
        bool hung = false;
        const int result = execWith(box, [&] {
            // Inside the panel, left of every child.
            const QImage shot = box.grab().toImage();
            // x = 8 lies within the 28 px margin, so no child covers it, and half the height keeps
            // clear of the rounded corners.
            QCOMPARE(shot.pixelColor(8, shot.height() / 2).alpha(), alpha);
            QTest::mouseClick(buttonWithText(box, QStringLiteral("OK")), Qt::LeftButton);
        }, &hung);
        QVERIFY(!hung);
        QCOMPARE(result, int(Box::Ok));
    }

    // The main window's sheet gives every QWidget an opaque background, and
    // a dialog parented to the window takes that sheet too: no plain
    // container of a glass dialog may paint it over the glass. Scroll bars
    // are shown, as with long lists.
    void plainContainersStayClear_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("message box") << "box";
        QTest::newRow("episode picker") << "picker";
        QTest::newRow("history") << "history";
        QTest::newRow("settings") << "settings";
    }

    void plainContainersStayClear()
    {
        QFETCH(QString, dialog);
        // Set before any dialog exists, because the picker could otherwise send its requests as
        // soon as it is built or shown.
        const auto restore = goOffline();
        TmdbApi api;

        QWidget window;
        window.setStyleSheet(mainSheet());
        window.resize(1200, 900);
        // Declared after the window and the api, so the dialog is destroyed first. The other way
        // round the window would delete its child and the unique_ptr would delete it a second
        // time.
        std::unique_ptr<QDialog> shown = makeDialog(dialog, &api, &window);
        // Bars are switched on for every scroll area before showing, because the containers around
        // them count as plain containers too and would stay hidden with short contents.
        const QList<QAbstractScrollArea*> areas = shown->findChildren<QAbstractScrollArea*>();
        for (QAbstractScrollArea* area : areas)
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

        int containers = 0;
        QStringList opaque;
        const QList<QWidget*> widgets = shown->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            // Exactly QWidget and not a subclass: a label or button has its own meta-object and
            // may well have a background. A subclass without Q_OBJECT shares QWidget's meta-object
            // and is checked as well.
            if (widget->metaObject() != &QWidget::staticMetaObject || !widget->isVisible())
                continue;
            ++containers;
            // What the container paints itself, without its children.
            QImage own(widget->size(), QImage::Format_ARGB32);
            own.fill(Qt::transparent);
            // Left without DrawChildren, so that a child's paint is not blamed on its container.
            widget->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            bool sheetColour = false;
            for (int y = 0; y < own.height() && !sheetColour; ++y) {
                // The match is exact and includes full opacity, as qRgb() sets alpha to 255. One
                // such pixel is enough, and both loops stop there.
                for (int x = 0; x < own.width() && !sheetColour; ++x)
                    sheetColour = own.pixel(x, y) == qRgb(0x0A, 0x0A, 0x0F);
            }
            if (sheetColour)
                opaque.append(widget->objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget->objectName());
        }
        // Without a single container the check below would pass without having tested anything.
        QVERIFY(containers > 0);
        QVERIFY2(opaque.isEmpty(), qPrintable(opaque.join(QStringLiteral(", "))));
    }

    // The window's sheet gives scroll-bar handles a margin and round ends; a
    // dialog's own bar looks the same over the window as without its sheet.
    void scrollBarLooksTheSameOverTheWindow_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("orientation");
        QTest::newRow("message box") << "box" << int(Qt::Vertical);
        QTest::newRow("episode picker") << "picker" << int(Qt::Vertical);
        QTest::newRow("history") << "history" << int(Qt::Vertical);
        QTest::newRow("settings") << "settings" << int(Qt::Vertical);
        QTest::newRow("settings, sideways") << "settings" << int(Qt::Horizontal);
    }

    void scrollBarLooksTheSameOverTheWindow()
    {
        QFETCH(QString, dialog);
        QFETCH(int, orientation);
        const auto restore = goOffline();
        TmdbApi api;
        // A history to show: an empty one shows no lists.
        writeHistory({showEntry(QStringLiteral("Serie"), 7, 1, 2, 1700000000)});
        // The history file lies in the shared data folder. The guard removes it however the case
        // ends, so that later cases do not find the entry.
        const auto removeHistory = qScopeGuard([] { QFile::remove(historyPath()); });

        struct Bars
        {
            QList<int> thicknesses;
            QList<QImage> looks;
        };
        // Builds the same dialog twice, once over a plain window and once over a window with the
        // main sheet, and measures its bars both times. Window and dialog live only during the
        // call, so pictures and numbers are returned by value.
        const auto bars = [&](bool overTheWindow) {
            QWidget window;
            if (overTheWindow)
                window.setStyleSheet(mainSheet());
            window.resize(1200, 900);
            std::unique_ptr<QDialog> shown = makeDialog(dialog, &api, &window);
            const QList<QAbstractScrollArea*> areas = shown->findChildren<QAbstractScrollArea*>();
            for (QAbstractScrollArea* area : areas) {
                if (orientation == Qt::Vertical)
                    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                else
                    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
            shown->show();
            Bars measured;
            // Returns empty lists if the dialog never appears. The checks below notice that: the
            // first run must not be empty, and the second must match the first.
            if (!QTest::qWaitForWindowExposed(shown.get()))
                return measured;
            for (QAbstractScrollArea* area : areas) {
                QScrollBar* bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
                if (!bar->isVisible())
                    continue;
                // Measured before the picture is taken, which matters: measuring sets the same
                // range, page and value on the bar, so the handle has the same place in both runs
                // whatever the contents are.
                measured.thicknesses.append(paintedHandleThickness(bar));
                measured.looks.append(bar->grab().toImage().convertToFormat(QImage::Format_ARGB32));
            }
            return measured;
        };
        const Bars alone = bars(false);
        QVERIFY(!alone.thicknesses.isEmpty());
        // A thickness of 0 would mean a handle that cannot be seen, and two invisible handles
        // would compare as equal.
        QVERIFY(!alone.thicknesses.contains(0));
        const Bars over = bars(true);
        QCOMPARE(over.thicknesses, alone.thicknesses);
        // The lengths must agree before the loop reads both lists with one index.
        QCOMPARE(over.looks.size(), alone.looks.size());
        for (qsizetype i = 0; i < alone.looks.size(); ++i)
            QVERIFY2(over.looks.at(i) == alone.looks.at(i), qPrintable(QStringLiteral("bar %1 looks different").arg(i)));
    }

    void dragMovesTheBox()
    {
        GlassMessageBox box;
        box.setText(QStringLiteral("Zieh mich"));
        box.setStandardButtons(Box::Ok);
        box.move(200, 150);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Read back after showing, since a window manager may place the box somewhere other than
        // asked.
        const QPoint start = box.pos();

        // A press on the text reaches the box itself.
        QLabel* text = child(box, "glassText");
        const QPoint press = text->mapTo(&box, text->rect().center());
        // childAt() passes over widgets that are transparent to the mouse. A null result means
        // that the label and what lies around it let the press through to the box.
        QVERIFY(!box.childAt(press));

        sendMouse(&box, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        sendMouse(&box, QEvent::MouseMove, press + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        // The box follows by exactly the distance the pointer moved from the press: 30 px right
        // and 20 px down.
        QCOMPARE(box.pos(), start + QPoint(30, 20));
        sendMouse(&box, QEvent::MouseButtonRelease, press + QPoint(30, 20), Qt::LeftButton,
                  Qt::NoButton);
        QCOMPARE(box.pos(), start + QPoint(30, 20));

        // After the release, moving the mouse no longer drags.
        const QPoint local = box.mapFromGlobal(box.mapToGlobal(press) + QPoint(30, 20));
        // The event still claims that the left button is held, so only the release handled before
        // can be the reason why the box stays put.
        sendMouse(&box, QEvent::MouseMove, local + QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(box.pos(), start + QPoint(30, 20));
        box.hide();
    }

    // --- Message box: where it stands -----------------------------------------

    void standsOverItsOpener_data()
    {
        QTest::addColumn<QRect>("opener");  // a frameless dialog, as the settings dialog is
        QTest::addColumn<bool>("fromInside"); // opened by a widget inside it
        QTest::addColumn<int>("lines");     // of the box's text
        QTest::addColumn<bool>("centred");  // else pushed inside the screen

        QTest::newRow("frameless dialog") << QRect(120, 140, 560, 460) << false << 1 << true;
        QTest::newRow("from a widget inside it") << QRect(60, 90, 640, 520) << true << 1 << true;
        QTest::newRow("long text") << QRect(120, 140, 560, 460) << false << 12 << true;
        // The opener's centre is near (870, 840). On the screen this case expects, a box centred
        // there would stick out, so it is pushed inside and the centring check is left out.
        QTest::newRow("opener at the screen's corner") << QRect(620, 640, 500, 400) << false << 1 << false;
        QTest::newRow("text taller than the screen") << QRect(120, 140, 560, 460) << false << 400 << false;
    }
    void standsOverItsOpener()
    {
        QFETCH(QRect, opener);
        QFETCH(bool, fromInside);
        QFETCH(int, lines);
        QFETCH(bool, centred);

        QDialog window(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
        window.setGeometry(opener);
        auto* inner = new QWidget(&window);
        inner->setGeometry(10, 10, 80, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // With the inner widget as parent the box must still be centred over the whole dialog
        // around it, not over the 80 x 60 widget.
        GlassMessageBox box(fromInside ? inner : &window);
        box.setWindowTitle(QStringLiteral("Cache leeren"));
        box.setIcon(Box::Question);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(QStringLiteral("Zwischengespeicherte Poster und Netzwerk-Daten löschen?"));
        box.setText(text.join(QLatin1Char('\n')));
        box.setInformativeText(QStringLiteral("Verlauf, Konto und Einstellungen bleiben unberührt."));
        box.setStandardButtons(Box::Yes | Box::Cancel);
        // Added after the texts: the box grows once more when it shows.
        box.addButton(QStringLiteral("Mehr erfahren"), Box::ActionRole);

        // Taken while the box is open: exec() hides it on return, and only then are the values
        // compared.
        QRect shown;
        QRect area;
        bool scrolls = false;
        bool hung = false;
        const int result = execWith(box, [&] {
            shown = box.frameGeometry();
            area = box.screen()->availableGeometry();
            const auto* scroll = box.findChild<QScrollArea*>(QStringLiteral("glassTextScroll"));
            scrolls = scroll && scroll->verticalScrollBar()->isVisible();
            // Escape as the window system delivers it.
            QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
        }, &hung);
        QVERIFY(!hung);
        QCOMPARE(result, int(Box::Cancel));

        const QString where = QStringLiteral("box %1,%2 %3x%4, opener %5,%6 %7x%8")
                                  .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                  .arg(opener.x()).arg(opener.y()).arg(opener.width()).arg(opener.height());
        // Holds in every row, also where centring has to give way: the box may not leave the part
        // of the screen free for windows.
        QVERIFY2(area.contains(shown), qPrintable(where));
        if (centred) {
            const QPoint offset = shown.center() - window.frameGeometry().center();
            // Centres are whole pixels, and an even size has none in the middle: an opener at x =
            // 120 with a width of 560 has its centre at 399. One pixel of difference is therefore
            // allowed.
            QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1, qPrintable(where));
        }
        // Only a text the screen cannot hold scrolls; the rest is shown whole.
        QCOMPARE(scrolls, lines > 100);
    }

    void showWarning()
    {
        QWidget window;
        window.resize(700, 500);
        bool checked = false;
        // showWarning() blocks until the box is closed and gives no pointer to it, so the checks
        // are queued beforehand and find the box as the active modal widget.
        QTimer::singleShot(0, &window, [&] {
            auto* box = qobject_cast<GlassMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->parentWidget(), &window);
            QCOMPARE(child(*box, "glassTitle")->text(), QStringLiteral("Fehler"));
            QCOMPARE(child(*box, "glassText")->text(), QStringLiteral("Kein Stream gefunden"));
            QVERIFY(!child(*box, "glassIcon")->pixmap().isNull());
            QCOMPARE(visibleRow(*box), QStringList{QStringLiteral("OK")});
            // Set after the last check in the lambda, so a check that failed there is not the only
            // sign: the flag stays false as well.
            checked = true;
            QTest::mouseClick(buttonWithText(*box, QStringLiteral("OK")), Qt::LeftButton);
        });
        GlassMessageBox::showWarning(&window, QStringLiteral("Fehler"),
                                     QStringLiteral("Kein Stream gefunden"));
        QVERIFY(checked);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // --- Progress dialog -----------------------------------------------------

    void progressCancel_data()
    {
        QTest::addColumn<bool>("viaButton");
        // One signal for either way out. Cancelling also closes the dialog, and that must not
        // announce the cancellation a second time.
        QTest::addColumn<int>("signals");
        QTest::newRow("cancel button") << true << 1;
        QTest::newRow("Escape") << false << 1;
    }

    void progressCancel()
    {
        QFETCH(bool, viaButton);
        QFETCH(int, signals);
        QWidget window;
        window.resize(700, 500);
        // A QPointer, because the case ends by asking whether the dialog still exists. The window
        // owns it and deletes it with itself.
        QPointer<GlassProgressDialog> dialog = new GlassProgressDialog(&window);
        dialog->setWindowTitle(QStringLiteral("Update"));
        dialog->setLabelText(QStringLiteral("Lade herunter ..."));
        dialog->setValue(40);
        // Modal, but opened with show(), so the case goes on without a nested loop and needs no
        // execWith().
        dialog->setWindowModality(Qt::WindowModal);
        QSignalSpy canceled(dialog.data(), &GlassProgressDialog::canceled);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QCOMPARE(child(*dialog, "glassTitle")->text(), QStringLiteral("Update"));
        QVERIFY(child(*dialog, "glassTitle")->isVisible());
        QCOMPARE(dialog->findChild<QProgressBar*>()->value(), 40);

        if (viaButton)
            QTest::mouseClick(buttonWithText(*dialog, QStringLiteral("Abbrechen")), Qt::LeftButton);
        else
            QTest::keyClick(dialog.data(), Qt::Key_Escape);
        QCOMPARE(canceled.count(), signals);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // Runs any pending deleteLater() now. The dialog must survive this: cancelling hides it,
        // and deleting it is left to its owner.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog);
    }

    // The usual receiver of canceled() stops the work and deletes the dialog.
    void progressCancelReceiverDeletesTheDialog()
    {
        QWidget window;
        window.resize(700, 500);
        QPointer<GlassProgressDialog> dialog = new GlassProgressDialog(&window);
        // Deletes the dialog from within its own signal. After emitting canceled() the dialog's
        // code must therefore not touch its members again, or this case would use freed memory.
        connect(dialog.data(), &GlassProgressDialog::canceled, &window, [&dialog] { delete dialog.data(); });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        // click() emits synchronously, so the dialog, and with it the clicked button, is gone when
        // the call returns. The window drops a deleted child from its list and does not delete it
        // again.
        buttonWithText(*dialog, QStringLiteral("Abbrechen"))->click();
        QVERIFY(!dialog);
    }

    void progressTexts()
    {
        GlassProgressDialog dialog;
        // Renames the existing button, so the case finds it by its new caption.
        dialog.setCancelButtonText(QStringLiteral("Stopp"));
        QVERIFY(buttonWithText(dialog, QStringLiteral("Stopp")));
        // The range is set before the value, because QProgressBar ignores a value outside its
        // range.
        dialog.setRange(0, 10);
        dialog.setValue(5);
        QProgressBar* bar = dialog.findChild<QProgressBar*>();
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->value(), 5);
        // No title: the line stays hidden; no parent: the panel still paints.
        dialog.show();
        QVERIFY(!child(dialog, "glassTitle")->isVisible());
        const QImage shot = dialog.grab().toImage();
        // The same point as in glassFill(): inside the left margin, halfway down, with the fill's
        // alpha for a dialog without a parent.
        QCOMPARE(shot.pixelColor(8, shot.height() / 2).alpha(), 235);
        dialog.hide();
    }
};

TARVELO_TEST_MAIN(TestGlassDialogs)
#include "tst_glassdialogs.moc"
