#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPainter;
class QPropertyAnimation;
class QTimer;

// Lies over the visible part of a poster row while the row loads: shimmering
// skeleton cards at the places the row hands in, or one soft accent band that
// sweeps across the row after a refresh. Mouse events pass through it.
class SkeletonOverlay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double fadeOpacity READ currentOpacity WRITE setFadeOpacity)

public:
    enum Mode {
        CardSlots = 0,  // skeleton cards at the slots, no time limit
        RefreshBand = 1 // accent band across the whole overlay, ends by itself
    };

    // Overlay coordinates: the whole card, and the poster image within it.
    struct Slot
    {
        QRect card;
        QRect poster;
    };

    // The text bars painted below a slot's poster.
    struct Bars
    {
        QRect first;
        QRect second;
        QRect third;
    };

    explicit SkeletonOverlay(QWidget* parent = nullptr);

    // Callers that switch it off pass CardSlots.
    void setActive(bool active, Mode mode);
    // Called by the row whenever its cards move or its viewport is resized.
    void setSlots(const QList<Slot>& slots);
    // Fades out over ms and hides; the shimmer keeps moving while it fades.
    void fadeOut(int ms);

    // While set, switching off and the band's own time-out leave the overlay
    // alone; the owning row sets and clears it, a finished fade clears it.
    bool hold = false;

    Mode currentMode() const { return mode; }
    int currentPhase() const { return phase; }
    const QList<Slot>& currentSlots() const { return slotList; }
    bool isTicking() const;
    bool isFading() const;
    double currentOpacity() const;

    static constexpr int tickIntervalMs = 80;
    static constexpr int bandDurationMs = 600;

    // Geometry and painting, free of widget state.
    static int bandHalfWidth(int overlayWidth);
    static QList<Slot> defaultSlots(int overlayWidth, const QSize& cardSize);
    static Bars slotBars(const QRect& poster);
    static void paintBand(QPainter& painter, const QRect& area, int phase);
    static void paintSlot(QPainter& painter, const Slot& slot, int phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    void endBand();
    void finishFade();
    void setFadeOpacity(double value);
    void paintContents(QPainter& painter) const;

    QTimer* tickTimer = nullptr;
    QTimer* safetyTimer = nullptr;
    double opacity = 1.0;
    QPropertyAnimation* fadeAnimation = nullptr;
    int phase = 0;
    Mode mode = CardSlots;
    QList<Slot> slotList;
};
