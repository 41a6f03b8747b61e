/*
 * Finds a screen's usable area and centres a window over another within it.
 */
#include "core/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QRect availableArea(const QWidget* widget)
{
    const QScreen* screen = widget ? widget->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint centredCorner(const QRect& over, const QSize& size, const QRect& area)
{
    const QPoint centre = over.center();
    QPoint corner(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    // QRect::right() is left + width - 1, hence the + 1: in columns 0 to 1919 a 480 wide window
    // starts at 1440 at most. qMax comes last, so the left edge wins.
    corner.setX(qMax(area.left(), qMin(corner.x(), area.right() + 1 - size.width())));
    corner.setY(qMax(area.top(), qMin(corner.y(), area.bottom() + 1 - size.height())));
    return corner;
}

} // namespace WindowPlacement
