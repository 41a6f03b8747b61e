// The card's helper widgets and its title text: the shimmer placeholder, the
// shadowed label and the two-line elision.

#include "posters/PosterWidget.h"

#include "core/BandedPaint.h"
#include "core/PixmapCanvas.h"
#include "core/Theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHash>
#include <QTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPosterRadius = 12;

// qFuzzyCompare breaks down at 0; the shift keeps 0..1 values comparable.
bool sameValue(double a, double b)
{
    return qFuzzyCompare(1.0 + a, 1.0 + b);
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// The skeleton's look at one phase of the sweep, or as the flat cover. A
// gradient fill of the rounded path is among the dearest things the window
// paints, and every skeleton of the resting card size looks the same at the
// same phase: each frame is drawn once and blitted from then on. The frames
// (fifty phases, about 10 MB at 100 %) go when no skeleton has asked for one
// for a few seconds.
class SkeletonFrames
{
public:
    static constexpr int kCover = -1;

    // Null for sizes other than the resting card size.
    static QPixmap frame(const QSize& size, qreal ratio, int phase)
    {
        if (size != PosterWidget::cardSize() || phase < kCover || phase >= 100)
            return QPixmap();
        SkeletonFrames& self = instance();
        const QColor base = Theme::shimmerBase();
        const QColor accent = Theme::accent();
        if (size != self.size || !qFuzzyCompare(ratio, self.ratio) || base != self.base || accent != self.accent) {
            self.frames.clear();
            self.size = size;
            self.ratio = ratio;
            self.base = base;
            self.accent = accent;
        }
        self.lastUse.start();
        self.keepForAWhile();
        QPixmap& cached = self.frames[phase];
        if (cached.isNull()) {
            QPixmap pixmap = PixmapCanvas::transparent(size, ratio);
            QPainter p(&pixmap);
            paint(p, size, phase);
            p.end();
            cached = pixmap;
        }
        return cached;
    }

    static void paint(QPainter& p, const QSize& size, int phase)
    {
        const int w = size.width();
        const int h = size.height();
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);

        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), kPosterRadius, kPosterRadius);
        const QColor base = Theme::shimmerBase();
        p.fillPath(path, base);
        if (phase == kCover) {
            p.restore();
            return;
        }

        const double c = double(phase * w) / 100.0;
        QLinearGradient sweep(QPointF(c - 0.7 * w, 0), QPointF(c + 0.7 * w, 0));
        sweep.setColorAt(0.0, base);
        sweep.setColorAt(0.5, Theme::shimmerHighlight());
        sweep.setColorAt(1.0, base);
        p.setClipPath(path);
        p.fillRect(QRect(0, 0, w, h), sweep);
        p.setClipping(false);

        const QColor accent = Theme::accent();
        p.setBrush(Theme::mix(base, accent, 0.35));
        p.drawRoundedRect(QRectF(12, h - 40, std::max(24, roundHalfAway(0.72 * w)), 8), 4, 4);
        p.drawRoundedRect(QRectF(12, h - 24, std::max(18, roundHalfAway(0.40 * w)), 7), 4, 4);
        p.setBrush(Theme::mix(base, accent, 0.5));
        p.drawRoundedRect(QRectF(12, h - 10, std::max(18, roundHalfAway(0.16 * w)), 5), 2, 2);
        p.restore();
    }

private:
    static constexpr int kReleaseMs = 3000;

    static SkeletonFrames& instance()
    {
        // Never destroyed: its pixmaps go with the application (below).
        static auto* frames = new SkeletonFrames;
        return *frames;
    }

    // A timer of the application's drops the frames once they have not been
    // asked for in a while, and when the application goes.
    void keepForAWhile()
    {
        if (!releaseTimer) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            releaseTimer = new QTimer(app);
            releaseTimer->setInterval(kReleaseMs);
            QObject::connect(releaseTimer, &QTimer::timeout, releaseTimer, [this] {
                if (lastUse.isValid() && lastUse.elapsed() < kReleaseMs)
                    return;
                frames.clear();
                releaseTimer->stop();
            });
            QObject::connect(releaseTimer, &QObject::destroyed, [this] { frames.clear(); });
        }
        if (!releaseTimer->isActive())
            releaseTimer->start();
    }

    QSize size;
    qreal ratio = 1.0;
    QColor base;
    QColor accent;
    QHash<int, QPixmap> frames;
    QElapsedTimer lastUse;
    QPointer<QTimer> releaseTimer;
};

} // namespace

QString elideToTwoLines(const QString& text, const QFontMetrics& metrics, int width)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();

    QString line1;
    qsizetype next = 1;
    if (metrics.horizontalAdvance(words.first()) > width) {
        line1 = metrics.elidedText(words.first(), Qt::ElideRight, width);
    } else {
        line1 = words.first();
        while (next < words.size()) {
            const QString candidate = line1 + QLatin1Char(' ') + words.at(next);
            if (metrics.horizontalAdvance(candidate) > width)
                break;
            line1 = candidate;
            ++next;
        }
    }

    const QString rest = words.mid(next).join(QLatin1Char(' '));
    if (rest.isEmpty())
        return line1;
    return line1 + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}

QString noPosterText()
{
    return QStringLiteral("Kein Bild");
}

// --- FadeLabel and ShadowLabel --------------------------------------------------

FadeLabel::FadeLabel(QWidget* parent)
    : FadeLabel(QString(), parent)
{
}

FadeLabel::FadeLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // The style-sheet panel is painted in paintEvent, at the label's opacity.
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void FadeLabel::setOpacity(double opacity)
{
    if (std::isnan(opacity))
        opacity = 1.0;
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (sameValue(opacity, opacity_))
        return;
    opacity_ = opacity;
    update();
}

void FadeLabel::paintUnderText(QPainter&) {}

QRect FadeLabel::textRect(int flags) const
{
    // QLabel's rule: inside the margin, and a framed label without an
    // indent of its own keeps half an "x" from the frame.
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int m = indent();
    if (m < 0 && frameWidth())
        m = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (m > 0) {
        if (flags & Qt::AlignLeft)
            r.setLeft(r.left() + m);
        if (flags & Qt::AlignRight)
            r.setRight(r.right() - m);
        if (flags & Qt::AlignTop)
            r.setTop(r.top() + m);
        if (flags & Qt::AlignBottom)
            r.setBottom(r.bottom() - m);
    }
    return r;
}

void FadeLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
        lookStale = true;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void FadeLabel::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0.0 || width() <= 0 || height() <= 0)
        return;

    const qreal ratio = devicePixelRatioF();
    if (lookStale || look.size() != PixmapCanvas::pixelSize(size(), ratio)
        || !qFuzzyCompare(look.devicePixelRatio(), ratio) || lookText != text() || lookAlignment != alignment()) {
        look = PixmapCanvas::transparent(size(), ratio);
        QPainter p(&look);
        p.setFont(font());
        QStyleOption option;
        option.initFrom(this);
        // The panel Qt paints for a styled widget, then the frame and the
        // plain text as QLabel paints them.
        if (testAttribute(Qt::WA_StyledBackground))
            style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
        drawFrame(&p);
        if (!text().isEmpty()) {
            paintUnderText(p);
            const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
            int flags = int(QStyle::visualAlignment(direction, alignment()));
            flags |= direction == Qt::LeftToRight ? int(Qt::TextForceLeftToRight) : int(Qt::TextForceRightToLeft);
            if (wordWrap())
                flags |= int(Qt::TextWordWrap);
            style()->drawItemText(&p, textRect(flags), flags, option.palette, isEnabled(), text(), foregroundRole());
        }
        p.end();
        lookText = text();
        lookAlignment = alignment();
        lookStale = false;
    }
    QPainter p(this);
    p.setOpacity(opacity_);
    BandedPaint::inBands(p, rect(), [&] { p.drawPixmap(0, 0, look); });
}

void ShadowLabel::paintUnderText(QPainter& p)
{
    p.save();
    p.setFont(font());
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(QColor(0, 0, 0, 16));
    const QRect r = contentsRect();
    for (int dy = 3; dy >= 1; --dy)
        p.drawText(r.translated(0, dy), int(alignment()), text());
    p.restore();
}

// --- PosterSkeleton ----------------------------------------------------------

PosterSkeleton::PosterSkeleton(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void PosterSkeleton::setPhase(int value)
{
    phase = value;
    update();
}

void PosterSkeleton::beginCover()
{
    covering = true;
    coverOpacity = 1.0;
    show();
    raise();
    update();
}

void PosterSkeleton::setCoverOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (sameValue(opacity, coverOpacity))
        return;
    coverOpacity = opacity;
    update();
}

void PosterSkeleton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int shownPhase = covering ? SkeletonFrames::kCover : phase;
    const QPixmap frame = SkeletonFrames::frame(size(), devicePixelRatioF(), shownPhase);
    if (covering)
        p.setOpacity(coverOpacity);
    if (frame.isNull()) {
        // A size in passing (hover, size animation): drawn directly.
        SkeletonFrames::paint(p, size(), shownPhase);
        return;
    }
    BandedPaint::inBands(p, rect(), [&] { p.drawPixmap(0, 0, frame); });
}
