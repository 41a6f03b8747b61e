/*
 * Draws a push button in its normal style and lays a fading accent colour over it while hovered.
 * Enter and leave events flip m_hovered and start a fade through HoverFade; setHoverProgress
 * stores the progress and asks for a repaint, and paintEvent turns it into the overlay's opacity.
 */
#include "core/HoverButton.h"

#include "core/Theme.h"

#include "core/HoverFade.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

// Read when a button is constructed, so set it before creating the buttons it is meant for.
int g_defaultHoverDuration = 180;

int clampDuration(int ms)
{
    // Qt animations refuse a negative duration: -50 becomes 0, and 5000 becomes 1000.
    return std::clamp(ms, 0, 1000);
}

} // namespace

HoverButton::HoverButton(QWidget* parent)
    : QPushButton(parent)
{
    setUp();
}

HoverButton::HoverButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setUp();
}

void HoverButton::setUp()
{
    m_animation = HoverFade::setUp(this, g_defaultHoverDuration);
}

void HoverButton::setDefaultHoverAnimationDuration(int ms)
{
    g_defaultHoverDuration = clampDuration(ms);
}

int HoverButton::defaultHoverAnimationDuration()
{
    return g_defaultHoverDuration;
}

void HoverButton::setHoverAnimationDuration(int ms)
{
    if (m_animation)
        m_animation->setDuration(clampDuration(ms));
}

void HoverButton::setRadius(int px)
{
    // Rounds the overlay only, so it has to match the corners the style draws.
    m_radius = px;
}

void HoverButton::setHoverProgress(double progress)
{
    if (HoverFade::store(m_hoverProgress, progress))
        update();
}

void HoverButton::animateTo(double target)
{
    HoverFade::animateTo(m_animation, m_hoverProgress, target);
}

bool HoverButton::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Several of these events arrive during one hover; the flag lets only the first start the
        // fade.
        if (!m_hovered) {
            m_hovered = true;
            animateTo(1.0);
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (m_hovered) {
            m_hovered = false;
            animateTo(0.0);
        }
        break;
    default:
        break;
    }
    return QPushButton::event(e);
}

void HoverButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The overlay is the only press and hover feedback; the style's hover look
    // follows our own flag rather than the cursor position.
    option.state &= ~QStyle::State_Sunken;
    if (m_hovered)
        option.state |= QStyle::State_MouseOver;
    else
        option.state &= ~QStyle::State_MouseOver;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    if (m_hoverProgress > 0.0) {
        QColor overlay = Theme::accent();
        // Full progress gives alpha 30 of 255, half gives 15, so the text drawn beneath stays
        // readable.
        overlay.setAlpha(int(std::lround(30.0 * m_hoverProgress)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(QRect(0, 0, width(), height()), m_radius, m_radius);
    }
}
