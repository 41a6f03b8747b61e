#pragma once

#include <QPainter>
#include <QRect>

#include <algorithm>

// Qt's raster engine hands every fill of about a hundred lines or more to
// the global thread pool in slices and waits for them. For card-sized areas
// waking the pool's threads costs more than the fill itself, and a window
// full of cards makes dozens of such fills per frame. Painting a tall area in
// bands clipped to fewer lines keeps each fill on the painting thread; the
// pixels are the same.
namespace BandedPaint {

// Device lines per band: under the engine's threshold of 96.
inline constexpr int kBandDeviceLines = 80;

// Runs `draw` once per band of `area` (logical coordinates of the painter),
// clipped to that band; once, unclipped, when the area is low enough.
template <typename Draw>
void inBands(QPainter& painter, const QRect& area, Draw&& draw)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int band = std::max(1, int(kBandDeviceLines / std::max<qreal>(ratio, 1.0)));
    if (area.height() <= band) {
        draw();
        return;
    }
    for (int y = area.top(); y <= area.bottom(); y += band) {
        painter.save();
        painter.setClipRect(QRect(area.left(), y, area.width(), std::min(band, area.bottom() - y + 1)),
                            Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

} // namespace BandedPaint
