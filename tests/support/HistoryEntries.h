#pragma once

// Watch-history entries for tests: builders, their stored JSON form, and the
// history file of the current user scope.

#include "core/Types.h"
#include "core/UserScope.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// Before any data table or spy of an including test uses the type: declared
// after such a use it clashes with the implicit instantiation.
Q_DECLARE_METATYPE(HistoryEntry)

inline HistoryEntry historyEntry(const QString& title, int id, int season, int episode, qint64 at,
                                 bool movie = false, const QString& poster = QString())
{
    HistoryEntry e;
    e.showTitle = title;
    e.showId = id;
    e.season = season;
    e.episode = episode;
    e.watchedAt = at;
    e.isMovie = movie;
    e.posterPath = poster;
    return e;
}

inline HistoryEntry showEntry(const QString& title, int id, int season, int episode, qint64 at,
                              const QString& poster = QString())
{
    return historyEntry(title, id, season, episode, at, false, poster);
}

inline HistoryEntry movieEntry(const QString& title, int id, qint64 at, const QString& poster = QString())
{
    return historyEntry(title, id, 0, 0, at, true, poster);
}

inline QJsonObject historyObject(const HistoryEntry& e)
{
    return QJsonObject{{QStringLiteral("showTitle"), e.showTitle},   {QStringLiteral("showId"), e.showId},
                       {QStringLiteral("season"), e.season},         {QStringLiteral("episode"), e.episode},
                       {QStringLiteral("posterPath"), e.posterPath}, {QStringLiteral("isMovie"), e.isMovie},
                       {QStringLiteral("watchedAt"), e.watchedAt}};
}

// The entries in this order, as one compact JSON array.
inline QByteArray historyJson(const QList<HistoryEntry>& entries)
{
    QJsonArray array;
    for (const HistoryEntry& e : entries)
        array.append(historyObject(e));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The history file of the current user scope.
inline QString historyPath()
{
    return UserScope::userFolder() + QStringLiteral("/watch_history.json");
}

inline void writeHistory(const QList<HistoryEntry>& entries)
{
    TestEnv::writeFile(historyPath(), historyJson(entries));
}
