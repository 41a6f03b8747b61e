#pragma once

#include "core/Types.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <future>
#include <optional>

// The JSON of the category cache file: one object per catalogue mode
// ("serien", "filme") mapping category keys to item arrays, plus "savedAt".
// Keys nobody knows are carried through every save. The file is outside
// input: every value is checked before it becomes a MediaItem.
namespace CategoryCache {

inline constexpr const char* kSavedAtKey = "savedAt";

// Items kept per category and mode: the newest first page and the pages
// after it, three catalogue pages in all. Paging on further stays in memory.
inline constexpr qsizetype kMaxStoredItems = 60;

// Written keys: id, isMovie, originalTitle, posterPath, rating, title;
// titles cleaned with latinOnly, the poster path kept as it is.
QJsonObject itemToJson(const MediaItem& item);

// The "id" of a stored element: a whole number from 0 to INT_MAX, else 0
// (also for a missing id, a fraction, a text or a negative number).
int storedId(const QJsonValue& element);

// An item of the file; nothing for a non-object element or when the cleaned
// title is empty. Values of the wrong type or out of range read as the
// defaults (0, empty, false).
std::optional<MediaItem> itemFromJson(const QJsonValue& element);

// The usable items of one stored array, in order, at most `limit` of them;
// empty for a non-array.
QList<MediaItem> itemsFromJson(const QJsonValue& array, qsizetype limit = kMaxStoredItems);

// The file's top-level object; empty for invalid JSON or a document whose
// top level is not an object (then *valid is false).
QJsonObject parseRoot(const QByteArray& bytes, bool* valid = nullptr);

// The cache file of the installation, shared by every account. The data
// folder exists by the time it is written: loading the key bindings creates it.
QString filePath();
// The file's top-level object; empty when the file is missing, unreadable or
// not a JSON object. The file is only read.
QJsonObject readRoot(const QString& path);
// readRoot on a thread of its own, so a starting window can build its page
// meanwhile.
std::future<QJsonObject> readRootInBackground(const QString& path);
// Compact UTF-8 JSON; object keys come out in alphabetical order.
QByteArray serialize(const QJsonObject& root);

// Every category of a mode with at least one usable item, each with at most
// kMaxStoredItems (a file of an older version may hold far more).
QMap<QString, QList<MediaItem>> rowsForMode(const QJsonObject& root, const QString& mode);

// The list a row takes when the cache is applied again (a mode switch):
// the stored one, unless it is full and the list of this run begins with it
// and goes on past it, because the file keeps only the first pages of what
// was paged.
QList<MediaItem> listToApply(const QList<MediaItem>& stored, const QList<MediaItem>& current);

// The time of the last save in seconds since the Unix epoch; 0 when the
// file has none.
qint64 savedAt(const QJsonObject& root);

// Keeps the first object element of each id; drops non-object elements.
QJsonArray dedupeById(const QJsonArray& array);

// Writes waiting for the next save, by pending key ("mode/category").
QString pendingKey(const QString& mode, const QString& category);
QString categoryOfPendingKey(const QString& key);

// The object the next save writes: `base` (what the file holds now) with
// every pending category replaced, or extended when its key is marked as an
// append, deduplicated by id and cut to kMaxStoredItems (the front stays),
// and "savedAt" set to `now`. Everything the writes do not touch stays as it
// was.
QJsonObject mergePending(QJsonObject base, const QMap<QString, QList<MediaItem>>& items,
                         const QMap<QString, bool>& append, const QMap<QString, QString>& modes, qint64 now);

} // namespace CategoryCache
