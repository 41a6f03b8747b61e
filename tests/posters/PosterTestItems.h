#pragma once

#include "core/Types.h"

#include <QList>
#include <QString>

// Catalogue items for the row and grid tests.
inline MediaItem makeItem(int id, const QString& title, const QString& posterPath = QString(), double rating = 7.0)
{
    MediaItem item;
    item.id = id;
    item.title = title;
    item.posterPath = posterPath;
    item.rating = rating;
    return item;
}

// count items with ids from firstId on, titled "Titel <id>", without posters.
inline QList<MediaItem> makeItems(int count, int firstId = 1)
{
    QList<MediaItem> items;
    for (int i = 0; i < count; ++i)
        items.append(makeItem(firstId + i, QStringLiteral("Titel %1").arg(firstId + i)));
    return items;
}
