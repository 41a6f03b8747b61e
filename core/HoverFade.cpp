#include "core/HoverFade.h"

#include <QPropertyAnimation>
#include <QWidget>

namespace HoverFade {

QPropertyAnimation* setUp(QWidget* widget, int durationMs)
{
    widget->setCursor(Qt::PointingHandCursor);
    widget->setAttribute(Qt::WA_Hover, true);
    // Whatever lies behind shows through the rounded corners.
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);

    auto* animation = new QPropertyAnimation(widget, "hoverProgress", widget);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    return animation;
}

bool store(double& stored, double value)
{
    if (!(value > 0.0)) // also NaN
        value = 0.0;
    else if (value > 1.0)
        value = 1.0;
    if (qFuzzyCompare(value, stored))
        return false;
    stored = value;
    return true;
}

void animateTo(QPropertyAnimation* animation, double current, double target)
{
    if (!animation)
        return;
    // Repeated hover events must not restart a fade already on its way.
    if (animation->state() == QAbstractAnimation::Running
        && qFuzzyCompare(animation->endValue().toDouble(), target))
        return;
    animation->stop();
    animation->setStartValue(current);
    animation->setEndValue(target);
    animation->start();
}

} // namespace HoverFade
