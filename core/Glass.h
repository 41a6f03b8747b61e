#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QPainter;
class QWidget;

// The frameless "glass" look shared by the program's dialogs: a blurred
// snapshot of the window behind the dialog, painted inside a rounded panel
// under a dark translucent fill with a thin light outline. Each dialog keeps
// its own snapshot and passes its own look; the defaults are the message
// box's.
namespace Glass {

struct Look
{
    // First down-scale: the window size divided by this, but at least the
    // minimum size.
    int divisor = 16;
    QSize minimumSize{20, 14};
    // One entry per halving step: the size never goes below that step's
    // floor (max(floor, size / 2) per axis).
    QList<QSize> halvingFloors{QSize(4, 3), QSize(4, 3), QSize(4, 3)};

    // Panel shape: a rounded rectangle inset by pathInset on every side.
    qreal pathInset = 0;
    qreal radius = 18;
    QColor fill{16, 16, 26};
    int fillAlpha = 200;            // over a snapshot
    int fillAlphaWithoutGlass = 235; // no snapshot: more opaque, nothing to show through
    // Outline: a rounded rectangle inset by outlineInset, stroked with a
    // one-pixel pen.
    qreal outlineInset = 1;
    qreal outlineRadius = 17;
    QColor outline{255, 255, 255, 30};
};

// The sizes the snapshot passes through: the first down-scale, one size per
// halving step, and finally the window size again. Empty for an empty window.
QList<QSize> blurSizes(const QSize& windowSize, const Look& look = {});

// Blurs an image by smooth down- and up-scaling along blurSizes(windowSize).
// The result has the window's size in logical pixels and device pixel ratio 1.
QImage blur(const QImage& grabbed, const QSize& windowSize, const Look& look = {});

// Grabs the top-level window of the dialog's parent and blurs it. A null image
// when the dialog has no parent or the grab fails.
QImage capture(const QWidget* dialog, const Look& look = {});

// The dialog's top-left corner in the coordinates of its parent's top-level
// window, which are the snapshot's coordinates. Goes through global
// coordinates because the dialog is a window of its own.
QPoint originInSnapshot(const QWidget* dialog);

// Which part of the snapshot a dialog at `origin` with `size` shows and
// whether it is stretched over the dialog.
struct Placement
{
    QRect source;   // the part of the snapshot to draw
    bool stretched; // drawn over the whole dialog instead of at its own size
};
// Wholly on the snapshot: that part, unscaled. Partly beyond it: the part on
// the snapshot, stretched. Wholly beyond it: the whole snapshot, stretched.
Placement placement(const QPoint& origin, const QSize& size, const QSize& snapshotSize);

// Paints the panel on a dialog of `size` whose corner lies at `origin` in the
// snapshot's coordinates. A null snapshot paints only the (more opaque) fill
// and the outline.
void paint(QPainter& painter, const QSize& size, const QPoint& origin, const QImage& snapshot,
           const Look& look = {});
// The same for a dialog widget; the snapshot is only drawn while it has a parent.
void paint(QPainter& painter, const QWidget* dialog, const QImage& snapshot, const Look& look = {});

// Keeps the dialog's plain containers (widgets of the class QWidget itself:
// layout holders, a scroll area's bar containers) clear over the glass. A
// dialog takes the sheets of the window it is parented to, and the main
// window's gives every QWidget its opaque background. Adds one rule to the
// dialog's own sheet, so call it after setting that; a rule a container sets
// for itself still wins.
void keepContainersClear(QWidget* dialog);

// The application font grown or shrunk by pointDelta points, at a weight
// (400 regular, 600 semi-bold, 700 bold): the dialogs' title and hint lines.
QFont appFont(qreal pointDelta, int weight);

} // namespace Glass
