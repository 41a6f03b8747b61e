/*
 * Checks that a request exists for the right sections in the right order, which page a row asks
 * for next, and which items of a fetched page are new to the row. Each _data slot fills a table,
 * and Qt Test runs the slot of the same name once per row, so a new case is usually just a new
 * row. Items are reduced to bare ids on both sides of a comparison, with small static helpers
 * converting between ids and MediaItem. The tests share no state and can run in any order.
 */
#include "browse/CategoryKeys.h"
#include "browse/CategoryRequests.h"
#include "browse/CategorySections.h"
#include "support/TestEnv.h"


// The category request table and the paging rule, without a window. The
// requests as they go over the wire are checked by tst_categories.
class TestCategoryRequests : public QObject
{
    Q_OBJECT

    static QStringList keysOf(bool seriesMode)
    {
        // Keeps the order of the table, which sendingOrderPerMode compares element by element;
        // sorting here would hide a changed sending order.
        QStringList keys;
        for (const CategoryRequests::Request& r : CategoryRequests::forMode(seriesMode))
            keys.append(r.key);
        return keys;
    }

    // The title is derived from the id, so unseenItems can later tell whether an item came through
    // with its other data or with its id alone.
    static MediaItem item(int id)
    {
        MediaItem m;
        m.id = id;
        m.title = QStringLiteral("Titel %1").arg(id);
        return m;
    }

    static QList<MediaItem> items(const QList<int>& ids)
    {
        QList<MediaItem> out;
        for (int id : ids)
            out.append(item(id));
        return out;
    }

    static QList<int> idsOf(const QList<MediaItem>& list)
    {
        QList<int> out;
        for (const MediaItem& m : list)
            out.append(m.id);
        return out;
    }

private Q_SLOTS:
    void sendingOrderPerMode_data()
    {
        QTest::addColumn<bool>("seriesMode");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("shows") << true
                               << QStringList{"trending", "onAir", "cartoon", "anime", "disney", "kdrama",
                                              "crime", "scifi", "comedy", "popular", "topRated", "nickelodeon",
                                              "disneyxd", "cartoonnetwork", "disneychannel", "adventure", "netflix"};
        // The modes differ in more than order: onAir, anime and kdrama occur only for shows;
        // action, horror, romance and docu only for movies.
        QTest::newRow("movies") << false
                                << QStringList{"trending", "popular", "topRated", "disney", "cartoon", "action",
                                               "horror", "romance", "docu", "crime", "scifi", "comedy",
                                               "nickelodeon", "disneyxd", "cartoonnetwork", "disneychannel",
                                               "adventure", "netflix"};
    }

    void sendingOrderPerMode()
    {
        QFETCH(bool, seriesMode);
        QFETCH(QStringList, keys);
        QCOMPARE(keysOf(seriesMode), keys);
    }

    // Every section a mode shows has exactly one request in that mode, and
    // no request exists for a section the mode hides.
    void requestsCoverTheModesSections_data()
    {
        QTest::addColumn<bool>("seriesMode");
        QTest::newRow("shows") << true;
        QTest::newRow("movies") << false;
    }

    void requestsCoverTheModesSections()
    {
        QFETCH(bool, seriesMode);
        QStringList shown;
        for (const CategorySections::Category& c : CategorySections::table()) {
            if (CategoryKeys::isShownInMode(c.key, seriesMode))
                shown.append(c.key);
            // A null result is correct for a hidden section, so the key is compared only when a
            // request was found.
            const CategoryRequests::Request* r = CategoryRequests::find(seriesMode, c.key);
            QCOMPARE(r != nullptr, CategoryKeys::isShownInMode(c.key, seriesMode));
            if (r)
                QCOMPARE(r->key, c.key);
        }
        // The loop cannot notice a key requested twice or one absent from the section table;
        // comparing the whole lists does. Both are sorted because one follows sending order and
        // the other table order.
        QStringList requested = keysOf(seriesMode);
        QCOMPARE(requested.size(), shown.size());
        requested.sort();
        shown.sort();
        QCOMPARE(requested, shown);
    }

    // Each miss has its own cause: wrong case, a key of the other mode (in both directions), and a
    // null key.
    void findIsExactAboutKeys()
    {
        QVERIFY(CategoryRequests::find(true, QStringLiteral("onAir")));
        QVERIFY(!CategoryRequests::find(true, QStringLiteral("onair")));
        QVERIFY(!CategoryRequests::find(false, QStringLiteral("onAir")));
        QVERIFY(!CategoryRequests::find(true, QStringLiteral("docu")));
        QVERIFY(!CategoryRequests::find(true, QString()));
    }

    // The second argument is a count, not an end: range(100, 20) is 100 to 119. Qt Test does not
    // run this as a test although it stands among the slots, because it takes parameters and
    // returns a value.
    static QList<int> range(int first, int count)
    {
        QList<int> out;
        for (int i = 0; i < count; ++i)
            out.append(first + i);
        return out;
    }

    void nextPage_data()
    {
        using Pages = CategoryRequests::PageIds;
        // The column type must be the one nextPage fetches, PageIds; QFETCH rejects a different
        // type.
        QTest::addColumn<Pages>("loaded");
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<int>("expected");

        // The id blocks do not overlap, so every held id belongs to one page.
        const QList<int> page1 = range(100, 20);
        const QList<int> page2 = range(200, 20);
        const QList<int> page3 = range(300, 18); // two of its ids were already shown
        QTest::newRow("nothing known") << Pages{} << QList<int>{} << 2;
        QTest::newRow("first page") << Pages{{1, page1}} << page1 << 2;
        // Size alone would mislead here: 17 held ids make no full page of 20, yet page 1 was
        // loaded, so page 2 is next.
        QTest::newRow("short first page") << Pages{{1, range(100, 17)}} << range(100, 17) << 2;
        QTest::newRow("after page 2") << Pages{{1, page1}, {2, page2}} << page1 + page2 << 3;
        QTest::newRow("after a page that lost repeats")
            << Pages{{1, page1}, {2, page2}, {3, page3}} << page1 + page2 + page3 << 4;
        QTest::newRow("a page adding nothing still counts")
            << Pages{{2, page2}, {3, {}}} << page1 + page2 << 4;
        // With no page recorded, only the number of held ids counts: 60 / 20 gives 3 full pages,
        // so 4 is next, while 59 gives 2 and page 3 is asked for again.
        QTest::newRow("cached row from an earlier run: its full pages") << Pages{} << range(1, 60) << 4;
        QTest::newRow("cached row a little short: last page again") << Pages{} << range(1, 59) << 3;
        QTest::newRow("row rebuilt without its later pages")
            << Pages{{2, page2}, {3, page3}} << page1 << 2;
        // Page 3 is still held, but none of page 2 is, so the answer is 2 and not 4.
        QTest::newRow("a lost page stops the count")
            << Pages{{2, page2}, {3, page3}} << page1 + page3 << 2;
        // Fresh first page over a row that still shows three cached pages.
        QTest::newRow("row still shows an older longer list")
            << Pages{{1, range(1, 20)}} << range(1, 60) << 4;
        // Pages 1 and 4 account for 40 of the 80 held ids; the other 40 stand for pages 2 and 3,
        // which have no entry of their own.
        QTest::newRow("and the page after it")
            << Pages{{1, range(1, 20)}, {4, range(400, 20)}} << range(1, 60) + range(400, 20) << 5;
        // A fresh first page that left the cards of an older one on screen
        // added none of its ids to the row.
        QTest::newRow("fresh first page over older cards") << Pages{{1, {}}} << range(901, 20) << 2;
        // Counting 38 held ids would give one full page and ask for page 2 again; its entry makes
        // the answer 3.
        QTest::newRow("and a page after it that lost repeats")
            << Pages{{1, {}}, {2, range(200, 18)}} << range(901, 20) + range(200, 18) << 3;
    }

    void nextPage()
    {
        QFETCH(CategoryRequests::PageIds, loaded);
        QFETCH(QList<int>, held);
        QFETCH(int, expected);
        QCOMPARE(CategoryRequests::nextPage(loaded, QSet<int>(held.cbegin(), held.cend())), expected);
    }

    void unseenItems_data()
    {
        QTest::addColumn<QList<int>>("page");
        QTest::addColumn<QList<int>>("held");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("all new") << QList<int>{5, 6, 7} << QList<int>{1, 2} << QList<int>{5, 6, 7};
        // 3 and 1 are already held; 9 stays before 8 because the page's order counts, not the size
        // of the ids.
        QTest::newRow("shown ones dropped, order kept")
            << QList<int>{3, 9, 1, 8} << QList<int>{1, 2, 3} << QList<int>{9, 8};
        QTest::newRow("repeats within the page") << QList<int>{4, 4, 5, 4} << QList<int>{} << QList<int>{4, 5};
        QTest::newRow("everything shown") << QList<int>{1, 2} << QList<int>{1, 2, 3} << QList<int>{};
        QTest::newRow("empty page") << QList<int>{} << QList<int>{1} << QList<int>{};
    }

    void unseenItems()
    {
        QFETCH(QList<int>, page);
        QFETCH(QList<int>, held);
        QFETCH(QList<int>, expected);
        const QSet<int> heldSet(held.cbegin(), held.cend());
        const QList<MediaItem> out = CategoryRequests::unseenItems(items(page), heldSet);
        QCOMPARE(idsOf(out), expected);
        // Matching ids alone would not show a lost or swapped title.
        for (const MediaItem& m : out)
            QCOMPARE(m.title, QStringLiteral("Titel %1").arg(m.id));
    }

    void modeKeys()
    {
        // These strings are part of stored keys, so changing one would orphan existing entries.
        // Joining does not check that the mode has the section: filme/onAir is built although
        // movies have no onAir request.
        QCOMPARE(cacheModeKey(true), QStringLiteral("serien"));
        QCOMPARE(cacheModeKey(false), QStringLiteral("filme"));
        QCOMPARE(CategoryKeys::modeCategoryKey(QStringLiteral("filme"), QStringLiteral("onAir")),
                 QStringLiteral("filme/onAir"));
    }
};

// The .moc include below is needed because a Q_OBJECT class is defined in a .cpp file.
TARVELO_TEST_MAIN(TestCategoryRequests)
#include "tst_categoryrequests.moc"
