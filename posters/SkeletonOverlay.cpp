/*
 * Covers its parent with an animated placeholder, driven by one phase counter that runs from 0 to
 * 99. setActive() picks the mode, starts the tick timer and, for the band, a single-shot timer
 * that ends it. Each tick advances the phase and asks for a repaint, and paintEvent() passes the
 * phase on to the static painting functions. fadeOut() animates the opacity down, after which
 * finishFade() stops the timers, hides the widget and restores the opacity. The hold flag blocks
 * setActive(false) and endBand(), but not a fade.
 */
#include "posters/SkeletonOverlay.h"

#include "core/BandedPaint.h"
#include "core/PixmapCanvas.h"
#include "core/Theme.h"
#include "posters/PosterWidget.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSlotRadius = 12;
constexpr int kBandAlpha = 45;
constexpr int kCardSlotsStep = 5;
constexpr int kRefreshBandStep = 8;
// On narrow rows a third of the width would make a thin streak; the band
// keeps 180 px either side until a third of the width is wider than that.
constexpr int kWideBandFrom = 543;
constexpr int kNarrowBandHalfWidth = 180;
constexpr int kDefaultSlotStart = 16;
constexpr int kDefaultSlotGap = 16;
constexpr int kDefaultSlotTop = 4;
constexpr int kCardTextHeight = 122;

QPainterPath roundedPath(const QRect& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return path;
}

int roundToInt(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

SkeletonOverlay::SkeletonOverlay(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);

    tickTimer = new QTimer(this);
    tickTimer->setObjectName(QStringLiteral("tickTimer"));
    tickTimer->setInterval(tickIntervalMs);
    connect(tickTimer, &QTimer::timeout, this, &SkeletonOverlay::tick);

    safetyTimer = new QTimer(this);
    safetyTimer->setObjectName(QStringLiteral("safetyTimer"));
    safetyTimer->setSingleShot(true);
    connect(safetyTimer, &QTimer::timeout, this, &SkeletonOverlay::endBand);

    fadeAnimation = new QPropertyAnimation(this, "fadeOpacity", this);
    fadeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(fadeAnimation, &QPropertyAnimation::finished, this, &SkeletonOverlay::finishFade);
}

bool SkeletonOverlay::isTicking() const
{
    return tickTimer->isActive();
}

bool SkeletonOverlay::isFading() const
{
    return fadeAnimation->state() == QAbstractAnimation::Running;
}

double SkeletonOverlay::currentOpacity() const
{
    return opacity;
}

void SkeletonOverlay::setFadeOpacity(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (qFuzzyCompare(opacity, value))
        return;
    opacity = value;
    update();
}

// Switching on ignores hold and starts afresh: full opacity, phase 0 and the parent's current
// size. Switching off while hold is set changes nothing, not even the mode.
void SkeletonOverlay::setActive(bool active, Mode newMode)
{
    if (!active) {
        if (hold)
            return;
        mode = newMode;
        tickTimer->stop();
        safetyTimer->stop();
        hide();
        return;
    }

    mode = newMode;
    // stop() does not emit finished(), so finishFade() cannot hide the overlay that is about to be
    // shown.
    fadeAnimation->stop();
    setFadeOpacity(1.0);
    if (QWidget* owner = parentWidget())
        setGeometry(0, 0, owner->width(), owner->height());
    phase = 0;
    show();
    tickTimer->start();
    // Cards have no time limit, so a timer left over from an earlier band is stopped; it would
    // hide them through endBand().
    if (mode == RefreshBand)
        safetyTimer->start(bandDurationMs);
    else
        safetyTimer->stop();
    update();
}

void SkeletonOverlay::setSlots(const QList<Slot>& slots)
{
    slotList = slots;
    update();
}

void SkeletonOverlay::fadeOut(int ms)
{
    if (!isVisible() || !fadeAnimation) {
        setActive(false, CardSlots);
        return;
    }
    safetyTimer->stop();
    fadeAnimation->stop();
    fadeAnimation->setDuration(std::max(0, ms));
    // Starting at the present opacity lets a second call during a fade go on from there without a
    // jump back to 1.
    fadeAnimation->setStartValue(opacity);
    fadeAnimation->setEndValue(0.0);
    // A zero duration finishes inside start(), which is what a caller
    // asking for an immediate fade wants.
    fadeAnimation->start();
}

void SkeletonOverlay::tick()
{
    const int step = mode == RefreshBand ? kRefreshBandStep : kCardSlotsStep;
    // The phase is a percentage that wraps: cards go 90, 95, 0, while a held band goes 88, 96, 4.
    phase = (phase + step) % 100;
    update();
}

void SkeletonOverlay::endBand()
{
    // The timer is single-shot, so a time-out ignored here does not come again and the band keeps
    // sweeping until something else ends it.
    if (hold)
        return;
    mode = CardSlots;
    tickTimer->stop();
    safetyTimer->stop();
    hide();
}

void SkeletonOverlay::finishFade()
{
    tickTimer->stop();
    safetyTimer->stop();
    hide();
    setFadeOpacity(1.0);
    hold = false;
}

// Integer division makes the change seamless: 542 / 3 would give 180, the fixed value, and 543 / 3
// gives 181.
int SkeletonOverlay::bandHalfWidth(int overlayWidth)
{
    return overlayWidth >= kWideBandFrom ? overlayWidth / 3 : kNarrowBandHalfWidth;
}

// Lays out as many whole cards as fit, from the left. With a width of 500 and cards of 150 x 225
// they start at 16, 182 and 348; a fourth at 514 would end at 664 and is left out.
QList<SkeletonOverlay::Slot> SkeletonOverlay::defaultSlots(int overlayWidth, const QSize& cardSize)
{
    QList<Slot> result;
    const int w = cardSize.width();
    const int h = cardSize.height();
    if (w <= 0 || h <= 0)
        return result;
    for (int x = kDefaultSlotStart; x + w <= overlayWidth; x += w + kDefaultSlotGap)
        result.append(Slot{QRect(x, kDefaultSlotTop, w, h + kCardTextHeight),
                           QRect(x, kDefaultSlotTop, w, h)});
    return result;
}

// Here bottom is the poster's last pixel row. A 150 x 225 poster at y 4 has it at 228, which puts
// the bars at y 238, 252 and 268 with widths 108, 60 and 24.
SkeletonOverlay::Bars SkeletonOverlay::slotBars(const QRect& poster)
{
    const int x = poster.x();
    const int bottom = poster.y() + poster.height() - 1;
    const int w = poster.width();
    return Bars{QRect(x, bottom + 10, roundToInt(0.72 * w), 8),
                QRect(x, bottom + 24, roundToInt(0.40 * w), 7),
                QRect(x, bottom + 40, std::max(18, roundToInt(0.16 * w)), 5)};
}

void SkeletonOverlay::paintBand(QPainter& painter, const QRect& area, int phase)
{
    const int w = area.width();
    const qreal centre = area.x() + qreal(w) * phase / 100.0;
    const int halfWidth = bandHalfWidth(w);

    QColor clear = Theme::accent();
    clear.setAlpha(0);
    QColor middle = Theme::accent();
    middle.setAlpha(kBandAlpha);

    // Beyond its end points the gradient continues with the outer colour, here fully clear, so
    // filling the whole area tints only the band. At phase 50 an area from 0 to 600 has it between
    // 100 and 500.
    QLinearGradient gradient(centre - halfWidth, 0, centre + halfWidth, 0);
    gradient.setColorAt(0.0, clear);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1.0, clear);
    painter.fillRect(area, gradient);
}

void SkeletonOverlay::paintSlot(QPainter& painter, const Slot& slot, int phase)
{
    const QColor base = Theme::shimmerBase();
    const QColor highlight = Theme::shimmerHighlight();
    const QColor accent = Theme::accent();
    const QRect& poster = slot.poster;

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(base);
    painter.drawRoundedRect(QRectF(slot.card), kSlotRadius, kSlotRadius);
    painter.drawRoundedRect(QRectF(poster), kSlotRadius, kSlotRadius);

    // The brightest point starts at the poster's left edge and moves right with the phase. The
    // gradient reaches one poster width to either side, so at phase 0 the right edge shows just
    // the base colour.
    const qreal sweep = poster.x() + qreal(phase) * poster.width() / 100.0;
    QLinearGradient shimmer(sweep - poster.width(), 0, sweep + poster.width(), 0);
    shimmer.setColorAt(0.0, base);
    shimmer.setColorAt(0.5, highlight);
    shimmer.setColorAt(1.0, base);
    // The clip must not outlast the shimmer, or the bars below the poster would be cut away.
    painter.save();
    painter.setClipPath(roundedPath(poster, kSlotRadius), Qt::IntersectClip);
    painter.fillRect(poster, shimmer);
    painter.restore();

    const Bars bars = slotBars(poster);
    const QColor textBar = Theme::mix(base, accent, 0.35);
    painter.setBrush(textBar);
    painter.drawRoundedRect(QRectF(bars.first), 4, 4);
    painter.drawRoundedRect(QRectF(bars.second), 4, 4);
    painter.setBrush(Theme::mix(base, accent, 0.5));
    painter.drawRoundedRect(QRectF(bars.third), 2, 2);
    painter.restore();
}

void SkeletonOverlay::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    if (qFuzzyIsNull(opacity))
        return;
    QPainter painter(this);
    if (qFuzzyIsNull(opacity - 1.0)) {
        paintContents(painter);
        return;
    }
    // While fading, the overlay is painted whole and then laid over the row
    // at the opacity, so where its shapes overlap they do not show through
    // one another. (An opacity effect would do the same, but each of its
    // paints walks every widget of the window first.)
    const qreal ratio = devicePixelRatioF();
    QPixmap layer = PixmapCanvas::transparent(size(), ratio);
    {
        // This painter has to end before the pixmap is drawn, hence the inner scope.
        QPainter layerPainter(&layer);
        paintContents(layerPainter);
    }
    painter.setOpacity(opacity);
    BandedPaint::inBands(painter, rect(), [&] { painter.drawPixmap(0, 0, layer); });
}

void SkeletonOverlay::paintContents(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);

    if (mode == RefreshBand) {
        paintBand(painter, rect(), phase);
        return;
    }
    const QList<Slot> slots = slotList.isEmpty()
                                  ? defaultSlots(width(), PosterWidget::cardSize())
                                  : slotList;
    for (const Slot& slot : slots)
        paintSlot(painter, slot, phase);
}
