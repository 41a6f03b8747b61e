#pragma once

#include <QPixmap>
#include <QSize>

// Pixmaps a widget paints its look into once and blits from then on: sized
// in device pixels for the screen's ratio, so the blit is as sharp as painting
// directly.
namespace PixmapCanvas {

inline QSize pixelSize(const QSize& size, qreal ratio)
{
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

// Transparent, for `size` logical pixels at `ratio`.
inline QPixmap transparent(const QSize& size, qreal ratio)
{
    QPixmap pixmap(pixelSize(size, ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace PixmapCanvas
