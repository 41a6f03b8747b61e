#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Moves a frameless window while the left button, pressed within its top
// strip, is held. Watches the window's own mouse events, so presses that its
// children pass up count too. The window owns it.
class WindowDrag : public QObject
{
    Q_OBJECT
public:
    // Presses at y < stripHeight (window coordinates) start a drag.
    WindowDrag(QWidget* window, int stripHeight);

    bool dragging() const { return active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window; // the parent
    int stripHeight;
    QPoint offset; // from the window's frame corner to the press
    bool active = false;
};
