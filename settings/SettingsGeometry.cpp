/*
 * Works out the settings dialog's first size, snaps slider-like values to a step, and hands out
 * one shared glass description, without touching a widget.
 */
#include "settings/SettingsGeometry.h"

#include <algorithm>

namespace SettingsGeometry {

QSize dialogSize(std::optional<QSize> available)
{
    if (!available)
        return QSize(880, 620);
    // Not std::clamp: on a screen too small for the minimum the minimum wins.
    const int width = std::max(720, std::min(920, available->width() - 240));
    // On a 1366 x 768 area the height is min(660, 608) = 608 and the width min(920, 1126) = 920.
    const int height = std::max(540, std::min(660, available->height() - 160));
    return QSize(width, height);
}

int snapToStep(int value, int step, int min, int max)
{
    qint64 v = value;
    if (step > 1) {
        // Floor division, so negative values snap the same way.
        const qint64 shifted = v + step / 2;
        // Division truncates toward zero: value -13 with step 10 gives shifted -8 and q 0, lowered
        // to -1, so the result is -10.
        qint64 q = shifted / step;
        if (shifted % step != 0 && shifted < 0)
            --q;
        v = q * step;
    }
    return int(std::clamp<qint64>(v, min, max));
}

const Glass::Look& glassLook()
{
    static const Glass::Look look = [] {
        Glass::Look l;
        l.divisor = 16;
        l.minimumSize = QSize(20, 14);
        l.halvingFloors = {QSize(10, 8), QSize(6, 5), QSize(4, 3)};
        l.pathInset = 1;
        l.radius = 20;
        l.fill = QColor(12, 12, 20);
        l.fillAlpha = 175;
        l.fillAlphaWithoutGlass = 220;
        l.outlineInset = 1;
        l.outlineRadius = 20;
        l.outline = QColor(255, 255, 255, 26);
        return l;
    }();
    return look;
}

} // namespace SettingsGeometry
