// What a poster row shows: the card cache per mode key, the incremental
// build behind placeholders, and the loading overlay.

#include "posters/PosterRow.h"

#include "posters/PosterPlaceholder.h"
#include "posters/PosterRowLogic.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QStringList>
#include <QTimer>

#include <algorithm>

bool PosterRow::sameItems(const QList<MediaItem>& a, const QList<MediaItem>& b)
{
    return PosterRowLogic::sameItems(a, b);
}

// ---------------------------------------------------------------------------
// Content operations

void PosterRow::setItems(const QList<MediaItem>& items, const QString& key, bool deferred)
{
    if (key.isEmpty()) {
        clear();
        addItems(items);
        if (items.isEmpty())
            overlayOff();
        return;
    }

    const auto found = cache.constFind(key);
    const bool cachedSame = found != cache.constEnd() && !found->stale && sameItems(found->items, items);
    if (key == currentKey_ && cachedSame) {
        // Already shown: let an unfinished build go on, replace nothing.
        pendingKey_.clear();
        overlayOff();
        resumeCachedBuild(key);
        return;
    }

    storeAttachedCards(QString());
    if (cachedSame) {
        attachCachedRow(key);
        return;
    }
    if (deferred) {
        // An entry with other items stays until the row is prewarmed.
        pendingKey_ = key;
        return;
    }
    dropEntry(key);
    startIncrementalBuild(items, key);
}

void PosterRow::prewarmItems(const QList<MediaItem>& items, const QString& key)
{
    if (key.isEmpty() || items.isEmpty())
        return;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd() && !found->stale && sameItems(found->items, items)) {
        if (key == pendingKey_)
            attachCachedRow(key);
        else
            resumeCachedBuild(key);
        return;
    }
    startIncrementalBuild(items, key);
}

void PosterRow::addItems(const QList<MediaItem>& items)
{
    if (items.isEmpty())
        return;

    if (currentKey_.isEmpty()) {
        // A row that was never given a key: all cards at once, in no entry.
        const QList<PosterWidget*> built = createWidgets(items);
        for (PosterWidget* card : built) {
            insertBeforeStretch(card);
            card->show();
            cards.append(card);
            layoutSlots.append(card);
        }
        overlayOff();
        refreshOverlaySlots();
        return;
    }

    CachedRow& entry = cache[currentKey_];
    const bool running = !buildQueue.isEmpty() && buildKey == currentKey_;
    QList<MediaItem> toQueue;
    if (!entry.stale) {
        // Items of the list that have neither a card nor a place in the queue
        // (a fresher, longer list was stored meanwhile) go first, so every
        // card still shows the item at its position.
        const qsizetype committed = entry.widgets.size() + (running ? buildQueue.size() : 0);
        toQueue = entry.items.mid(committed);
    }
    entry.items += items;
    toQueue += items;

    if (!running) {
        cancelIncrementalBuild();
        ensureBuildTimer();
        buildKey = currentKey_;
    }
    buildQueue += toQueue;
    reservePlaceholders(static_cast<int>(toQueue.size()));
    buildNextQueuedPoster();
    if (!buildQueue.isEmpty() && !buildTimer->isActive())
        buildTimer->start();
}

void PosterRow::updateCachedItems(const QList<MediaItem>& items, const QString& key)
{
    if (key.isEmpty() || items.isEmpty())
        return;
    const auto found = cache.find(key);
    if (found == cache.end())
        return;
    // The cards built or queued for the key, in their order.
    QList<MediaItem> committed;
    committed.reserve(found->widgets.size() + buildQueue.size());
    for (const PosterWidget* card : std::as_const(found->widgets))
        committed.append(card->mediaItem());
    if (buildKey == key)
        committed += buildQueue;
    found->items = items;
    // A list the cards do not show in order must not be resumed or re-attached
    // as if they did: the next build of the key starts afresh.
    found->stale = !PosterRowLogic::startsWithItems(items, committed);
}

void PosterRow::stashCards()
{
    storeAttachedCards(QString());
    pendingKey_.clear();
    setLoading(true);
}

void PosterRow::dropStashedCards()
{
    const QStringList keys = cache.keys();
    for (const QString& key : keys) {
        if (key != currentKey_ && key != buildKey)
            dropEntry(key);
    }
}

QList<MediaItem> PosterRow::shownItems() const
{
    QList<MediaItem> items;
    const bool queued = !buildKey.isEmpty() && buildKey == currentKey_;
    items.reserve(cards.size() + (queued ? buildQueue.size() : 0));
    for (const PosterWidget* card : cards)
        items.append(card->mediaItem());
    if (queued)
        items += buildQueue;
    return items;
}

void PosterRow::clear()
{
    cancelIncrementalBuild();
    if (!currentKey_.isEmpty())
        cache.remove(currentKey_);
    const QList<PosterWidget*> detached = detachWidgets();
    for (PosterWidget* card : detached)
        card->deleteLater();
    currentKey_.clear();
    pendingKey_.clear();
    overlayOff();
}

void PosterRow::setLoading(bool on)
{
    if (!overlay)
        return;
    refreshOverlaySlots();
    overlay->setActive(on, SkeletonOverlay::CardSlots);
}

void PosterRow::holdLoading(bool hold)
{
    if (overlay)
        overlay->hold = hold;
}

void PosterRow::fadeLoadingOut()
{
    if (overlay)
        overlay->fadeOut(360);
}

void PosterRow::flashRefresh()
{
    if (overlay)
        overlay->setActive(true, SkeletonOverlay::RefreshBand);
}

void PosterRow::overlayOff()
{
    if (overlay)
        overlay->setActive(false, SkeletonOverlay::CardSlots);
}

// ---------------------------------------------------------------------------
// Showing a key

void PosterRow::attachCachedRow(const QString& key)
{
    if (!cache.contains(key))
        return;
    if (key == currentKey_ && !cards.isEmpty()) {
        pendingKey_.clear();
        overlayOff();
        return;
    }
    storeAttachedCards(QString());
    attachWidgets(cache.value(key).widgets);
    currentKey_ = key;
    pendingKey_.clear();
    if (!cards.isEmpty())
        overlayOff();
    resumeCachedBuild(key);
}

void PosterRow::resumeCachedBuild(const QString& key)
{
    const auto found = cache.constFind(key);
    if (found == cache.constEnd() || key != currentKey_)
        return;
    const qsizetype built = found->widgets.size();
    if (built >= found->items.size())
        return;
    const QList<MediaItem> rest = found->items.mid(built);
    cancelIncrementalBuild();
    ensureBuildTimer();
    // Placeholders still standing from an interrupted build are reused.
    reservePlaceholders(static_cast<int>(rest.size() - placeholders.size()));
    buildKey = key;
    buildQueue = rest;
    buildNextQueuedPoster();
    if (!buildQueue.isEmpty())
        buildTimer->start();
}

void PosterRow::startIncrementalBuild(const QList<MediaItem>& items, const QString& key)
{
    // Whatever is attached leaves first: another key's cards go back to its
    // entry, cards of this key or of no key are dropped. Keyless cards left in
    // front of the new ones would belong to no entry.
    storeAttachedCards(key);
    ensureBuildTimer();
    dropEntry(key);
    cache.insert(key, CachedRow{items, {}, false});
    currentKey_ = key;
    pendingKey_.clear();
    if (items.isEmpty()) {
        overlayOff();
        return;
    }
    buildKey = key;
    buildQueue = items;
    reservePlaceholders(static_cast<int>(items.size()));
    buildNextQueuedPoster();
    if (!buildQueue.isEmpty())
        buildTimer->start();
}

void PosterRow::preloadLeadingPosters(int count)
{
    leadingPreload = std::max(0, count);
    if (isVisible())
        return;
    for (qsizetype i = 0; i < cards.size() && i < leadingPreload; ++i)
        cards.at(i)->preloadCachedPoster();
}

void PosterRow::storeAttachedCards(const QString& dropKey)
{
    // Another key's cards come next; whatever was asked ahead was for these.
    leadingPreload = 0;
    cancelIncrementalBuild();
    const QList<PosterWidget*> detached = detachWidgets();
    if (!currentKey_.isEmpty() && currentKey_ != dropKey) {
        cache[currentKey_].widgets = detached;
        // They come back at the start of the row: those near the view then
        // keep their posters, so a switch back shows them at once.
        applyPosterResidency(detached, 0, false);
    } else {
        for (PosterWidget* card : detached)
            card->deleteLater();
        if (!currentKey_.isEmpty()) {
            const auto found = cache.find(currentKey_);
            if (found != cache.end())
                found->widgets.clear();
        }
    }
    currentKey_.clear();
}

void PosterRow::dropEntry(const QString& key)
{
    const auto found = cache.find(key);
    if (found == cache.end())
        return;
    for (PosterWidget* card : std::as_const(found->widgets))
        card->deleteLater();
    cache.erase(found);
}

// ---------------------------------------------------------------------------
// Layout steps

QList<PosterWidget*> PosterRow::detachWidgets()
{
    if (highlightedCard)
        highlightedCard->simulateHover(false);
    highlightedCard = nullptr;

    QList<PosterWidget*> detached;
    while (QLayoutItem* item = containerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (auto* card = qobject_cast<PosterWidget*>(widget)) {
                card->hide();
                detached.append(card);
            } else {
                widget->hide();
                widget->deleteLater();
            }
        }
        delete item;
    }
    cards.clear();
    placeholders.clear();
    layoutSlots.clear();
    refreshOverlaySlots();
    return detached;
}

void PosterRow::attachWidgets(const QList<PosterWidget*>& list)
{
    // Under a shown container each card's show() lays the whole row out
    // again; under a hidden one it only marks the card. So the container is
    // hidden while the cards go in and comes back once, laid out once. Not
    // while a press on the row is held: hiding would drop it.
    const bool batched = !pressed && !list.isEmpty() && container->isVisible();
    if (batched)
        container->hide();
    for (PosterWidget* card : list) {
        if (card->parentWidget() != container)
            card->setParent(container);
        containerLayout->addWidget(card);
        card->setSelected(card->mediaItem().id == selectedId);
        card->installEventFilter(this);
        connect(card, &PosterWidget::scaledGeometryChanged, this, &PosterRow::refreshOverlaySlots,
                Qt::UniqueConnection);
        card->show();
        cards.append(card);
        layoutSlots.append(card);
    }
    containerLayout->addStretch();
    if (batched)
        showContainerWithoutEntering(list);
    refreshOverlaySlots();
    updatePosterResidency();
}

void PosterRow::showContainerWithoutEntering(const QList<PosterWidget*>& list)
{
    // Shown one by one, the cards passed through other places on their way
    // into the row, so none came back under a resting pointer. Shown at once
    // they are in place: the pointer is let through them while the container
    // appears, and the card under it is entered by the pointer's next move.
    QList<PosterWidget*> letThrough;
    for (PosterWidget* card : list) {
        if (!card->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            card->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            letThrough.append(card);
        }
    }
    container->show();
    for (PosterWidget* card : std::as_const(letThrough))
        card->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void PosterRow::insertBeforeStretch(QWidget* widget)
{
    const int count = containerLayout->count();
    if (count > 0 && containerLayout->itemAt(count - 1)->spacerItem()) {
        containerLayout->insertWidget(count - 1, widget);
    } else {
        containerLayout->addWidget(widget);
        containerLayout->addStretch();
    }
}

void PosterRow::reservePlaceholders(int count)
{
    for (int i = 0; i < count; ++i) {
        auto* placeholder = new PosterPlaceholder(container);
        insertBeforeStretch(placeholder);
        placeholder->show();
        placeholders.append(placeholder);
        layoutSlots.append(placeholder);
    }
    refreshOverlaySlots();
}

void PosterRow::appendBuiltWidget(PosterWidget* card)
{
    insertBeforeStretch(card);
    card->show();
    cards.append(card);
    layoutSlots.append(card);
    const auto found = cache.find(currentKey_);
    if (!currentKey_.isEmpty() && found != cache.end())
        found->widgets.append(card);
    refreshOverlaySlots();
}

void PosterRow::replaceNextPlaceholder(PosterWidget* card)
{
    if (placeholders.isEmpty()) {
        appendBuiltWidget(card);
        return;
    }
    PosterPlaceholder* placeholder = placeholders.takeFirst();
    const qsizetype position = layoutSlots.indexOf(placeholder);
    // layoutSlots and the layout stay index-aligned.
    delete containerLayout->takeAt(static_cast<int>(position));
    placeholder->hide();
    placeholder->deleteLater();
    layoutSlots[position] = card;
    containerLayout->insertWidget(static_cast<int>(position), card);
    card->show();
    cards.append(card);
    const auto found = cache.find(currentKey_);
    if (!currentKey_.isEmpty() && found != cache.end())
        found->widgets.append(card);
    refreshOverlaySlots();
}

// ---------------------------------------------------------------------------
// The build timer

void PosterRow::ensureBuildTimer()
{
    if (buildTimer)
        return;
    buildTimer = new QTimer(this);
    buildTimer->setInterval(PosterRowLogic::buildIntervalMs);
    connect(buildTimer, &QTimer::timeout, this, &PosterRow::buildNextQueuedPoster);
}

void PosterRow::cancelIncrementalBuild()
{
    if (buildTimer)
        buildTimer->stop();
    buildQueue.clear();
    buildKey.clear();
}

void PosterRow::buildNextQueuedPoster()
{
    if (buildQueue.isEmpty() || buildKey.isEmpty() || buildKey != currentKey_) {
        cancelIncrementalBuild();
        return;
    }
    for (int i = 0; i < PosterRowLogic::cardsPerTick && !buildQueue.isEmpty(); ++i) {
        PosterWidget* card = createCard(buildQueue.takeFirst());
        replaceNextPlaceholder(card);
        if (!isVisible() && cards.size() <= leadingPreload)
            card->preloadCachedPoster();
    }
    if (buildQueue.isEmpty()) {
        overlayOff();
        if (buildTimer)
            buildTimer->stop();
        buildKey.clear();
    }
}
