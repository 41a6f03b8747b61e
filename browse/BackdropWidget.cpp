#include "browse/BackdropWidget.h"

#include "core/BandedPaint.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace {
constexpr int kFadeMs = 700;
}

BackdropWidget::BackdropWidget(QWidget* parent)
    : QWidget(parent)
{
    // The page lies on top; every click belongs to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void BackdropWidget::setFade(double value)
{
    if (value > 1.0)
        value = 1.0;
    if (!(value > 0.0))
        value = 0.0;
    if (qFuzzyCompare(value, fade))
        return;
    fade = value;
    update();
}

void BackdropWidget::setFrame(const QPixmap& frame, bool animate)
{
    if (frame.isNull())
        return;
    if (!animate || current.isNull()) {
        if (fadeAnimation)
            fadeAnimation->stop();
        current = frame;
        next = QPixmap();
        fade = 0.0;
        update();
        return;
    }

    if (!fadeAnimation) {
        fadeAnimation = new QPropertyAnimation(this, "fade", this);
        fadeAnimation->setDuration(kFadeMs);
        fadeAnimation->setEasingCurve(QEasingCurve::InOutSine);
        connect(fadeAnimation, &QPropertyAnimation::finished, this, &BackdropWidget::finishFade);
    }
    // Stopping does not emit finished: a half-faded frame is dropped and the
    // new one fades in over the unchanged current frame.
    if (fadeAnimation->state() == QAbstractAnimation::Running && !next.isNull())
        fadeAnimation->stop();
    next = frame;
    fade = 0.0;
    fadeAnimation->setStartValue(0.0);
    fadeAnimation->setEndValue(1.0);
    fadeAnimation->start();
}

void BackdropWidget::finishFade()
{
    current = next;
    next = QPixmap();
    fade = 0.0;
    update();
}

void BackdropWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Most paints are the small regions behind cards that changed; in bands
    // each stays on this thread (see BandedPaint).
    BandedPaint::inBands(painter, rect(), [&] {
        if (!current.isNull()) {
            painter.setOpacity(1.0);
            painter.drawPixmap(rect(), current);
        }
        if (fade > 0.001 && !next.isNull()) {
            painter.setOpacity(fade);
            painter.drawPixmap(rect(), next);
        }
    });
}
