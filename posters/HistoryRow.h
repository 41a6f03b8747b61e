#pragma once

#include "core/Types.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QEnterEvent;
class QEvent;
class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QNetworkAccessManager;
class QPaintEvent;
class QPropertyAnimation;
class QScrollArea;
class QVariantAnimation;
class ShadowLabel;

// The class-wide history poster size in percent (100..200), shared by the
// strip's cards and the history dialog.
int historyPosterSizePercent();

// Height of the strip's scroll area for the current poster size: room for a
// hovered poster, two title lines and the badge and time rows.
int historyStripHeight();

// Shows a rounded, cover-cropped poster in a label: synchronously from the
// poster cache when it holds the poster (the full master for labels wider
// than 160 px, else the preview), otherwise after a download that is decoded
// off the GUI thread and then stored in the cache. An empty path shows the
// placeholder text; a poster that cannot be had leaves the label empty.
// The label is held weakly: a label deleted or given another poster path in
// the meantime receives nothing. The callback gets the image once it is
// shown (at once on a cache hit). GUI thread only.
void loadPosterIntoLabel(QLabel* label, const QString& posterPath, QNetworkAccessManager* nam, const QSize& size,
                         int radius, const QString& placeholder,
                         std::function<void(const QImage&)> onLoaded = {});

// One recently-watched title: rounded poster, episode badge, title in at most
// two lines and the relative time of the watch.
class HistoryCard : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double hoverScale MEMBER hoverScale WRITE setHoverScale)
    Q_PROPERTY(double sizeScale MEMBER sizeScale WRITE setSizeScale)
    Q_PROPERTY(double cardReveal MEMBER cardReveal WRITE setCardReveal)

public:
    HistoryCard(const HistoryEntry& entry, QNetworkAccessManager* nam, QWidget* parent = nullptr);

    // Class-wide values; cards built later use them.
    static void setDefaultHoverAnimationDuration(int ms);
    static void setDefaultPosterSizePercent(int percent);

    void setHoverAnimationDuration(int ms);
    // Also sets the class-wide percent; resizes this card at once.
    void setPosterSizePercent(int percent);
    // Grows or shrinks this card from the old percent to the class-wide one,
    // which must already hold newPercent.
    void animateSizeChange(int oldPercent, int newPercent);
    // Disarms a pending click (the strip starts a drag).
    void cancelPress();

    void setHoverScale(double value);
    void setSizeScale(double value);
    void setCardReveal(double value);

    const HistoryEntry& historyEntry() const { return entry; }
    QLabel* posterArea() const { return posterLabel; }
    QLabel* titleArea() const;
    // The poster pixmap last rendered by the card itself (after a size change).
    QPixmap renderedPoster() const { return basePixmap; }

Q_SIGNALS:
    void clicked(const HistoryEntry& entry);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyScaledPoster();
    void applyCardGeometry();
    void animateHover(double scaleTarget, double revealTarget);

    HistoryEntry entry;
    QLabel* posterLabel = nullptr;
    ShadowLabel* titleLabel = nullptr;
    QLabel* badgeLabel = nullptr;
    ShadowLabel* timeLabel = nullptr;
    double hoverScale = 1.0;
    double sizeScale = 1.0;
    double cardReveal = 0.0;
    QPropertyAnimation* hoverAnim = nullptr;
    QPropertyAnimation* sizeAnim = nullptr;
    QPropertyAnimation* revealAnim = nullptr;
    QPixmap basePixmap;
    bool pressed = false;
    QPoint pressPos;
};

// The recently-watched strip: history cards in a horizontally scrolling area
// without scroll bars, scrolled by dragging. A click on a card emits its entry.
class HistoryRow : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryRow(QNetworkAccessManager* nam, QWidget* parent = nullptr);

    // Replaces all cards, one per entry, in list order.
    void setEntries(const QList<HistoryEntry>& entries);
    // Sets the strip height to historyStripHeight(), animated or at once.
    void applyPosterSize(bool animate);

    const QList<HistoryCard*>& cardList() const { return cards; }
    QScrollArea* scrollBox() const { return scrollArea; }
    QWidget* cardContainer() const { return container; }

Q_SIGNALS:
    void entryClicked(const HistoryEntry& entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QNetworkAccessManager* nam = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* container = nullptr;
    QHBoxLayout* containerLayout = nullptr;
    QPointer<QVariantAnimation> heightAnimation;
    QList<HistoryCard*> cards;
    QPoint pressPos;
    int pressValue = 0;
    bool pressed = false;
    bool dragging = false;
};
