#pragma once

#include <QPixmap>
#include <QWidget>

class QPaintEvent;
class QPropertyAnimation;

// The blurred poster behind the whole page. Paints one frame stretched over
// itself and cross-fades a new frame over it. Never takes the mouse or focus.
class BackdropWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double fade READ currentFade WRITE setFade)

public:
    explicit BackdropWidget(QWidget* parent = nullptr);

    // Clamped to 0..1; NaN counts as 0.
    void setFade(double value);
    double currentFade() const { return fade; }

    // A null frame changes nothing. Without animate, or with nothing shown
    // yet, the frame replaces the picture at once; otherwise it fades in over
    // the current one, and a frame still fading in is dropped for it.
    void setFrame(const QPixmap& frame, bool animate);

    const QPixmap& currentFrame() const { return current; }
    const QPixmap& nextFrame() const { return next; }
    QPropertyAnimation* fadeAnimationObject() const { return fadeAnimation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void finishFade();

    QPixmap current;
    QPixmap next;
    double fade = 0.0;
    QPropertyAnimation* fadeAnimation = nullptr;
};
