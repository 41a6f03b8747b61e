#include "core/WatchHistoryStore.h"

#include "core/JsonValues.h"
#include "core/SafeFile.h"
#include "core/TextUtil.h"
#include "core/TmdbApi.h"
#include "core/UserScope.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>

#include <algorithm>

namespace {

constexpr qsizetype kMaxEntries = 300;

QString historyFilePath()
{
    const QString folder = UserScope::userFolder();
    SafeFile::makePrivateFolder(folder); // a failure shows up as a failed open
    return folder + QStringLiteral("/watch_history.json");
}

int intField(const QJsonValue& value)
{
    return JsonValues::wholeInt(value, 0);
}

QJsonObject historyToJson(const HistoryEntry& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("showTitle"), latinOnly(e.showTitle));
    o.insert(QStringLiteral("showId"), e.showId);
    o.insert(QStringLiteral("season"), e.season);
    o.insert(QStringLiteral("episode"), e.episode);
    o.insert(QStringLiteral("posterPath"), e.posterPath);
    o.insert(QStringLiteral("isMovie"), e.isMovie);
    o.insert(QStringLiteral("watchedAt"), e.watchedAt);
    return o;
}

// Read with the caps the program's own entries got from the catalogue: a
// remote history's entries come from outside too.
HistoryEntry historyFromJson(const QJsonObject& o)
{
    HistoryEntry e;
    const QJsonValue title = o.value(QStringLiteral("showTitle"));
    if (title.isString())
        e.showTitle = TmdbApi::cappedTitle(title.toString());
    e.showId = intField(o.value(QStringLiteral("showId")));
    e.season = intField(o.value(QStringLiteral("season")));
    e.episode = intField(o.value(QStringLiteral("episode")));
    const QJsonValue poster = o.value(QStringLiteral("posterPath"));
    if (poster.isString())
        e.posterPath = TmdbApi::checkedPosterPath(poster.toString());
    const QJsonValue movie = o.value(QStringLiteral("isMovie"));
    if (movie.isBool())
        e.isMovie = movie.toBool();
    e.watchedAt = JsonValues::wholeNumber(o.value(QStringLiteral("watchedAt"))).value_or(0);
    return e;
}

// Two entries share a key exactly when they match as the same watch.
QString cloudEntryKey(const HistoryEntry& e)
{
    const QString flag = e.isMovie ? QStringLiteral("true") : QStringLiteral("false");
    const QString tail = QLatin1Char(':') + flag + QLatin1Char(':') + QString::number(e.season)
                         + QLatin1Char(':') + QString::number(e.episode);
    if (e.showId != 0)
        return QStringLiteral("id:") + QString::number(e.showId) + tail;
    return QStringLiteral("t:") + e.showTitle + tail;
}

bool matches(const HistoryEntry& stored, const HistoryEntry& given)
{
    if (stored.isMovie != given.isMovie || stored.season != given.season || stored.episode != given.episode)
        return false;
    if (given.showId != 0)
        return stored.showId == given.showId;
    return stored.showId == 0 && stored.showTitle == given.showTitle;
}

// Newest first, ties by merge key: the same set of entries always gives the
// same bytes, so an unchanged history never looks changed to the cloud sync.
void sortNewestFirst(QList<HistoryEntry>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        if (a.watchedAt != b.watchedAt)
            return a.watchedAt > b.watchedAt;
        return cloudEntryKey(a) < cloudEntryKey(b);
    });
}

QJsonArray toArray(const QList<HistoryEntry>& list)
{
    QJsonArray array;
    for (const HistoryEntry& e : list)
        array.append(historyToJson(e));
    return array;
}

QByteArray compact(const QList<HistoryEntry>& list)
{
    return QJsonDocument(toArray(list)).toJson(QJsonDocument::Compact);
}

// The stored list, and whether the file there could not be read: such a file
// is kept aside before the first write over it.
struct Stored
{
    QList<HistoryEntry> list;
    bool damaged = false;
};

Stored readStored()
{
    Stored stored;
    const SafeFile::Contents file = SafeFile::read(historyFilePath(), SafeFile::kHistoryMaxBytes);
    if (file.status != SafeFile::Status::Ok) {
        stored.damaged = SafeFile::isDamaged(file.status);
        return stored;
    }

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &error);
    // Empty, truncated, binary or not a list: nothing of it could be shown.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        stored.damaged = true;
        return stored;
    }
    const QJsonArray array = doc.array();
    stored.list.reserve(array.size());
    for (const QJsonValue& value : array) {
        HistoryEntry e = historyFromJson(value.toObject());
        if (!e.showTitle.isEmpty())
            stored.list.append(std::move(e));
    }
    sortNewestFirst(stored.list);
    return stored;
}

bool saveAll(const QList<HistoryEntry>& list, bool overDamaged)
{
    const QByteArray bytes = QJsonDocument(toArray(list)).toJson(QJsonDocument::Indented);
    return SafeFile::replace(historyFilePath(), bytes, overDamaged);
}

} // namespace

QList<HistoryEntry> WatchHistoryStore::load()
{
    return readStored().list;
}

bool WatchHistoryStore::record(const HistoryEntry& entry)
{
    HistoryEntry added = entry;
    // Cleaned before the check: a title with nothing Latin would be written
    // but never read back (whatever its id), and could still push the oldest
    // entry out.
    added.showTitle = latinOnly(added.showTitle);
    if (added.showTitle.isEmpty())
        return true;
    if (added.watchedAt <= 0)
        added.watchedAt = QDateTime::currentSecsSinceEpoch();

    Stored current = readStored();
    QList<HistoryEntry>& list = current.list;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const HistoryEntry& stored) { return matches(stored, added); });
    if (it != list.end())
        list.erase(it);
    list.prepend(added);
    while (list.size() > kMaxEntries)
        list.removeLast();
    return saveAll(list, current.damaged);
}

bool WatchHistoryStore::remove(const HistoryEntry& entry)
{
    if (entry.showId == 0 && entry.showTitle.isEmpty())
        return true;
    // Nothing of a damaged file was read, so nothing in it can match.
    QList<HistoryEntry> list = load();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const HistoryEntry& stored) { return matches(stored, entry); });
    if (it == list.end())
        return true;
    list.erase(it);
    return saveAll(list, false);
}

bool WatchHistoryStore::removeTitle(bool isMovie, int showId, const QString& title)
{
    if (showId == 0 && title.isEmpty())
        return true;
    QList<HistoryEntry> list = load();
    const qsizetype removed = list.removeIf([&](const HistoryEntry& e) {
        if (e.isMovie != isMovie)
            return false;
        if (showId != 0)
            return e.showId == showId;
        return e.showId == 0 && e.showTitle == title;
    });
    return removed == 0 || saveAll(list, false);
}

bool WatchHistoryStore::clear()
{
    const QString path = historyFilePath();
    // What could not be read was never shown, so clearing does not mean it.
    if (readStored().damaged)
        return SafeFile::keepDamaged(path);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QByteArray WatchHistoryStore::toJson()
{
    return compact(load());
}

bool WatchHistoryStore::mergeJson(const QByteArray& remote)
{
    return merge(remote) == MergeResult::Changed;
}

WatchHistoryStore::MergeResult WatchHistoryStore::merge(const QByteArray& remote)
{
    const QJsonDocument doc = QJsonDocument::fromJson(remote);
    if (!doc.isArray())
        return MergeResult::Unchanged;

    const Stored current = readStored();
    const QList<HistoryEntry>& local = current.list;
    // Ordered, so that equal times come out the same way every time.
    QMap<QString, HistoryEntry> table;
    auto offer = [&table](const HistoryEntry& e) {
        if (e.showTitle.isEmpty())
            return;
        const QString key = cloudEntryKey(e);
        const auto held = table.constFind(key);
        // On equal times the later offer wins: remote over local.
        if (held == table.constEnd() || held->watchedAt <= e.watchedAt)
            table.insert(key, e);
    };
    for (const HistoryEntry& e : local)
        offer(e);
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array)
        offer(historyFromJson(value.toObject()));
    if (table.isEmpty())
        return MergeResult::Unchanged;

    QList<HistoryEntry> merged = table.values();
    sortNewestFirst(merged);
    while (merged.size() > kMaxEntries)
        merged.removeLast();

    // Written only on a real change: the cloud poll merges every few seconds.
    if (compact(merged) == compact(local))
        return MergeResult::Unchanged;
    return saveAll(merged, current.damaged) ? MergeResult::Changed : MergeResult::WriteFailed;
}
