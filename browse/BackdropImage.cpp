/*
 * Turns a poster into a window-sized backdrop in two stages. softBackdropMaster shrinks the poster
 * and runs box passes over it; frameForSize darkens that master, cuts out the part that covers the
 * window and scales it up. The master does not depend on the window size, so a resize needs only
 * the second stage. Nothing is kept between calls.
 */
#include "browse/BackdropImage.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace BackdropImage {

namespace {

const QColor kShade(10, 10, 16);

// A sliding-sum box blur along one line of `count` pixels; `stride` is the
// distances between neighbours in QRgb units. Cost does not depend on the
// radius, which keeps the strongest setting as cheap as the weakest.
void blurLine(const QRgb* source, qsizetype sourceStep, QRgb* target, qsizetype targetStep, int count,
              int radius)
{
    const int window = 2 * radius + 1;
    // Indices past either end repeat the edge pixel. The count must be at least 1, or the clamp
    // bounds would cross.
    auto at = [&](int index) { return source[qsizetype(std::clamp(index, 0, count - 1)) * sourceStep]; };

    int red = 0;
    int green = 0;
    int blue = 0;
    // Primes the sums for pixel 0: with radius 2 they hold indices 0, 0, 0, 1 and 2.
    for (int k = -radius; k <= radius; ++k) {
        const QRgb pixel = at(k);
        red += qRed(pixel);
        green += qGreen(pixel);
        blue += qBlue(pixel);
    }
    // On entry the sums cover x - radius to x + radius. The outgoing pixel is read after earlier
    // targets were written, so source and target must not overlap.
    for (int x = 0; x < count; ++x) {
        target[qsizetype(x) * targetStep] = qRgb(red / window, green / window, blue / window);
        const QRgb incoming = at(x + radius + 1);
        const QRgb outgoing = at(x - radius);
        red += qRed(incoming) - qRed(outgoing);
        green += qGreen(incoming) - qGreen(outgoing);
        blue += qBlue(incoming) - qBlue(outgoing);
    }
}

} // namespace

BlurSetting blurSetting(int blurPercent)
{
    const int p = std::clamp(blurPercent, 0, 100);
    BlurSetting setting;
    // Even 0 percent blurs, with radius 1; 100 gives 13 + 1 = 14. At 29 and 30 the radius is 5
    // either way, and only the pass count changes.
    setting.radius = int(std::lround(p * 0.13)) + 1;
    setting.passes = blurPercent > 29 ? 3 : 2;
    return setting;
}

void boxBlurPass(QImage& image, int radius)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1 || radius < 0)
        return;
    // The pointers below treat each pixel as one QRgb, so other formats must be converted first.
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    QImage scratch(image.size(), QImage::Format_RGB32);
    const qsizetype sourceStride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype scratchStride = scratch.bytesPerLine() / qsizetype(sizeof(QRgb));

    // Rows into the scratch image, then columns back into the image.
    const QRgb* sourceBits = reinterpret_cast<const QRgb*>(std::as_const(image).bits());
    QRgb* scratchBits = reinterpret_cast<QRgb*>(scratch.bits());
    for (int y = 0; y < height; ++y)
        blurLine(sourceBits + y * sourceStride, 1, scratchBits + y * scratchStride, 1, width, radius);

    const QRgb* columnSource = reinterpret_cast<const QRgb*>(std::as_const(scratch).bits());
    // The non-const bits() detaches an image that shares its pixels, so the write pointer is
    // fetched here and sourceBits is not used again.
    QRgb* imageBits = reinterpret_cast<QRgb*>(image.bits());
    for (int x = 0; x < width; ++x)
        blurLine(columnSource + x, scratchStride, imageBits + x, sourceStride, height, radius);
}

QImage softBackdropMaster(const QImage& image, int blurPercent)
{
    if (image.isNull())
        return QImage();
    // Narrow posters are enlarged: 100 pixels become 160, while 1000 become 240.
    const int width = std::clamp(image.width(), 160, 240);
    QImage small = image.scaledToWidth(width, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    if (small.width() < 2 || small.height() < 2)
        return small;
    const BlurSetting setting = blurSetting(blurPercent);
    for (int pass = 0; pass < setting.passes; ++pass)
        boxBlurPass(small, setting.radius);
    return small;
}

QRect coverCropRect(const QSize& imageSize, const QSize& target)
{
    const int iw = imageSize.width();
    const int ih = imageSize.height();
    if (iw < 1 || ih < 1 || target.width() < 1 || target.height() < 1)
        return QRect();
    // The larger ratio makes both sides cover. A 240x360 image for a 1200x900 target has ratios 5
    // and 2.5, so 240x180 stays visible, starting at row 90.
    const double f = std::max(double(target.width()) / iw, double(target.height()) / ih);
    if (!(f > 0.0))
        return QRect();
    const double visibleWidth = target.width() / f;
    const double visibleHeight = target.height() / f;
    const int height = std::clamp(int(std::lround(visibleHeight)), 1, ih);
    const int width = std::clamp(int(std::lround(visibleWidth)), 1, iw);
    // Kept on the image: rounding both the size and the offset up may
    // otherwise reach one pixel past its edge.
    const int top = std::clamp(int(std::lround((ih - visibleHeight) / 2.0)), 0, ih - height);
    const int left = std::clamp(int(std::lround((iw - visibleWidth) / 2.0)), 0, iw - width);
    return QRect(left, top, width, height);
}

QImage darkenedMaster(const QImage& master)
{
    if (master.isNull())
        return QImage();
    QImage shaded = master.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shaded);
    QColor veil = kShade;
    // Takes a white channel from 255 to about 136.
    veil.setAlpha(124);
    painter.fillRect(shaded.rect(), veil);

    // The stops share one colour and differ only in alpha, so the middle gets no extra shade.
    QLinearGradient gradient(0, 0, 0, shaded.height());
    QColor top = kShade;
    top.setAlpha(18);
    QColor middle = kShade;
    middle.setAlpha(0);
    QColor bottom = kShade;
    bottom.setAlpha(66);
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1.0, bottom);
    painter.fillRect(shaded.rect(), gradient);
    painter.end();
    return shaded;
}

QImage frameForSize(const QImage& master, const QSize& target)
{
    if (master.isNull() || target.width() < 1 || target.height() < 1)
        return QImage();
    // Shading comes before the crop, so the gradient spans the whole master and a crop shows just
    // its own stretch of it.
    const QImage shaded = darkenedMaster(master);
    const QRect source = coverCropRect(shaded.size(), target);
    if (source.isNull())
        return QImage();
    // Rounding can leave the crop slightly off the target's proportions; ignoring the ratio still
    // yields the exact size.
    return shaded.copy(source).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace BackdropImage
