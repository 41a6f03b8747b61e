/*
 * Drives HoverButton and HoverRow through hover events, setters and painting, and checks how far
 * their highlight has faded. A test finds the widget's animation with animationOf() and moves its
 * clock by hand with setCurrentTime(), so results do not depend on real time. Tests shared by both
 * widgets read hoverProgress through the property system, since makeWidget() returns a plain
 * QWidget. The paint tests skip the animation: they set the progress, render into a transparent
 * image and compare pixels. The default duration and the accent are shared state, so cleanup()
 * puts both back after each row.
 */
#include "core/HoverButton.h"
#include "core/HoverRow.h"
#include "core/Theme.h"
#include "support/TestEnv.h"

#include <QEnterEvent>
#include <QHoverEvent>
#include <QImage>
#include <QPropertyAnimation>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The offscreen platform has no real cursor, so the events are sent by hand.
void sendEnter(QWidget* w)
{
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &e);
}

void sendLeave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// Qt sends these as well as enter and leave once WA_Hover is set, so a widget sees two events for
// one real entry.
void sendHover(QWidget* w, QEvent::Type type)
{
    QHoverEvent e(type, QPointF(6, 6), QPointF(6, 6), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &e);
}

// Searches the QObject tree, so the animation must be a child of the widget; the result is null if
// there is none. The pointer dies with the widget.
QPropertyAnimation* animationOf(QWidget* w)
{
    return w->findChild<QPropertyAnimation*>();
}

// Counts fades that began. The first argument of stateChanged is the new state, so a fade that
// starts and ends emits twice but counts once.
int runningStarts(const QSignalSpy& spy)
{
    int n = 0;
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).value<QAbstractAnimation::State>() == QAbstractAnimation::Running)
            ++n;
    }
    return n;
}

// Renders without the window background, so only the widget's own paint shows.
QImage renderTransparent(QWidget* w)
{
    // For this format pixel() returns the stored premultiplied value, so callers pass the expected
    // colour through qPremultiply() before comparing.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory and the widget is blended onto it, so it has to be
    // cleared first.
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Allows a difference of one, because scaling a channel by alpha rounds: 100 at alpha 15 is 5.88,
// which may end up as 5 or 6.
bool near(int actual, int expected)
{
    return std::abs(actual - expected) <= 1;
}

QByteArray describe(QRgb premultiplied, QRgb expected)
{
    return QByteArray("got ") + QByteArray::number(premultiplied, 16) + " want "
        + QByteArray::number(expected, 16);
}

bool nearRgba(QRgb a, QRgb b)
{
    return near(qRed(a), qRed(b)) && near(qGreen(a), qGreen(b)) && near(qBlue(a), qBlue(b))
        && near(qAlpha(a), qAlpha(b));
}

// The widget picks up the default duration in force at this moment, so a test that changes the
// default must do so first. Any kind other than "button" gives a HoverRow.
std::unique_ptr<QWidget> makeWidget(const QString& kind)
{
    if (kind == QLatin1String("button"))
        return std::make_unique<HoverButton>(QStringLiteral("Play"));
    return std::make_unique<HoverRow>();
}

} // namespace

class TestHoverWidgets : public QObject
{
    Q_OBJECT
private:
    QColor m_accent;

    void addKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("button") << "button";
        QTest::newRow("row") << "row";
    }

private Q_SLOTS:
    void initTestCase() { m_accent = Theme::accent(); }

    void cleanup()
    {
        // defaultDuration() expects 180 before it sets anything; without this reset its second row
        // would find the 0 left by the first.
        HoverButton::setDefaultHoverAnimationDuration(180);
        Theme::setAccent(m_accent);
    }

    void defaultDuration_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("stored");
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("too long") << 5000 << 1000;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("upper bound") << 1000 << 1000;
        QTest::newRow("within") << 250 << 250;
    }

    void defaultDuration()
    {
        QFETCH(int, set);
        QFETCH(int, stored);
        QCOMPARE(HoverButton::defaultHoverAnimationDuration(), 180);
        HoverButton::setDefaultHoverAnimationDuration(set);
        QCOMPARE(HoverButton::defaultHoverAnimationDuration(), stored);
        // Built after the change, since the default is read at construction. HoverRow takes its
        // duration from HoverButton's default as well.
        HoverButton button;
        HoverRow row;
        QCOMPARE(animationOf(&button)->duration(), stored);
        QCOMPARE(animationOf(&row)->duration(), stored);
    }

    void setUp_data() { addKinds(); }

    // Checks what construction leaves behind. WA_Hover makes Qt send hover events, and
    // WA_OpaquePaintEvent must stay off because a translucent highlight needs what lies behind it
    // drawn first.
    void setUp()
    {
        QFETCH(QString, kind);
        const auto w = makeWidget(kind);
        QVERIFY(w->testAttribute(Qt::WA_Hover));
        QVERIFY(!w->testAttribute(Qt::WA_OpaquePaintEvent));
        QCOMPARE(w->cursor().shape(), Qt::PointingHandCursor);
        QPropertyAnimation* anim = animationOf(w.get());
        QVERIFY(anim);
        QCOMPARE(anim->targetObject(), w.get());
        QCOMPARE(anim->propertyName(), QByteArray("hoverProgress"));
        QCOMPARE(anim->easingCurve().type(), QEasingCurve::OutQuad);
        QCOMPARE(w->property("hoverProgress").toDouble(), 0.0);
    }

    void zeroDurationFadesAtOnce_data() { addKinds(); }

    // An animation of duration 0 jumps to its end value on start, so the progress is final when
    // the event returns. Enter/leave and the hover pair must each work without the other.
    void zeroDurationFadesAtOnce()
    {
        QFETCH(QString, kind);
        HoverButton::setDefaultHoverAnimationDuration(0);
        const auto w = makeWidget(kind);
        sendEnter(w.get());
        QCOMPARE(w->property("hoverProgress").toDouble(), 1.0);
        sendLeave(w.get());
        QCOMPARE(w->property("hoverProgress").toDouble(), 0.0);
        sendHover(w.get(), QEvent::HoverEnter);
        QCOMPARE(w->property("hoverProgress").toDouble(), 1.0);
        sendHover(w.get(), QEvent::HoverLeave);
        QCOMPARE(w->property("hoverProgress").toDouble(), 0.0);
    }

    // The default is copied at construction: changing it to 500 leaves the first button at 180.
    // The setter of a single button clamps to 0 to 1000 and leaves the shared default alone.
    void existingButtonKeepsItsDuration()
    {
        HoverButton button;
        HoverButton::setDefaultHoverAnimationDuration(500);
        QCOMPARE(animationOf(&button)->duration(), 180);
        HoverButton later;
        QCOMPARE(animationOf(&later)->duration(), 500);

        button.setHoverAnimationDuration(5000);
        QCOMPARE(animationOf(&button)->duration(), 1000);
        button.setHoverAnimationDuration(-1);
        QCOMPARE(animationOf(&button)->duration(), 0);
        QCOMPARE(HoverButton::defaultHoverAnimationDuration(), 500);
    }

    void hoverMoveStartsNothingNew()
    {
        HoverButton button;
        QPropertyAnimation* anim = animationOf(&button);
        QSignalSpy spy(anim, &QAbstractAnimation::stateChanged);
        sendEnter(&button);
        // A third of 180 ms, where OutQuad gives 1 - (2/3)^2, about 0.56.
        anim->setCurrentTime(60);
        const double reached = button.hoverProgress();
        QVERIFY(reached > 0.0 && reached < 1.0);

        // Hover events during the fade must not restart it. A restart would show as a second
        // Running entry, a start value of 0.56 and a time of 0.
        sendHover(&button, QEvent::HoverEnter);
        for (int i = 0; i < 3; ++i)
            sendHover(&button, QEvent::HoverMove);
        QCOMPARE(runningStarts(spy), 1);
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        QCOMPARE(anim->startValue().toDouble(), 0.0);
        QCOMPARE(anim->currentTime(), 60);
        QCOMPARE(button.hoverProgress(), reached);

        // Once the fade is over, staying on the button still starts nothing.
        anim->setCurrentTime(anim->duration());
        QCOMPARE(anim->state(), QAbstractAnimation::Stopped);
        QCOMPARE(button.hoverProgress(), 1.0);
        sendHover(&button, QEvent::HoverMove);
        QCOMPARE(runningStarts(spy), 1);
    }

    void leaveWithoutEnterStartsNothing()
    {
        HoverButton button;
        QSignalSpy spy(animationOf(&button), &QAbstractAnimation::stateChanged);
        sendLeave(&button);
        sendHover(&button, QEvent::HoverLeave);
        // Counts all state changes, not just starts, as there is nothing to fade from progress 0.
        QCOMPARE(spy.count(), 0);
    }

    void leaveAtMidFadeReverses_data() { addKinds(); }

    // Leaving half way turns the fade round without a jump. At 90 of 180 ms OutQuad gives 1 -
    // 0.5^2 = 0.75, so the way back runs from 0.75 to 0. It takes the full 180 ms again, not a
    // share of it.
    void leaveAtMidFadeReverses()
    {
        QFETCH(QString, kind);
        const auto w = makeWidget(kind);
        QPropertyAnimation* anim = animationOf(w.get());
        sendEnter(w.get());
        anim->setCurrentTime(90);
        const double reached = w->property("hoverProgress").toDouble();
        QVERIFY(qFuzzyCompare(reached, QEasingCurve(QEasingCurve::OutQuad).valueForProgress(0.5)));

        sendLeave(w.get());
        QCOMPARE(anim->state(), QAbstractAnimation::Running);
        QCOMPARE(anim->startValue().toDouble(), reached);
        QCOMPARE(anim->endValue().toDouble(), 0.0);
        QCOMPARE(anim->duration(), 180);
        QCOMPARE(anim->currentTime(), 0);
        QCOMPARE(w->property("hoverProgress").toDouble(), reached);

        anim->setCurrentTime(180);
        QCOMPARE(w->property("hoverProgress").toDouble(), 0.0);
    }

    // A repeated true is ignored while the fade to 1 is under way. False is a real change, so it
    // counts as the second start and begins at the progress reached.
    void setHoveredTwiceStartsOneFade()
    {
        HoverRow row;
        QPropertyAnimation* anim = animationOf(&row);
        QSignalSpy spy(anim, &QAbstractAnimation::stateChanged);
        row.setHovered(true);
        anim->setCurrentTime(60);
        row.setHovered(true);
        QCOMPARE(runningStarts(spy), 1);
        QCOMPARE(anim->currentTime(), 60);
        QCOMPARE(anim->startValue().toDouble(), 0.0);

        const double reached = row.hoverProgress();
        row.setHovered(false);
        QCOMPARE(runningStarts(spy), 2);
        QCOMPARE(anim->startValue().toDouble(), reached);
        QCOMPARE(anim->endValue().toDouble(), 0.0);
    }

    // Values are held between 0 and 1, and infinity counts as above one. NaN compares false with
    // any number, so a plain clamp does not settle it; the answer here is 0.
    void propertyClamps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("stored");
        for (const char* kind : {"button", "row"}) {
            QTest::addRow("%s above one", kind) << QString::fromLatin1(kind) << 1.7 << 1.0;
            QTest::addRow("%s negative", kind) << QString::fromLatin1(kind) << -0.2 << 0.0;
            QTest::addRow("%s NaN", kind) << QString::fromLatin1(kind) << std::numeric_limits<double>::quiet_NaN() << 0.0;
            QTest::addRow("%s infinity", kind) << QString::fromLatin1(kind) << std::numeric_limits<double>::infinity()
                                           << 1.0;
            QTest::addRow("%s within", kind) << QString::fromLatin1(kind) << 0.4 << 0.4;
        }
    }

    void propertyClamps()
    {
        QFETCH(QString, kind);
        QFETCH(double, written);
        QFETCH(double, stored);
        const auto w = makeWidget(kind);
        // 0.6 is none of the expected results, so a write that was ignored cannot pass.
        // setProperty() returns false for a name the class does not declare, which the next check
        // would catch.
        w->setProperty("hoverProgress", 0.6);
        QVERIFY(w->setProperty("hoverProgress", written));
        QCOMPARE(w->property("hoverProgress").toDouble(), stored);
    }

    void rowRadius_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("stored");
        QTest::newRow("too large") << 40 << 24;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("upper bound") << 24 << 24;
        QTest::newRow("within") << 13 << 13;
    }

    void rowRadius()
    {
        QFETCH(int, set);
        QFETCH(int, stored);
        HoverRow row;
        QCOMPARE(row.radius(), 8);
        row.setRadius(set);
        QCOMPARE(row.radius(), stored);
    }

    // The overlay's alpha is 30 at full progress and scales with it, so 0.5 gives 15.
    void buttonOverlay_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("alpha");
        QTest::newRow("none") << 0.0 << 0;
        QTest::newRow("half") << 0.5 << 15;
        QTest::newRow("full") << 1.0 << 30;
    }

    void buttonOverlay()
    {
        QFETCH(double, progress);
        QFETCH(int, alpha);
        // A distinct accent shows the overlay takes the current theme colour.
        Theme::setAccent(QColor(255, 0, 0));
        HoverButton button;
        // With no background, border or text of its own, the button shows only the overlay at its
        // centre.
        button.setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        button.resize(80, 30);
        button.setHoverProgress(progress);

        const QImage image = renderTransparent(&button);
        const QRgb centre = image.pixel(40, 15);
        const QRgb expected = qPremultiply(qRgba(255, 0, 0, alpha));
        QVERIFY2(nearRgba(centre, expected), describe(centre, expected).constData());
        // nearRgba() would accept an alpha of 1, so the absence of an overlay is checked exactly.
        if (alpha == 0)
            QCOMPARE(qAlpha(centre), 0);
    }

    // The fill runs from base to hover colour channel by channel, alpha included, on values that
    // are not premultiplied. Half way from transparent to (200, 200, 220, 30) is (100, 100, 110,
    // 15), which premultiplies to a red of 6; blending premultiplied colours would give 12. The
    // last row shows that the base alone is painted at progress 0.
    void rowFill_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QColor>("fill");
        const QColor transparent(0, 0, 0, 0);
        QTest::newRow("full") << transparent << 1.0 << QColor(200, 200, 220, 30);
        QTest::newRow("half") << transparent << 0.5 << QColor(100, 100, 110, 15);
        QTest::newRow("none") << transparent << 0.0 << transparent;
        QTest::newRow("opaque base at rest") << QColor(10, 20, 30) << 0.0 << QColor(10, 20, 30);
    }

    void rowFill()
    {
        QFETCH(QColor, base);
        QFETCH(double, progress);
        QFETCH(QColor, fill);
        HoverRow row;
        row.setBaseColor(base);
        row.resize(120, 40);
        row.setHoverProgress(progress);

        const QImage image = renderTransparent(&row);
        const QRgb centre = image.pixel(60, 20);
        const QRgb expected = qPremultiply(fill.rgba());
        QVERIFY2(nearRgba(centre, expected), describe(centre, expected).constData());
    }

    void rowCustomHoverColour()
    {
        HoverRow row;
        row.setHoverColor(QColor(0, 255, 0, 255));
        // Square corners and an opaque colour leave nothing to round, so the comparison can be
        // exact.
        row.setRadius(0);
        row.resize(50, 20);
        row.setHoverProgress(1.0);
        const QImage image = renderTransparent(&row);
        QCOMPARE(image.pixel(25, 10), qRgba(0, 255, 0, 255));
        // The fill stops one pixel short of the right and bottom edges.
        QVERIFY(qAlpha(image.pixel(49, 10)) < 255);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it.
TARVELO_TEST_MAIN(TestHoverWidgets)
#include "tst_hoverwidgets.moc"
