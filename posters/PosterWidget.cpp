// The poster card: class-wide settings, geometry, hover and auto-focus,
// reveal, events and the drop shadow.

#include "posters/PosterWidget.h"

#include "core/BandedPaint.h"
#include "core/PixmapCanvas.h"
#include "core/TextUtil.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// No card part has a style sheet of its own: each one makes Qt work out a
// style for the widget and its children anew, which was a third of the GUI
// thread's start-up. The panel itself (#1E1E2A, rounded) is painted by the
// poster area from a cached pixmap; its text colour is also set for the main
// window's sheet ("QLabel#posterArea").
const QColor kPanelColor(0x1E, 0x1E, 0x2A);
const QColor kPanelTextColor(0x55, 0x55, 0x70);
// The panel is painted from pixel 1 and the poster from pixel 2 of the area, which is what leaves
// the one-pixel frame between them.
constexpr int kPanelInset = 2;
constexpr int kNoPosterTextPx = 12;
// A title without a poster shows the placeholder text in the strip's size.
constexpr int kPosterRadius = 12;
constexpr double kMouseHoverScale = 1.08;
constexpr int kRevealMs = 180;
// The phase moves by 6 of 100 per tick, so one sweep takes about 17 ticks, or roughly 1.3 seconds.
constexpr int kShimmerTickMs = 80;

// One set per process; written by the settings and the main window.
struct CardSettings
{
    int cardWidth = 180;
    int cardHeight = 260;
    // Scale from which a card at rest starts its size animation: old width divided by new width,
    // or 1.0 for no animation.
    double sizeChangeFromScale = 1.0;
    int hoverDurationMs = 140;
    int autoFocusDurationMs = 400;
    int sizeDurationMs = 200;
    // This also feeds renderTarget() through maxHoverScale(), so a larger highlight raises the
    // size posters are rendered at.
    double autoFocusScaleRef = 1.2;
};

CardSettings& settings()
{
    static CardSettings values;
    return values;
}

// Packs a size into one hash key, width in the upper 32 bits and height in the lower. The casts
// through quint32 keep a negative value from spilling its sign into the other half.
quint64 sizeKey(int w, int h)
{
    return (quint64(quint32(w)) << 32) | quint32(h);
}

// One shadow per card size at rest. Sizes come from whole percents between 100 and 200, so the
// cache stays at 101 entries or fewer and needs no eviction.
QHash<quint64, QPixmap>& shadowCache()
{
    static QHash<quint64, QPixmap> cache;
    return cache;
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// qFuzzyCompare breaks down at 0; shifting keeps the 0..2 values we compare
// meaningful.
bool sameValue(double a, double b)
{
    return qFuzzyCompare(1.0 + a, 1.0 + b);
}

// Hover never shrinks below the mouse target nor grows past the highlight.
double maxHoverScale()
{
    return std::max(settings().autoFocusScaleRef, kMouseHoverScale);
}

// Builds the mask that cuts a poster area to rounded corners. The cache key holds the size but not
// the radius, so all callers must pass the same radius, as they do with kPosterRadius.
QRegion roundedPosterRegion(const QSize& size, int radius)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QRegion();
    static QHash<quint64, QRegion> cache;
    const quint64 key = sizeKey(size.width(), size.height());
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();

    const double r = std::min<double>(radius, std::min(size.width(), size.height()) / 2.0);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), r, r);
    const QRegion region(path.toFillPolygon().toPolygon(), Qt::OddEvenFill);
    // Animations pass through many sizes, so the cache is emptied once it grows past 256 entries.
    // Regions are handed out by value, so those already set as masks are unaffected.
    if (cache.size() > 256)
        cache.clear();
    cache.insert(key, region);
    return region;
}

// The rounded panel under a poster area of `size`, at the screen's pixel
// ratio. A hover or size animation passes through many sizes, so only the
// last few are kept.
QPixmap panelPixmap(const QSize& size, qreal ratio)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QPixmap();
    struct Entry
    {
        QSize size;
        qreal ratio;
        QPixmap pixmap;
    };
    // Oldest entry first. A hit does not move its entry, so what is dropped is the earliest
    // painted, not the least recently used. The ratio belongs to the match because the same size
    // needs other pixels on a screen with other scaling.
    static QList<Entry> cache;
    for (const Entry& entry : std::as_const(cache)) {
        if (entry.size == size && qFuzzyCompare(entry.ratio, ratio))
            return entry.pixmap;
    }
    QPixmap pixmap = PixmapCanvas::transparent(size, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The radius is capped at half the shorter side for tiny areas, and kept at 1 or more so that
    // the r - 1 below cannot turn negative.
    const double r = std::max(1.0, std::min<double>(kPosterRadius, std::min(size.width(), size.height()) / 2.0));
    // One pixel inside the area, so a poster shows a one-pixel frame.
    QPainterPath path;
    // The rectangle sits one pixel further in than the mask, so its radius is one smaller (11 for
    // 12) and both corners share a centre.
    path.addRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), r - 1, r - 1);
    p.fillPath(path, kPanelColor);
    // Painting has to end before the pixmap is copied into the cache and returned.
    p.end();
    constexpr qsizetype kKept = 8;
    if (cache.size() >= kKept)
        cache.removeFirst();
    cache.append(Entry{size, ratio, pixmap});
    return pixmap;
}

} // namespace

// The light veil over a poster in the tint-on-hover mode; the card fades it
// in and out with an opacity effect.
class TintOverlay : public QWidget
{
public:
    explicit TintOverlay(QWidget* parent)
        : QWidget(parent)
    {
        // Only the veil: no background from a window's style sheet.
        setAttribute(Qt::WA_NoSystemBackground, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kPosterRadius, kPosterRadius);
        // Alpha 80 of 255 is the veil at its strongest; the opacity effect on the widget
        // multiplies it down to nothing while the pointer is away.
        p.fillPath(path, QColor(200, 200, 220, 80));
    }
};

// The card's poster area: the rounded panel from its cached pixmap, QLabel's
// text over it, then the card's one pixmap, scaled into the panel. Scaling
// while painting keeps no second, rest-sized copy per card.
class PosterArea : public QLabel
{
public:
    // The owner is also the Qt parent and deletes this label, so the pointer back to it carries no
    // ownership.
    explicit PosterArea(PosterWidget* owner)
        : QLabel(owner)
        , card(owner)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter lives in its own block because QLabel::paintEvent opens another on the
            // same widget, and a widget takes one active painter at a time.
            QPainter panel(this);
            const QPixmap pixmap = panelPixmap(size(), devicePixelRatioF());
            BandedPaint::inBands(panel, rect(), [&] { panel.drawPixmap(0, 0, pixmap); });
        }
        // The text is drawn between panel and poster: a poster covers it, and without one it stays
        // readable.
        QLabel::paintEvent(event);
        if (card->posterPixmap.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRect target = contentsRect();
        // The whole pixmap is stretched into the current contents rectangle, so a hover or size
        // animation needs no new rendering per step.
        BandedPaint::inBands(p, target, [&] { p.drawPixmap(target, card->posterPixmap); });
    }

private:
    PosterWidget* card;
};

// --- PosterWidget: class-wide settings ----------------------------------------

void PosterWidget::setDefaultCardSize(int percent, bool animate)
{
    // Writes the shared settings and touches no card; existing cards follow when applyCardSize()
    // is called on them, which has to come after this.
    percent = std::clamp(percent, 100, 200);
    CardSettings& s = settings();
    const int oldW = s.cardWidth;
    const int oldH = s.cardHeight;
    const int newW = roundHalfAway(percent * 180.0 / 100.0);
    const int newH = roundHalfAway(percent * 260.0 / 100.0);
    const bool changed = oldW != newW || oldH != newH;
    // Going from 100 to 150 percent changes the width from 180 to 270 and stores 180 / 270, about
    // 0.67: cards begin at two thirds of the new size, their old one, and grow to 1.0. Repeating
    // the current size stores 1.0.
    s.sizeChangeFromScale = (animate && oldW > 0 && newW > 0 && changed) ? double(oldW) / double(newW) : 1.0;
    s.cardWidth = newW;
    s.cardHeight = newH;
}

QSize PosterWidget::cardSize()
{
    return QSize(settings().cardWidth, settings().cardHeight);
}

// animateHover() reads this at the start of a scaling hover, so existing cards pick it up too.
// Their tint animation keeps the duration set on the card itself.
void PosterWidget::setDefaultHoverAnimationDuration(int ms)
{
    settings().hoverDurationMs = std::clamp(ms, 0, 1000);
}

void PosterWidget::setAutoFocusAnimationDuration(int ms)
{
    settings().autoFocusDurationMs = std::clamp(ms, 0, 3000);
}

void PosterWidget::setDefaultSizeAnimationDuration(int ms)
{
    settings().sizeDurationMs = std::clamp(ms, 0, 2000);
}

int PosterWidget::sizeAnimationDuration()
{
    return settings().sizeDurationMs;
}

void PosterWidget::setAutoFocusScale(double scale)
{
    // NaN has to be caught first, since std::clamp would pass it through. The lower bound of 1.1
    // keeps the highlight larger than the 1.08 of a mouse hover.
    if (std::isnan(scale))
        scale = 1.1;
    settings().autoFocusScaleRef = std::clamp(scale, 1.1, 1.4);
}

double PosterWidget::autoFocusScale()
{
    return settings().autoFocusScaleRef;
}

// --- PosterWidget: construction ----------------------------------------------

PosterWidget::PosterWidget(const MediaItem& mediaItem, QNetworkAccessManager* manager, QWidget* parent)
    : QWidget(parent)
    , item(mediaItem)
    , nam(manager)
{
    const CardSettings& s = settings();
    const int W = s.cardWidth;
    const int H = s.cardHeight;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    posterLabel = new PosterArea(this);
    posterLabel->setObjectName(QStringLiteral("posterArea"));
    posterLabel->setContentsMargins(kPanelInset, kPanelInset, kPanelInset, kPanelInset);
    QPalette panelPalette = posterLabel->palette();
    panelPalette.setColor(QPalette::WindowText, kPanelTextColor);
    posterLabel->setPalette(panelPalette);
    posterLabel->setFixedSize(W, H);
    // A mask does not follow a resize, so applyCardGeometry() sets a new one together with each
    // new size.
    posterLabel->setMask(roundedPosterRegion(QSize(W, H), kPosterRadius));
    posterLabel->setAlignment(Qt::AlignCenter);
    posterLabel->setText(QStringLiteral("..."));
    layout->addWidget(posterLabel);

    tintOverlay = new TintOverlay(posterLabel);
    // The veil covers the whole poster; without this it would be the widget under the pointer and
    // take the mouse events.
    tintOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    tintEffect = new QGraphicsOpacityEffect(tintOverlay);
    tintEffect->setOpacity(0.0);
    tintOverlay->setGraphicsEffect(tintEffect);
    tintOverlay->setGeometry(posterLabel->rect());
    tintOverlay->hide();

    skeleton = new PosterSkeleton(posterLabel);
    skeleton->setGeometry(posterLabel->rect());
    skeleton->raise();
    skeleton->hide();

    // Qt looks the property up by this name at run time, so a rename that misses the string still
    // compiles and the animation then does nothing. The same holds for "hoverScale" and
    // "sizeScale" below.
    revealAnim = new QPropertyAnimation(this, "revealCover", this);
    revealAnim->setDuration(kRevealMs);
    revealAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(revealAnim, &QPropertyAnimation::finished, this, &PosterWidget::finishReveal);

    shimmerTimer = new QTimer(this);
    shimmerTimer->setInterval(kShimmerTickMs);
    connect(shimmerTimer, &QTimer::timeout, this, &PosterWidget::shimmerTick);

    titleLabel = new ShadowLabel(this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleText = latinOnly(item.title);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Bold);
    titleLabel->setFont(titleFont);
    QPalette titlePalette = titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    titleLabel->setPalette(titlePalette);
    titleLabel->setWordWrap(false);
    const QFontMetrics titleMetrics(titleFont);
    // Room for two lines even when the title needs one, so the rating sits at the same height on
    // all cards of a row.
    titleLabel->setFixedHeight(2 * titleMetrics.lineSpacing() + 2);
    titleLabel->setMaximumWidth(W);
    titleLabel->setText(elideToTwoLines(titleText, titleMetrics, W));
    titleLabel->setToolTip(plainToolTip(titleText));
    layout->addWidget(titleLabel, 0);
    // Title and rating start transparent but keep their place in the layout; setTextReveal()
    // brings both in together.
    titleLabel->setOpacity(0.0);

    ratingLabel = new FadeLabel(this);
    ratingLabel->setTextFormat(Qt::PlainText);
    ratingLabel->setText(QStringLiteral("★ %1").arg(item.rating, 0, 'f', 1));
    ratingLabel->setObjectName(QStringLiteral("ratingLabel"));
    ratingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(ratingLabel, 0, Qt::AlignLeft);
    ratingLabel->setOpacity(0.0);

    layout->addStretch(1);
    // The 8 is the left and right layout margin of 4 each, the same amount as
    // PosterRowLogic::cardFrame. The row's position arithmetic relies on the two agreeing.
    setFixedWidth(W + 8);
    setCursor(Qt::PointingHandCursor);

    hoverAnim = new QPropertyAnimation(this, "hoverScale", this);
    hoverAnim->setDuration(s.hoverDurationMs);
    hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    tintAnim = new QPropertyAnimation(tintEffect, "opacity", this);
    tintAnim->setDuration(s.hoverDurationMs);
    tintAnim->setEasingCurve(QEasingCurve::OutCubic);
    sizeAnim = new QPropertyAnimation(this, "sizeScale", this);
    sizeAnim->setDuration(s.sizeDurationMs);
    sizeAnim->setEasingCurve(QEasingCurve::OutCubic);

    updateStyle();
    if (withoutPoster())
        showNoPoster();
}

PosterWidget::~PosterWidget()
{
    abortDownload();
}

// --- PosterWidget: per-card operations -----------------------------------------

void PosterWidget::setHoverAnimationDuration(int ms)
{
    ms = std::clamp(ms, 0, 1000);
    hoverAnim->setDuration(ms);
    tintAnim->setDuration(ms);
}

void PosterWidget::setTintOnHover(bool on)
{
    if (on == tintOnHover)
        return;
    tintOnHover = on;
    // animateHover() drives one of the two animations depending on the mode, so both are stopped
    // before the switch; otherwise the one from the old mode would run on.
    hoverAnim->stop();
    tintAnim->stop();
    if (on) {
        hoverScale = 1.0;
        tintOverlay->setGeometry(posterLabel->rect());
        // Showing the veil now is not visible yet: its opacity is 0 from the constructor or from
        // the last switch-off, and animateHover() fades it in.
        tintOverlay->show();
        tintOverlay->raise();
    } else {
        tintEffect->setOpacity(0.0);
        tintOverlay->hide();
        hoverScale = 1.0;
    }
}

void PosterWidget::setSelected(bool on)
{
    selected = on;
    updateStyle();
}

void PosterWidget::updateStyle()
{
    // Rows re-select every card they attach: only a change is applied.
    if (withoutPoster() && posterLabel->font().pixelSize() != kNoPosterTextPx) {
        QFont font = posterLabel->font();
        font.setPixelSize(kNoPosterTextPx);
        posterLabel->setFont(font);
    }
}

// Gives or takes the auto-focus highlight. While it is on, enterEvent() leaves the scale alone and
// leaveEvent() returns to the highlight. When it ends under the pointer, the card settles at the
// mouse hover scale instead of at rest.
void PosterWidget::simulateHover(bool on)
{
    autoFocused = on;
    if (on)
        animateHover(settings().autoFocusScaleRef, true);
    else if (testAttribute(Qt::WA_UnderMouse))
        animateHover(kMouseHoverScale, false);
    else
        animateHover(1.0, true);
}

QRect PosterWidget::shimmerPosterRect() const
{
    return posterLabel ? posterLabel->geometry() : QRect();
}

void PosterWidget::animateHover(double target, bool autoFocus)
{
    if (tintOnHover) {
        if (!tintEffect)
            return;
        // In tint mode the size of the target does not matter, just whether it is above 1.0: 1.08
        // and 1.2 both fade the veil in fully.
        const double end = target > 1.0 ? 1.0 : 0.0;
        if (tintAnim->state() == QAbstractAnimation::Running && sameValue(tintAnim->endValue().toDouble(), end))
            return;
        tintAnim->stop();
        tintAnim->setStartValue(tintEffect->opacity());
        tintAnim->setEndValue(end);
        tintAnim->start();
        return;
    }
    // A repeated request for the running animation is ignored, as a restart would begin its easing
    // again. The duration is compared too, because a return to 1.0 can be the slow end of a
    // highlight or the quick end of a mouse hover.
    if (hoverAnim->state() == QAbstractAnimation::Running && sameValue(hoverAnim->endValue().toDouble(), target)
        && hoverAnim->duration() == (autoFocus ? settings().autoFocusDurationMs : settings().hoverDurationMs))
        return;
    hoverAnim->stop();
    hoverAnim->setDuration(autoFocus ? settings().autoFocusDurationMs : settings().hoverDurationMs);
    hoverAnim->setEasingCurve(autoFocus ? QEasingCurve::InOutQuad : QEasingCurve::OutCubic);
    // Starting from the present scale lets a hover turn round halfway without a jump, for instance
    // from 1.05 back to 1.0.
    hoverAnim->setStartValue(hoverScale);
    hoverAnim->setEndValue(target);
    hoverAnim->start();
}

void PosterWidget::setHoverScale(double value)
{
    if (std::isnan(value))
        value = 1.0;
    // The upper bound is the same scale renderTarget() plans for, so a hover does not outgrow the
    // rendered poster.
    hoverScale = std::clamp(value, 1.0, maxHoverScale());
    applyCardGeometry();
}

void PosterWidget::setSizeScale(double value)
{
    if (std::isnan(value))
        value = 1.0;
    // The bounds match the widest possible size change: 180 / 360 is 0.5 and 360 / 180 is 2.0.
    sizeScale = std::clamp(value, 0.5, 2.0);
    applyCardGeometry();
}

void PosterWidget::applyCardSize(bool animate)
{
    const CardSettings& s = settings();
    renderScale = 1.0;
    sizeAnim->stop();
    // A card caught in the middle of a size change goes on from the scale it has reached; one at
    // rest takes the ratio left by setDefaultCardSize().
    double start = sizeScale;
    if (sameValue(start, 1.0))
        start = s.sizeChangeFromScale;
    if (animate && isVisible() && !sameValue(start, 1.0)) {
        sizeScale = start;
        // Shrinking from 360 to 180 starts at scale 2.0, so the rendering must cover twice the new
        // size. Growing starts below 1.0 and never exceeds the new size, so 1.0 is enough.
        renderScale = std::max(start, 1.0);
        sizeAnim->setDuration(s.sizeDurationMs);
        sizeAnim->setStartValue(start);
        sizeAnim->setEndValue(1.0);
        sizeAnim->start();
    } else {
        sizeScale = 1.0;
    }

    // The title is cut for the width at rest, once per size change, so its line break does not
    // move during the animation.
    titleLabel->setText(elideToTwoLines(titleText, QFontMetrics(titleLabel->font()), s.cardWidth));
    if (posterPixmap.isNull()) {
        // A hidden card is left to showEvent(), and a released one to its row.
        if (nam && !item.posterPath.isEmpty() && isVisible() && !released)
            loadPoster(nam);
    } else {
        // Meanwhile the shown pixmap is painted at the new size.
        followRenderTarget();
    }
    applyCardGeometry();
}

void PosterWidget::applyCardGeometry()
{
    const CardSettings& s = settings();
    // Hover and size change multiply, so both can run at once. At rest size with a 1.08 hover, 180
    // by 260 becomes 194 by 281 and the card 202 wide.
    const double f = hoverScale * sizeScale;
    const int w = roundHalfAway(s.cardWidth * f);
    const int h = roundHalfAway(s.cardHeight * f);
    posterLabel->setFixedSize(w, h);
    posterLabel->setMask(roundedPosterRegion(QSize(w, h), kPosterRadius));
    tintOverlay->setGeometry(0, 0, w, h);
    skeleton->setGeometry(0, 0, w, h);
    titleLabel->setMaximumWidth(w);
    setFixedWidth(w + 8);
    updateGeometry();
    // Sent last, so receivers read the finished geometry. It fires on every step of a hover or
    // size animation, so slots on it should stay cheap.
    Q_EMIT scaledGeometryChanged();
}

QSize PosterWidget::renderTarget() const
{
    const CardSettings& s = settings();
    // The largest size the poster will be painted at, so one pixmap serves rest, hover and
    // highlight. With a highlight of 1.2, a 180 by 260 card asks for 216 by 312.
    const double f = maxHoverScale() * std::max(renderScale, 1.0);
    return QSize(roundHalfAway(s.cardWidth * f), roundHalfAway(s.cardHeight * f));
}

QSize PosterWidget::pixelTarget() const
{
    return PixmapCanvas::pixelSize(renderTarget(), devicePixelRatioF());
}

// Counts the width at rest in device pixels, without hover growth: 180 at ratio 1.0 stays under
// the limit, while at 1.25 it is 225 and passes it.
bool PosterWidget::wantsMaster() const
{
    // Past this width a preview would be shown enlarged.
    return roundHalfAway(settings().cardWidth * devicePixelRatioF()) > 220;
}

// --- PosterWidget: shimmer and reveal ------------------------------------------

void PosterWidget::showNoPoster()
{
    // Nothing will ever arrive: a still placeholder and the text at once,
    // never the shimmer.
    posterLabel->setText(noPosterText());
    setTextReveal(1.0);
}

void PosterWidget::startShimmer()
{
    // A hidden card would tick for nobody; showing it starts the shimmer.
    if (!skeleton || withoutPoster() || !isVisible())
        return;
    if (skeleton->isHidden()) {
        skeleton->setGeometry(posterLabel->rect());
        skeleton->show();
        skeleton->raise();
    }
    // Starting an active timer again would reset its interval, so repeated calls could hold back
    // the next tick.
    if (!shimmerTimer->isActive())
        shimmerTimer->start();
}

void PosterWidget::shimmerTick()
{
    if (!skeleton || !skeleton->isVisible())
        return;
    // The phase stays within 0 to 99 and wraps without a pause: 96 is followed by 2.
    shimmerPhase = (shimmerPhase + 6) % 100;
    skeleton->setPhase(shimmerPhase);
}

void PosterWidget::posterLoadFailed()
{
    loading = false;
    rerendering = false;
    // A card that already shows its poster keeps it; a failed new rendering must not bring the
    // shimmer back over it.
    if (!revealed)
        startShimmer();
}

void PosterWidget::revealPoster()
{
    if (revealed)
        return;
    // Set before setRevealCover(), which moves the text only on a revealed card. It also makes
    // later calls return early, so a poster rendered again does not fade in a second time.
    revealed = true;
    shimmerTimer->stop();
    setTextReveal(0.0);
    if (skeleton && revealAnim) {
        skeleton->beginCover();
        revealAnim->stop();
        setRevealCover(1.0);
        revealAnim->setStartValue(1.0);
        revealAnim->setEndValue(0.0);
        revealAnim->start();
    }
}

void PosterWidget::setRevealCover(double value)
{
    if (std::isnan(value))
        value = 0.0;
    value = std::clamp(value, 0.0, 1.0);
    // With a skeleton, even an unchanged value is passed on, so the skeleton's cover cannot lag
    // behind revealCover.
    if (sameValue(value, revealCover) && !skeleton)
        return;
    revealCover = value;
    if (skeleton)
        skeleton->setCoverOpacity(value);
    // The text fades in as the cover fades out: a cover of 0.25 puts title and rating at 0.75.
    if (revealed)
        setTextReveal(1.0 - value);
}

void PosterWidget::setTextReveal(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // The last steps of the fade end at full opacity.
    if (t >= 0.999)
        t = 1.0;
    titleLabel->setOpacity(t);
    ratingLabel->setOpacity(t);
}

// Reached when the fade runs out and also from hideEvent(), possibly before any poster arrived. In
// that case the text stays transparent, and the next showEvent() brings the skeleton back.
void PosterWidget::finishReveal()
{
    revealCover = 0.0;
    if (skeleton)
        skeleton->setCoverOpacity(0.0);
    if (revealed)
        setTextReveal(1.0);
    if (skeleton)
        skeleton->hide();
}

// --- PosterWidget: events -------------------------------------------------------

void PosterWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (skeleton) {
        if (revealed) {
            revealAnim->stop();
            // A card revealed earlier appears complete at once, text included, instead of
            // repeating the fade.
            setRevealCover(0.0);
            skeleton->hide();
        } else {
            startShimmer();
        }
    }
    if (posterPixmap.isNull()) {
        // A released card comes back through its row, when near the view.
        if (nam && !withoutPoster() && !released)
            loadPoster(nam);
    } else {
        // The poster arrived, or the card changed size, while it was hidden;
        // the new rendering waits for a card that is seen.
        followRenderTarget();
    }
}

void PosterWidget::hideEvent(QHideEvent* event)
{
    shimmerTimer->stop();
    revealAnim->stop();
    // Stopping an animation before its end does not emit finished(), so the end state is set by
    // hand; otherwise the card would stay half faded.
    finishReveal();
    QWidget::hideEvent(event);
}

void PosterWidget::enterEvent(QEnterEvent* event)
{
    if (!autoFocused)
        animateHover(kMouseHoverScale, false);
    QWidget::enterEvent(event);
}

void PosterWidget::leaveEvent(QEvent* event)
{
    if (autoFocused)
        animateHover(settings().autoFocusScaleRef, true);
    else
        animateHover(1.0, false);
    QWidget::leaveEvent(event);
}

void PosterWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed = true;
        pressPos = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void PosterWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed) {
        const QPoint d = event->position().toPoint() - pressPos;
        // Sideways and vertical travel are added: 4 + 4 still counts as a click, 5 + 4 does not.
        // Once cancelled, moving back to the start does not restore the click.
        if (std::abs(d.x()) + std::abs(d.y()) > 8)
            pressed = false;
    }
    QWidget::mouseMoveEvent(event);
}

void PosterWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Decided before pressed is cleared, which happens on any button's release, so a press leads
    // to one click at most.
    const bool click = event->button() == Qt::LeftButton && pressed;
    pressed = false;
    QWidget::mouseReleaseEvent(event);
    // Last, because a receiver may delete the card.
    if (click)
        Q_EMIT clicked(item);
}

void PosterWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!posterLabel)
        return;
    const CardSettings& s = settings();
    const int W = s.cardWidth;
    const int H = s.cardHeight;
    QHash<quint64, QPixmap>& cache = shadowCache();
    // The key is the size at rest, not the size on screen: during a hover the same shadow is
    // stretched, and no new one is painted per step.
    const quint64 key = sizeKey(W, H);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The shadow reaches 6 pixels past the poster on the left and right, 5 above and 10 below,
        // hence 12 and 15 extra. The target rectangle further down uses the same margins, so the
        // two must change together.
        QPixmap shadow(W + 12, H + 15);
        shadow.fill(Qt::transparent);
        QPainter sp(&shadow);
        sp.setRenderHint(QPainter::Antialiasing, true);
        sp.setPen(Qt::NoPen);
        // Seven faint rounded rectangles, each one pixel further in than the last, lie on top of
        // one another. The edge gets a single layer of alpha 4, while the middle collects all
        // seven, about 18 percent black, which gives the soft falloff.
        for (int k = 0; k <= 6; ++k) {
            sp.setBrush(QColor(0, 0, 0, 4 + k));
            sp.drawRoundedRect(QRectF(k - 1, k + 1, W + 14 - 2 * k, H + 16 - 2 * k), 19 - k, 19 - k);
        }
        sp.end();
        it = cache.insert(key, shadow);
    }
    const QRect g = posterLabel->geometry();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Taken from the poster's current geometry, so the shadow grows with a hovered card. The card
    // paints before its children, which puts the shadow beneath the poster.
    const QRect target(g.x() - 6, g.y() - 5, g.width() + 12, g.height() + 15);
    BandedPaint::inBands(p, target, [&] { p.drawPixmap(target, it.value()); });
}
