/*
 * Checks the image functions behind a blurred backdrop, and the widget that cross-fades one such
 * backdrop into the next. The image half feeds seeded noise or plain colours through the stages in
 * the order a poster takes them: percent to blur setting, source to small soft master, master to a
 * cropped and darkened frame of the window's size. The blur is compared pixel by pixel with a slow
 * version kept here, so a change in rounding or edge handling shows up as a failure. The widget
 * half drives the fade by setting its value or the animation's time directly, so the cross-fade
 * checks don't depend on real time passing.
 */
#include "browse/BackdropImage.h"
#include "browse/BackdropWidget.h"
#include "support/TestEnv.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// Straightforward box blur with an explicit sum per pixel, to hold the
// sliding-sum version against.
QImage referencePass(const QImage& in, int r)
{
    const int w = in.width();
    const int h = in.height();
    const int window = 2 * r + 1;
    // The horizontal result is stored as 8-bit channels before the vertical sum reads it. The
    // rounding loss between the two steps is part of the expected result, so merging them into one
    // two-dimensional sum would give other pixels.
    QImage across(in.size(), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sr = 0, sg = 0, sb = 0;
            for (int k = -r; k <= r; ++k) {
                // Beyond the edge the border pixel is repeated, so each sum has exactly window
                // terms. With r = 2 at x = 0 the columns read are 0, 0, 0, 1, 2.
                const QRgb p = in.pixel(std::clamp(x + k, 0, w - 1), y);
                sr += qRed(p);
                sg += qGreen(p);
                sb += qBlue(p);
            }
            // Integer division cuts off the fraction: a sum of 14 over a window of 5 gives 2, not
            // 3. The blur under test has to cut off the same way to match exactly.
            across.setPixel(x, y, qRgb(sr / window, sg / window, sb / window));
        }
    }
    QImage down(in.size(), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sr = 0, sg = 0, sb = 0;
            for (int k = -r; k <= r; ++k) {
                const QRgb p = across.pixel(x, std::clamp(y + k, 0, h - 1));
                sr += qRed(p);
                sg += qGreen(p);
                sb += qBlue(p);
            }
            down.setPixel(x, y, qRgb(sr / window, sg / window, sb / window));
        }
    }
    return down;
}

// The seed fixes the picture, so a failing pixel can be reproduced on the next run. The fourth
// random value is the alpha; it has an effect in ARGB32 but is dropped in RGB32.
QImage noiseImage(const QSize& size, quint32 seed, QImage::Format format = QImage::Format_RGB32)
{
    QRandomGenerator random(seed);
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(random.bounded(256), random.bounded(256), random.bounded(256),
                                       random.bounded(256)));
    }
    return image;
}

QImage solidImage(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows.
class TestBackdropImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pure image work.
    void blurSetting_data();
    void blurSetting();
    void blurMatchesReference_data();
    void blurMatchesReference();
    void softMasterSize_data();
    void softMasterSize();
    void softMasterOfNullIsNull();
    void coverCrop_data();
    void coverCrop();
    void frameIsDarkenedAndCovers();

    // The widget.
    void setFadeClamps_data();
    void setFadeClamps();
    void equalFadeDoesNotRepaint();
    void firstFrameShowsAtOnce();
    void secondFrameDuringFadeDropsTheFirst();
    void paintsCrossFade();
};

// ---------------------------------------------------------------------------
// Pure image work

void TestBackdropImage::blurSetting_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("passes");
    // The rows fit radius = 1 + round(percent * 13 / 100), so even 0 percent still blurs a little,
    // with radius 1 in two passes.
    QTest::newRow("0") << 0 << 1 << 2;
    // 29 and 30 percent share radius 5 (3.77 and 3.9 both round to 4, plus 1), so this pair pins
    // the step from two passes to three on its own.
    QTest::newRow("29") << 29 << 5 << 2;
    QTest::newRow("30") << 30 << 5 << 3;
    QTest::newRow("50 (6.5 rounds up)") << 50 << 8 << 3;
    QTest::newRow("100") << 100 << 14 << 3;
    // Values outside 0 to 100 must give the same setting as the nearer end of the range.
    QTest::newRow("below range") << -20 << 1 << 2;
    QTest::newRow("above range") << 250 << 14 << 3;
}

void TestBackdropImage::blurSetting()
{
    // QFETCH looks the column up by the variable's name and type, so both must match the addColumn
    // calls of the _data slot.
    QFETCH(int, percent);
    QFETCH(int, radius);
    QFETCH(int, passes);
    const BackdropImage::BlurSetting setting = BackdropImage::blurSetting(percent);
    QCOMPARE(setting.radius, radius);
    QCOMPARE(setting.passes, passes);
}

void TestBackdropImage::blurMatchesReference_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("format");
    // 36 pixels is below the smallest master width, so the blur runs on an enlarged 160 x 231
    // image.
    QTest::newRow("poster, blur 0") << QSize(36, 52) << 0 << int(QImage::Format_RGB32);
    QTest::newRow("poster, blur 50") << QSize(36, 52) << 50 << int(QImage::Format_RGB32);
    QTest::newRow("wide, blur 100, translucent") << QSize(300, 40) << 100 << int(QImage::Format_ARGB32);
    // Scaled to 240 x 2: the radius reaches far beyond both edges.
    QTest::newRow("very wide, blur 100") << QSize(1000, 10) << 100 << int(QImage::Format_RGB32);
}

void TestBackdropImage::blurMatchesReference()
{
    QFETCH(QSize, size);
    QFETCH(int, percent);
    QFETCH(int, format);
    const QImage source = noiseImage(size, 7, QImage::Format(format));

    // Scaling comes before the conversion to RGB32. The other way round, the alpha would be gone
    // before neighbouring pixels are mixed, and the translucent row would expect other colours.
    QImage expected = source.scaledToWidth(std::clamp(size.width(), 160, 240), Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
    const BackdropImage::BlurSetting setting = BackdropImage::blurSetting(percent);
    for (int pass = 0; pass < setting.passes; ++pass)
        expected = referencePass(expected, setting.radius);

    const QImage master = BackdropImage::softBackdropMaster(source, percent);
    // Size and format are checked first, since the loop below walks the master's dimensions and
    // reads the same positions in the expected image.
    QCOMPARE(master.size(), expected.size());
    QCOMPARE(master.format(), QImage::Format_RGB32);
    for (int y = 0; y < master.height(); ++y) {
        for (int x = 0; x < master.width(); ++x) {
            // The match is exact, with no tolerance: both sides work in whole numbers, and a
            // difference of one step in one channel already fails.
            if (master.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs: %3 instead of %4")
                                     .arg(x).arg(y).arg(master.pixel(x, y), 8, 16).arg(expected.pixel(x, y), 8, 16)));
        }
    }
}

void TestBackdropImage::softMasterSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("master");
    QTest::addColumn<bool>("blurred");
    // The width is held between 160 and 240 and the height follows the aspect: 520 * 240 / 360 =
    // 346.7, rounded to 347.
    QTest::newRow("cache preview") << QSize(360, 520) << QSize(240, 347) << true;
    QTest::newRow("small poster is enlarged") << QSize(40, 60) << QSize(160, 240) << true;
    QTest::newRow("in range keeps its width") << QSize(200, 300) << QSize(200, 300) << true;
    // 5 * 240 / 1000 = 1.2 leaves a single row, and a master that flat is expected back scaled but
    // not blurred.
    QTest::newRow("too flat to blur") << QSize(1000, 5) << QSize(240, 1) << false;
}

void TestBackdropImage::softMasterSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, master);
    QFETCH(bool, blurred);
    // Transparent noise: the master must still come out opaque.
    const QImage image = noiseImage(source, 3, QImage::Format_ARGB32);
    const QImage result = BackdropImage::softBackdropMaster(image, 50);
    QCOMPARE(result.size(), master);
    QVERIFY(!result.hasAlphaChannel());
    const QImage plain = image.scaledToWidth(master.width(), Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    // Works in both directions: a blurred master must differ from the merely scaled image, which
    // noise ensures, and an unblurred one must equal it.
    QCOMPARE(result == plain, !blurred);
}

void TestBackdropImage::softMasterOfNullIsNull()
{
    QVERIFY(BackdropImage::softBackdropMaster(QImage(), 50).isNull());
    QVERIFY(BackdropImage::frameForSize(QImage(), QSize(800, 600)).isNull());
    // A usable master is not enough: a target with no width also gives a null frame.
    QVERIFY(BackdropImage::frameForSize(solidImage(QSize(240, 360), Qt::red), QSize(0, 600)).isNull());
}

void TestBackdropImage::coverCrop_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRect>("source");
    // The larger of the two scales wins so that the target is filled: 800 / 240 = 3.33 against 600
    // / 360 = 1.67. At 3.33 the window shows 600 / 3.33 = 180 rows, centred at (360 - 180) / 2 =
    // 90.
    QTest::newRow("landscape window on a poster") << QSize(240, 360) << QSize(800, 600) << QRect(0, 90, 240, 180);
    // Pins the rounding: 900 * 240 / 1280 = 168.75 becomes 169 rows, starting at (347 - 169) / 2 =
    // 89.
    QTest::newRow("1280 x 900") << QSize(240, 347) << QSize(1280, 900) << QRect(0, 89, 240, 169);
    // Here the height decides (900 / 360 = 2.5), so the sides are cut: 200 / 2.5 = 80 columns,
    // starting at 80.
    QTest::newRow("tall narrow window") << QSize(240, 360) << QSize(200, 900) << QRect(80, 0, 80, 360);
    QTest::newRow("same aspect") << QSize(240, 360) << QSize(480, 720) << QRect(0, 0, 240, 360);
    QTest::newRow("one pixel") << QSize(240, 360) << QSize(1, 1) << QRect(0, 60, 240, 240);
    QTest::newRow("empty target") << QSize(240, 360) << QSize(0, 600) << QRect();
    QTest::newRow("empty image") << QSize(0, 0) << QSize(800, 600) << QRect();
}

void TestBackdropImage::coverCrop()
{
    QFETCH(QSize, image);
    QFETCH(QSize, target);
    QFETCH(QRect, source);
    const QRect crop = BackdropImage::coverCropRect(image, target);
    QCOMPARE(crop, source);
    // The rows with an empty size expect a null rectangle, which contains() would report as not
    // contained.
    if (!crop.isNull())
        QVERIFY(QRect(QPoint(0, 0), image).contains(crop));
}

void TestBackdropImage::frameIsDarkenedAndCovers()
{
    // A white poster: the veil darkens it evenly, the gradient adds a little
    // at the top, nothing in the middle and most at the bottom.
    const QImage frame = BackdropImage::frameForSize(solidImage(QSize(240, 360), Qt::white), QSize(800, 600));
    QCOMPARE(frame.size(), QSize(800, 600));
    const int top = qRed(frame.pixel(400, 0));
    const int middle = qRed(frame.pixel(400, 300));
    const int bottom = qRed(frame.pixel(400, 599));
    // About 53 percent of the white is left (136 of 255). The margin of 2 allows for rounding
    // while blending.
    QVERIFY2(qAbs(middle - 136) <= 2, qPrintable(QString::number(middle)));
    QVERIFY(top < middle);
    QVERIFY(bottom < top);
    QVERIFY(qBlue(frame.pixel(400, 300)) >= qRed(frame.pixel(400, 300))); // the veil is bluish black

    // The crop keeps the poster's middle: a poster whose upper and lower
    // quarters are red shows only its middle in a landscape window.
    QImage banded = solidImage(QSize(240, 360), Qt::red);
    QPainter painter(&banded);
    painter.fillRect(QRect(0, 90, 240, 180), Qt::green);
    // Painting has to be finished before the image is handed on and read.
    painter.end();
    const QImage cut = BackdropImage::frameForSize(banded, QSize(800, 600));
    QVERIFY(qGreen(cut.pixel(400, 300)) > qRed(cut.pixel(400, 300)));
    // Near the top edge the crop matters most: row 20 of the frame comes from about row 90 + 20 /
    // 3.33 = 96 of the poster, just inside the green band. Without the centred crop it would be
    // red.
    QVERIFY(qGreen(cut.pixel(400, 20)) > qRed(cut.pixel(400, 20)));
}

// ---------------------------------------------------------------------------
// The widget

void TestBackdropImage::setFadeClamps_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("inside") << 0.4 << 0.4;
    QTest::newRow("above one") << 1.5 << 1.0;
    QTest::newRow("negative") << -1.0 << 0.0;
    // NaN compares false with both bounds, so a plain clamp would let it through; it has to end up
    // as 0.
    QTest::newRow("NaN") << std::nan("") << 0.0;
}

void TestBackdropImage::setFadeClamps()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    BackdropWidget widget;
    // Starts from a value none of the rows expects, so a setter that ignored its input would be
    // noticed.
    widget.setFade(0.7);
    widget.setFade(value);
    QCOMPARE(widget.currentFade(), stored);
    // The same value must be readable through the Qt property, which is how a QPropertyAnimation
    // reaches it by name.
    QCOMPARE(widget.property("fade").toDouble(), stored);
}

namespace {
// Counts paint events on their way to the watched widget. Returning false passes them on, so the
// widget still paints as usual.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

void TestBackdropImage::equalFadeDoesNotRepaint()
{
    BackdropWidget widget;
    widget.resize(100, 80);
    widget.setFrame(QPixmap::fromImage(solidImage(QSize(100, 80), Qt::red)), false);
    widget.show();
    // A widget that isn't exposed gets no paint events, and the count of zero below would then
    // prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.setFade(0.5);
    // Lets the repaint for 0.5 happen before the counter is installed; otherwise it would be
    // counted against the equal value.
    QCoreApplication::processEvents();

    PaintCounter counter;
    widget.installEventFilter(&counter);
    widget.setFade(0.5);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    // The counter-check: a different value does repaint, once, so the zero above comes from the
    // equal value and not from a deaf filter.
    widget.setFade(0.6);
    QTRY_COMPARE_WITH_TIMEOUT(counter.paints, 1, 1000);
}

void TestBackdropImage::firstFrameShowsAtOnce()
{
    BackdropWidget widget;
    const QPixmap red = QPixmap::fromImage(solidImage(QSize(10, 10), Qt::red));
    // A null frame given to an empty widget leaves it empty, so the next frame still counts as the
    // first.
    widget.setFrame(QPixmap(), true);
    QVERIFY(widget.currentFrame().isNull());

    widget.setFrame(red, true); // nothing shown yet: no fade
    // Copies of a pixmap that share their data have the same cache key, so this tells whether the
    // very same frame is held without comparing pixels.
    QCOMPARE(widget.currentFrame().cacheKey(), red.cacheKey());
    QVERIFY(widget.nextFrame().isNull());
    QVERIFY(!widget.fadeAnimationObject());
    QVERIFY(widget.testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(widget.focusPolicy(), Qt::NoFocus);
}

void TestBackdropImage::secondFrameDuringFadeDropsTheFirst()
{
    BackdropWidget widget;
    const QPixmap red = QPixmap::fromImage(solidImage(QSize(10, 10), Qt::red));
    const QPixmap green = QPixmap::fromImage(solidImage(QSize(10, 10), Qt::green));
    const QPixmap blue = QPixmap::fromImage(solidImage(QSize(10, 10), Qt::blue));
    widget.setFrame(red, false);

    widget.setFrame(green, true);
    // The pointer is taken once and used through the later fades, so the widget has to keep one
    // animation object and restart it.
    QPropertyAnimation* animation = widget.fadeAnimationObject();
    QVERIFY(animation);
    QCOMPARE(animation->duration(), 700);
    QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutSine);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    // Moves the fade without waiting. At 300 of 700 ms the sine curve stands at about 0.39, well
    // above the 0.2 checked next.
    animation->setCurrentTime(300);
    QVERIFY(widget.currentFade() > 0.2);

    // 300 ms in, the next frame: green vanishes, blue starts from nothing
    // over the unchanged red.
    widget.setFrame(blue, true);
    QCOMPARE(widget.currentFrame().cacheKey(), red.cacheKey());
    QCOMPARE(widget.nextFrame().cacheKey(), blue.cacheKey());
    QCOMPARE(widget.currentFade(), 0.0);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    QCOMPARE(animation->currentTime(), 0);

    animation->setCurrentTime(700); // the end: blue becomes the frame
    QCOMPARE(widget.currentFrame().cacheKey(), blue.cacheKey());
    QVERIFY(widget.nextFrame().isNull());
    // Once blue is the current frame the fade must be back at 0, ready for the next frame to start
    // from nothing.
    QCOMPARE(widget.currentFade(), 0.0);

    // A frame without fade while one fades in replaces everything at once.
    widget.setFrame(green, true);
    widget.setFrame(red, false);
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(widget.currentFrame().cacheKey(), red.cacheKey());
    QVERIFY(widget.nextFrame().isNull());
}

void TestBackdropImage::paintsCrossFade()
{
    BackdropWidget widget;
    widget.resize(40, 30);
    // Frames of another size are stretched over the widget.
    widget.setFrame(QPixmap::fromImage(solidImage(QSize(8, 6), QColor(200, 0, 0))), false);
    widget.setFrame(QPixmap::fromImage(solidImage(QSize(8, 6), QColor(0, 0, 200))), true);
    // Stops the clock so that the value set next is still in force when the widget is drawn. The
    // animation exists because the second frame was set with a fade over a shown one.
    widget.fadeAnimationObject()->pause();
    widget.setFade(0.5);
    // grab() renders the widget into a pixmap without it being shown.
    const QImage shot = widget.grab().toImage();
    const QRgb middle = shot.pixel(20, 15);
    // Halfway, each colour gives half of its 200, so red and blue both land near 100; the margin
    // covers rounding.
    QVERIFY2(qAbs(qRed(middle) - 100) <= 3 && qAbs(qBlue(middle) - 100) <= 3,
             qPrintable(QString::number(middle, 16)));
    // The last pixel of the 40 x 30 widget lies far outside an unscaled 8 x 6 frame, so it matches
    // the middle only if both frames are stretched.
    const QRgb corner = shot.pixel(39, 29);
    QCOMPARE(corner, middle);
}

TARVELO_TEST_MAIN(TestBackdropImage)
#include "tst_backdropimage.moc"
