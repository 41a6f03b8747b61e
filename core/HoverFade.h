#pragma once

class QPropertyAnimation;
class QWidget;

// The hover fade shared by the hover button and the hover row: a
// "hoverProgress" property animated between 0 and 1.
namespace HoverFade {

// Pointing-hand cursor, hover events on, transparent background; returns the
// widget's own animation of "hoverProgress".
QPropertyAnimation* setUp(QWidget* widget, int durationMs);

// Stores value, clamped to 0..1 (NaN counts as 0), unless it equals the
// stored one; returns whether it changed.
bool store(double& stored, double value);

// Fades from current to target, unless a running fade already heads there.
void animateTo(QPropertyAnimation* animation, double current, double target);

} // namespace HoverFade
