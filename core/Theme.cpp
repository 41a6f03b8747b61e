/*
 * Keeps one process-wide accent colour and computes the shimmer pair from it on every call, so a
 * changed accent shows in the next colour asked for.
 */
#include "core/Theme.h"

#include <cmath>

namespace {
QColor g_themeAccent(0x8A, 0x8A, 0xFF);
}

namespace Theme {

QColor accent()
{
    return g_themeAccent;
}

void setAccent(const QColor& color)
{
    if (color.isValid())
        g_themeAccent = color;
}

QString accentHexUpper()
{
    return g_themeAccent.name().toUpper();
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    if (t > 1.0)
        t = 1.0;
    if (!(t > 0.0)) // also NaN
        t = 0.0;
    auto blend = [t](int from, int to) {
        return int(std::lround(from + (to - from) * t));
    };
    return QColor(blend(a.red(), b.red()), blend(a.green(), b.green()), blend(a.blue(), b.blue()),
                  blend(a.alpha(), b.alpha()));
}

QColor shimmerBase()
{
    // With the initial accent, red is 18 + (138 - 18) * 0.25 = 48 and blue 26 + (255 - 26) * 0.25
    // = 83.25, rounded to 83.
    return mix(QColor(0x12, 0x12, 0x1A), g_themeAccent, 0.25);
}

QColor shimmerHighlight()
{
    return mix(shimmerBase(), g_themeAccent, 0.55);
}

} // namespace Theme
