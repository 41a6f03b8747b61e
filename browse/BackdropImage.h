#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// The image work behind the page backdrop, free of widgets: the soft master
// (a small, heavily blurred copy of a poster) and the frame cut from it for
// a window size.
namespace BackdropImage {

struct BlurSetting
{
    int radius = 1;
    int passes = 2;
};

// The box radius and the number of passes for a blur percentage (clamped to
// 0..100 for the radius).
BlurSetting blurSetting(int blurPercent);

// One pass: a horizontal box blur followed by a vertical one, each with the
// given radius and edge replication. Expects a 32-bit RGB image; the result
// is opaque.
void boxBlurPass(QImage& image, int radius);

// The poster scaled to a width of 160 to 240 pixels, made opaque and blurred.
// A null image gives a null image.
QImage softBackdropMaster(const QImage& image, int blurPercent);

// The part of an image of `imageSize` that covers `target` without
// distortion, centred. Null for an empty image or target.
QRect coverCropRect(const QSize& imageSize, const QSize& target);

// The master darkened, so the page text stays readable on any poster.
QImage darkenedMaster(const QImage& master);

// The darkened master cropped to cover `target` and scaled to exactly that
// size. Null for a null master or an empty target.
QImage frameForSize(const QImage& master, const QSize& target);

} // namespace BackdropImage
