#pragma once

#include "core/Types.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class PosterPlaceholder;
class PosterWidget;
class QHBoxLayout;
class QNetworkAccessManager;
class QPropertyAnimation;
class QScrollArea;
class QScrollBar;
class QTimer;
class SkeletonOverlay;

// The horizontally scrolling strip of poster cards of one category. It is
// moved by press-and-drag and by paging (never by the wheel), asks for the
// next page near its end, and keeps the cards it built for each catalogue
// mode, so that switching modes back and forth re-attaches the same cards
// instead of building them again. New cards are built two at a time behind
// placeholders that already hold the row's final width.
class PosterRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)

public:
    // The cards built for one mode key. `widgets[i]` shows `items[i]` unless
    // `stale` is set: then the list was replaced by one the built cards do not
    // match, and the next build of the key starts afresh.
    struct CachedRow
    {
        QList<MediaItem> items;
        QList<PosterWidget*> widgets;
        bool stale = false;
    };

    explicit PosterRow(QNetworkAccessManager* nam, QWidget* parent = nullptr);
    ~PosterRow() override;

    // The section's arrow buttons follow its value and range.
    QScrollBar* scrollBar() const;
    // One page left (negative) or right (positive); 0 does nothing.
    void scrollPage(int direction);
    void setPageAnimationDuration(int ms);

    // Auto-highlight of the backdrop rotation.
    void scrollToPoster(int index);
    int firstVisiblePosterIndex() const;
    void setAutoHighlight(int index);
    void refreshAutoHighlight();
    void stopAutoScroll();

    // Heights.
    void setAutoFocusRow(bool on);
    void applyFocusRoom();
    void applyCardSize(bool animate);
    int rowHeight() const;
    void setRowHeight(int height);
    int extraFocusRoom() const;
    void applyBottomRoom();

    // Cards made for the items, not yet placed in the row.
    QList<PosterWidget*> createWidgets(const QList<MediaItem>& items);
    void setSelected(int id);
    void refreshOverlaySlots();

    // Content (PosterRowCache.cpp).
    static bool sameItems(const QList<MediaItem>& a, const QList<MediaItem>& b);
    // Shows the items under a mode key; deferred rows wait for prewarmItems().
    // An empty key empties the row and shows the items without a cache entry.
    void setItems(const QList<MediaItem>& items, const QString& key, bool deferred = false);
    void prewarmItems(const QList<MediaItem>& items, const QString& key);
    // Appends a page to the current key.
    void addItems(const QList<MediaItem>& items);
    // Swaps the list the key's cached cards are compared with; no card changes.
    void updateCachedItems(const QList<MediaItem>& items, const QString& key);
    // Takes the cards off the row, keeping them in their key's entry for a
    // later switch back, and shows the loading skeleton until a list comes.
    void stashCards();
    // Deletes the cards kept for the other keys (their posters may be gone
    // from the cache); the cards on the row stay.
    void dropStashedCards();
    // The items of the cards on the row, then those still queued behind them.
    QList<MediaItem> shownItems() const;
    void clear();
    void setLoading(bool on);
    void holdLoading(bool hold);
    void fadeLoadingOut();
    void flashRefresh();

    // While the row is not shown yet, its first `count` cards (those built
    // and those still to come) read their cached posters ahead of the show.
    void preloadLeadingPosters(int count);

    QString currentKey() const { return currentKey_; }
    QString pendingKey() const { return pendingKey_; }
    bool hasPosters() const { return !cards.isEmpty(); }

Q_SIGNALS:
    void posterClicked(const MediaItem& item);
    void loadMoreRequested();
    void userInteracted();

public Q_SLOTS:
    void onScroll(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TestPosterRow;
    friend class TestPosterRowCache;

    // Pointer handling (PosterRow.cpp).
    bool handlePointer(QObject* watched, QEvent* event);
    void pageAnimationFinished();
    void requestMoreWhenNearEnd();
    PosterWidget* createCard(const MediaItem& item);
    void onCardClicked(PosterWidget* card, const MediaItem& item);

    // Content steps (PosterRowCache.cpp).
    void attachCachedRow(const QString& key);
    void resumeCachedBuild(const QString& key);
    void startIncrementalBuild(const QList<MediaItem>& items, const QString& key);
    // Empties the layout; the current key's cards go back to its entry, cards
    // without a key (or of `dropKey`) are deleted.
    void storeAttachedCards(const QString& dropKey);
    void dropEntry(const QString& key);
    QList<PosterWidget*> detachWidgets();
    void attachWidgets(const QList<PosterWidget*>& list);
    void showContainerWithoutEntering(const QList<PosterWidget*>& list);
    void insertBeforeStretch(QWidget* widget);
    void reservePlaceholders(int count);
    void appendBuiltWidget(PosterWidget* card);
    void replaceNextPlaceholder(PosterWidget* card);
    void ensureBuildTimer();
    void cancelIncrementalBuild();
    void buildNextQueuedPoster();
    void overlayOff();
    // Cards far from the view give up their posters, cards near it get them
    // back (PosterRow.cpp).
    void updatePosterResidency();
    // Positions by index: right after an attach the layout has not placed
    // the cards yet.
    void applyPosterResidency(const QList<PosterWidget*>& list, int viewLeft, bool restore);

    QNetworkAccessManager* nam = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* container = nullptr;
    QHBoxLayout* containerLayout = nullptr;
    QList<PosterWidget*> cards;
    QList<PosterPlaceholder*> placeholders;
    QList<QWidget*> layoutSlots;
    QHash<QString, CachedRow> cache;
    QString currentKey_;
    QString pendingKey_;
    SkeletonOverlay* overlay = nullptr;
    int selectedId = -1;
    QPropertyAnimation* pageAnimation = nullptr;
    QPropertyAnimation* focusAnimation = nullptr;
    QPropertyAnimation* rowHeightAnimation = nullptr;
    QPointer<PosterWidget> highlightedCard;
    int pageAnimationMs = 1000;
    bool autoFocusRow = false;
    bool pressed = false;
    bool dragging = false;
    QPoint pressPos;
    int pressValue = 0;
    QTimer* buildTimer = nullptr;
    int leadingPreload = 0;
    QList<MediaItem> buildQueue;
    QString buildKey;
};
