/*
 * Turns hover events into a background colour fade. Mouse events and setHovered() both end in
 * animateTo(), which starts the property animation; each of its ticks comes back through
 * setHoverProgress(), and a changed value schedules a repaint. paintEvent() holds no fade logic of
 * its own and mixes the two colours by the current progress.
 */
#include "core/HoverRow.h"

#include "core/HoverButton.h"

#include "core/HoverFade.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

HoverRow::HoverRow(QWidget* parent)
    : QWidget(parent)
{
    // Rows fade with the same class-wide duration as the buttons.
    m_animation = HoverFade::setUp(this, HoverButton::defaultHoverAnimationDuration());
}

void HoverRow::setBaseColor(const QColor& color)
{
    m_baseColor = color;
    update();
}

void HoverRow::setHoverColor(const QColor& color)
{
    m_hoverColor = color;
    update();
}

void HoverRow::setRadius(int px)
{
    m_radius = std::clamp(px, 0, 24);
    update();
}

void HoverRow::setHovered(bool on)
{
    animateTo(on ? 1.0 : 0.0);
}

void HoverRow::setHoverProgress(double progress)
{
    if (HoverFade::store(m_hoverProgress, progress))
        update();
}

void HoverRow::animateTo(double target)
{
    HoverFade::animateTo(m_animation, m_hoverProgress, target);
}

bool HoverRow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Several of these events can arrive for one entry, and HoverMove repeats. That costs
        // little: a fade already heading to 1 is left alone, and a restart from 1 to 1 stores no
        // new value, so nothing is repainted.
        animateTo(1.0);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        animateTo(0.0);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void HoverRow::paintEvent(QPaintEvent*)
{
    const double t = m_hoverProgress;
    // Linear mix per channel, alpha included: with the default colours, alpha runs from 0 to 30
    // and is about 15 at t = 0.5.
    auto blend = [t](float from, float to) { return from + (to - from) * t; };
    const QColor fill = QColor::fromRgbF(float(blend(m_baseColor.redF(), m_hoverColor.redF())),
                                         float(blend(m_baseColor.greenF(), m_hoverColor.greenF())),
                                         float(blend(m_baseColor.blueF(), m_hoverColor.blueF())),
                                         float(blend(m_baseColor.alphaF(), m_hoverColor.alphaF())));

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), m_radius, m_radius);
}
