// The poster card: class-wide settings, geometry, hover and auto-focus,
// clicks, reveal, title elision. No network: cards get no manager, and
// posters are handed in directly.

#include "browse/DarkTheme.h"
#include "core/Theme.h"
#include "posters/PosterWidget.h"
#include "support/TestEnv.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

// Cards are built on the stack or under a local backdrop, driven by direct calls and synthetic
// events, then inspected through their child widgets, animations and grabbed pixels. Most checks
// run straight after the call because init() sets the animation durations to 0; tests that need an
// animation in flight raise a duration themselves or rely on the reveal fade.
class TestPosterWidget : public QObject
{
    Q_OBJECT

private:
    // The default poster path is non-empty, so the card counts as one that expects a poster and
    // shimmers while it waits. Passing an empty path, as cardWithoutPosterShowsItsText does, gives
    // the card that shows its text at once.
    static MediaItem makeItem(const QString& title = QStringLiteral("Night Harbour"), double rating = 8.0,
                              const QString& posterPath = QStringLiteral("/night.jpg"))
    {
        MediaItem item;
        item.id = 7;
        item.title = title;
        item.rating = rating;
        item.posterPath = posterPath;
        return item;
    }

    static QImage solid(const QSize& size, const QColor& color)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return image;
    }

    // A poster put into the card as the decode task would deliver it.
    static void deliverPoster(PosterWidget* card, const QColor& color)
    {
        // The image is made at the card's own pixelTarget(), so it follows the current card size.
        // The call is direct, with no thread or event loop between, so the caller can check the
        // reveal state on its next line.
        card->applyDecodedPoster(solid(card->pixelTarget(), color), false);
    }

    static void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        // The caller supplies both button values because they differ by event: a press names its
        // button in both, a move has no button but keeps the held ones, and a release names its
        // button while the held set is already empty. The global position is derived from the
        // local one, so the two agree.
        QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        // sendEvent delivers before it returns and needs no window under a real pointer, so this
        // also works on cards that were never shown.
        QCoreApplication::sendEvent(w, &e);
    }

    static void sendEnter(QWidget* w)
    {
        // The three points are the local, window and global positions. The first two are simply
        // equal here; the tests depend on the arrival of the event, not on where it lands.
        QEnterEvent e(QPointF(10, 10), QPointF(10, 10), QPointF(w->mapToGlobal(QPoint(10, 10))));
        QCoreApplication::sendEvent(w, &e);
    }

    static void sendLeave(QWidget* w)
    {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }

    static QFont titleFont()
    {
        // The pixel size matches the 17 that titleIsElidedPlainText reads from a card's title
        // label, so the widths in the elision rows are measured at the size cards use.
        QFont f;
        f.setPixelSize(17);
        f.setWeight(QFont::Bold);
        return f;
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before each test function and again before each data row. These
        // settings belong to the class and outlive any one card, so without the reset a row that
        // sets 200 % or a 2000 ms duration would change the rows and tests that follow.
        PosterWidget::setDefaultCardSize(100, false);
        PosterWidget::setDefaultHoverAnimationDuration(0);
        // With a duration of 0 an animation reaches its end value as soon as it starts, which lets
        // the hover tests compare scale and opacity directly after sending an event.
        PosterWidget::setAutoFocusAnimationDuration(0);
        PosterWidget::setDefaultSizeAnimationDuration(0);
        PosterWidget::setAutoFocusScale(1.2);
    }

    void cardSizeIsClampedAndRounded_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QSize>("expected");
        // Percentages are held to 100 to 200 and scale a base of 180 x 260. At 101 % that is 181.8
        // x 262.6, and each side is rounded by itself to 182 x 263; cutting off the fraction would
        // give 181 x 262 and fail the row.
        QTest::newRow("below range") << 50 << QSize(180, 260);
        QTest::newRow("100") << 100 << QSize(180, 260);
        QTest::newRow("101 rounds") << 101 << QSize(182, 263);
        QTest::newRow("150") << 150 << QSize(270, 390);
        QTest::newRow("200") << 200 << QSize(360, 520);
        QTest::newRow("above range") << 250 << QSize(360, 520);
    }

    void cardSizeIsClampedAndRounded()
    {
        QFETCH(int, percent);
        QFETCH(QSize, expected);
        PosterWidget::setDefaultCardSize(percent, false);
        QCOMPARE(PosterWidget::cardSize(), expected);

        // A card built afterwards takes the size; its width includes the margins.
        PosterWidget card(makeItem(), nullptr);
        // The poster label has exactly the class-wide size, while the card is 8 pixels wider. At
        // 100 % that means a label of 180 and a card of 188.
        QCOMPARE(card.posterLabel->size(), expected);
        QCOMPARE(card.width(), expected.width() + 8);
    }

    void classWideSettersClamp_data()
    {
        // One table serves four setters, so values travel as double and are cast to int for the
        // durations. The last branch of the test handles any setter name not matched before it, so
        // a new setter needs its own branch there.
        QTest::addColumn<QString>("setter");
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("expected");
        QTest::newRow("auto-focus scale high") << QStringLiteral("autoFocusScale") << 2.0 << 1.4;
        QTest::newRow("auto-focus scale low") << QStringLiteral("autoFocusScale") << 1.0 << 1.1;
        QTest::newRow("auto-focus scale inside") << QStringLiteral("autoFocusScale") << 1.25 << 1.25;
        QTest::newRow("size duration high") << QStringLiteral("sizeDuration") << 5000.0 << 2000.0;
        QTest::newRow("size duration negative") << QStringLiteral("sizeDuration") << -5.0 << 0.0;
        QTest::newRow("hover duration high") << QStringLiteral("hoverDuration") << 4000.0 << 1000.0;
        QTest::newRow("hover duration negative") << QStringLiteral("hoverDuration") << -1.0 << 0.0;
        QTest::newRow("auto-focus duration high") << QStringLiteral("autoFocusDuration") << 9000.0 << 3000.0;
        QTest::newRow("auto-focus duration inside") << QStringLiteral("autoFocusDuration") << 2500.0 << 2500.0;
    }

    void classWideSettersClamp()
    {
        QFETCH(QString, setter);
        QFETCH(double, input);
        QFETCH(double, expected);
        if (setter == QLatin1String("autoFocusScale")) {
            PosterWidget::setAutoFocusScale(input);
            QCOMPARE(PosterWidget::autoFocusScale(), expected);
        } else if (setter == QLatin1String("sizeDuration")) {
            PosterWidget::setDefaultSizeAnimationDuration(int(input));
            QCOMPARE(PosterWidget::sizeAnimationDuration(), int(expected));
        } else if (setter == QLatin1String("hoverDuration")) {
            PosterWidget::setDefaultHoverAnimationDuration(int(input));
            PosterWidget card(makeItem(), nullptr);
            // The default is read from a card built after the setter ran, since a card's
            // animations take their duration from it. The growing and the tinting animation must
            // agree, or the two hover modes would run at different speeds.
            QCOMPARE(card.hoverAnim->duration(), int(expected));
            QCOMPARE(card.tintAnim->duration(), int(expected));
        } else {
            PosterWidget::setAutoFocusAnimationDuration(int(input));
            PosterWidget card(makeItem(), nullptr);
            // The auto-focus duration shows up on a card only once auto-focus starts, because
            // hoverAnim is shared with mouse hover and is given the duration of whichever use
            // begins.
            card.simulateHover(true);
            QCOMPARE(card.hoverAnim->duration(), int(expected));
            // The animation has just started and may have up to 3000 ms to run. It is stopped
            // here, before the card goes out of scope.
            card.hoverAnim->stop();
        }
    }

    void perCardSettersClamp_data()
    {
        QTest::addColumn<double>("autoFocus");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("expected");
        // The hover cap is the larger of the auto-focus scale and the mouse target.
        QTest::newRow("hover capped at 1.1") << 1.1 << QByteArray("hoverScale") << 5.0 << 1.1;
        QTest::newRow("hover capped at 1.4") << 1.4 << QByteArray("hoverScale") << 5.0 << 1.4;
        QTest::newRow("hover floor") << 1.2 << QByteArray("hoverScale") << 0.3 << 1.0;
        QTest::newRow("size high") << 1.2 << QByteArray("sizeScale") << 3.0 << 2.0;
        QTest::newRow("size low") << 1.2 << QByteArray("sizeScale") << 0.1 << 0.5;
        QTest::newRow("cover high") << 1.2 << QByteArray("revealCover") << 2.0 << 1.0;
        QTest::newRow("cover low") << 1.2 << QByteArray("revealCover") << -1.0 << 0.0;
    }

    void perCardSettersClamp()
    {
        QFETCH(double, autoFocus);
        QFETCH(QByteArray, property);
        QFETCH(double, input);
        QFETCH(double, expected);
        // The auto-focus scale has to be set before the property is written, because the hover cap
        // depends on it at that moment.
        PosterWidget::setAutoFocusScale(autoFocus);
        PosterWidget card(makeItem(), nullptr);
        // setProperty returns true only for a property declared in the class. A misspelt name
        // would create a dynamic property and return false, so this check keeps the comparison
        // below from merely reading back an unclamped value.
        QVERIFY(card.setProperty(property.constData(), input));
        QCOMPARE(card.property(property.constData()).toDouble(), expected);
    }

    void geometryFollowsScales()
    {
        PosterWidget card(makeItem(), nullptr);
        QSignalSpy spy(&card, &PosterWidget::scaledGeometryChanged);
        card.setHoverScale(1.1);
        QCOMPARE(spy.count(), 1);
        // 180 x 1.1 = 198 and 260 x 1.1 = 286, and the card adds its 8 pixels of margin to reach
        // 206. Mask, title width, skeleton and shimmer rectangle must all follow in the same step,
        // or parts of the card would be drawn at the old size.
        QCOMPARE(card.posterLabel->size(), QSize(198, 286));
        QCOMPARE(card.width(), 206);
        QCOMPARE(card.posterLabel->mask().boundingRect(), QRect(0, 0, 198, 286));
        QCOMPARE(card.titleLabel->maximumWidth(), 198);
        QCOMPARE(card.skeleton->geometry(), QRect(0, 0, 198, 286));
        QCOMPARE(card.shimmerPosterRect().size(), QSize(198, 286));

        // The two scales multiply: 180 x 1.1 x 0.5 = 99 and 260 x 1.1 x 0.5 = 143. The hover scale
        // set above stays in force while the size scale changes.
        card.setSizeScale(0.5);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(card.posterLabel->size(), QSize(99, 143));

        // Applying the card size without animation puts the size scale back to 1.0 and announces
        // the geometry once, not once per value touched.
        card.applyCardSize(false);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(card.currentSizeScale(), 1.0);
    }

    void posterMaskHasRoundedCorners()
    {
        PosterWidget card(makeItem(), nullptr);
        const QRegion mask = card.posterLabel->mask();
        // The first and last pixels of the 180 x 260 label lie outside the rounded mask. Twelve
        // pixels along the top edge the mask is already full, and the middle of the left edge is
        // not trimmed, so the rounding is confined to the corners.
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(179, 259)));
        QVERIFY(mask.contains(QPoint(12, 0)));
        QVERIFY(mask.contains(QPoint(90, 130)));
        QVERIFY(mask.contains(QPoint(0, 130)));
    }

    void cardSizeChangeAnimation_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("animate");
        QTest::addColumn<double>("startScale");
        QTest::addColumn<double>("renderScale");
        QTest::addColumn<bool>("running");
        // The size scale is relative to the new size, so it starts at old width / new width: 180 /
        // 270 when growing and 270 / 180 = 1.5 when shrinking. The render scale never goes below
        // 1.0 in these rows, so the poster is prepared for the larger end of the animation.
        QTest::newRow("grow keeps the old size first") << 100 << 150 << true << true << 180.0 / 270.0 << 1.0 << true;
        QTest::newRow("shrink renders large") << 150 << 100 << true << true << 1.5 << 1.5 << true;
        QTest::newRow("same size") << 100 << 100 << true << true << 1.0 << 1.0 << false;
        QTest::newRow("hidden card jumps") << 100 << 150 << false << true << 1.0 << 1.0 << false;
        QTest::newRow("not animated") << 100 << 150 << true << false << 1.0 << 1.0 << false;
    }

    void cardSizeChangeAnimation()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, visible);
        QFETCH(bool, animate);
        QFETCH(double, startScale);
        QFETCH(double, renderScale);
        QFETCH(bool, running);

        // A long duration keeps the animation at its start value while the checks below run. With
        // the 0 from init() it would be finished before its state could be read.
        PosterWidget::setDefaultSizeAnimationDuration(2000);
        PosterWidget::setDefaultCardSize(from, false);
        PosterWidget card(makeItem(), nullptr);
        if (visible)
            card.show();
        // Read before the class-wide size changes, since the running rows must show that the label
        // has not jumped when the animation begins.
        const int oldWidth = card.posterLabel->width();

        // The class-wide size comes first, because applyCardSize() on the card works towards
        // whatever cardSize() holds by then.
        PosterWidget::setDefaultCardSize(to, animate);
        card.applyCardSize(animate);
        QCOMPARE(card.sizeAnim->state() == QAbstractAnimation::Running, running);
        QVERIFY(qAbs(card.currentSizeScale() - startScale) < 1e-9);
        QCOMPARE(card.renderScale, renderScale);
        const QSize W = PosterWidget::cardSize();
        if (running)
            QCOMPARE(card.posterLabel->width(), oldWidth);
        else
            QCOMPARE(card.posterLabel->width(), W.width());
        // The factor 1.2 equals the auto-focus scale set in init(), so the picture stays sharp
        // when the card grows. Growing to 270 x 390 gives 324 x 468; shrinking to 180 x 260 with
        // render scale 1.5 gives a factor of 1.8 and the same 324 x 468.
        const double f = 1.2 * renderScale;
        QCOMPARE(card.renderTarget(), QSize(qRound(W.width() * f), qRound(W.height() * f)));

        // The animation ends at the plain new size.
        card.sizeAnim->setCurrentTime(card.sizeAnim->duration());
        QCOMPARE(card.currentSizeScale(), 1.0);
        QCOMPARE(card.posterLabel->width(), W.width());
    }

    void hoverAndAutoFocus_data()
    {
        QTest::addColumn<bool>("tint");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("entered");
        QTest::addColumn<bool>("underMouse");
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("tintOpacity");
        // Each case is run in both modes. In tint mode the scale must stay 1.0 and the state is
        // shown by the veil's opacity, 0 or 1; in plain mode the opacity stays 0 and the scale
        // carries the state.
        for (const bool tint : {false, true}) {
            const auto row = [tint](const char* name) -> QTestData& {
                return QTest::addRow("%s%s", tint ? "tint: " : "", name);
            };
            const double a = 1.2;
            row("enter grows") << tint << false << false << false << QStringLiteral("enter") << (tint ? 1.0 : 1.08) << (tint ? 1.0 : 0.0);
            // Auto-focus outranks the mouse: entering a card that is focused keeps 1.2 instead of
            // dropping to 1.08, and leaving it returns to 1.2, not to 1.0.
            row("enter keeps focus") << tint << true << false << false << QStringLiteral("enter") << (tint ? 1.0 : a) << (tint ? 1.0 : 0.0);
            row("leave returns to focus") << tint << true << false << false << QStringLiteral("leave") << (tint ? 1.0 : a) << (tint ? 1.0 : 0.0);
            row("leave shrinks") << tint << false << true << false << QStringLiteral("leave") << 1.0 << 0.0;
            row("focus on") << tint << false << false << false << QStringLiteral("focusOn") << (tint ? 1.0 : a) << (tint ? 1.0 : 0.0);
            // Losing auto-focus while the pointer is over the card falls back to the mouse state,
            // 1.08 or a full veil. Without the pointer it goes all the way back to rest.
            row("focus off under mouse") << tint << true << false << true << QStringLiteral("focusOff") << (tint ? 1.0 : 1.08) << (tint ? 1.0 : 0.0);
            row("focus off") << tint << true << false << false << QStringLiteral("focusOff") << 1.0 << 0.0;
        }
    }

    void hoverAndAutoFocus()
    {
        QFETCH(bool, tint);
        QFETCH(bool, focused);
        QFETCH(bool, entered);
        QFETCH(bool, underMouse);
        QFETCH(QString, action);
        QFETCH(double, scale);
        QFETCH(double, tintOpacity);

        PosterWidget card(makeItem(), nullptr);
        // The mode is chosen before the starting state is built up, so that the focus and enter
        // steps below already act on the veil or on the scale as the row expects.
        card.setTintOnHover(tint);
        if (focused)
            card.simulateHover(true);
        if (entered)
            sendEnter(&card);
        // The flag behind underMouse() is set by hand after the enter event, so the value from the
        // row stands whatever that event left behind.
        card.setAttribute(Qt::WA_UnderMouse, underMouse);

        if (action == QLatin1String("enter"))
            sendEnter(&card);
        else if (action == QLatin1String("leave"))
            sendLeave(&card);
        else
            card.simulateHover(action == QLatin1String("focusOn"));

        QCOMPARE(card.currentHoverScale(), scale);
        QCOMPARE(card.tintEffect->opacity(), tintOpacity);
        if (tint) {
            QCOMPARE(card.posterLabel->size(), PosterWidget::cardSize());
            // The card is never shown, so isVisible() would be false in any case. isHidden()
            // reports the overlay's own state: in tint mode it stays in place even at opacity 0.
            QVERIFY(!card.tintOverlay->isHidden());
        }
    }

    void tintModeOffRestoresPlainCard()
    {
        PosterWidget card(makeItem(), nullptr);
        card.setTintOnHover(true);
        sendEnter(&card);
        QCOMPARE(card.tintEffect->opacity(), 1.0);
        // Leaving tint mode in the middle of a hover must clear the veil at once, since no leave
        // event will come to fade it out. The next enter then has to use the growing effect again.
        card.setTintOnHover(false);
        QCOMPARE(card.tintEffect->opacity(), 0.0);
        QVERIFY(card.tintOverlay->isHidden());
        sendEnter(&card);
        QCOMPARE(card.currentHoverScale(), 1.08);
    }

    void clickRule_data()
    {
        QTest::addColumn<int>("pressButton");
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<int>("releaseButton");
        QTest::addColumn<int>("clicks");
        QTest::newRow("still") << int(Qt::LeftButton) << QPoint(0, 0) << int(Qt::LeftButton) << 1;
        // The distance is counted as |dx| + |dy|, so (4, 4) makes 8 and still clicks while (5, 4)
        // makes 9 and is a drag. The two rows pin the limit from both sides.
        QTest::newRow("8 px still clicks") << int(Qt::LeftButton) << QPoint(4, 4) << int(Qt::LeftButton) << 1;
        QTest::newRow("9 px is a drag") << int(Qt::LeftButton) << QPoint(5, 4) << int(Qt::LeftButton) << 0;
        QTest::newRow("drag back and forth") << int(Qt::LeftButton) << QPoint(-30, 0) << int(Qt::LeftButton) << 0;
        QTest::newRow("right button") << int(Qt::RightButton) << QPoint(0, 0) << int(Qt::RightButton) << 0;
        QTest::newRow("released with another button") << int(Qt::LeftButton) << QPoint(0, 0) << int(Qt::RightButton) << 0;
    }

    void clickRule()
    {
        QFETCH(int, pressButton);
        QFETCH(QPoint, move);
        QFETCH(int, releaseButton);
        QFETCH(int, clicks);

        PosterWidget card(makeItem(QStringLiteral("Clicked Show")), nullptr);
        QSignalSpy spy(&card, &PosterWidget::clicked);
        const QPoint start(40, 60);
        const auto press = Qt::MouseButton(pressButton);
        const auto release = Qt::MouseButton(releaseButton);
        // Press, move and release follow the order of a real gesture. The drag decision falls
        // during the moves; the release happens at the starting point, so a check of press against
        // release position alone would wrongly count the drag rows as clicks.
        sendMouse(&card, QEvent::MouseButtonPress, start, press, press);
        sendMouse(&card, QEvent::MouseMove, start + move, Qt::NoButton, press);
        // Coming back to the start does not re-arm a drag.
        if (move != QPoint(0, 0))
            sendMouse(&card, QEvent::MouseMove, start, Qt::NoButton, press);
        sendMouse(&card, QEvent::MouseButtonRelease, start, release, Qt::NoButton);
        QCOMPARE(spy.count(), clicks);
        if (clicks)
            QCOMPARE(spy.first().first().value<MediaItem>().title, QStringLiteral("Clicked Show"));

        // Whatever happened, the press is used up: a lone release never clicks.
        spy.clear();
        // A press flag left set by a drag or by a foreign button would turn this release into a
        // click.
        sendMouse(&card, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(spy.count(), 0);
    }

    void titleIsElidedPlainText()
    {
        // The markup in the title must be shown as typed. Were the label to guess the format, the
        // tags would vanish and the width measured for elision would not match the text drawn.
        const QString title = QStringLiteral("<b>Bold</b> & the <i>Beautiful</i> Adventures of Someone With a Long Name");
        PosterWidget card(makeItem(title), nullptr);
        QCOMPARE(card.titleLabel->textFormat(), Qt::PlainText);
        const QFontMetrics fm(card.titleLabel->font());
        QCOMPARE(card.titleLabel->font().pixelSize(), 17);
        // The label always has room for two lines plus 2 pixels, so cards with one-line and
        // two-line titles have the same height and line up in a row.
        QCOMPARE(card.titleLabel->height(), 2 * fm.lineSpacing() + 2);
        QCOMPARE(card.titleLabel->text(), elideToTwoLines(title, fm, 180));
        QVERIFY(card.titleLabel->text().contains(QLatin1Char('\n')));

        // The tooltip shows the title as text, markup and all.
        const QString tip = card.titleLabel->toolTip();
        QTextDocument doc;
        // Tooltips switch to rich text when the string looks like it. The document reads the
        // tooltip by the same guess, so the check accepts any escaping that ends up displaying the
        // exact title.
        if (Qt::mightBeRichText(tip))
            doc.setHtml(tip);
        else
            doc.setPlainText(tip);
        QCOMPARE(doc.toPlainText(), title);

        // Plain titles keep a plain tooltip.
        PosterWidget plain(makeItem(QStringLiteral("Harbour")), nullptr);
        QCOMPARE(plain.titleLabel->toolTip(), QStringLiteral("Harbour"));
    }

    void titleIsCleanedOnceAndKeptOnResize()
    {
        PosterWidget card(makeItem(QStringLiteral("Caf\u00e9 \u6771\u4eac Stories")), nullptr);
        const QString shown = card.titleLabel->text();
        // 0x6771 is the first of the two Japanese characters in the title, which cleaning takes
        // out. The resize fits the title to the label again, so it must start from the cleaned
        // text or the characters would return.
        QVERIFY(!shown.contains(QChar(0x6771)));
        card.applyCardSize(false);
        QCOMPARE(card.titleLabel->text(), shown);
    }

    void ratingText_data()
    {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 8.0 << QStringLiteral("★ 8.0");
        // One decimal is shown and rounded, not cut: 7.46 becomes 7.5. A rating of zero is still
        // printed and not left out.
        QTest::newRow("rounded") << 7.46 << QStringLiteral("★ 7.5");
        QTest::newRow("zero") << 0.0 << QStringLiteral("★ 0.0");
    }

    void ratingText()
    {
        QFETCH(double, rating);
        QFETCH(QString, text);
        PosterWidget card(makeItem(QStringLiteral("X"), rating), nullptr);
        QCOMPARE(card.ratingLabel->text(), text);
        QCOMPARE(card.ratingLabel->objectName(), QStringLiteral("ratingLabel"));
    }

    void elision_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << QString() << 100 << QStringLiteral("empty");
        QTest::newRow("spaces") << QStringLiteral("    ") << 100 << QStringLiteral("empty");
        QTest::newRow("fits") << QStringLiteral("Dune") << 180 << QStringLiteral("one");
        QTest::newRow("spaces collapse") << QStringLiteral("  The   Wire ") << 180 << QStringLiteral("collapsed");
        QTest::newRow("long word") << QStringLiteral("Supercalifragilisticexpialidocious") << 60 << QStringLiteral("word");
        QTest::newRow("long rest") << QStringLiteral("The Extraordinary Chronicles of a Very Small Town in the Middle of Nowhere")
                                   << 120 << QStringLiteral("two");
        QTest::newRow("short words") << QStringLiteral("A Tale of Two Cities and Other Stories of Old London Town")
                                     << 150 << QStringLiteral("two");
        QTest::newRow("long word then rest") << QStringLiteral("Supercalifragilisticexpialidocious and friends")
                                             << 60 << QStringLiteral("wordThenRest");
    }

    void elision()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, kind);
        const QFontMetrics fm(titleFont());
        const QString out = elideToTwoLines(text, fm, width);
        const QChar ellipsis(0x2026);

        if (kind == QLatin1String("empty")) {
            QCOMPARE(out, QString());
        } else if (kind == QLatin1String("one")) {
            QCOMPARE(out, text);
        } else if (kind == QLatin1String("collapsed")) {
            QCOMPARE(out, QStringLiteral("The Wire"));
        } else if (kind == QLatin1String("word")) {
            // A single word too wide for the line is shortened on that line. Breaking it over two
            // lines would split the word, so no newline may appear.
            QVERIFY(!out.contains(QLatin1Char('\n')));
            QVERIFY(out.endsWith(ellipsis));
            QVERIFY(fm.horizontalAdvance(out) <= width);
        } else {
            const QStringList lines = out.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QVERIFY(fm.horizontalAdvance(lines.at(0)) <= width);
            QVERIFY(fm.horizontalAdvance(lines.at(1)) <= width);
            QVERIFY(lines.at(1).endsWith(ellipsis));
            if (kind == QLatin1String("two")) {
                // Line 1 is greedy: the next word would not have fitted.
                const QStringList words = text.split(QLatin1Char(' '));
                const int used = int(lines.at(0).split(QLatin1Char(' ')).size());
                QVERIFY(fm.horizontalAdvance(lines.at(0) + QLatin1Char(' ') + words.at(used)) > width);
                // The first line must be an unaltered start of the text that ends at a word
                // boundary, so it carries no ellipsis and cuts no word.
                QVERIFY(text.startsWith(lines.at(0) + QLatin1Char(' ')));
            } else {
                QVERIFY(lines.at(0).endsWith(ellipsis));
                QVERIFY(lines.at(1).startsWith(QStringLiteral("an")));
            }
        }
    }

    // Largest difference of one colour channel between two images of one size.
    static int largestDifference(const QImage& a, const QImage& b)
    {
        // Images of different sizes count as the greatest possible difference, so a check for
        // likeness fails instead of reading pixels outside one of them. Although this helper sits
        // among the slots, Qt Test runs only slots without parameters and so passes over it.
        if (a.size() != b.size())
            return 255;
        const QImage x = a.convertToFormat(QImage::Format_ARGB32);
        const QImage y = b.convertToFormat(QImage::Format_ARGB32);
        int largest = 0;
        for (int row = 0; row < x.height(); ++row) {
            for (int col = 0; col < x.width(); ++col) {
                const QRgb p = x.pixel(col, row);
                const QRgb q = y.pixel(col, row);
                // Alpha is left out; the grabs compared here are judged by their visible colours.
                largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            }
        }
        return largest;
    }

    void fadeLabelShowsWhatALabelShows_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("plain") << QStringLiteral("color: #FFFFFF;");
        QTest::newRow("pill") << QStringLiteral("color: #8A8AFF; font-size: 13px; background-color: rgba(255, 255, "
                                                "255, 0.3); border-radius: 7px; padding: 2px 8px;");
    }

    void fadeLabelShowsWhatALabelShows()
    {
        // A fading label keeps its look in a pixmap: at full opacity it must
        // show what a QLabel shows, and a new text, font or size at once.
        QFETCH(QString, sheet);
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(30, 40, 60));
        backdrop.setPalette(palette);
        backdrop.resize(200, 140);
        auto* label = new QLabel(QStringLiteral("★ 8.5"), &backdrop);
        auto* fading = new FadeLabel(QStringLiteral("★ 8.5"), &backdrop);
        // Two areas of one size on one evenly coloured backdrop, so that a single grab holds both
        // labels and their cut-outs can be compared pixel by pixel.
        const QRect first(10, 10, 150, 36);
        const QRect second(10, 70, 150, 36);
        // Both labels are handled as QLabel*. setText and setFont are not virtual, so the base
        // class versions run and the fading label has to notice the change by itself and renew its
        // pixmap.
        for (QLabel* l : std::initializer_list<QLabel*>{label, fading}) {
            l->setStyleSheet(sheet);
            l->resize(first.size());
        }
        label->move(first.topLeft());
        fading->move(second.topLeft());
        const auto same = [&] {
            const QImage shot = backdrop.grab().toImage();
            return largestDifference(shot.copy(first), shot.copy(second));
        };
        // A difference of up to 3 per channel is allowed, since blending through a pixmap can
        // round differently from painting straight onto the backdrop. A stale text or font would
        // differ by far more.
        QVERIFY2(same() <= 3, qPrintable(QString::number(same())));

        for (QLabel* l : std::initializer_list<QLabel*>{label, fading})
            l->setText(QStringLiteral("★ 9.1 neu"));
        QVERIFY2(same() <= 3, qPrintable(QString::number(same())));
        QFont bigger = fading->font();
        bigger.setPixelSize(20);
        for (QLabel* l : std::initializer_list<QLabel*>{label, fading}) {
            l->setFont(bigger);
            l->resize(140, 34);
        }
        QVERIFY2(same() <= 3, qPrintable(QString::number(same())));

        // Faded out it shows the backdrop; half way it lies between.
        const QImage full = backdrop.grab().toImage().copy(second);
        fading->setOpacity(0.0);
        const QImage gone = backdrop.grab().toImage().copy(second);
        QCOMPARE(gone.pixelColor(second.width() - 2, second.height() / 2), QColor(30, 40, 60));
        QVERIFY(largestDifference(gone, full) > 40);
        fading->setOpacity(0.5);
        const QImage half = backdrop.grab().toImage().copy(second);
        const int toFull = largestDifference(half, full);
        const int toGone = largestDifference(half, gone);
        // Half opacity must be clearly apart from both ends. Being close to one of them would mean
        // that the opacity is treated as on or off.
        QVERIFY2(toFull > 10 && toGone > 10, qPrintable(QStringLiteral("%1 %2").arg(toFull).arg(toGone)));
    }

    void skeletonFollowsPhaseSizeAndAccent()
    {
        // Frames of the resting size come from a cache of drawn frames; any
        // other size is drawn directly. Both must show the same, and the
        // cache must follow the phase and the accent colour.
        const QColor accent = Theme::accent();
        PosterSkeleton skeleton;
        skeleton.resize(PosterWidget::cardSize());
        skeleton.setPhase(30);
        const QImage cached = skeleton.grab().toImage();
        // Six is the step of one shimmer tick, so two neighbouring frames must already look
        // different. Going back to 30 must then give exactly the first frame.
        skeleton.setPhase(36);
        QVERIFY(largestDifference(skeleton.grab().toImage(), cached) > 5);
        skeleton.setPhase(30);
        QCOMPARE(skeleton.grab().toImage(), cached);

        // The skeleton keeps its 180 x 260 while the resting size becomes 216 x 312, so the same
        // picture now takes the direct path. The default is put back before the comparison so that
        // the later grabs use the cache again.
        PosterWidget::setDefaultCardSize(120, false);
        const QImage direct = skeleton.grab().toImage();
        PosterWidget::setDefaultCardSize(100, false);
        QVERIFY2(largestDifference(direct, cached) <= 2, qPrintable(QString::number(largestDifference(direct, cached))));

        Theme::setAccent(QColor(230, 120, 20));
        const QImage recoloured = skeleton.grab().toImage();
        // The accent is restored before the check, because a failing QVERIFY leaves the function
        // at once and init() does not reset the accent for the tests after it.
        Theme::setAccent(accent);
        QVERIFY(largestDifference(recoloured, cached) > 5);
        QCOMPARE(skeleton.grab().toImage(), cached);

        // The cover is a look of its own, different from the shimmer frame, and its opacity has to
        // reach the painting: 0.4 and 0.0 may not give the same image.
        skeleton.beginCover();
        skeleton.setCoverOpacity(0.4);
        const QImage cover = skeleton.grab().toImage();
        QVERIFY(largestDifference(cover, cached) > 5);
        skeleton.setCoverOpacity(0.0);
        QVERIFY(largestDifference(skeleton.grab().toImage(), cover) > 5);
    }

    void firstShowShimmers()
    {
        // No manager: nothing can load, so the shimmer stays.
        PosterWidget card(makeItem(), nullptr);
        QVERIFY(card.skeleton->isHidden());
        QVERIFY(!card.shimmerTimer->isActive());
        card.show();
        QVERIFY(card.shimmerTimer->isActive());
        QVERIFY(card.skeleton->isVisible());
        QCOMPARE(card.titleLabel->opacity(), 0.0);
        QCOMPARE(card.ratingLabel->opacity(), 0.0);
        QCOMPARE(card.posterLabel->text(), QStringLiteral("..."));

        // The phase runs 6 per tick and wraps at 100.
        for (int i = 0; i < 17; ++i)
            card.shimmerTick();
        QCOMPARE(card.skeleton->phase, 2);

        card.hide();
        QVERIFY(!card.shimmerTimer->isActive());
        QVERIFY(card.skeleton->isHidden());
        // A tick that arrives after hiding must not move the phase, so the value is still 2.
        card.shimmerTick();
        QCOMPARE(card.skeleton->phase, 2);
    }

    void revealFadesInTextAndEndsOpaque()
    {
        PosterWidget card(makeItem(), nullptr);
        card.show();
        deliverPoster(&card, Qt::red);
        QVERIFY(card.isRevealed());
        QVERIFY(!card.shimmerTimer->isActive());
        // The skeleton changes from shimmer to cover and fades out above the new picture, so it is
        // still in use here although the shimmer timer has stopped.
        QVERIFY(card.skeleton->covering);
        QVERIFY(card.posterLabel->text().isEmpty());
        // The end of the fade hides the cover.
        QTRY_VERIFY(card.skeleton->isHidden());
        QCOMPARE(card.titleLabel->opacity(), 1.0);
        QCOMPARE(card.ratingLabel->opacity(), 1.0);
        QCOMPARE(card.currentRevealCover(), 0.0);

        // A second poster only replaces the picture.
        card.revealPoster();
        QVERIFY(card.skeleton->isHidden());
    }

    void hideDuringRevealFinishesIt()
    {
        PosterWidget card(makeItem(), nullptr);
        card.show();
        deliverPoster(&card, Qt::blue);
        // Shows that the fade is really under way; otherwise the hide below would have nothing to
        // finish.
        QVERIFY(card.titleLabel->opacity() < 1.0);
        // Hiding takes the fade straight to its end. Text opacity 1.0 and cover 0.0 are set now,
        // so the next show does not begin with half-faded text or a leftover cover.
        card.hide();
        QCOMPARE(card.titleLabel->opacity(), 1.0);
        QCOMPARE(card.ratingLabel->opacity(), 1.0);
        QVERIFY(card.skeleton->isHidden());
        QCOMPARE(card.currentRevealCover(), 0.0);

        card.show();
        QVERIFY(card.isRevealed());
        QVERIFY(card.skeleton->isHidden());
        QVERIFY(!card.shimmerTimer->isActive());
        card.hide();
        card.show();
        QVERIFY(card.skeleton->isHidden());
    }

    void failureBeforeRevealShimmersAgain()
    {
        PosterWidget card(makeItem(), nullptr);
        card.show();
        card.hide();
        // A hidden card ticks for nobody: the shimmer waits for the next show.
        card.posterLoadFailed();
        QVERIFY(!card.shimmerTimer->isActive());
        card.show();
        QVERIFY(card.shimmerTimer->isActive());
        QVERIFY(card.skeleton->isVisible());
        card.posterLoadFailed();
        QVERIFY(card.shimmerTimer->isActive());

        // After a reveal a failure changes nothing.
        PosterWidget shown(makeItem(), nullptr);
        shown.show();
        deliverPoster(&shown, Qt::green);
        // Covers the failure that arrives after a poster was already shown: the card must keep its
        // picture and not go back to waiting.
        shown.hide();
        shown.posterLoadFailed();
        QVERIFY(!shown.shimmerTimer->isActive());
        QVERIFY(shown.skeleton->isHidden());
    }

    // Lists often hold titles without a poster: such a card shows its text
    // over a still placeholder at once, in a row and as a search result.
    void cardWithoutPosterShowsItsText_data()
    {
        QTest::addColumn<bool>("tint");
        QTest::newRow("row card") << false;
        QTest::newRow("search result") << true;
    }

    void cardWithoutPosterShowsItsText()
    {
        QFETCH(bool, tint);
        QWidget backdrop;
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(10, 10, 15));
        backdrop.setPalette(palette);
        backdrop.setAutoFillBackground(true);
        backdrop.resize(260, 420);
        auto* card = new PosterWidget(makeItem(QStringLiteral("Ohne Bild"), 6.5, QString()), nullptr, &backdrop);
        card->setTintOnHover(tint);
        card->move(20, 20);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        const auto checkStill = [card] {
            // A failing QCOMPARE in a lambda returns from the lambda only. The callers therefore
            // ask currentTestFailed() afterwards and leave the test themselves.
            QCOMPARE(card->posterLabel->text(), noPosterText());
            QVERIFY(!card->shimmerTimer->isActive());
            QVERIFY(card->skeleton->isHidden());
            QCOMPARE(card->titleLabel->opacity(), 1.0);
            QCOMPARE(card->ratingLabel->opacity(), 1.0);
        };
        checkStill();
        if (QTest::currentTestFailed())
            return;
        // Neither a failure report nor a resize nor another show brings the shimmer.
        card->posterLoadFailed();
        card->applyCardSize(false);
        card->hide();
        card->show();
        checkStill();
        if (QTest::currentTestFailed())
            return;
        // Having no poster is a resting state of its own: the text is visible although no reveal
        // has taken place.
        QVERIFY(!card->isRevealed());

        // The title is painted in white, not left transparent.
        const QImage shot = card->grab().toImage();
        const QRect title = card->titleLabel->geometry();
        // Opacity 1.0 on the label does not prove that anything was painted, so the bright pixels
        // in the title area are counted. The backdrop is nearly black, so lightness above 200 can
        // come only from the text.
        int bright = 0;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x)
                bright += shot.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        }
        QVERIFY2(bright > 20, qPrintable(QString::number(bright)));
    }

    void rendersRoundedPosterWithShadow()
    {
        QWidget backdrop;
        QPalette palette = backdrop.palette();
        // A middle grey leaves room for the shadow to be seen as darker than its surroundings.
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        backdrop.setPalette(palette);
        backdrop.setAutoFillBackground(true);
        backdrop.resize(260, 420);
        auto* card = new PosterWidget(makeItem(), nullptr, &backdrop);
        card->move(20, 20);
        backdrop.show();
        deliverPoster(card, QColor(200, 30, 30));
        QTRY_VERIFY(card->skeleton->isHidden());

        const QImage shot = backdrop.grab().toImage();
        // The poster rectangle is in card coordinates, and the move by the card's position turns
        // it into coordinates of the grabbed backdrop.
        const QRect poster = card->shimmerPosterRect().translated(card->pos());
        const QColor centre = shot.pixelColor(poster.center());
        QVERIFY2(qAbs(centre.red() - 200) < 8 && centre.green() < 40, qPrintable(centre.name()));
        // The corner is cut off by the rounding.
        const QColor corner = shot.pixelColor(poster.topLeft());
        QVERIFY2(!(corner.red() > 150 && corner.green() < 60), qPrintable(corner.name()));
        // The shadow darkens the backdrop just below the poster.
        const QColor below = shot.pixelColor(poster.right() - 5, poster.bottom() + 4);
        // The point (5, 5) lies outside the card, which starts at (20, 20), and serves as the
        // reference for the untouched backdrop.
        const QColor far = shot.pixelColor(5, 5);
        QVERIFY2(below.lightness() < far.lightness() - 8, qPrintable(below.name() + QLatin1Char(' ') + far.name()));
    }

    void selectionKeepsLook()
    {
        PosterWidget card(makeItem(), nullptr);
        card.resize(card.sizeHint());
        deliverPoster(&card, QColor(40, 160, 90));
        // The fade is ended before the first grab, so that both images show a card at rest and a
        // difference could come only from the selection.
        card.finishReveal();
        const QImage before = card.grab().toImage();
        card.setSelected(true);
        QVERIFY(card.isSelected());
        QCOMPARE(card.grab().toImage(), before);
    }

    void tintVeilsThePosterUnderTheWindowSheet()
    {
        // The window's sheet gives every plain widget a dark background; the
        // veil must stay a light, translucent one over the poster.
        QWidget window;
        // A sheet set on the window also applies to its children, including the overlay, which is
        // how a general background rule could cover the poster.
        window.setStyleSheet(DarkTheme::templateText());
        window.resize(260, 400);
        auto* card = new PosterWidget(makeItem(), nullptr, &window);
        card->move(20, 20);
        card->resize(card->sizeHint());
        deliverPoster(card, QColor(30, 120, 200));
        card->finishReveal();
        card->setTintOnHover(true);
        card->setHoverAnimationDuration(0);
        card->simulateHover(true);
        QTRY_COMPARE(card->tintEffect->opacity(), 1.0);
        const QImage shot = window.grab().toImage();
        // Red is 30 + 170 x 80/255 = 83, green 120 + 80 x 80/255 = 145 and blue 200 + 20 x 80/255
        // = 206. An opaque dark overlay would miss these by far more than the allowed 10.
        const QColor centre = shot.pixelColor(card->shimmerPosterRect().translated(card->pos()).center());
        // 80/255 of (200, 200, 220) over (30, 120, 200).
        QVERIFY2(qAbs(centre.red() - 83) < 10 && qAbs(centre.green() - 145) < 10 && qAbs(centre.blue() - 206) < 10,
                 qPrintable(centre.name()));
    }

    void panelIsRoundedAndFramesThePoster()
    {
        // The dark panel shows as a thin frame round the poster and is cut
        // off at the corners.
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(250, 250, 250));
        backdrop.setPalette(palette);
        auto* card = new PosterWidget(makeItem(), nullptr, &backdrop);
        backdrop.resize(card->sizeHint() + QSize(40, 40));
        card->move(20, 20);
        card->resize(card->sizeHint());
        deliverPoster(card, QColor(200, 30, 30));
        card->finishReveal();
        const QImage shot = backdrop.grab().toImage();
        const QRect area = card->shimmerPosterRect().translated(card->pos());
        // One pixel below the top edge lies within the 2 pixel frame, and the horizontal middle
        // keeps clear of the rounded corners. The poster itself, with red at 200, would fail the
        // check.
        const QColor frame = shot.pixelColor(area.center().x(), area.top() + 1);
        QVERIFY2(qAbs(frame.red() - 0x1E) < 6 && qAbs(frame.blue() - 0x2A) < 6, qPrintable(frame.name()));
        const QColor corner = shot.pixelColor(area.topLeft());
        QVERIFY2(corner.lightness() > 200, qPrintable(corner.name()));
        // The contents are inset by 2 pixels on each side, which leaves the panel visible around
        // the picture.
        QCOMPARE(card->posterLabel->contentsRect(), card->posterLabel->rect().adjusted(2, 2, -2, -2));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included here, after the class. Without it the program would not link and Qt Test could not
// find the slots.
TARVELO_TEST_MAIN(TestPosterWidget)
#include "tst_posterwidget.moc"
