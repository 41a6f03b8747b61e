/*
 * Turns lists of media items into the JSON kept on disk and back; nothing here writes to the disk.
 * On the way in, readRoot hands the bytes to parseRoot, and rowsForMode passes each array of one
 * mode through itemsFromJson and itemFromJson, which drop or default bad values. On the way out,
 * mergePending lays the waiting writes over a root and serialize turns the result into bytes. No
 * state is kept between calls, so mergePending needs a freshly read root, or newer data in the
 * file is lost when the result is written.
 */
#include "browse/CategoryCache.h"

#include "core/SafeFile.h"
#include "core/TextUtil.h"
#include "posters/PosterRowLogic.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <cmath>

namespace CategoryCache {

namespace {

// These spellings are the file format, shared by the writing and the reading side. Changing the
// text of kTitle, for example, would make itemFromJson reject the items already stored, since they
// would read as having no title.
const QLatin1String kId("id");
const QLatin1String kTitle("title");
const QLatin1String kOriginalTitle("originalTitle");
const QLatin1String kRating("rating");
const QLatin1String kPosterPath("posterPath");
const QLatin1String kIsMovie("isMovie");

// A vote average lies between 0 and 10; anything else is not one.
double storedRating(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0.0;
    const double rating = value.toDouble();
    return std::isfinite(rating) && rating >= 0.0 && rating <= 10.0 ? rating : 0.0;
}

QString storedText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

QJsonObject itemToJson(const MediaItem& item)
{
    QJsonObject object;
    object.insert(kId, item.id);
    object.insert(kIsMovie, item.isMovie);
    object.insert(kOriginalTitle, latinOnly(item.originalTitle));
    object.insert(kPosterPath, item.posterPath);
    object.insert(kRating, item.rating);
    object.insert(kTitle, latinOnly(item.title));
    return object;
}

int storedId(const QJsonValue& element)
{
    const QJsonValue id = element.toObject().value(kId);
    if (!id.isDouble())
        return 0;
    const double number = id.toDouble();
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. 7.5 fails the floor comparison and 2147483648 exceeds INT_MAX, so both give 0.
    if (!std::isfinite(number) || number < 0.0 || number > double(INT_MAX) || number != std::floor(number))
        return 0;
    return int(number);
}

std::optional<MediaItem> itemFromJson(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    MediaItem item;
    // Cleaned again although itemToJson already does so, because the file may hold text that never
    // went through it.
    item.title = latinOnly(storedText(object.value(kTitle)));
    if (item.title.isEmpty())
        return std::nullopt;
    item.id = storedId(element);
    item.originalTitle = latinOnly(storedText(object.value(kOriginalTitle)));
    item.rating = storedRating(object.value(kRating));
    item.posterPath = storedText(object.value(kPosterPath));
    const QJsonValue isMovie = object.value(kIsMovie);
    item.isMovie = isMovie.isBool() && isMovie.toBool();
    return item;
}

QList<MediaItem> itemsFromJson(const QJsonValue& array, qsizetype limit)
{
    QList<MediaItem> items;
    const QJsonArray elements = array.toArray();
    // The reservation is bounded by the limit, so a huge array in the file does not cause a huge
    // allocation. A negative limit counts as 0 here and ends the loop below before its first item.
    items.reserve(std::clamp<qsizetype>(elements.size(), 0, std::max<qsizetype>(limit, 0)));
    for (const QJsonValue& element : elements) {
        // Counts accepted items, not elements read: with a limit of 60 and 3 unusable elements at
        // the front, reading goes on to element 63.
        if (items.size() >= limit)
            break;
        if (std::optional<MediaItem> item = itemFromJson(element))
            items.append(*item);
    }
    return items;
}

QJsonObject parseRoot(const QByteArray& bytes, bool* valid)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const bool ok = error.error == QJsonParseError::NoError && document.isObject();
    if (valid)
        *valid = ok;
    return ok ? document.object() : QJsonObject();
}

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/category_cache.json");
}

QJsonObject readRoot(const QString& path)
{
    const SafeFile::Contents file = SafeFile::read(path, SafeFile::kCategoryCacheMaxBytes);
    return file.status == SafeFile::Status::Ok ? parseRoot(file.bytes) : QJsonObject();
}

// The path is copied into the task, so the caller's string may go away meanwhile. A future whose
// task runs on a thread waits in its destructor for the read to finish, so dropping it early
// blocks the caller.
std::future<QJsonObject> readRootInBackground(const QString& path)
{
    // On a thread when one can be had, else when the result is asked for.
    return std::async(std::launch::async | std::launch::deferred, [path] { return readRoot(path); });
}

QByteArray serialize(const QJsonObject& root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QMap<QString, QList<MediaItem>> rowsForMode(const QJsonObject& root, const QString& mode)
{
    QMap<QString, QList<MediaItem>> rows;
    const QJsonObject modeObject = root.value(mode).toObject();
    for (auto it = modeObject.constBegin(); it != modeObject.constEnd(); ++it) {
        QList<MediaItem> items = itemsFromJson(it.value());
        if (!items.isEmpty())
            rows.insert(it.key(), std::move(items));
    }
    return rows;
}

// With 60 stored and 100 current items that start with the same 60, the current list is kept; with
// 60 current ones the stored list wins.
QList<MediaItem> listToApply(const QList<MediaItem>& stored, const QList<MediaItem>& current)
{
    // Only a full stored list can be a cut one; a shorter one is simply older.
    if (stored.size() >= kMaxStoredItems && current.size() > stored.size()
        && PosterRowLogic::startsWithItems(current, stored))
        return current;
    return stored;
}

qint64 savedAt(const QJsonObject& root)
{
    const QJsonValue value = root.value(QLatin1String(kSavedAtKey));
    if (!value.isDouble())
        return 0;
    const double seconds = value.toDouble();
    // Beyond 2^53 a double no longer holds whole seconds exactly.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 9007199254740992.0)
        return 0;
    return qint64(seconds);
}

QJsonArray dedupeById(const QJsonArray& array)
{
    QJsonArray result;
    QSet<int> seen;
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        // Elements without a usable id share id 0, so just the first of them survives.
        const int id = storedId(element);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        result.append(element);
    }
    return result;
}

QString pendingKey(const QString& mode, const QString& category)
{
    return mode + QLatin1Char('/') + category;
}

QString categoryOfPendingKey(const QString& key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? key : key.mid(slash + 1);
}

QJsonObject mergePending(QJsonObject base, const QMap<QString, QList<MediaItem>>& items,
                         const QMap<QString, bool>& append, const QMap<QString, QString>& modes, qint64 now)
{
    // Each mode object is taken from the base once and then collects all of
    // that mode's writes.
    QMap<QString, QJsonObject> modeObjects;
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        const QString& key = it.key();
        QString mode = modes.value(key);
        if (mode.isEmpty())
            mode = key.left(key.indexOf(QLatin1Char('/')));
        const QString category = categoryOfPendingKey(key);
        if (mode.isEmpty() || category.isEmpty())
            continue;

        auto modeIt = modeObjects.find(mode);
        if (modeIt == modeObjects.end())
            modeIt = modeObjects.insert(mode, base.value(mode).toObject());

        // Stored elements go in front of the new ones, so on a shared id dedupeById keeps the
        // stored copy. Appending 20 items with 5 repeats to 50 stored ones gives 65 unique, of
        // which the first 60 are kept.
        QJsonArray merged = append.value(key) ? modeIt->value(category).toArray() : QJsonArray();
        for (const MediaItem& item : it.value())
            merged.append(itemToJson(item));
        const QJsonArray unique = dedupeById(merged);
        QJsonArray kept;
        for (qsizetype i = 0; i < std::min(unique.size(), kMaxStoredItems); ++i)
            kept.append(unique.at(i));
        modeIt->insert(category, kept);
    }
    // Replacing whole mode objects loses nothing, as each began as a copy of the one in the base
    // and still holds its untouched categories.
    for (auto it = modeObjects.constBegin(); it != modeObjects.constEnd(); ++it)
        base.insert(it.key(), it.value());
    base.insert(QLatin1String(kSavedAtKey), now);
    return base;
}

} // namespace CategoryCache
