#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The one decoder for image bytes from outside (poster downloads). Only the
// formats the image server delivers are tried, and the pixel size is read
// from the header before anything is decoded, so a hostile or broken file
// can neither reach other image plugins nor make us allocate a huge image.
class PosterImageGuard
{
public:
    PosterImageGuard() = delete;

    // Largest accepted side, in pixels.
    static constexpr int MaxSide = 10000;
    // Largest accepted ratio of the longer to the shorter side.
    static constexpr int MaxAspect = 8;

    // "jpeg", "png" or "webp" from the first bytes; empty for anything else.
    static QByteArray sniffFormat(const QByteArray& data);
    // Within MaxSide and MaxAspect, both sides positive.
    static bool acceptableSize(const QSize& size);
    // Whether data is a whole JPEG: its segments follow one another up to
    // the end-of-image marker. The decoder pads a cut file with grey and
    // only warns, so a truncated poster must be caught before decoding.
    static bool completeJpeg(const QByteArray& data);
    // The decoded image, or a null image when the bytes are not a JPEG, PNG
    // or WebP of an acceptable size, are not complete, or do not decode.
    static QImage decode(const QByteArray& data);
};
