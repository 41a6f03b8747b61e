/*
 * Turns left-button mouse events on a window into moves: a press in the strip stores the cursor's
 * distance from the frame corner, a move with the button held subtracts it from the cursor
 * position, and the release ends the drag.
 */
#include "core/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

WindowDrag::WindowDrag(QWidget* window, int stripHeight)
    : QObject(window)
    , window(window)
    , stripHeight(stripHeight)
{
    window->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window)
        return false;
    switch (event->type()) {
    // A double click is the second press of a quick pair and may start a
    // drag as well.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || qRound(mouse->position().y()) >= stripHeight)
            return false;
        active = true;
        // Global coordinates hold while the window shifts under the cursor. A press at (500, 320)
        // with the frame corner at (400, 300) stores (100, 20); moving to (600, 350) then puts the
        // corner at (500, 330).
        offset = mouse->globalPosition().toPoint() - window->frameGeometry().topLeft();
        mouse->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!active || !(mouse->buttons() & Qt::LeftButton))
            return false;
        window->move(mouse->globalPosition().toPoint() - offset);
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        active = false;
        mouse->accept();
        return true;
    }
    default:
        return false;
    }
}
