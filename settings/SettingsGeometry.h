#pragma once

#include "core/Glass.h"

#include <QSize>

#include <optional>

// Sizes and steps of the settings dialog, kept apart from its widgets.
namespace SettingsGeometry {

// The dialog's first size for a screen's available area: 240 px narrower and
// 160 px lower than it, kept within 720..920 x 540..660 (the lower limit wins
// on a small screen); 880 x 620 without a screen.
QSize dialogSize(std::optional<QSize> available);

// The multiple of step nearest to value (halfway rounds up), kept within
// min..max. A step below 2 only clamps.
int snapToStep(int value, int step, int min, int max);

// The dialog's glass: blurred to a sixteenth with halving floors 10 x 8,
// 6 x 5, 4 x 3, under a rounded panel of radius 20.
const Glass::Look& glassLook();

} // namespace SettingsGeometry
