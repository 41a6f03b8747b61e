#include "browse/MainWindow.h"

#include "browse/CategoryCache.h"
#include "browse/CategoryKeys.h"
#include "core/SafeFile.h"
#include "posters/PosterRow.h"
#include "posters/PosterRowLogic.h"
#include "posters/PosterWidget.h"

#include <QDateTime>
#include <QScreen>
#include <QTimer>

namespace {

// How many cards of a row the screen shows side by side, the one cut off
// at its edge included.
int cardsAcross(const QScreen* screen)
{
    const int width = screen ? screen->availableGeometry().width() : 1920;
    return PosterRowLogic::gridColumns(width, PosterWidget::cardSize().width()) + 1;
}

} // namespace

void MainWindow::loadCachedCategories(bool deferAll, bool primeFirstTwo)
{
    if (!categoryCacheLoaded) {
        // Only read here (the constructor starts the read early): a damaged
        // file is shown as an empty cache and left as it is on disk.
        categoryCacheJson = categoryCacheRead.valid() ? categoryCacheRead.get()
                                                      : CategoryCache::readRoot(CategoryCache::filePath());
        categoryCacheLoaded = true;
    }

    const QString mode = cacheModeKey(seriesMode);
    const QMap<QString, QList<MediaItem>> cached = CategoryCache::rowsForMode(categoryCacheJson, mode);

    int builtAtOnce = 0;
    for (const QString& key : std::as_const(categoryKeys)) {
        PosterRow* row = rows.value(key);
        const auto found = cached.constFind(key);
        if (!row || found == cached.constEnd())
            continue;
        const QList<MediaItem> items = CategoryCache::listToApply(found.value(), categoryItems.value(mode).value(key));
        categoryItems[mode][key] = items;

        // The first rows build now so the window opens with posters; the
        // rest wait until they scroll into view.
        const bool atOnce = !primeFirstTwo || builtAtOnce < 2;
        if (atOnce)
            ++builtAtOnce;
        row->setItems(items, mode, deferAll || !atOnce);
        // The top row of a starting window reads its cached posters while
        // the window is being shown, so they are there when the row goes in.
        if (atOnce && !deferAll && primeFirstTwo && builtAtOnce == 1)
            row->preloadLeadingPosters(cardsAcross(screen()));
        categoryPage[key] = 1;
    }
    syncTrendingBackdrop();
}

void MainWindow::cacheCategoryItems(const QString& key, const QList<MediaItem>& items, bool append,
                                    const QString& mode)
{
    if (key.isEmpty() || items.isEmpty())
        return;
    const QString modeKey = mode.isEmpty() ? cacheModeKey(seriesMode) : mode;
    const QString pending = CategoryCache::pendingKey(modeKey, key);

    if (append) {
        // Following a pending replacement, the whole list becomes an append:
        // the stored items then stay in front.
        pendingCacheItems[pending].append(items);
        pendingCacheAppend[pending] = true;
    } else {
        pendingCacheItems[pending] = items;
        pendingCacheAppend[pending] = false;
    }
    pendingCacheModes[pending] = modeKey;

    if (cacheSaveTimer)
        cacheSaveTimer->start();
}

void MainWindow::saveCategoryCache()
{
    if (pendingCacheItems.isEmpty())
        return;

    // Merge into what the file holds now, not into the copy read at start.
    const QString path = CategoryCache::filePath();
    // A file that is there but cannot be read is kept aside by the write.
    QJsonObject base;
    const SafeFile::Contents current = SafeFile::read(path, SafeFile::kCategoryCacheMaxBytes);
    bool readable = true;
    if (current.status == SafeFile::Status::Ok)
        base = CategoryCache::parseRoot(current.bytes, &readable);
    const bool damaged = SafeFile::isDamaged(current.status) || !readable;

    const QJsonObject merged = CategoryCache::mergePending(base, pendingCacheItems, pendingCacheAppend,
                                                           pendingCacheModes, QDateTime::currentSecsSinceEpoch());
    const QByteArray bytes = CategoryCache::serialize(merged);

    // Atomic: a reader sees the old or the new file, and a failed write
    // leaves the old one. The pending writes stay until a save succeeds.
    if (!SafeFile::replace(path, bytes, damaged))
        return;

    pendingCacheItems.clear();
    pendingCacheAppend.clear();
    pendingCacheModes.clear();
    categoryCacheJson = merged;
    categoryCacheLoaded = true;
}
