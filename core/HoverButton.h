#pragma once

#include <QPushButton>

class QPropertyAnimation;

// A push button that fades a rounded accent overlay in while the mouse is
// over it. The style draws the face, so the application style sheet applies.
class HoverButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(double hoverProgress READ hoverProgress WRITE setHoverProgress)

public:
    explicit HoverButton(QWidget* parent = nullptr);
    explicit HoverButton(const QString& text, QWidget* parent = nullptr);

    // Class-wide duration, read when a HoverButton or a HoverRow is built.
    // Clamped to 0..1000 ms.
    static void setDefaultHoverAnimationDuration(int ms);
    static int defaultHoverAnimationDuration();

    // Clamped to 0..1000 ms; widgets built earlier keep theirs until this is called.
    void setHoverAnimationDuration(int ms);

    // Not clamped; takes effect with the next repaint.
    void setRadius(int px);
    int radius() const { return m_radius; }

    double hoverProgress() const { return m_hoverProgress; }
    // Clamped to 0..1; NaN counts as 0.
    void setHoverProgress(double progress);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setUp();
    void animateTo(double target);

    double m_hoverProgress = 0.0;
    bool m_hovered = false;
    int m_radius = 8;
    QPropertyAnimation* m_animation = nullptr;
};
