// When the catalogue is asked for the category rows and what its answers
// change: first pages per mode, further pages per row, and the switch
// between the shows and the movies mode.

#include "browse/MainWindow.h"

#include "browse/CategoryKeys.h"
#include "browse/CategoryRequests.h"
#include "browse/CategorySections.h"
#include "core/HoverButton.h"
#include "core/TmdbApi.h"
#include "posters/PosterRow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// A mode's first pages go out this far apart, so they do not hit the
// catalogue all at once.
constexpr int kRequestStaggerMs = 80;
// The catalogue is asked this long after a switch (and after a start
// without cached rows), so quick toggling sends nothing for the mode left.
constexpr int kFetchDelayMs = 250;
constexpr int kShimmerDelayMs = 40;

const QStringList& modeTitledKeys()
{
    static const QStringList keys = {
        QStringLiteral("cartoon"), QStringLiteral("crime"), QStringLiteral("scifi"), QStringLiteral("disney"),
    };
    return keys;
}

QList<int> idsOf(const QList<MediaItem>& items)
{
    QList<int> ids;
    ids.reserve(items.size());
    for (const MediaItem& item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

void MainWindow::loadCategories(bool fetch)
{
    const bool series = seriesMode;

    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        const QString& key = it.key();
        QWidget* section = it.value();
        const bool shown = CategoryKeys::isShownInMode(key, series);
        // Sections still queued get the rule when they are inserted.
        if (section && !pendingSections.contains(section))
            section->setVisible(shown);

        PosterRow* row = rows.value(key);
        if (!row)
            continue;
        if (!shown) {
            // Off even when a mode-switch shimmer holds it.
            row->holdLoading(false);
            row->setLoading(false);
        } else if (!row->hasPosters()) {
            row->setLoading(fetch);
        }
    }

    for (const QString& key : modeTitledKeys()) {
        QLabel* label = sectionTitles.value(key);
        if (!label)
            continue;
        const QString title = CategorySections::modeTitle(key, series);
        label->setText(title);
        label->setToolTip(title);
    }
    if (searchInput) {
        searchInput->setPlaceholderText(series ? QStringLiteral("Serien suchen...")
                                               : QStringLiteral("Filme suchen..."));
    }

    if (!startFetchArmed) {
        // Start-up shows the rows from the category cache and asks nothing.
        // Without cached rows (first start, lost file) the page would stay
        // all skeletons, so the start mode is fetched as after a switch.
        startFetchArmed = true;
        QTimer::singleShot(kFetchDelayMs, this, [this] {
            if (categoryCacheLoaded && !categoryItems.value(cacheModeKey(seriesMode)).isEmpty())
                return;
            loadCategories(true);
        });
    }

    if (!fetch)
        return;
    bool& fetched = series ? seriesFetched : moviesFetched;
    if (fetched)
        return;
    fetched = true;

    const QString mode = cacheModeKey(series);
    const QList<CategoryRequests::Request>& requests = CategoryRequests::forMode(series);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const CategoryRequests::Request request = requests.at(i);
        // Still sent after a later switch; the answer is kept under `mode`.
        QTimer::singleShot(int(i) * kRequestStaggerMs, this, [this, request, mode] {
            if (!tmdb)
                return;
            const QPointer<MainWindow> self(this);
            CategoryRequests::send(*tmdb, request, 1, [self, mode, key = request.key](QList<MediaItem> items) {
                if (self)
                    self->onFirstPageLoaded(mode, key, items);
            });
        });
    }
}

void MainWindow::onFirstPageLoaded(const QString& mode, const QString& key, const QList<MediaItem>& items)
{
    // A failed request arrives as an empty list: keep what is there.
    if (items.isEmpty())
        return;

    const QString stateKey = CategoryKeys::modeCategoryKey(mode, key);
    PosterRow* row = rows.value(key);
    const bool rowShowsMode = row && row->currentKey() == mode && row->hasPosters();

    if (rowShowsMode) {
        // Cards on screen are not rebuilt, so the row keeps showing every
        // item of its earlier list: later pages must continue after those.
        QList<int>& held = rowHeldIds[stateKey];
        for (const MediaItem& item : categoryItems.value(mode).value(key))
            held.append(item.id);
    } else {
        rowTakesList(mode, key);
    }

    categoryItems[mode][key] = items;
    // Cards on screen are not rebuilt, so the fresh page adds none of its ids
    // to the row and must not count as shown.
    rowPageIds[stateKey][1] = rowShowsMode ? QList<int>() : idsOf(items);

    if (rowShowsMode) {
        row->updateCachedItems(items, mode);
    } else if (row && mode == cacheModeKey(seriesMode) && row->pendingKey() != mode) {
        // The row shows nothing of the current mode and waits for nothing of
        // it (no cached list, or another mode's cards): it takes this list
        // and is built once it is in view.
        row->holdLoading(false);
        row->setItems(items, mode, true);
    }

    cacheCategoryItems(key, items, false, mode);
    schedulePendingRows();

    if (key == QLatin1String("trending"))
        syncTrendingBackdrop();
}

void MainWindow::loadMoreCategory(const QString& key)
{
    PosterRow* row = rows.value(key);
    if (!row || !tmdb)
        return;
    const QString mode = cacheModeKey(seriesMode);
    const QString stateKey = CategoryKeys::modeCategoryKey(mode, key);
    if (rowPageRequested.value(stateKey))
        return;
    // A key of the other mode's rows only: nothing to ask for here.
    const CategoryRequests::Request* request = CategoryRequests::find(seriesMode, key);
    if (!request)
        return;

    const int page = CategoryRequests::nextPage(rowPageIds.value(stateKey), rowIdsShown(mode, key));
    rowPageRequested[stateKey] = true;
    const QPointer<MainWindow> self(this);
    CategoryRequests::send(*tmdb, *request, page, [self, mode, key, page](QList<MediaItem> items) {
        if (self)
            self->onNextPageLoaded(mode, key, page, items);
    });
}

void MainWindow::onNextPageLoaded(const QString& mode, const QString& key, int page, const QList<MediaItem>& items)
{
    const QString stateKey = CategoryKeys::modeCategoryKey(mode, key);
    rowPageRequested.remove(stateKey);
    // Empty after a failure: the same page is asked for at the next report.
    if (items.isEmpty())
        return;

    // Pages overlap when the catalogue's order shifts; a card is shown once.
    const QList<MediaItem> fresh = CategoryRequests::unseenItems(items, rowIdsHeld(mode, key));
    rowPageIds[stateKey][page] = idsOf(fresh);
    if (fresh.isEmpty())
        return;

    // Kept with the row's list, so a row built later from it has the page too.
    categoryItems[mode][key] += fresh;
    PosterRow* row = rows.value(key);
    if (row && row->currentKey() == mode)
        row->addItems(fresh);
    cacheCategoryItems(key, fresh, true, mode);

    if (key == QLatin1String("trending"))
        syncTrendingBackdrop();
}

QSet<int> MainWindow::rowIdsHeld(const QString& mode, const QString& key) const
{
    QSet<int> ids;
    for (const MediaItem& item : categoryItems.value(mode).value(key))
        ids.insert(item.id);
    for (int id : rowHeldIds.value(CategoryKeys::modeCategoryKey(mode, key)))
        ids.insert(id);
    return ids;
}

QSet<int> MainWindow::rowIdsShown(const QString& mode, const QString& key) const
{
    // A row showing the mode may still show an older list than categoryItems
    // (a fresh first page does not rebuild cards on screen); any other row is
    // built from categoryItems when it comes into view.
    PosterRow* row = rows.value(key);
    const QList<MediaItem> items =
        row && row->currentKey() == mode ? row->shownItems() : categoryItems.value(mode).value(key);
    QSet<int> ids;
    for (const MediaItem& item : items)
        ids.insert(item.id);
    return ids;
}

void MainWindow::rowTakesList(const QString& mode, const QString& key)
{
    // From now on the row holds categoryItems' list of the mode and no
    // leftover cards of an older one.
    rowHeldIds.remove(CategoryKeys::modeCategoryKey(mode, key));
}

void MainWindow::onModeToggled(bool checked)
{
    seriesMode = checked;
    if (modeToggleBtn)
        modeToggleBtn->setText(checked ? QStringLiteral("Serien") : QStringLiteral("Filme"));

    if (searchTimer)
        searchTimer->stop();
    if (searchInput) {
        const QString query = searchInput->text().trimmed();
        if (query.size() >= 2)
            performSearch(query);
    }

    if (pendingRowsTimer)
        pendingRowsTimer->stop();

    loadCategories(false);

    const QString mode = cacheModeKey(checked);
    QStringList keysShowingMode;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.value() && it.value()->currentKey() == mode)
            keysShowingMode.append(it.key());
    }
    loadCachedCategories(true, true);
    handOverFetchedLists(mode, keysShowingMode);
    syncTrendingBackdrop();

    updateResponsiveUi();
    schedulePendingRows();

    QTimer::singleShot(kShimmerDelayMs, this, [this] { startModeSwitchShimmer(); });
    // Works on the mode current when it fires; a later switch does not cancel it.
    QTimer::singleShot(kFetchDelayMs, this, [this] { loadCategories(true); });
}

void MainWindow::handOverFetchedLists(const QString& mode, const QStringList& keysShowingMode)
{
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const QString& key = it.key();
        PosterRow* row = it.value();
        if (!row || !CategoryKeys::isShownInMode(key, seriesMode))
            continue;

        // Lists fetched in this run that the cache file does not hold yet
        // (its save is still waiting) reach the rows all the same, instead
        // of the rows keeping the other mode's cards.
        const QList<MediaItem> items = categoryItems.value(mode).value(key);
        if (!items.isEmpty() && row->currentKey() != mode && row->pendingKey() != mode)
            row->setItems(items, mode, true);

        // A row handed its list just now holds exactly that list. A row that
        // kept showing this mode keeps whatever it showed.
        const bool handedNow = row->pendingKey() == mode
                               || (row->currentKey() == mode && !keysShowingMode.contains(key));
        if (handedNow)
            rowTakesList(mode, key);

        // A row with no list of this mode (its first page failed, or the
        // catalogue was unreachable) shows its skeleton until one comes, not
        // the other mode's cards, which a click would play.
        if (row->currentKey() != mode && row->pendingKey() != mode && row->hasPosters())
            row->stashCards();
    }
}
