#pragma once

#include <QByteArray>
#include <QString>

// Reading and replacing the program's own files. The files live on the
// user's disk and are outside input: anything may stand in their place (a
// link to a device, a named pipe, a folder, gigabytes). A read never blocks,
// never follows a link out of the data folder and never takes more than a cap;
// a write replaces the whole file or leaves the old one as it was.
namespace SafeFile {

// Size caps by kind of file. The largest files the program writes stay far
// below them (300 history entries are about 100 KiB).
inline constexpr qint64 kHistoryMaxBytes = 4 * 1024 * 1024;
inline constexpr qint64 kCategoryCacheMaxBytes = 8 * 1024 * 1024;
inline constexpr qint64 kSmallFileMaxBytes = 1024 * 1024; // state, key bindings, session, configuration

enum class Status {
    Ok,        // bytes holds the whole file
    Missing,   // nothing at the path
    Irregular, // a folder, pipe, device, or a link that may not be followed
    TooLarge,  // a regular file past the cap
    Failed,    // a regular file that could not be opened or read
};

struct Contents
{
    Status status = Status::Missing;
    QByteArray bytes;
};

enum class Links {
    IntoDataFolder,  // a link counts only when it ends at a regular file inside the data folder
    ToAnyRegularFile // installation files: links to a regular file anywhere
};

// Reads a regular file of at most maxBytes. Never waits on a pipe or a device.
Contents read(const QString& path, qint64 maxBytes, Links links = Links::IntoDataFolder);

// True when something is at the path that a store could not read: the store
// keeps such a file before it writes a new one over it.
inline bool isDamaged(Status status)
{
    return status != Status::Ok && status != Status::Missing;
}

enum class Access {
    Default,
    OwnerOnly // the file holds secrets: no other user may read even the temporary copy
};

// Replaces the file atomically. Every write and the flush are checked before
// the commit; on any error the new copy is dropped and the old file stays
// whole. False when nothing was replaced. With OwnerOnly the temporary copy
// is made readable by its owner alone as it is created, whatever the umask.
bool write(const QString& path, const QByteArray& bytes, Access access = Access::Default);

// Called with the path of an owner-only write's temporary copy as soon as it
// exists, before a byte is in it; null for none.
using CopyCreatedHook = void (*)(const QString& copyPath);
void setCopyCreatedHookForTesting(CopyCreatedHook hook);

// Deletes whatever stands at path (a file, a pipe, the link itself and never
// what it points to) without reading it. True when nothing is left there; a
// folder is never removed, so false for one.
bool discard(const QString& path);

// Creates the folder and every missing parent, each readable by its owner
// alone (0700). Folders that exist are left as they are. True when the
// folder exists afterwards.
bool makePrivateFolder(const QString& path);

// Moves the file at path aside as "<name>.damaged-<yyyyMMdd-HHmmss>", the
// link itself when it is one, and keeps at most kMaxDamagedCopies of them
// (the oldest go). True when nothing is left at path; a folder is never
// moved, so false for one.
inline constexpr int kMaxDamagedCopies = 3;
bool keepDamaged(const QString& path);

// write(), after keeping the file at path when it is damaged. Nothing is
// written when the damaged file could not be kept.
bool replace(const QString& path, const QByteArray& bytes, bool damaged, Access access = Access::Default);

} // namespace SafeFile
