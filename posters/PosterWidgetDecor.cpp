// The card's helper widgets and its title text: the shimmer placeholder, the
// shadowed label and the two-line elision.

#include "posters/PosterWidget.h"

#include "core/Theme.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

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

// --- ShadowLabel -------------------------------------------------------------

void ShadowLabel::paintEvent(QPaintEvent* event)
{
    if (!text().isEmpty()) {
        QPainter p(this);
        p.setFont(font());
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(0, 0, 0, 16));
        const QRect r = contentsRect();
        for (int dy = 3; dy >= 1; --dy)
            p.drawText(r.translated(0, dy), int(alignment()), text());
    }
    QLabel::paintEvent(event);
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
    const int w = width();
    const int h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);

    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), kPosterRadius, kPosterRadius);
    const QColor base = Theme::shimmerBase();
    const QColor highlight = Theme::shimmerHighlight();

    if (covering) {
        p.setOpacity(coverOpacity);
        p.fillPath(path, base);
        return;
    }

    p.fillPath(path, base);
    const double c = double(phase * w) / 100.0;
    QLinearGradient sweep(QPointF(c - 0.7 * w, 0), QPointF(c + 0.7 * w, 0));
    sweep.setColorAt(0.0, base);
    sweep.setColorAt(0.5, highlight);
    sweep.setColorAt(1.0, base);
    p.setClipPath(path);
    p.fillRect(rect(), sweep);
    p.setClipping(false);

    const QColor accent = Theme::accent();
    const QColor bar = Theme::mix(base, accent, 0.35);
    const QColor strongBar = Theme::mix(base, accent, 0.5);
    p.setBrush(bar);
    p.drawRoundedRect(QRectF(12, h - 40, std::max(24, roundHalfAway(0.72 * w)), 8), 4, 4);
    p.drawRoundedRect(QRectF(12, h - 24, std::max(18, roundHalfAway(0.40 * w)), 7), 4, 4);
    p.setBrush(strongBar);
    p.drawRoundedRect(QRectF(12, h - 10, std::max(18, roundHalfAway(0.16 * w)), 5), 2, 2);
}
