#include "posters/PosterPlaceholder.h"

#include "core/Theme.h"
#include "posters/PosterWidget.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// Guarded, because the timer dies with the application object and a later
// show must then build a new one rather than touch the old.
QPointer<QTimer> sharedTimerInstance;
int placeholderPhase = 0;
QList<QPointer<PosterPlaceholder>> activePlaceholders;

constexpr int kPhaseStep = 6;

void advancePlaceholders()
{
    // The phase stays within 0..99 and carries the remainder over: 96 is followed by 2, not 0.
    placeholderPhase = (placeholderPhase + kPhaseStep) % 100;
    activePlaceholders.removeAll(QPointer<PosterPlaceholder>());
    for (const QPointer<PosterPlaceholder>& placeholder : std::as_const(activePlaceholders)) {
        if (placeholder)
            placeholder->update();
    }
}

QTimer* placeholderTimer()
{
    if (!sharedTimerInstance) {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setObjectName(QStringLiteral("placeholderTimer"));
        timer->setInterval(PosterPlaceholder::tickIntervalMs);
        // With the timer as context object, the connection ends together with it.
        QObject::connect(timer, &QTimer::timeout, timer, &advancePlaceholders);
        sharedTimerInstance = timer;
    }
    return sharedTimerInstance;
}

void paintBlock(QPainter& painter, const QRect& block, qreal radius, int phase,
                const QColor& base, const QColor& highlight)
{
    painter.setBrush(base);
    painter.drawRoundedRect(QRectF(block), radius, radius);

    // Every block sweeps from the placeholder's left edge, so blocks of
    // different widths move at their own pace.
    const qreal centre = qreal(block.width()) * phase / 100.0;
    // The gradient reaches past the block on both sides: at width 100 and phase 50 it runs from
    // -20 to 120 with its peak at 50. Beyond its ends the base colour continues.
    const qreal halfWidth = 0.7 * block.width();
    QLinearGradient shimmer(centre - halfWidth, 0, centre + halfWidth, 0);
    shimmer.setColorAt(0.0, base);
    shimmer.setColorAt(0.5, highlight);
    shimmer.setColorAt(1.0, base);

    QPainterPath clip;
    clip.addRoundedRect(QRectF(block), radius, radius);
    painter.save();
    // fillRect() would square off the rounded corners without this clip. Intersecting keeps a clip
    // the caller has set, and restore() drops this one before the next block.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(block, shimmer);
    painter.restore();
}

} // namespace

PosterPlaceholder::PosterPlaceholder(QWidget* parent)
    : QWidget(parent)
{
    // Mouse events pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyCardSize();
}

PosterPlaceholder::~PosterPlaceholder()
{
    unlist();
}

// Must be called again when the card size changes: painting reads the current card size, but the
// fixed widget size is only updated here.
void PosterPlaceholder::applyCardSize()
{
    setFixedSize(outerSize(PosterWidget::cardSize()));
    updateGeometry();
    update();
}

QSize PosterPlaceholder::outerSize(const QSize& cardSize)
{
    // The 8 extra pixels of width are the 4 pixel margin on either side of the poster block, which
    // starts at x = 4.
    return QSize(cardSize.width() + 8, cardSize.height() + 122);
}

void PosterPlaceholder::paintPlaceholder(QPainter& painter, const QSize& cardSize, int phase)
{
    const QColor base = Theme::shimmerBase();
    const QColor highlight = Theme::shimmerHighlight();
    const int w = cardSize.width();
    const int h = cardSize.height();

    painter.save();
    // Without a pen, paintBlock() fills its shapes with no outline; the surrounding save and
    // restore give the caller its own pen back.
    painter.setPen(Qt::NoPen);
    paintBlock(painter, QRect(4, 4, w, h), 12, phase, base, highlight);
    // Two text bars below the poster: for a card 200 wide they are 144 and 80 pixels wide.
    paintBlock(painter, QRect(4, h + 13, static_cast<int>(std::lround(0.72 * w)), 8), 4, phase,
               base, highlight);
    paintBlock(painter, QRect(4, h + 27, static_cast<int>(std::lround(0.40 * w)), 7), 4, phase,
               base, highlight);
    painter.restore();
}

int PosterPlaceholder::sharedPhase()
{
    return placeholderPhase;
}

int PosterPlaceholder::shownCount()
{
    int count = 0;
    for (const QPointer<PosterPlaceholder>& placeholder : std::as_const(activePlaceholders)) {
        // Entries of destroyed placeholders can remain as null until the next cleanup, so they are
        // skipped here.
        if (placeholder)
            ++count;
    }
    return count;
}

QTimer* PosterPlaceholder::sharedTimer()
{
    // Null until a placeholder is first shown, and again once the application object has taken the
    // timer with it.
    return sharedTimerInstance;
}

void PosterPlaceholder::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintPlaceholder(painter, PosterWidget::cardSize(), placeholderPhase);
}

void PosterPlaceholder::showEvent(QShowEvent* event)
{
    // One entry per placeholder, even if show events repeat without a hide in between; otherwise
    // shownCount() would be too high.
    if (!activePlaceholders.contains(this))
        activePlaceholders.append(this);
    // Rows show placeholders faster than the timer ticks; restarting a
    // running timer on every show would hold the shimmer still.
    QTimer* timer = placeholderTimer();
    if (!timer->isActive())
        timer->start();
    QWidget::showEvent(event);
}

void PosterPlaceholder::hideEvent(QHideEvent* event)
{
    unlist();
    QWidget::hideEvent(event);
}

void PosterPlaceholder::unlist()
{
    // Also called from the destructor, where the guarded pointer still equals this; dead entries
    // are dropped in the same pass so that they cannot keep the list from becoming empty and the
    // timer running.
    activePlaceholders.removeIf([this](const QPointer<PosterPlaceholder>& placeholder) {
        return placeholder.isNull() || placeholder.data() == this;
    });
    if (activePlaceholders.isEmpty() && sharedTimerInstance)
        sharedTimerInstance->stop();
}
