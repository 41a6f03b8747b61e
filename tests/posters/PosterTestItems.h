#pragma once

#include "core/Types.h"
#include "support/FakeCatalogue.h"
#include "support/FakeHttpServer.h"

#include <QList>
#include <QTest>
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

// Image answers no poster download may hold on to: a body without end, and
// a trickle that announces more than any poster can be (only the announced
// length can end that one early).
inline void addHostileImageRows()
{
    QTest::addColumn<FakeResponse>("answer");
    const QByteArray head = FakeCatalogue::posterImage(QStringLiteral("/huge.jpg")).left(600);
    QTest::newRow("endless body") << FakeResponse::endless(head, -1, -1, "image/jpeg");
    FakeResponse announced = FakeResponse::trickle(head, 1000, "image/jpeg");
    announced.announcedLength = 100 * Net::kMiB;
    QTest::newRow("announced 100 MiB") << announced;
}
