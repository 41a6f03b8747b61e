/*
 * Produces the blurred backdrop of a dialog and paints the panel over it. capture() grabs the
 * parent's window and hands it to blur(), which scales it through blurSizes(); the caller keeps
 * the image and passes it to paint() each time. Painting maps the dialog's corner into the
 * snapshot, lets placement() choose the part to show, then lays fill and outline on top. The same
 * Look should serve both steps, as it holds the blur steps and the panel's shape.
 */
#include "core/Glass.h"

#include <QApplication>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace Glass {

// With the default look a 1600x900 window gives 100x56, 50x28, 25x14, 12x7 and then 1600x900
// again.
QList<QSize> blurSizes(const QSize& windowSize, const Look& look)
{
    if (windowSize.isEmpty())
        return {};
    // Keeps a divisor of zero or less from breaking the division below.
    const int divisor = std::max(1, look.divisor);
    QList<QSize> sizes;
    QSize size(std::max(look.minimumSize.width(), windowSize.width() / divisor),
               std::max(look.minimumSize.height(), windowSize.height() / divisor));
    sizes.append(size);
    for (const QSize& floor : look.halvingFloors) {
        size = QSize(std::max(floor.width(), size.width() / 2),
                     std::max(floor.height(), size.height() / 2));
        sizes.append(size);
    }
    sizes.append(windowSize);
    return sizes;
}

QImage blur(const QImage& grabbed, const QSize& windowSize, const Look& look)
{
    if (grabbed.isNull())
        return {};
    // Repeated smooth scaling is a cheap, good-enough blur; it runs once per dialog.
    QImage image = grabbed;
    for (const QSize& size : blurSizes(windowSize, look)) {
        if (size.isEmpty())
            return {};
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A grab from a high-density screen carries its pixel ratio, but the image now has one pixel
    // per logical pixel. With a ratio of 2 left on it, it would draw at half size.
    image.setDevicePixelRatio(1.0);
    return image;
}

QImage capture(const QWidget* dialog, const Look& look)
{
    if (!dialog || !dialog->parentWidget())
        return {};
    QWidget* window = dialog->parentWidget()->window();
    if (!window)
        return {};
    const QPixmap grabbed = window->grab();
    if (grabbed.isNull())
        return {};
    return blur(grabbed.toImage(), window->size(), look);
}

QPoint originInSnapshot(const QWidget* dialog)
{
    if (!dialog || !dialog->parentWidget())
        return {};
    const QWidget* window = dialog->parentWidget()->window();
    return window->mapFromGlobal(dialog->mapToGlobal(QPoint(0, 0)));
}

// For example, a 400x300 dialog at (700, 500) on a 1000x700 snapshot overlaps it by 300x200, and
// that part is stretched over the dialog.
Placement placement(const QPoint& origin, const QSize& size, const QSize& snapshotSize)
{
    const QRect wanted(origin, size);
    const QRect snapshotRect(QPoint(0, 0), snapshotSize);
    const QRect onSnapshot = wanted.intersected(snapshotRect);
    if (onSnapshot.isEmpty())
        return {snapshotRect, true};
    if (onSnapshot == wanted)
        return {onSnapshot, false};
    return {onSnapshot, true};
}

namespace {

void paintPanel(QPainter& painter, const QSize& size, const QPoint& origin, const QImage& snapshot,
                bool drawSnapshot, const Look& look)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);

    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(look.pathInset, look.pathInset, -look.pathInset, -look.pathInset),
                        look.radius, look.radius);

    if (drawSnapshot && !snapshot.isNull()) {
        const Placement where = placement(origin, size, snapshot.size());
        // The rounded clip must end with the image, or it would also cut the outline drawn later.
        painter.save();
        painter.setClipPath(path, Qt::IntersectClip);
        if (where.stretched)
            painter.drawImage(bounds, snapshot, QRectF(where.source));
        else
            painter.drawImage(QPointF(0, 0), snapshot, QRectF(where.source));
        painter.restore();
        painter.setPen(Qt::NoPen);
    }

    QColor fill = look.fill;
    fill.setAlpha(snapshot.isNull() ? look.fillAlphaWithoutGlass : look.fillAlpha);
    painter.fillPath(path, fill);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(look.outline, 1));
    // Insetting keeps the pen, which straddles its path, inside the dialog: at an inset of 1 the
    // stroke covers 0.5 to 1.5 px from the edge.
    const qreal inset = look.outlineInset;
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), look.outlineRadius,
                            look.outlineRadius);
}

} // namespace

void paint(QPainter& painter, const QSize& size, const QPoint& origin, const QImage& snapshot,
           const Look& look)
{
    paintPanel(painter, size, origin, snapshot, true, look);
}

void paint(QPainter& painter, const QWidget* dialog, const QImage& snapshot, const Look& look)
{
    if (!dialog)
        return;
    // Without a parent there is nothing the snapshot could line up with; the
    // snapshot's presence still decides how opaque the fill is.
    const bool hasParent = dialog->parentWidget() != nullptr;
    paintPanel(painter, dialog->size(), hasParent ? originInSnapshot(dialog) : QPoint(), snapshot,
               hasParent, look);
}

void keepContainersClear(QWidget* dialog)
{
    // ".QWidget" matches that class only, not the labels, buttons and lists.
    dialog->setStyleSheet(dialog->styleSheet() + QStringLiteral(" .QWidget { background: transparent; }"));
}

QFont appFont(qreal pointDelta, int weight)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports -1 points; its size then stays as it is and only the weight
    // changes.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + pointDelta);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace Glass
