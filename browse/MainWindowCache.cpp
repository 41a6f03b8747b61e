#include "browse/MainWindow.h"

#include "browse/CategoryCache.h"
#include "browse/CategoryKeys.h"
#include "posters/PosterRow.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

// One file per installation, shared by every account. The data folder exists
// by now: loading the key bindings creates it.
QString categoryCachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/category_cache.json");
}

} // namespace

void MainWindow::loadCachedCategories(bool deferAll, bool primeFirstTwo)
{
    if (!categoryCacheLoaded) {
        // Only read here: a damaged file is shown as an empty cache and left
        // as it is on disk.
        QFile file(categoryCachePath());
        if (file.open(QIODevice::ReadOnly))
            categoryCacheJson = CategoryCache::parseRoot(file.readAll());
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
        const QList<MediaItem>& items = found.value();
        categoryItems[mode][key] = items;

        // The first rows build now so the window opens with posters; the
        // rest wait until they scroll into view.
        const bool atOnce = !primeFirstTwo || builtAtOnce < 2;
        if (atOnce)
            ++builtAtOnce;
        row->setItems(items, mode, deferAll || !atOnce);
        categoryPage[key] = 1;

        if (key == QLatin1String("trending"))
            setTrendingBackdropPaths(items, false);
    }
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
    const QString path = categoryCachePath();
    QJsonObject base;
    QFile current(path);
    if (current.exists()) {
        // A file that is there but cannot be read would be overwritten with
        // the pending rows alone; keep it and try again at the next save.
        if (!current.open(QIODevice::ReadOnly))
            return;
        base = CategoryCache::parseRoot(current.readAll());
        current.close();
    }

    const QJsonObject merged = CategoryCache::mergePending(base, pendingCacheItems, pendingCacheAppend,
                                                           pendingCacheModes, QDateTime::currentSecsSinceEpoch());
    const QByteArray bytes = CategoryCache::serialize(merged);

    // Atomic: a reader sees the old or the new file, and a failed write
    // leaves the old one. The pending writes stay until a save succeeds.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        return;

    pendingCacheItems.clear();
    pendingCacheAppend.clear();
    pendingCacheModes.clear();
    categoryCacheJson = merged;
    categoryCacheLoaded = true;
}
