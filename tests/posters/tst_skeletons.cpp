/*
 * Drives the loading shimmer in its two forms, an overlay laid over a row and placeholder cards
 * that stand in a row, through real Qt timers, events and pixels. Overlay tests call setActive(),
 * hold and fadeOut() on a child of a small parent widget, then read back visibility, mode, phase
 * and opacity. The placeholders share one timer, one phase and one list of shown cards for the
 * whole process, so those tests follow how showing, hiding and destroying cards starts and stops
 * that timer. Painting tests call the static paint functions on an image and compare chosen pixels
 * with theme colours. init() and cleanup() run around each test and data row to restore the accent
 * and card size and to check that no shown placeholder is left over.
 */
#include "support/TestEnv.h"

#include "core/Theme.h"
#include "posters/PosterPlaceholder.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Compares channel by channel, alpha included, so a transparent pixel does not match an opaque one
// of the same colour. The tolerance is inclusive: with 3, a red of 103 matches 100 and 104 does
// not.
bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QString describe(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Gives a canvas where an unpainted pixel reads back as rgba(0,0,0,0), which lets tests tell "not
// painted" from "painted in the base colour".
QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size holds uninitialised pixels, so without this fill the untouched
    // areas would read as random colours.
    image.fill(Qt::transparent);
    return image;
}

// Counts its repaints, to see the shared timer reach it.
class CountingPlaceholder : public PosterPlaceholder
{
public:
    using PosterPlaceholder::PosterPlaceholder;
    int paints = 0;

protected:
    // Counts first and then paints as usual, so a counted placeholder behaves like a plain one.
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        PosterPlaceholder::paintEvent(event);
    }
};

// A shown top-level area for overlays, the way a row's viewport holds one.
struct Area
{
    // Shows the widget before a test adds its overlay. A child added to a visible parent stays
    // hidden until it is shown, so in these tests it is setActive() that brings the overlay up.
    Area(int width, int height)
    {
        widget.resize(width, height);
        widget.show();
    }
    // Parent and owner of the overlay created with new; when the Area leaves scope the overlay
    // goes with it, so tests do not delete it.
    QWidget widget;
};

} // namespace

class TestSkeletons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // Overlay states and timers.
    void newOverlayIsVisibleWithParentAndStill();
    void refreshBandHidesItselfAfterItsTime();
    void cardSlotsHaveNoTimeLimit();
    void phaseAdvancesByModeStep_data();
    void phaseAdvancesByModeStep();
    void holdKeepsOverlayAgainstOffAndTimeout();
    void fadeOutHidesAndClearsHold();
    void fadeOutOnHiddenOverlaySwitchesOff_data();
    void fadeOutOnHiddenOverlaySwitchesOff();
    void activatingDuringFadeRestoresFullOpacity();
    void overlayPaintsCurrentAccent();
    void fadingOverlayBlendsAsOneLayer();

    // Overlay geometry and painting.
    void bandHalfWidth_data();
    void bandHalfWidth();
    void defaultSlots_data();
    void defaultSlots();
    void slotBars_data();
    void slotBars();
    void bandPaint_data();
    void bandPaint();
    void slotPaint_data();
    void slotPaint();

    // Placeholders.
    void placeholderSizeFollowsCardSize_data();
    void placeholderSizeFollowsCardSize();
    void placeholdersShareOneTimer_data();
    void placeholdersShareOneTimer();
    void showingTwiceListsOnce();
    void sharedTimerTicksRepaintAndAdvancePhase();
    void frequentShowsDoNotFreezeShimmer();
    void destroyedTimerIsBuiltAgain();
    void placeholderPaint_data();
    void placeholderPaint();

private:
    // Accent found by init() and put back by cleanup(); the theme is shared by the whole process,
    // and several tests change it.
    QColor m_savedAccent;
};

// Runs before each data row too, so a row that changed the card size does not affect the next one.
void TestSkeletons::init()
{
    m_savedAccent = Theme::accent();
    PosterWidget::setDefaultCardSize(100, false);
}

void TestSkeletons::cleanup()
{
    // Restored before the checks below, because a failing QCOMPARE returns from the function at
    // once and would leave the test's accent in place.
    Theme::setAccent(m_savedAccent);
    PosterWidget::setDefaultCardSize(100, false);
    // The placeholder state lives for the whole process; every test must
    // leave it empty, or the next one starts with a running timer.
    QCOMPARE(PosterPlaceholder::shownCount(), 0);
    // The timer may be null here: no placeholder has been shown yet, or a test destroyed it. When
    // it exists it must be idle, since nothing is left to repaint.
    if (QTimer* timer = PosterPlaceholder::sharedTimer())
        QVERIFY(!timer->isActive());
}

void TestSkeletons::newOverlayIsVisibleWithParentAndStill()
{
    // A row builds its overlay before the row itself is shown.
    QWidget viewport;
    // The overlay is never hidden explicitly, so Qt shows it together with its parent. That is why
    // it becomes visible without any setActive() call.
    auto* overlay = new SkeletonOverlay(&viewport);
    overlay->resize(400, 400);
    viewport.resize(800, 400);
    viewport.show();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);
    QVERIFY(!overlay->isTicking());
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Three tick intervals would have moved the phase if a timer were running; a phase still at 0
    // proves that a merely visible overlay does not animate.
    QTest::qWait(3 * SkeletonOverlay::tickIntervalMs);
    QCOMPARE(overlay->currentPhase(), 0);
    // Default slots: the first card starts at x 16, its poster is 260 high.
    const QImage shot = overlay->grab().toImage();
    // The card covers x 16 to 195, and at y 340 this point is below the poster and its bars, so it
    // shows the plain card colour. The second probe, at x 8, lies left of the card and must
    // differ.
    QVERIFY(near(shot.pixelColor(190, 340), Theme::shimmerBase(), 1));
    QVERIFY(!near(shot.pixelColor(8, 340), Theme::shimmerBase(), 8));
}

void TestSkeletons::refreshBandHidesItselfAfterItsTime()
{
    Area area(900, 300);
    auto* overlay = new SkeletonOverlay(&area.widget);
    // A deliberately wrong geometry: switching the overlay on must stretch it over the whole
    // parent, 900 x 300, instead of keeping this one.
    overlay->setGeometry(10, 10, 50, 50);

    QElapsedTimer clock;
    clock.start();
    overlay->setActive(true, SkeletonOverlay::RefreshBand);
    QCOMPARE(overlay->geometry(), QRect(0, 0, 900, 300));
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->isTicking());
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::RefreshBand);

    QTRY_VERIFY_WITH_TIMEOUT(overlay->isHidden(), 3000);
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 560, qPrintable(QString::number(clock.elapsed())));
    // Running out of time resets the mode to CardSlots, as setActive(false) does, while a finished
    // fade keeps the mode it had.
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);
    QVERIFY(!overlay->isTicking());
}

void TestSkeletons::cardSlotsHaveNoTimeLimit()
{
    Area area(900, 300);
    auto* overlay = new SkeletonOverlay(&area.widget);
    // A band switched to slots before its time is up must not take the
    // slots down with it.
    overlay->setActive(true, SkeletonOverlay::RefreshBand);
    overlay->setActive(true, SkeletonOverlay::CardSlots);
    // Waits well past the band's limit, counted from its start. If the switch to slots left the
    // band's timer armed, it would fire within this wait and hide the slots.
    QTest::qWait(SkeletonOverlay::bandDurationMs + 250);
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->isTicking());
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);

    overlay->setActive(false, SkeletonOverlay::CardSlots);
    QVERIFY(overlay->isHidden());
    QVERIFY(!overlay->isTicking());
}

void TestSkeletons::phaseAdvancesByModeStep_data()
{
    // The mode travels as a plain int column and is cast back to the enum in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("step");
    QTest::newRow("card slots") << int(SkeletonOverlay::CardSlots) << 5;
    QTest::newRow("refresh band") << int(SkeletonOverlay::RefreshBand) << 8;
}

void TestSkeletons::phaseAdvancesByModeStep()
{
    QFETCH(int, mode);
    QFETCH(int, step);
    Area area(600, 300);
    auto* overlay = new SkeletonOverlay(&area.widget);
    // The timer is reached by its object name, so renaming it in the overlay makes this lookup
    // return null.
    auto* tickTimer = overlay->findChild<QTimer*>(QStringLiteral("tickTimer"));
    QVERIFY(tickTimer);
    overlay->setActive(true, SkeletonOverlay::Mode(mode));
    QCOMPARE(overlay->currentPhase(), 0);
    // The band ends after 600 ms; hold it so that enough ticks can pass.
    overlay->hold = true;

    // The spy is connected after the overlay, so at each count the
    // overlay has already taken that tick.
    QSignalSpy ticks(tickTimer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3000);
    // Derives the phase from the ticks actually seen rather than from elapsed time, so a slow
    // machine does not matter. Three ticks give 15 for slots and 24 for the band; the phase wraps
    // at 100, so 13 band ticks give 104 and thus 4.
    QCOMPARE(overlay->currentPhase(), (step * int(ticks.count())) % 100);

    // Switching on again starts from the beginning.
    overlay->setActive(true, SkeletonOverlay::Mode(mode));
    QCOMPARE(overlay->currentPhase(), 0);
}

// A held overlay ignores both ways of going away, an explicit switch-off and the band's time
// limit. Only fadeOut() on a visible overlay overrides a hold, which the next test covers.
void TestSkeletons::holdKeepsOverlayAgainstOffAndTimeout()
{
    Area area(900, 300);
    auto* overlay = new SkeletonOverlay(&area.widget);
    overlay->setActive(true, SkeletonOverlay::RefreshBand);
    overlay->hold = true;

    // The refused call must change nothing at all: the mode stays RefreshBand although CardSlots
    // is passed in.
    overlay->setActive(false, SkeletonOverlay::CardSlots);
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->isTicking());
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::RefreshBand);

    // The time limit passes here while the hold is set. The band stays up and keeps ticking, so it
    // now depends on a later call to end it.
    QTest::qWait(SkeletonOverlay::bandDurationMs + 250);
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->isTicking());
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::RefreshBand);

    // The flag is a plain field. It has to be cleared first, or the switch-off that follows would
    // be ignored like the earlier one.
    overlay->hold = false;
    overlay->setActive(false, SkeletonOverlay::CardSlots);
    QVERIFY(overlay->isHidden());
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);
}

// Fading a visible overlay overrides its hold. At the end the overlay is hidden, the hold is
// cleared, ticking stops and the opacity is back at 1.0, ready for the next use.
void TestSkeletons::fadeOutHidesAndClearsHold()
{
    Area area(900, 300);
    auto* overlay = new SkeletonOverlay(&area.widget);
    overlay->setActive(true, SkeletonOverlay::RefreshBand);
    overlay->hold = true;

    overlay->fadeOut(150);
    QVERIFY(overlay->isFading());
    QVERIFY(overlay->isVisible());
    // The shimmer keeps moving while it fades.
    QVERIFY(overlay->isTicking());

    QTRY_VERIFY_WITH_TIMEOUT(overlay->isHidden(), 3000);
    QVERIFY(!overlay->hold);
    QVERIFY(!overlay->isTicking());
    QCOMPARE(overlay->currentOpacity(), 1.0);
    QCOMPARE(overlay->currentMode(), SkeletonOverlay::RefreshBand);
    // Fading also ended the band's own time limit: nothing fires later.
    overlay->setVisible(true);
    // The overlay was shown again without setActive(), so no new time limit was started. Only a
    // timer left over from the first activation could hide it during this wait.
    QTest::qWait(SkeletonOverlay::bandDurationMs);
    QVERIFY(overlay->isVisible());
}

void TestSkeletons::fadeOutOnHiddenOverlaySwitchesOff_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("not held") << false;
    QTest::newRow("held") << true;
}

// With nothing on screen there is nothing to fade, so fadeOut() takes effect at once as a plain
// switch-off. Unlike a real fade, that switch-off respects a hold.
void TestSkeletons::fadeOutOnHiddenOverlaySwitchesOff()
{
    QFETCH(bool, held);
    // Never shown, so the overlay cannot be visible however it is switched on. isVisible() depends
    // on the ancestors, while isHidden() reports only the overlay's own state, which is why the
    // checks below use isHidden().
    QWidget hiddenArea;
    hiddenArea.resize(900, 300);
    auto* overlay = new SkeletonOverlay(&hiddenArea);
    overlay->setActive(true, SkeletonOverlay::RefreshBand);
    overlay->hold = held;
    QVERIFY(!overlay->isVisible());

    overlay->fadeOut(360);
    QVERIFY(!overlay->isFading());
    // When held, the call leaves everything as it was: not hidden, still ticking, still held and
    // in band mode.
    if (held) {
        QVERIFY(!overlay->isHidden());
        QVERIFY(overlay->isTicking());
        QVERIFY(overlay->hold);
        QCOMPARE(overlay->currentMode(), SkeletonOverlay::RefreshBand);
    } else {
        QVERIFY(overlay->isHidden());
        QVERIFY(!overlay->isTicking());
        QCOMPARE(overlay->currentMode(), SkeletonOverlay::CardSlots);
    }
}

// Switching on in the middle of a fade must cancel the fade, not just reset the opacity; a fade
// left running would dim the overlay again and finally hide it.
void TestSkeletons::activatingDuringFadeRestoresFullOpacity()
{
    Area area(900, 300);
    auto* overlay = new SkeletonOverlay(&area.widget);
    overlay->setActive(true, SkeletonOverlay::CardSlots);
    auto* tickTimer = overlay->findChild<QTimer*>(QStringLiteral("tickTimer"));
    QSignalSpy ticks(tickTimer, &QTimer::timeout);
    // The fade lasts longer than the 3000 ms wait below, so it cannot finish before the overlay is
    // switched on again.
    overlay->fadeOut(5000);
    // Waits until both opacity and phase have really moved; otherwise the later checks for 1.0 and
    // 0 would pass without anything having been reset.
    QTRY_VERIFY_WITH_TIMEOUT(overlay->currentOpacity() < 0.99 && ticks.count() > 0, 3000);
    QVERIFY(overlay->currentPhase() > 0);

    overlay->setActive(true, SkeletonOverlay::CardSlots);
    QVERIFY(!overlay->isFading());
    QCOMPARE(overlay->currentOpacity(), 1.0);
    QCOMPARE(overlay->currentPhase(), 0);
    QVERIFY(overlay->isVisible());
    // Gives a fade that was not stopped time to lower the opacity again.
    QTest::qWait(100);
    QCOMPARE(overlay->currentOpacity(), 1.0);
    QVERIFY(overlay->isVisible());
}

void TestSkeletons::overlayPaintsCurrentAccent()
{
    Area area(400, 400);
    auto* overlay = new SkeletonOverlay(&area.widget);
    overlay->setActive(true, SkeletonOverlay::CardSlots);
    // Inside the first default card, below the poster and right of its bars.
    const QPoint probe(190, 340);

    const QColor accents[] = {QColor(0x8A, 0x8A, 0xFF), QColor(0xFF, 0x40, 0x20)};
    for (const QColor& accent : accents) {
        // The overlay is not told about the change and must use the new colour at its next paint.
        // The expected colour is read after this call as well, so both sides belong to the same
        // accent.
        Theme::setAccent(accent);
        const QColor painted = overlay->grab().toImage().pixelColor(probe);
        QVERIFY2(near(painted, Theme::shimmerBase(), 1),
                 qPrintable(describe(painted) + " vs " + describe(Theme::shimmerBase())));
    }
}

void TestSkeletons::fadingOverlayBlendsAsOneLayer()
{
    // While it fades, the overlay lies over the row as one picture: card,
    // poster and shimmer do not show through one another, so each pixel mixes
    // the opaque overlay with what is below it by the opacity alone.
    Area area(400, 400);
    QPalette palette = area.widget.palette();
    // A plain white background makes the lower layer 255 in each channel, the constant used in the
    // mix below.
    palette.setColor(QPalette::Window, Qt::white);
    area.widget.setPalette(palette);
    area.widget.setAutoFillBackground(true);
    auto* overlay = new SkeletonOverlay(&area.widget);
    overlay->setActive(true, SkeletonOverlay::CardSlots);
    // A still shimmer, so both pictures show the same phase.
    overlay->findChild<QTimer*>(QStringLiteral("tickTimer"))->stop();
    // Inside the first default poster, where card, poster and shimmer overlap.
    const QPoint probe(60, 100);
    // The reference is taken at full opacity, before the fade starts; every later value is
    // computed from it.
    const QColor opaque = area.widget.grab().toImage().pixelColor(probe);

    overlay->fadeOut(2000);
    QTRY_VERIFY_WITH_TIMEOUT(overlay->currentOpacity() < 0.6, 3000);
    // Nothing returns to the event loop between this line and the grab, so the fade does not
    // advance and the picture is drawn at this same opacity.
    const double opacity = overlay->currentOpacity();
    const QColor faded = area.widget.grab().toImage().pixelColor(probe);
    // Mixes one overlay channel with white. At opacity 0.5 an overlay value of 100 gives 127.5 +
    // 50, rounded to 178. If card, poster and shimmer were blended one after another, less white
    // would remain and the result would differ.
    const auto mixed = [opacity](int over) { return qRound(255 * (1.0 - opacity) + over * opacity); };
    const QColor expected(mixed(opaque.red()), mixed(opaque.green()), mixed(opaque.blue()));
    QVERIFY2(near(faded, expected, 3), qPrintable(describe(faded) + " vs " + describe(expected)));
}

// The half-width is a third of the width, rounded down, but at least 180. The limit takes over
// just below 543: 543 / 3 is 181, while 542 / 3 rounds down to 180. Zero and negative widths give
// the minimum too.
void TestSkeletons::bandHalfWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("halfWidth");
    QTest::newRow("1200") << 1200 << 400;
    QTest::newRow("1920") << 1920 << 640;
    QTest::newRow("543, first wide") << 543 << 181;
    QTest::newRow("542, last narrow") << 542 << 180;
    QTest::newRow("500") << 500 << 180;
    QTest::newRow("0") << 0 << 180;
    QTest::newRow("negative") << -20 << 180;
}

void TestSkeletons::bandHalfWidth()
{
    QFETCH(int, width);
    QFETCH(int, halfWidth);
    QCOMPARE(SkeletonOverlay::bandHalfWidth(width), halfWidth);
}

// Cards start at x 16 with a gap of 16, and one is added only if it fits completely. At 500 wide,
// 212 + 180 = 392 fits, but the next would end at 408 + 180 = 588. One card needs 16 + 180 = 196,
// so 195 gives none, and an empty or negative card size gives an empty list.
void TestSkeletons::defaultSlots_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("card");
    QTest::addColumn<QList<int>>("xs");
    QTest::newRow("500 wide") << 500 << QSize(180, 260) << QList<int>{16, 212};
    QTest::newRow("exactly one fits") << 196 << QSize(180, 260) << QList<int>{16};
    QTest::newRow("one pixel short") << 195 << QSize(180, 260) << QList<int>{};
    QTest::newRow("1200 wide") << 1200 << QSize(180, 260) << QList<int>{16, 212, 408, 604, 800, 996};
    QTest::newRow("200 % cards") << 1200 << QSize(360, 520) << QList<int>{16, 392, 768};
    QTest::newRow("no width") << 0 << QSize(180, 260) << QList<int>{};
    QTest::newRow("empty card") << 1200 << QSize(0, 0) << QList<int>{};
    QTest::newRow("negative card") << 1200 << QSize(-30, 260) << QList<int>{};
}

void TestSkeletons::defaultSlots()
{
    QFETCH(int, width);
    QFETCH(QSize, card);
    QFETCH(QList<int>, xs);
    const QList<SkeletonOverlay::Slot> slots = SkeletonOverlay::defaultSlots(width, card);
    // Must come before the loop, which indexes xs by the slots' positions; a differing count ends
    // the test here.
    QCOMPARE(slots.size(), xs.size());
    for (int i = 0; i < slots.size(); ++i) {
        // The card and its poster share the top left corner at y 4; the card is 122 taller, which
        // leaves room for the bars under the poster.
        QCOMPARE(slots[i].card, QRect(xs[i], 4, card.width(), card.height() + 122));
        QCOMPARE(slots[i].poster, QRect(xs[i], 4, card.width(), card.height()));
    }
}

void TestSkeletons::slotBars_data()
{
    QTest::addColumn<QRect>("poster");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("second");
    QTest::addColumn<QRect>("third");
    // Bars start 10, 24 and 40 below the poster's bottom row, which for a QRect is top + height -
    // 1, here 279, giving 289, 303 and 319. Widths are 72, 40 and 16 % of the poster's, rounded:
    // 129.6 gives 130, then 72, and 28.8 gives 29.
    QTest::newRow("card at 100 %") << QRect(10, 20, 180, 260) << QRect(10, 289, 130, 8)
                                   << QRect(10, 303, 72, 7) << QRect(10, 319, 29, 5);
    // 16 % of 50 is only 8, so the third bar takes its minimum width of 18. The row below, at 125
    // wide, gets 20 and is not raised.
    QTest::newRow("narrow poster keeps third bar") << QRect(0, 0, 50, 75) << QRect(0, 84, 36, 8)
                                                   << QRect(0, 98, 20, 7) << QRect(0, 114, 18, 5);
    QTest::newRow("third bar just above minimum") << QRect(4, 4, 125, 100) << QRect(4, 113, 90, 8)
                                                  << QRect(4, 127, 50, 7) << QRect(4, 143, 20, 5);
}

void TestSkeletons::slotBars()
{
    QFETCH(QRect, poster);
    QFETCH(QRect, first);
    QFETCH(QRect, second);
    QFETCH(QRect, third);
    const SkeletonOverlay::Bars bars = SkeletonOverlay::slotBars(poster);
    QCOMPARE(bars.first, first);
    QCOMPARE(bars.second, second);
    QCOMPARE(bars.third, third);
}

void TestSkeletons::bandPaint_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("alpha");
    // Alpha peaks at 45 in the band's centre and falls linearly to 0 at
    // half-width either side.
    QTest::newRow("1200, phase 0, centre") << 1200 << 0 << 0 << 45;
    // The half-width is 400 here, so 200 from the centre leaves half of 45, which is 22.5; the
    // tolerance of 2 in the test covers the rounding.
    QTest::newRow("1200, phase 0, halfway out") << 1200 << 0 << 200 << 22;
    QTest::newRow("1200, phase 0, outside") << 1200 << 0 << 450 << 0;
    // The centre lies at phase percent of the width, here 600, and the band reaches from 200 to
    // 1000. The next two rows probe just beyond those ends, at 150 and 1050.
    QTest::newRow("1200, phase 50, centre") << 1200 << 50 << 600 << 45;
    QTest::newRow("1200, phase 50, left of band") << 1200 << 50 << 150 << 0;
    QTest::newRow("1200, phase 50, right of band") << 1200 << 50 << 1050 << 0;
    // A 500 wide area uses the minimum half-width of 180 around x 250. So 340 is halfway out, and
    // 60, at a distance of 190, is already outside; a plain third of the width would give
    // different values.
    QTest::newRow("500, phase 50, centre") << 500 << 50 << 250 << 45;
    QTest::newRow("500, phase 50, halfway out") << 500 << 50 << 340 << 22;
    QTest::newRow("500, phase 50, outside") << 500 << 50 << 60 << 0;
}

void TestSkeletons::bandPaint()
{
    QFETCH(int, width);
    QFETCH(int, phase);
    QFETCH(int, x);
    QFETCH(int, alpha);
    Theme::setAccent(QColor(0x20, 0xC0, 0x80));
    QImage image = transparentImage(width, 6);
    {
        // The inner block destroys the painter before the image is read, so all drawing has
        // finished by then.
        QPainter painter(&image);
        SkeletonOverlay::paintBand(painter, image.rect(), phase);
    }
    const QColor painted = image.pixelColor(x, 3);
    QVERIFY2(std::abs(painted.alpha() - alpha) <= 2, qPrintable(describe(painted)));
    // The colour is checked only near the peak. At alpha 45 one stored step equals about 5.7 units
    // once the alpha is divided out again, at 22 more than 11, and at 0 no colour is left.
    if (alpha >= 40) {
        QColor accent = Theme::accent();
        accent.setAlpha(painted.alpha());
        // Premultiplied storage at low alpha loses a few units per channel.
        QVERIFY2(near(painted, accent, 12), qPrintable(describe(painted)));
    }
}

void TestSkeletons::slotPaint_data()
{
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QString>("expected");
    // Poster (20, 10, 100, 150) inside card (20, 10, 100, 272); the poster's
    // bottom row is 159, so the bars start at 169, 183 and 199.
    const QColor violet(0x8A, 0x8A, 0xFF);
    const QColor orange(0xFF, 0x80, 0x20);
    // Two accents, so that a colour fixed in the painting code would fail for at least one of
    // them. The accent's name goes into the row names to keep them distinct.
    for (const QColor& accent : {violet, orange}) {
        const QString tag = accent.name();
        QTest::newRow(qPrintable(tag + " phase 0 sweep at poster's left"))
            << accent << 0 << QPoint(20, 80) << "highlight";
        QTest::newRow(qPrintable(tag + " phase 0 far right is base"))
            << accent << 0 << QPoint(119, 80) << "base";
        QTest::newRow(qPrintable(tag + " phase 50 sweep mid poster"))
            << accent << 50 << QPoint(70, 80) << "highlight";
        // The sweep's centre moves across the poster with the phase: 20 + 80 % of 100 is x 100. At
        // phase 0 it sits on the left edge, and x 119 is far enough away to show the pure base
        // colour.
        QTest::newRow(qPrintable(tag + " phase 80 sweep"))
            << accent << 80 << QPoint(100, 80) << "highlight";
        QTest::newRow(qPrintable(tag + " first bar")) << accent << 50 << QPoint(22, 173) << "bar";
        QTest::newRow(qPrintable(tag + " second bar")) << accent << 50 << QPoint(22, 186) << "bar";
        // The third bar is 18 wide here, because 16 % of 100 falls below the minimum. It covers x
        // 20 to 37, so the probe has to stay near the left.
        QTest::newRow(qPrintable(tag + " third bar")) << accent << 50 << QPoint(24, 201) << "thirdBar";
        QTest::newRow(qPrintable(tag + " card right of bars"))
            << accent << 50 << QPoint(110, 200) << "base";
        QTest::newRow(qPrintable(tag + " outside card")) << accent << 50 << QPoint(5, 80) << "clear";
    }
}

void TestSkeletons::slotPaint()
{
    QFETCH(QColor, accent);
    QFETCH(int, phase);
    QFETCH(QPoint, probe);
    QFETCH(QString, expected);
    // Set before painting and before the expected colours are read below, since both take their
    // colours from the theme.
    Theme::setAccent(accent);
    QImage image = transparentImage(140, 300);
    {
        QPainter painter(&image);
        // With antialiasing off, the probed edge columns 20 and 119 are painted whole or not at
        // all.
        painter.setRenderHint(QPainter::Antialiasing, false);
        SkeletonOverlay::paintSlot(painter,
                                   SkeletonOverlay::Slot{QRect(20, 10, 100, 272), QRect(20, 10, 100, 150)},
                                   phase);
    }
    const QColor base = Theme::shimmerBase();
    QColor want;
    // The expectation is a word and not a colour because the data function runs before this row's
    // accent is set. The bars mix the accent into the base colour, 0.35 for the first two and 0.5
    // for the third.
    if (expected == QLatin1String("highlight"))
        want = Theme::shimmerHighlight();
    else if (expected == QLatin1String("base"))
        want = base;
    else if (expected == QLatin1String("bar"))
        want = Theme::mix(base, accent, 0.35);
    else if (expected == QLatin1String("thirdBar"))
        want = Theme::mix(base, accent, 0.5);
    else
        want = QColor(0, 0, 0, 0);
    const QColor painted = image.pixelColor(probe);
    QVERIFY2(near(painted, want, 3), qPrintable(describe(painted) + " vs " + describe(want)));
}

void TestSkeletons::placeholderSizeFollowsCardSize_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QSize>("outer");
    // The outer size is the card plus 8 across and 122 down: 180 x 260 gives 188 x 382. At 150 %
    // the card is 270 x 390, giving 278 x 512; the margins do not scale.
    QTest::newRow("100 %") << 100 << QSize(188, 382);
    QTest::newRow("150 %") << 150 << QSize(278, 512);
    QTest::newRow("200 %") << 200 << QSize(368, 642);
}

void TestSkeletons::placeholderSizeFollowsCardSize()
{
    QFETCH(int, percent);
    QFETCH(QSize, outer);
    PosterPlaceholder existing;
    QCOMPARE(existing.size(), QSize(188, 382));
    QCOMPARE(existing.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(existing.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(existing.testAttribute(Qt::WA_TransparentForMouseEvents));

    PosterWidget::setDefaultCardSize(percent, false);
    // A placeholder that already exists takes over a new default size through this call, while one
    // built afterwards, like fresh below, has it from the start.
    existing.applyCardSize();
    QCOMPARE(existing.size(), outer);
    QCOMPARE(existing.minimumSize(), outer);
    QCOMPARE(existing.maximumSize(), outer);

    PosterPlaceholder fresh;
    QCOMPARE(fresh.size(), outer);
}

void TestSkeletons::placeholdersShareOneTimer_data()
{
    QTest::addColumn<bool>("destroyLast");
    QTest::newRow("last hidden") << false;
    QTest::newRow("last destroyed") << true;
}

// Follows the shared timer through its life: the first card shown starts it, further ones reuse
// it, and it stops only when the last shown card is hidden or destroyed.
void TestSkeletons::placeholdersShareOneTimer()
{
    QFETCH(bool, destroyLast);
    QWidget row;
    row.resize(600, 400);
    row.show();

    auto* first = new PosterPlaceholder(&row);
    auto* second = new PosterPlaceholder(&row);
    // Not yet shown: nothing to shimmer.
    QCOMPARE(PosterPlaceholder::shownCount(), 0);

    first->show();
    QTimer* timer = PosterPlaceholder::sharedTimer();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), PosterPlaceholder::tickIntervalMs);
    QCOMPARE(PosterPlaceholder::shownCount(), 1);

    second->show();
    QCOMPARE(PosterPlaceholder::sharedTimer(), timer);
    QCOMPARE(PosterPlaceholder::shownCount(), 2);

    first->hide();
    QCOMPARE(PosterPlaceholder::shownCount(), 1);
    QVERIFY(timer->isActive());

    // A destroyed placeholder must never be repainted by later ticks.
    delete first;
    // Two ticks pass after the deletion. If the list still held the deleted card, these ticks
    // would reach freed memory.
    QSignalSpy ticks(timer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 3000);

    // Both ways of leaving must take the card off the list; destroying a visible widget is not the
    // same path as hiding it.
    if (destroyLast)
        delete second;
    else
        second->hide();
    QCOMPARE(PosterPlaceholder::shownCount(), 0);
    QVERIFY(!timer->isActive());

    // Hiding the whole row hides the children with it.
    auto* third = new PosterPlaceholder(&row);
    third->show();
    QVERIFY(timer->isActive());
    // Only the parent is hidden here, but Qt sends hide events to its visible children, and that
    // is how the card leaves the list.
    row.hide();
    QCOMPARE(PosterPlaceholder::shownCount(), 0);
    QVERIFY(!timer->isActive());
}

void TestSkeletons::showingTwiceListsOnce()
{
    QWidget row;
    row.resize(600, 400);
    row.show();
    auto* placeholder = new PosterPlaceholder(&row);
    placeholder->show();
    // Sent by hand, a second show event reaches a card that is already visible. Listing it twice
    // would leave one entry behind after the single hide below, and the timer would keep running.
    QShowEvent again;
    QCoreApplication::sendEvent(placeholder, &again);
    QCOMPARE(PosterPlaceholder::shownCount(), 1);

    placeholder->hide();
    QCOMPARE(PosterPlaceholder::shownCount(), 0);
    QVERIFY(!PosterPlaceholder::sharedTimer()->isActive());
}

void TestSkeletons::sharedTimerTicksRepaintAndAdvancePhase()
{
    QWidget row;
    row.resize(600, 400);
    row.show();
    auto* a = new CountingPlaceholder(&row);
    auto* b = new CountingPlaceholder(&row);
    b->move(200, 0);
    a->show();
    b->show();
    // The first paints come from showing the cards. Waiting for them here keeps them from being
    // taken for repaints caused by the timer.
    QTRY_VERIFY(a->paints > 0 && b->paints > 0);

    QTimer* timer = PosterPlaceholder::sharedTimer();
    // Read before the spy is set up with no event loop in between, so no tick is lost between the
    // start phase and the count.
    const int startPhase = PosterPlaceholder::sharedPhase();
    QSignalSpy ticks(timer, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3000);
    // Each tick adds 6 and the phase wraps at 100: starting at 90, three ticks give 108 and thus
    // 8. Two shown cards must not double the step, since the phase belongs to the timer and not to
    // a card.
    QCOMPARE(PosterPlaceholder::sharedPhase(), (startPhase + 6 * int(ticks.count())) % 100);

    const int paintsA = a->paints;
    const int paintsB = b->paints;
    const int seen = int(ticks.count());
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > seen, 3000);
    // Repaints may arrive later than the tick that asked for them, so this waits for the paint
    // counts instead of comparing them at once.
    QTRY_VERIFY(a->paints > paintsA && b->paints > paintsB);

    delete a;
    delete b;
}

// Guards against restarting the timer on each show. With a new card every 20 ms, a restarted timer
// would never reach the end of its interval and no tick would come.
void TestSkeletons::frequentShowsDoNotFreezeShimmer()
{
    // Rows reserve placeholders more often than the timer ticks; the
    // shimmer must keep moving meanwhile.
    QWidget row;
    row.resize(600, 400);
    row.show();
    // The cards belong to the row, and these guarded pointers only count them. The adder is
    // declared last and so destroyed first, before the vector and the row that its lambda refers
    // to.
    std::vector<QPointer<PosterPlaceholder>> shown;
    QTimer adder;
    adder.setInterval(20);
    connect(&adder, &QTimer::timeout, &row, [&] {
        auto* placeholder = new PosterPlaceholder(&row);
        placeholder->show();
        shown.push_back(placeholder);
    });
    adder.start();
    // Passes at once if an earlier test left the idle timer behind; otherwise the adder's first
    // card creates it. The spy below needs an existing timer.
    QTRY_VERIFY(PosterPlaceholder::sharedTimer() != nullptr);

    QSignalSpy ticks(PosterPlaceholder::sharedTimer(), &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    // Ends at three ticks or after about 800 ms, so a frozen shimmer fails the check below instead
    // of hanging the test.
    while (ticks.count() < 3 && clock.elapsed() < 800)
        QTest::qWait(10);
    adder.stop();
    QVERIFY2(ticks.count() >= 3, qPrintable(QStringLiteral("%1 ticks while %2 placeholders were shown")
                                                  .arg(ticks.count())
                                                  .arg(shown.size())));
    QVERIFY(shown.size() >= 3);
}

void TestSkeletons::destroyedTimerIsBuiltAgain()
{
    QWidget row;
    row.resize(600, 400);
    row.show();
    auto* first = new PosterPlaceholder(&row);
    first->show();
    // The timer belongs to the application object and can die with it.
    delete PosterPlaceholder::sharedTimer();
    // The accessor must report null after the deletion, not a dangling pointer. The first card is
    // still shown and listed at this moment.
    QVERIFY(!PosterPlaceholder::sharedTimer());

    auto* second = new PosterPlaceholder(&row);
    // Builds and starts a new timer although the list was not empty, so starting must depend on
    // the timer being missing or idle and not on this being the first card.
    second->show();
    QTimer* rebuilt = PosterPlaceholder::sharedTimer();
    QVERIFY(rebuilt);
    QVERIFY(rebuilt->isActive());
    // An active timer is not enough; it must also be connected again so that its ticks move the
    // phase.
    const int startPhase = PosterPlaceholder::sharedPhase();
    QTRY_VERIFY_WITH_TIMEOUT(PosterPlaceholder::sharedPhase() != startPhase, 3000);

    delete rebuilt;
    // Hiding and destroying without a timer is harmless.
    first->hide();
    delete second;
    QCOMPARE(PosterPlaceholder::shownCount(), 0);
    // The list is empty and the timer gone, so this show has to build it once more, this time for
    // a card that was listed before.
    first->show();
    QVERIFY(PosterPlaceholder::sharedTimer());
    QVERIFY(PosterPlaceholder::sharedTimer()->isActive());
    delete first;
}

void TestSkeletons::placeholderPaint_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QString>("expected");
    // Cards of 180 x 260: poster block (4, 4, 180, 260) with a sweep of
    // half-width 126 centred at 1.8 x phase; first bar (4, 273, 130, 8) with
    // half-width 91 centred at 1.3 x phase; second bar (4, 287, 72, 7).
    QTest::newRow("phase 0, poster right is base") << 0 << QPoint(150, 130) << "base";
    // The sweep is centred at 4 + 90 = 94, so x 90 is 4 away out of 126, about 3 % towards the
    // base colour and close enough to count as the highlight.
    QTest::newRow("phase 50, poster sweep centre") << 50 << QPoint(90, 130) << "highlight";
    // At x 183 the distance is 89 of 126, roughly 70 % of the way to the base colour, so neither
    // pure colour matches.
    QTest::newRow("phase 50, poster far right is mixed") << 50 << QPoint(183, 130) << "between";
    QTest::newRow("phase 99, poster sweep centre") << 99 << QPoint(178, 130) << "highlight";
    // The centre is at about 182 here, and x 40 is 142 away, beyond the half-width of 126. The
    // sweep does not wrap round to the left edge near the end of its run.
    QTest::newRow("phase 99, poster left is base") << 99 << QPoint(40, 130) << "base";
    // Bars have a sweep of their own, scaled to their width: the centre is 4 + 65 = 69. At phase
    // 0, x 120 is 116 from the centre, outside the bar's half-width of 91 but inside the poster's
    // 126, so the next row tells the two apart.
    QTest::newRow("phase 50, first bar sweep centre") << 50 << QPoint(65, 277) << "highlight";
    QTest::newRow("phase 0, first bar right is base") << 0 << QPoint(120, 277) << "base";
    QTest::newRow("phase 50, second bar sweep centre") << 50 << QPoint(36, 290) << "highlight";
    // The poster's last row is 263 and the first bar starts at 273, so y 268 stays transparent.
    // Unlike the overlay's slots, a placeholder paints no card background behind its parts.
    QTest::newRow("gap between poster and bar") << 50 << QPoint(60, 268) << "clear";
    QTest::newRow("right of first bar") << 50 << QPoint(160, 277) << "clear";
    QTest::newRow("margin left of poster") << 50 << QPoint(1, 130) << "clear";
}

void TestSkeletons::placeholderPaint()
{
    QFETCH(int, phase);
    QFETCH(QPoint, probe);
    QFETCH(QString, expected);
    // The outer size of a placeholder at 100 %, while paintPlaceholder() is given the card size
    // and adds the margins itself.
    QImage image = transparentImage(188, 382);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        PosterPlaceholder::paintPlaceholder(painter, QSize(180, 260), phase);
    }
    const QColor base = Theme::shimmerBase();
    const QColor highlight = Theme::shimmerHighlight();
    const QColor painted = image.pixelColor(probe);
    // A mixed pixel is checked only for being opaque and clearly different from both end colours,
    // so the exact curve of the sweep is left open.
    if (expected == QLatin1String("between")) {
        QVERIFY2(painted.alpha() == 255 && !near(painted, base, 3) && !near(painted, highlight, 3),
                 qPrintable(describe(painted)));
        return;
    }
    QColor want = QColor(0, 0, 0, 0);
    if (expected == QLatin1String("highlight"))
        want = highlight;
    else if (expected == QLatin1String("base"))
        want = base;
    QVERIFY2(near(painted, want, 3), qPrintable(describe(painted) + " vs " + describe(want)));
}

// The include below brings in the meta-object code for the test class, which is needed because a
// Q_OBJECT class is declared in a source file and not in a header.
TARVELO_TEST_MAIN(TestSkeletons)
#include "tst_skeletons.moc"
