#pragma once

#include <QSize>
#include <QWidget>

class QPainter;
class QTimer;

// A card-sized shimmering block that a row puts where a poster card is still
// to be built. All shown placeholders shimmer in step on one shared timer.
class PosterPlaceholder : public QWidget
{
    Q_OBJECT

public:
    explicit PosterPlaceholder(QWidget* parent = nullptr);
    ~PosterPlaceholder() override;

    // Takes the current class-wide card size again.
    void applyCardSize();

    // The outer size for a card of cardSize, the same as a poster card in a row.
    static QSize outerSize(const QSize& cardSize);
    // Paints a placeholder for a card of cardSize at the given shimmer phase.
    static void paintPlaceholder(QPainter& painter, const QSize& cardSize, int phase);

    // The process-wide shimmer state.
    static constexpr int tickIntervalMs = 80;
    static int sharedPhase();
    static int shownCount();
    // Null until the first placeholder is shown.
    static QTimer* sharedTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void unlist();
};
