#pragma once

#include <QColor>
#include <QWidget>

class QPropertyAnimation;

// A list row whose rounded background blends from a base colour to a hover
// colour. Lists whose rows ignore the mouse drive it through setHovered().
class HoverRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double hoverProgress READ hoverProgress WRITE setHoverProgress)

public:
    explicit HoverRow(QWidget* parent = nullptr);

    void setBaseColor(const QColor& color);
    void setHoverColor(const QColor& color);
    QColor baseColor() const { return m_baseColor; }
    QColor hoverColor() const { return m_hoverColor; }

    // Clamped to 0..24.
    void setRadius(int px);
    int radius() const { return m_radius; }

    // For rows that never see their own enter and leave events.
    void setHovered(bool on);

    double hoverProgress() const { return m_hoverProgress; }
    // Clamped to 0..1; NaN counts as 0.
    void setHoverProgress(double progress);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void animateTo(double target);

    QColor m_baseColor = QColor(0, 0, 0, 0);
    QColor m_hoverColor = QColor(200, 200, 220, 30);
    int m_radius = 8;
    double m_hoverProgress = 0.0;
    QPropertyAnimation* m_animation = nullptr;
};
