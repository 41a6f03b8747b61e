#pragma once

#include "core/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The watch history in "watch_history.json" of the current user folder: a
// JSON array, newest first, at most 300 entries after a record or a merge,
// replaced atomically on every write. Its compact form is the cloud body.
// A file that cannot be read (damaged, oversized, not a regular file) reads
// as empty and is kept aside as "watch_history.json.damaged-<time>" by the
// first write over it.
class WatchHistoryStore
{
public:
    WatchHistoryStore() = delete;

    // Newest first; empty when the file is missing or unreadable. Never writes.
    static QList<HistoryEntry> load();
    // The changes below return false only when the file could not be
    // written (the stored history is then as it was); nothing to do is true.
    // Puts the entry at the top, replacing the one it matches. An entry whose
    // cleaned title is empty is refused (true, nothing written): it could
    // never be read back.
    static bool record(const HistoryEntry& entry);
    // Removes the first matching entry; writes only when there was one.
    static bool remove(const HistoryEntry& entry);
    // Removes every season and episode of a title; writes only when something went.
    static bool removeTitle(bool isMovie, int showId, const QString& title);
    // Deletes the file; a damaged one is kept aside instead.
    static bool clear();
    // The stored history as compact JSON ("[]" when empty).
    static QByteArray toJson();
    // Folds a remote history into the stored one; true when the stored
    // history changed (and was saved).
    static bool mergeJson(const QByteArray& remote);
    enum class MergeResult { Unchanged, Changed, WriteFailed };
    // The same, telling "nothing to fold in" from "could not be saved".
    static MergeResult merge(const QByteArray& remote);
};
