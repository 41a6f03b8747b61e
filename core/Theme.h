#pragma once

#include <QColor>
#include <QString>

// The process-wide accent colour and the colours derived from it.
namespace Theme {

QColor accent();
// Ignores an invalid colour.
void setAccent(const QColor& color);
// "#RRGGBB" in upper case, for style sheets.
QString accentHexUpper();
// Channel-wise blend of a towards b, alpha included; t is clamped to 0..1.
QColor mix(const QColor& a, const QColor& b, double t);
QColor shimmerBase();
QColor shimmerHighlight();

} // namespace Theme
