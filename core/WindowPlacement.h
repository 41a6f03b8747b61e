#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where the program's dialogs open: centred over the window that opened them
// and within the usable part of that window's screen. Qt's own placement
// guesses a frame and misses frameless windows.
namespace WindowPlacement {

// The available geometry of the screen that widget's window is on (of the
// primary screen without a widget or its screen); empty without any screen.
QRect availableArea(const QWidget* widget);

// The top-left corner that centres a window of `size` over `over`, moved
// back inside `area` where it would reach past it; a window larger than
// the area keeps its top-left corner in it.
QPoint centredCorner(const QRect& over, const QSize& size, const QRect& area);

} // namespace WindowPlacement
