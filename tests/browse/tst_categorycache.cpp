/*
 * Checks how lists of media items are kept in one JSON file, first as plain functions over JSON
 * values and then through a real window. The first half hands bytes or objects to CategoryCache
 * and compares what comes back. The second half puts a file on disk, builds a MainWindow, queues
 * writes with cacheCategoryItems, flushes them by a direct save, the timer or the quit signal, and
 * reads the file again. A stored file has to be in place before the window is built, because
 * loading is done by then. Whole-file comparisons leave out savedAt, which comes from the clock.
 */
#include "browse/CategoryCache.h"
#include "browse/MainWindow.h"
#include "core/Config.h"
#include "posters/PosterRow.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <memory>

// Most accessors return references to the window's own members, so a test can change them as well
// as read them. A reference is valid only as long as the window it came from.
struct MainWindowTestProbe
{
    // Assigning through this reference sets the flag alone. A test that wants the rows of the new
    // mode has to call loadCachedCategories itself afterwards.
    static bool& seriesMode(MainWindow& w) { return w.seriesMode; }
    static QTimer* cacheSaveTimer(MainWindow& w) { return w.cacheSaveTimer; }
    static QMap<QString, PosterRow*>& rows(MainWindow& w) { return w.rows; }
    static QStringList& categoryKeys(MainWindow& w) { return w.categoryKeys; }
    // Keyed by mode first and category second, so the stored comedy shows are under "serien", then
    // "comedy".
    static QMap<QString, QMap<QString, QList<MediaItem>>>& categoryItems(MainWindow& w) { return w.categoryItems; }
    static QMap<QString, int>& categoryPage(MainWindow& w) { return w.categoryPage; }
    // Holds the writes queued by cacheCategoryItems until a save succeeds. The tests expect it
    // empty after a successful save and unchanged after a failed one.
    static QMap<QString, QList<MediaItem>>& pendingItems(MainWindow& w) { return w.pendingCacheItems; }
    static QJsonObject& cacheJson(MainWindow& w) { return w.categoryCacheJson; }
    static bool cacheLoaded(MainWindow& w) { return w.categoryCacheLoaded; }
    static QStringList& backdropPaths(MainWindow& w) { return w.backdropPaths; }
};
using Probe = MainWindowTestProbe;

namespace {

// Has to name the same file the window uses, since tests both plant content here and look here for
// what the window saved.
QString cachePath()
{
    return TestEnv::dataFolder() + QStringLiteral("/category_cache.json");
}

// The result depends on the arguments alone: item(3) has title "T3", poster "/p3.jpg" and rating
// 7.5. Two items built from one id therefore give the same JSON, which expand and the whole-file
// comparisons rely on. isMovie keeps the default of MediaItem.
MediaItem item(int id, const QString& title = QString())
{
    MediaItem m;
    m.id = id;
    m.title = title.isEmpty() ? QStringLiteral("T%1").arg(id) : title;
    m.originalTitle = m.title;
    m.rating = 7.5;
    m.posterPath = QStringLiteral("/p%1.jpg").arg(id);
    return m;
}

// The braces choose this overload: items({5, 6}) holds the ids 5 and 6, while items(5, 6) starts
// at 5 and holds six items, up to id 10.
QList<MediaItem> items(std::initializer_list<int> ids)
{
    QList<MediaItem> list;
    for (int id : ids)
        list.append(item(id));
    return list;
}

// The last id is first + count - 1, so items(2, 80) runs from 2 to 81. A count of zero gives an
// empty list.
QList<MediaItem> items(int first, int count)
{
    QList<MediaItem> list;
    for (int i = 0; i < count; ++i)
        list.append(item(first + i));
    return list;
}

// Fixture shorthand: inside the mode objects, a bare number n stands for the
// stored item of id n (as item(n) writes it). Everything else stays as is.
QJsonObject expand(const QByteArray& json)
{
    // JSON that does not parse becomes an empty object here without a message, so a typo in a
    // fixture shows up only as a failed comparison later.
    QJsonObject root = QJsonDocument::fromJson(json).object();
    for (const char* mode : {"serien", "filme"}) {
        const QJsonValue value = root.value(QLatin1String(mode));
        // A mode stored as text or as an array passes through untouched. In "filme":[1,2] the
        // numbers stay numbers, which the cases with wrong types need.
        if (!value.isObject())
            continue;
        QJsonObject modeObject = value.toObject();
        for (auto it = modeObject.begin(); it != modeObject.end(); ++it) {
            if (!it.value().isArray())
                continue;
            QJsonArray array;
            // Only direct elements of a category array are replaced. Objects, strings and null are
            // copied over, so damaged entries can stand next to shorthand ids in one list.
            for (const QJsonValue& element : it.value().toArray())
                array.append(element.isDouble() ? QJsonValue(CategoryCache::itemToJson(item(element.toInt())))
                                                : element);
            // This assigns to an existing key, so the iteration stays valid. The change lands in
            // the local copy modeObject and reaches root only through the insert after the loop.
            it.value() = array;
        }
        root.insert(QLatin1String(mode), modeObject);
    }
    return root;
}

// "first,first+1,...": ids for the fixture shorthand and the write lists.
QByteArray idRun(int first, int count)
{
    // idRun(51, 20) gives "51,52,...,70". There is no comma at either end, so the text fits
    // between brackets, after another element or behind the "=" of a write.
    QByteArrayList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QByteArray::number(first + i));
    return ids.join(',');
}

// Order and duplicates are kept, so comparing the result also checks the sequence of a list, but
// not titles or other fields.
QList<int> idsOf(const QList<MediaItem>& list)
{
    QList<int> ids;
    for (const MediaItem& m : list)
        ids.append(m.id);
    return ids;
}

// Parses the bytes on disk at each call, so it shows what was really saved and not the window's
// copy in memory. Content that does not parse gives an empty object.
QJsonObject fileObject()
{
    return QJsonDocument::fromJson(TestEnv::readFile(cachePath())).object();
}

// Takes its argument by value, so the caller's object keeps its timestamp.
QJsonObject withoutSavedAt(QJsonObject root)
{
    root.remove(QStringLiteral("savedAt"));
    return root;
}

Config offlineConfig()
{
    // Nothing may leave the machine: no catalogue, no images, no accounts.
    Config config;
    config.catalogueBaseUrl.clear();
    config.catalogueImageBaseUrl.clear();
    config.identityUrl.clear();
    config.tokenUrl.clear();
    return config;
}

} // namespace

// A slot ending in _data fills a table, and Qt Test calls the slot of the same name without the
// suffix once per row. The type and name in a QFETCH must match the column exactly.
class TestCategoryCache : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> makeWindow()
    {
        // The stored categories have been read by the time this returns, so a test that needs a
        // file writes it before calling. The window is never shown, and no event loop runs here,
        // so timers started meanwhile have not fired yet.
        auto window = std::make_unique<MainWindow>();
        window->resize(1000, 800);
        return window;
    }

private Q_SLOTS:
    // Runs once, ahead of the first window, so that no window is built with the default addresses.
    void initTestCase() { Config::setInstance(offlineConfig()); }
    // Qt Test calls this before each test and again before each data row, so a file, pipe or
    // directory that one case puts at the cache path does not reach the next.
    void init() { TestEnv::resetDataFolder(); }

    // --- the file's JSON ------------------------------------------------------

    void readItem_data()
    {
        // Rows with kept false carry filler in the other columns, because readItem returns before
        // comparing them. The remaining rows show the rule for single fields: a bad id, rating,
        // path or flag falls back to 0, empty or false and the item stays. Only an unusable title,
        // or an element that is not an object, drops the item.
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("posterPath");
        QTest::addColumn<bool>("isMovie");

        const QString a = QStringLiteral("A");
        QTest::newRow("complete") << QByteArray(R"({"id":42,"title":"Dark","originalTitle":"Dark","rating":8.25,"posterPath":"/d.jpg","isMovie":true})")
                                  << true << 42 << QStringLiteral("Dark") << 8.25 << QStringLiteral("/d.jpg") << true;
        QTest::newRow("number") << QByteArray("7") << false << 0 << QString() << 0.0 << QString() << false;
        QTest::newRow("text") << QByteArray(R"("Dark")") << false << 0 << QString() << 0.0 << QString() << false;
        QTest::newRow("null") << QByteArray("null") << false << 0 << QString() << 0.0 << QString() << false;
        QTest::newRow("array") << QByteArray(R"([{"title":"A"}])") << false << 0 << QString() << 0.0 << QString() << false;
        QTest::newRow("no title") << QByteArray(R"({"id":1})") << false << 0 << QString() << 0.0 << QString() << false;
        QTest::newRow("title not text") << QByteArray(R"({"id":1,"title":5})") << false << 0 << QString() << 0.0 << QString() << false;
        // Cleaning removes the characters before the space and trimming removes the space, which
        // leaves an empty title, so the item is dropped. In the next row part of the title
        // survives, and so does the item.
        QTest::newRow("title cleaned away") << QByteArray("{\"id\":1,\"title\":\"\xe6\x97\xa5\xe6\x9c\xac \"}") << false << 0 << QString() << 0.0 << QString() << false;
        QTest::newRow("title cleaned") << QByteArray("{\"title\":\"  Caf\xc3\xa9 \xe6\x97\xa5\"}") << true << 0
                                       << QStringLiteral("Café") << 0.0 << QString() << false;
        QTest::newRow("markup stays text") << QByteArray(R"({"title":"<b>x</b>"})") << true << 0 << QStringLiteral("<b>x</b>") << 0.0 << QString() << false;
        QTest::newRow("id as text") << QByteArray(R"({"id":"12","title":"A"})") << true << 0 << a << 0.0 << QString() << false;
        // A fraction counts as no id: 1.5 reads as 0 and is not cut to 1.
        QTest::newRow("id fraction") << QByteArray(R"({"id":1.5,"title":"A"})") << true << 0 << a << 0.0 << QString() << false;
        QTest::newRow("id negative") << QByteArray(R"({"id":-7,"title":"A"})") << true << 0 << a << 0.0 << QString() << false;
        QTest::newRow("id huge") << QByteArray(R"({"id":1e300,"title":"A"})") << true << 0 << a << 0.0 << QString() << false;
        // One above the largest int gives 0, neither wrapped nor clamped. The next row holds the
        // largest value that is still accepted.
        QTest::newRow("id above int") << QByteArray(R"({"id":2147483648,"title":"A"})") << true << 0 << a << 0.0 << QString() << false;
        QTest::newRow("id largest int") << QByteArray(R"({"id":2147483647,"title":"A"})") << true << 2147483647 << a << 0.0 << QString() << false;
        QTest::newRow("rating as text") << QByteArray(R"({"title":"A","rating":"7"})") << true << 0 << a << 0.0 << QString() << false;
        // Out of range means 0, not the nearest limit: 11 does not become 10. Exactly 10 is
        // accepted two rows further down.
        QTest::newRow("rating above 10") << QByteArray(R"({"title":"A","rating":11})") << true << 0 << a << 0.0 << QString() << false;
        QTest::newRow("rating negative") << QByteArray(R"({"title":"A","rating":-1})") << true << 0 << a << 0.0 << QString() << false;
        QTest::newRow("rating 10") << QByteArray(R"({"title":"A","rating":10})") << true << 0 << a << 10.0 << QString() << false;
        QTest::newRow("poster path kept as text") << QByteArray("{\"title\":\"A\",\"posterPath\":\"../../etc/passwd?x#y\"}") << true << 0 << a << 0.0
                                                  << QStringLiteral("../../etc/passwd?x#y") << false;
        QTest::newRow("poster path not text") << QByteArray(R"({"title":"A","posterPath":3})") << true << 0 << a << 0.0 << QString() << false;
        // Only a JSON boolean counts. The text "true" and the number 1 both read as false.
        QTest::newRow("isMovie as text") << QByteArray(R"({"title":"A","isMovie":"true"})") << true << 0 << a << 0.0 << QString() << false;
        QTest::newRow("isMovie as number") << QByteArray(R"({"title":"A","isMovie":1})") << true << 0 << a << 0.0 << QString() << false;
    }

    void readItem()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, kept);
        // Wrapped in an array, so bare values parse as well.
        const QJsonValue value = QJsonDocument::fromJson("[" + element + "]").array().at(0);
        const std::optional<MediaItem> read = CategoryCache::itemFromJson(value);
        // A mismatch ends the function at this line, so the dereferences below are reached only
        // when there is a value.
        QCOMPARE(read.has_value(), kept);
        if (!kept)
            return;
        QTEST(read->id, "id");
        QTEST(read->title, "title");
        QTEST(read->rating, "rating");
        QTEST(read->posterPath, "posterPath");
        QTEST(read->isMovie, "isMovie");
    }

    // Pins the exact bytes: no whitespace, and keys in the sorted order QJsonObject keeps. That is
    // why "savedAt" comes before "serien" and "id" before "isMovie", whatever order they were set
    // in.
    void writesCompactSortedBytes()
    {
        MediaItem a;
        a.id = 1;
        a.title = QStringLiteral("A");
        a.originalTitle = QStringLiteral("A");
        a.rating = 7.5;
        a.posterPath = QStringLiteral("/a.jpg");
        const QString key = CategoryCache::pendingKey(QStringLiteral("serien"), QStringLiteral("trending"));
        // The three maps share one key: the lists to write, whether each is an append, and the
        // mode it belongs to. The flag false asks for a replacement, and the last argument is the
        // time stored as savedAt.
        const QJsonObject merged = CategoryCache::mergePending(
            QJsonObject(), {{key, {a}}}, {{key, false}}, {{key, QStringLiteral("serien")}}, 123);
        QCOMPARE(CategoryCache::serialize(merged),
                 QByteArray(R"({"savedAt":123,"serien":{"trending":[{"id":1,"isMovie":false,"originalTitle":"A","posterPath":"/a.jpg","rating":7.5,"title":"A"}]}})"));
        QCOMPARE(CategoryCache::savedAt(merged), 123);
    }

    void writtenItemReadsBack()
    {
        // The title ends in a character that cleaning drops, and the space before it is trimmed
        // too. Title is thus the only compared field that differs after the round trip.
        MediaItem m = item(9, QString::fromUtf8("Name \xe2\x98\x85"));
        m.isMovie = true;
        const std::optional<MediaItem> back = CategoryCache::itemFromJson(CategoryCache::itemToJson(m));
        QVERIFY(back);
        QCOMPARE(back->title, QStringLiteral("Name")); // written cleaned
        QCOMPARE(back->id, 9);
        QCOMPARE(back->posterPath, m.posterPath);
        QCOMPARE(back->rating, m.rating);
        QVERIFY(back->isMovie);
    }

    void parseRoot_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("cut off") << QByteArray(R"({"serien":{"trending":[)") << false;
        // The length is passed explicitly because the data starts with a zero byte. Without it the
        // constructor would stop there and this row would repeat the empty file.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4) << false;
        QTest::newRow("array") << QByteArray(R"([{"title":"A"}])") << false;
        QTest::newRow("number") << QByteArray("42") << false;
        QTest::newRow("object") << QByteArray(R"({"x":1})") << true;
    }

    void parseRoot()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // Starts as the opposite of the expected value, so the test passes only if parseRoot
        // writes the flag on success as well as on failure.
        bool reported = !valid;
        const QJsonObject root = CategoryCache::parseRoot(bytes, &reported);
        QCOMPARE(reported, valid);
        // Works because the one valid row holds a key. A row with a valid but empty object would
        // need a check of its own.
        QCOMPARE(root.isEmpty(), !valid);
    }

    void rowsOfAMode()
    {
        // Parsed without expand, so the bare 5 stays a number. Of the five elements in "trending"
        // only id 2 has a title. A category left with no usable item is missing from the result
        // instead of mapping to an empty list, and the array outside the modes is ignored.
        const QJsonObject root = QJsonDocument::fromJson(R"({
            "serien": {
                "trending": [{"id": 1}, {"id": 2, "title": "Two"}, 5, "x", null],
                "comedy": [{"id": 3}, {"title": ""}],
                "crime": {"title": "not an array"},
                "popular": []
            },
            "filme": "not an object",
            "anime": [{"id": 4, "title": "top-level array"}]
        })").object();

        const QMap<QString, QList<MediaItem>> shows = CategoryCache::rowsForMode(root, QStringLiteral("serien"));
        QCOMPARE(shows.keys(), QStringList{QStringLiteral("trending")});
        QCOMPARE(idsOf(shows.value(QStringLiteral("trending"))), QList<int>{2});
        QVERIFY(CategoryCache::rowsForMode(root, QStringLiteral("filme")).isEmpty());
    }

    // An overgrown file gives each row three pages; usable items count.
    void storedRowsAreCut()
    {
        // The leading "x" tells two ways of cutting apart. Taking the first 60 raw elements would
        // leave ids 1 to 59, while counting usable items gives 1 to 60. "comedy" sits exactly at
        // the limit and stays whole.
        const QJsonObject root = expand(R"({"serien":{"trending":["x",)" + idRun(1, 5000) + R"(],"comedy":[)"
                                        + idRun(1, 60) + "]}}");
        const QMap<QString, QList<MediaItem>> shows = CategoryCache::rowsForMode(root, QStringLiteral("serien"));
        QCOMPARE(CategoryCache::kMaxStoredItems, 60);
        QCOMPARE(idsOf(shows.value(QStringLiteral("trending"))), idsOf(items(1, 60)));
        QCOMPARE(idsOf(shows.value(QStringLiteral("comedy"))), idsOf(items(1, 60)));
    }

    // The list a row takes when the cache is applied again after a switch.
    void listToApply_data()
    {
        // The list in memory wins only if the stored list is full at 60 items and the one in
        // memory is longer and starts with the same items. With 60 stored and 80 in memory the 80
        // stay; with 20 stored and 40 in memory the stored 20 are taken.
        QTest::addColumn<QList<MediaItem>>("stored");
        QTest::addColumn<QList<MediaItem>>("current");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("nothing in memory") << items(1, 60) << QList<MediaItem>() << idsOf(items(1, 60));
        QTest::newRow("paged past a full stored list") << items(1, 60) << items(1, 80) << idsOf(items(1, 80));
        QTest::newRow("paged past a short stored list: it is older")
            << items(1, 20) << items(1, 40) << idsOf(items(1, 20));
        QTest::newRow("another list in memory") << items(1, 60) << items(2, 80) << idsOf(items(1, 60));
        QTest::newRow("memory no longer") << items(1, 60) << items(1, 60) << idsOf(items(1, 60));
        QList<MediaItem> retitled = items(1, 80);
        // Index 5 is the item with id 6, inside the first 60, so the start no longer matches and
        // the stored list is expected.
        retitled[5].title = QStringLiteral("Anders");
        QTest::newRow("a title changed") << items(1, 60) << retitled << idsOf(items(1, 60));
    }

    void listToApply()
    {
        QFETCH(QList<MediaItem>, stored);
        QFETCH(QList<MediaItem>, current);
        QFETCH(QList<int>, expected);
        QCOMPARE(idsOf(CategoryCache::listToApply(stored, current)), expected);
    }

    void savedAt_data()
    {
        // An unusable time reads as 0, the same as a missing one. The qint64 casts are required,
        // since Qt Test wants the value's type to equal the column's type and a plain 0 is an int.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("missing") << QByteArray("{}") << qint64(0);
        QTest::newRow("whole seconds") << QByteArray(R"({"savedAt":1700000000})") << qint64(1700000000);
        QTest::newRow("text") << QByteArray(R"({"savedAt":"1700000000"})") << qint64(0);
        QTest::newRow("negative") << QByteArray(R"({"savedAt":-5})") << qint64(0);
        // The value lies far outside the range of qint64, where a direct conversion from double
        // would be undefined, so it has to be caught before converting.
        QTest::newRow("huge") << QByteArray(R"({"savedAt":1e300})") << qint64(0);
    }

    void savedAt()
    {
        QFETCH(QByteArray, json);
        QTEST(CategoryCache::savedAt(QJsonDocument::fromJson(json).object()), "seconds");
    }

    // Pending writes as "mode/key=ids" ("+" in front: an append), merged into
    // a base; numbers in base and expected stand for stored items.
    void merge_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("replace into nothing")
            << QByteArray("{}") << QStringList{QStringLiteral("serien/trending=1,2")}
            << QByteArray(R"({"serien":{"trending":[1,2]}})");
        QTest::newRow("replace drops the stored list")
            << QByteArray(R"({"serien":{"trending":[1,2]}})") << QStringList{QStringLiteral("serien/trending=3")}
            << QByteArray(R"({"serien":{"trending":[3]}})");
        // Of the new ids 3, 4, 1 and 5, the 3 and the 1 are already stored. The rest follow in
        // their own order, which gives 1, 2, 3, 4, 5.
        QTest::newRow("append keeps stored first and drops repeated ids")
            << QByteArray(R"({"serien":{"trending":[1,2,3]}})") << QStringList{QStringLiteral("+serien/trending=3,4,1,5")}
            << QByteArray(R"({"serien":{"trending":[1,2,3,4,5]}})");
        QTest::newRow("append to a missing category")
            << QByteArray(R"({"serien":{}})") << QStringList{QStringLiteral("+serien/comedy=7")}
            << QByteArray(R"({"serien":{"comedy":[7]}})");
        // Id 0 takes part in the duplicate check like other ids. The object without an id also
        // reads as 0, so it, the second 0 and the appended 0 all fall to the first one, and only 8
        // is added.
        QTest::newRow("id 0 kept once")
            << QByteArray(R"({"serien":{"trending":[0,{"title":"no id"},0]}})") << QStringList{QStringLiteral("+serien/trending=0,8")}
            << QByteArray(R"({"serien":{"trending":[0,8]}})");
        // Writing a category rebuilds its list from the usable items, so the junk in "trending"
        // goes. "comedy" has no pending write and keeps its junk as it was.
        QTest::newRow("non-objects leave a written category only")
            << QByteArray(R"({"serien":{"trending":[1,"junk",null],"comedy":[2,"junk"]}})")
            << QStringList{QStringLiteral("+serien/trending=3")}
            << QByteArray(R"({"serien":{"trending":[1,3],"comedy":[2,"junk"]}})");
        // The old savedAt of 5 is not listed in the expected object because the merge replaces it,
        // and the new value is checked separately before it is removed.
        QTest::newRow("both modes, everything else kept")
            << QByteArray(R"({"serien":{"trending":[1],"crime":[2]},"filme":{"popular":[9],"docu":[4]},"x":{"keep":true},"savedAt":5})")
            << QStringList{QStringLiteral("serien/trending=3"), QStringLiteral("+filme/popular=9,10"), QStringLiteral("filme/horror=11")}
            << QByteArray(R"({"serien":{"trending":[3],"crime":[2]},"filme":{"popular":[9,10],"docu":[4],"horror":[11]},"x":{"keep":true}})");
        // The text under "serien" gives way to an object because a write needs one there. The
        // array under "filme" has no write and stays.
        QTest::newRow("mode that is not an object")
            << QByteArray(R"({"serien":"text","filme":[1,2]})") << QStringList{QStringLiteral("serien/trending=1")}
            << QByteArray(R"({"serien":{"trending":[1]},"filme":[1,2]})");
        // Each list keeps at most three pages, the front first.
        QTest::newRow("replace cut to three pages")
            << QByteArray("{}") << QStringList{QString::fromLatin1("serien/trending=" + idRun(1, 70))}
            << QByteArray(R"({"serien":{"trending":[)" + idRun(1, 60) + "]}}");
        // 50 stored and 20 new make 70, so the last ten, 61 to 70, are dropped.
        QTest::newRow("append fills up to three pages")
            << QByteArray(R"({"filme":{"docu":[)" + idRun(1, 50) + "]}}")
            << QStringList{QString::fromLatin1("+filme/docu=" + idRun(51, 20))}
            << QByteArray(R"({"filme":{"docu":[)" + idRun(1, 60) + "]}}");
        QTest::newRow("append to a full list adds nothing")
            << QByteArray(R"({"serien":{"trending":[)" + idRun(1, 60) + "]}}")
            << QStringList{QStringLiteral("+serien/trending=61,62")}
            << QByteArray(R"({"serien":{"trending":[)" + idRun(1, 60) + "]}}");
        // The 300 stored items are cut to 60, and the appended 301 lies behind the cut. "comedy"
        // is over the limit as well but keeps its 70 items, because nothing is written to it.
        QTest::newRow("overgrown list cut when written")
            << QByteArray(R"({"serien":{"trending":[)" + idRun(1, 300) + R"(],"comedy":[)" + idRun(1, 70) + "]}}")
            << QStringList{QStringLiteral("+serien/trending=301")}
            << QByteArray(R"({"serien":{"trending":[)" + idRun(1, 60) + R"(],"comedy":[)" + idRun(1, 70) + "]}}");
        QTest::newRow("top-level arrays without modes kept")
            << QByteArray(R"({"trending":[{"id":1,"title":"A"}]})") << QStringList{QStringLiteral("filme/trending=2")}
            << QByteArray(R"({"trending":[{"id":1,"title":"A"}],"filme":{"trending":[2]}})");
    }

    void merge()
    {
        QFETCH(QByteArray, base);
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, expected);

        QMap<QString, QList<MediaItem>> pending;
        QMap<QString, bool> append;
        QMap<QString, QString> modes;
        // Copied by value because the "+" is removed in place. For "+serien/trending=3,4" the
        // append flag becomes true, the key "serien/trending" and the ids 3 and 4. The prefix must
        // go before the key is taken, or it would end up in the key.
        for (QString write : writes) {
            const bool isAppend = write.startsWith(QLatin1Char('+'));
            if (isAppend)
                write.remove(0, 1);
            const QString key = write.section(QLatin1Char('='), 0, 0);
            for (const QString& id : write.section(QLatin1Char('='), 1).split(QLatin1Char(',')))
                pending[key].append(item(id.toInt()));
            append[key] = isAppend;
            modes[key] = key.section(QLatin1Char('/'), 0, 0);
        }

        // Base and expected both pass through expand, so this compares complete stored items and
        // not just ids. The fixed time makes savedAt predictable.
        const QJsonObject merged = CategoryCache::mergePending(expand(base), pending, append, modes, 1700000000);
        QCOMPARE(CategoryCache::savedAt(merged), 1700000000);
        QCOMPARE(withoutSavedAt(merged), expand(expected));
    }

    // --- the file, through the window ------------------------------------------

    void firstSaveCreatesTheFile()
    {
        QVERIFY(!QFile::exists(cachePath()));
        auto window = makeWindow();
        QVERIFY(Probe::cacheLoaded(*window));
        QVERIFY(Probe::categoryItems(*window).isEmpty());

        // Taken before the save and in whole seconds, so the stored time may be equal but not
        // earlier.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // This call only queues the list. The arguments are the category, the items, whether to
        // append, and the mode; the file appears with the save below.
        window->cacheCategoryItems(QStringLiteral("trending"), items({1, 2}), false, QStringLiteral("serien"));
        window->saveCategoryCache();

        const QJsonObject root = fileObject();
        QVERIFY(CategoryCache::savedAt(root) >= before);
        QCOMPARE(withoutSavedAt(root), expand(R"({"serien":{"trending":[1,2]}})"));
        QVERIFY(Probe::pendingItems(*window).isEmpty());
        // The saved state is what the next switch of mode shows.
        QCOMPARE(withoutSavedAt(Probe::cacheJson(*window)), withoutSavedAt(root));
    }

    // The file is read again at every save: what another window (or run)
    // saved meanwhile is kept, and both modes' writes go into one save.
    void saveMergesIntoWhatTheFileHolds()
    {
        // The window loads two empty lists, then the file is replaced behind its back. A save
        // based on the copy in memory would lose "x" and the stored 5 and 9. Reading the file
        // again turns the append of 5 and 6 into 5, 6.
        TestEnv::writeFile(cachePath(), R"({"serien":{"trending":[],"comedy":[]}})");
        auto window = makeWindow();
        TestEnv::writeFile(cachePath(), QJsonDocument(expand(R"({
            "serien": {"trending": [1, 2], "comedy": [5]},
            "filme": {"popular": [9]},
            "x": {"keep": true}})")).toJson());

        window->cacheCategoryItems(QStringLiteral("trending"), items({3}), false, QStringLiteral("serien"));
        window->cacheCategoryItems(QStringLiteral("popular"), items({9, 10}), true, QStringLiteral("filme"));
        window->cacheCategoryItems(QStringLiteral("comedy"), items({5, 6}), true, QStringLiteral("serien"));
        window->cacheCategoryItems(QStringLiteral("docu"), items({7}), false, QStringLiteral("filme"));
        window->saveCategoryCache();

        QCOMPARE(withoutSavedAt(fileObject()), expand(R"({
            "serien": {"trending": [3], "comedy": [5, 6]},
            "filme": {"popular": [9, 10], "docu": [7]},
            "x": {"keep": true}})"));
    }

    void appendAfterReplaceBecomesAppend()
    {
        TestEnv::writeFile(cachePath(), QJsonDocument(expand(R"({"serien":{"trending":[1,2]}})")).toJson());
        auto window = makeWindow();
        // The following append turns the whole queued entry into an append, so the stored 1 and 2
        // survive although this call asked for a replacement. The 4 is queued by both calls and
        // appears once in the result.
        window->cacheCategoryItems(QStringLiteral("trending"), items({3, 4}), false, QStringLiteral("serien"));
        window->cacheCategoryItems(QStringLiteral("trending"), items({4, 5}), true, QStringLiteral("serien"));
        window->saveCategoryCache();
        QCOMPARE(withoutSavedAt(fileObject()), expand(R"({"serien":{"trending":[1,2,3,4,5]}})"));
    }

    void emptyWritesAreIgnored()
    {
        auto window = makeWindow();
        // An empty category or an empty list queues nothing, and a save with nothing queued must
        // not create a file.
        window->cacheCategoryItems(QString(), items({1}), false, QStringLiteral("serien"));
        window->cacheCategoryItems(QStringLiteral("trending"), {}, false, QStringLiteral("serien"));
        QVERIFY(Probe::pendingItems(*window).isEmpty());
        window->saveCategoryCache();
        QVERIFY(!QFile::exists(cachePath()));
    }

    // An answer is stored under the mode of its request, whatever the mode
    // is when it is saved; without a mode the current one counts.
    void modeIsTakenAtRequestTime()
    {
        auto window = makeWindow();
        QVERIFY(Probe::seriesMode(*window));
        window->cacheCategoryItems(QStringLiteral("popular"), items({1}), false, QStringLiteral("filme"));
        window->cacheCategoryItems(QStringLiteral("crime"), items({2}), false, QString());
        // Switched after "crime" was queued without a mode. That entry keeps the series mode it
        // got when queued, while "docu", queued after the switch, goes to "filme".
        Probe::seriesMode(*window) = false;
        window->cacheCategoryItems(QStringLiteral("docu"), items({3}), false, QString());
        window->saveCategoryCache();
        QCOMPARE(withoutSavedAt(fileObject()),
                 expand(R"({"serien":{"crime":[2]},"filme":{"popular":[1],"docu":[3]}})"));
    }

    void savesOnTheTimer()
    {
        auto window = makeWindow();
        QTimer* timer = Probe::cacheSaveTimer(*window);
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 800);
        // Loading alone must not start the timer; only a queued write does.
        QVERIFY(!timer->isActive());

        window->cacheCategoryItems(QStringLiteral("trending"), items({1}), false, QStringLiteral("serien"));
        QVERIFY(timer->isActive());
        // No event loop has run since the write was queued, so the timer cannot have fired yet.
        // The wait below processes events and ends as soon as the file exists.
        QVERIFY(!QFile::exists(cachePath()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cachePath()), 5000);
        QCOMPARE(withoutSavedAt(fileObject()), expand(R"({"serien":{"trending":[1]}})"));
    }

    void savesAtQuit()
    {
        auto window = makeWindow();
        // The write stays queued, as no events are processed before the signal. The direct
        // connection runs the connected slots before invokeMethod returns, so the file can be read
        // on the next line.
        window->cacheCategoryItems(QStringLiteral("trending"), items({4}), false, QStringLiteral("serien"));
        // What QCoreApplication::exec() emits on its way out.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(withoutSavedAt(fileObject()), expand(R"({"serien":{"trending":[4]}})"));
        QVERIFY(Probe::pendingItems(*window).isEmpty());
    }

    // A directory where the file belongs: nothing is written, the directory
    // and what it holds stay, and the writes wait for the next save.
    void unwritableFileKeepsWrites()
    {
        // Built before the directory is placed, so the window starts normally and only the save
        // meets the obstacle.
        auto window = makeWindow();
        const QString inside = cachePath() + QStringLiteral("/keep.txt");
        TestEnv::writeFile(inside, "old");

        window->cacheCategoryItems(QStringLiteral("trending"), items({1}), false, QStringLiteral("serien"));
        window->saveCategoryCache();
        QVERIFY(QFileInfo(cachePath()).isDir());
        QCOMPARE(TestEnv::readFile(inside), QByteArray("old"));
        // The failed save leaves its write queued. Once the directory is gone, the next save
        // writes this entry together with "comedy".
        QCOMPARE(Probe::pendingItems(*window).size(), 1);

        window->cacheCategoryItems(QStringLiteral("comedy"), items({2}), false, QStringLiteral("serien"));
        QVERIFY(QDir(cachePath()).removeRecursively());
        window->saveCategoryCache();
        QCOMPARE(withoutSavedAt(fileObject()), expand(R"({"serien":{"trending":[1],"comedy":[2]}})"));
        QVERIFY(Probe::pendingItems(*window).isEmpty());
    }

    void damagedFile_data()
    {
        // Content that is not a JSON object is given up, and the saved file holds only the new
        // write. In a readable object, entries with wrong types stay as they are unless the write
        // lands on them.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("filled");  // rows filled at start, display order
        QTest::addColumn<QByteArray>("afterSave"); // the file after one write to serien/comedy

        QTest::newRow("invalid JSON") << QByteArray(R"({"serien":{"trending":[{"id":1,"title":"A"})") << QStringList()
                                      << QByteArray(R"({"serien":{"comedy":[7]}})");
        QTest::newRow("array") << QByteArray(R"([{"id":1,"title":"A"}])") << QStringList()
                               << QByteArray(R"({"serien":{"comedy":[7]}})");
        QTest::newRow("wrong types") << QByteArray(R"({"serien":"text","filme":[1,2],"savedAt":"x","other":{"a":1}})")
                                     << QStringList() << QByteArray(R"({"serien":{"comedy":[7]},"filme":[1,2],"other":{"a":1}})");
        // The object in "crime" has no title and the other elements are not objects, so only
        // "popular" fills a row. After the save both damaged categories are still in the file,
        // because only "comedy" was written.
        QTest::newRow("wrong values in a mode")
            << QByteArray(R"({"serien":{"trending":{"title":"A"},"crime":[true,"a",null,{"id":"x"}],"popular":[{"id":2,"title":"B"}]}})")
            << QStringList{QStringLiteral("popular")}
            << QByteArray(R"({"serien":{"trending":{"title":"A"},"crime":[true,"a",null,{"id":"x"}],"popular":[{"id":2,"title":"B"}],"comedy":[7]}})");
        // The bad ids read as 0 in memory and the row still fills, but the file keeps 1e300 and
        // -5, since a category without a write is not rebuilt.
        QTest::newRow("huge and negative ids")
            << QByteArray(R"({"serien":{"trending":[{"id":1e300,"title":"A"},{"id":-5,"title":"B"},{"id":3,"title":"C"}]}})")
            << QStringList{QStringLiteral("trending")}
            << QByteArray(R"({"serien":{"trending":[{"id":1e300,"title":"A"},{"id":-5,"title":"B"},{"id":3,"title":"C"}],"comedy":[7]}})");
    }

    void damagedFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, filled);
        QFETCH(QByteArray, afterSave);

        TestEnv::writeFile(cachePath(), content);
        auto window = makeWindow();
        QVERIFY(Probe::cacheLoaded(*window));
        QStringList rowsFilled = Probe::categoryItems(*window).value(QStringLiteral("serien")).keys();
        QCOMPARE(rowsFilled, filled);

        // Reading, and quitting with nothing to write, leave the file alone.
        window->saveCategoryCache();
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // Compares raw bytes, so even a harmless rewrite, such as one that only adds savedAt,
        // would fail here.
        QCOMPARE(TestEnv::readFile(cachePath()), content);

        window->cacheCategoryItems(QStringLiteral("comedy"), items({7}), false, QStringLiteral("serien"));
        window->saveCategoryCache();
        QCOMPARE(withoutSavedAt(fileObject()), expand(afterSave));
    }

    // Nothing unreadable in the file's place holds the start or is written
    // through: the first save keeps it aside and starts a new file.
    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QString>("kind");
        // Qt Test stores a plain string literal as a QString, which is why these rows fit the
        // QString column.
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to a device") << "zero";
        QTest::newRow("oversized") << "oversized";
        QTest::newRow("invalid JSON") << "invalid";
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QString, kind);
        // Creating a pipe or a link does not create the folder above it, so the folder has to
        // exist first.
        QVERIFY(QDir().mkpath(TestEnv::dataFolder()));
        // Each kind fails differently. A plain open of a pipe without a writer blocks, and the
        // device never reaches an end. The oversized file is valid JSON followed by 9 MiB of
        // spaces, so only its size can rule it out. The last one lacks its closing braces.
        if (kind == QLatin1String("fifo"))
            QVERIFY(TestEnv::makeFifo(cachePath()));
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), cachePath()));
        else if (kind == QLatin1String("oversized"))
            TestEnv::writeFile(cachePath(), R"({"serien":{"trending":[{"id":1,"title":"A"}]}})"
                                                + QByteArray(9 * 1024 * 1024, ' '));
        else
            TestEnv::writeFile(cachePath(), R"({"serien":{"trending":[{"id":1,"title":"A"}])");

        auto window = makeWindow();
        QVERIFY(Probe::cacheLoaded(*window));
        QVERIFY(Probe::categoryItems(*window).value(QStringLiteral("serien")).isEmpty());
        // Starting up must not move the file yet; it is set aside only when the first save needs
        // its place.
        QVERIFY(TestEnv::damagedCopies(cachePath()).isEmpty());

        window->cacheCategoryItems(QStringLiteral("comedy"), items({7}), false, QStringLiteral("serien"));
        window->saveCategoryCache();
        QCOMPARE(withoutSavedAt(fileObject()), expand(R"({"serien":{"comedy":[7]}})"));
        // One copy is set aside, and the new file holds "comedy" alone. Even the item in the
        // oversized file, which would parse, is not merged.
        QCOMPARE(TestEnv::damagedCopies(cachePath()).size(), 1);
        QVERIFY(Probe::pendingItems(*window).isEmpty());
    }

    // Start: the first two non-empty rows in display order build at once,
    // the others wait under the mode key; a switch defers every row.
    void loadFillsTwoRowsAndDefersTheRest()
    {
        TestEnv::writeFile(cachePath(), QJsonDocument(expand(R"({
            "serien": {
                "netflix": [41], "comedy": [31, 32], "trending": [{"id": 1}],
                "anime": [11, 12], "disney": [21], "crime": [51], "popular": [61],
                "topRated": [71], "adventure": [81], "cartoon": [],
                "scifi": [{"id": 90}, 91, "x"]
            },
            "filme": {"trending": [101], "docu": [102], "horror": [103]}
        })")).toJson());

        auto window = makeWindow();
        QMap<QString, PosterRow*>& rows = Probe::rows(*window);
        const QString serien = QStringLiteral("serien");

        // "trending" has no usable title and "cartoon" is empty: skipped.
        const QStringList atOnce{QStringLiteral("anime"), QStringLiteral("disney")};
        // Listed in display order, which differs from the order in the fixture, where "netflix"
        // comes first.
        const QStringList deferred{QStringLiteral("crime"), QStringLiteral("scifi"), QStringLiteral("comedy"),
                                   QStringLiteral("popular"), QStringLiteral("topRated"), QStringLiteral("adventure"),
                                   QStringLiteral("netflix")};
        // A row that is built has the mode as its current key and no pending key. A deferred row
        // has the mode as its pending key until it is built.
        for (const QString& key : atOnce) {
            QCOMPARE(rows.value(key)->currentKey(), serien);
            QCOMPARE(rows.value(key)->pendingKey(), QString());
        }
        for (const QString& key : deferred)
            QCOMPARE(rows.value(key)->pendingKey(), serien);
        // Skipped rows get neither key, and no page number either.
        for (const char* key : {"trending", "cartoon"}) {
            QCOMPARE(rows.value(QLatin1String(key))->currentKey(), QString());
            QCOMPARE(rows.value(QLatin1String(key))->pendingKey(), QString());
            QVERIFY(!Probe::categoryPage(*window).contains(QLatin1String(key)));
        }

        const auto& stored = Probe::categoryItems(*window).value(serien);
        // Nine of the eleven categories in the fixture are stored. The equal size shows that
        // "trending" and "cartoon" left no empty entries behind.
        QCOMPARE(stored.size(), atOnce.size() + deferred.size());
        QCOMPARE(idsOf(stored.value(QStringLiteral("comedy"))), (QList<int>{31, 32}));
        // The fixture has an object without a title, the id 91 and a text. One usable item is
        // enough for the row to count as non-empty.
        QCOMPARE(idsOf(stored.value(QStringLiteral("scifi"))), QList<int>{91});
        // Deferred rows also start at page 1, even though nothing has been built for them yet.
        for (const QString& key : atOnce + deferred)
            QCOMPARE(Probe::categoryPage(*window).value(key), 1);

        // The in-memory copy serves the switch; the file is not read again.
        TestEnv::writeFile(cachePath(), "{}");
        // The file now holds an empty object, so rows for "filme" can only come from memory.
        // "trending", skipped in the first mode, must now wait like the other two instead of being
        // built at once.
        Probe::seriesMode(*window) = false;
        window->loadCachedCategories(true, true);
        for (const char* key : {"trending", "docu", "horror"})
            QCOMPARE(rows.value(QLatin1String(key))->pendingKey(), QStringLiteral("filme"));
        QCOMPARE(Probe::categoryItems(*window).value(QStringLiteral("filme")).size(), 3);
    }

    void trendingRowFeedsTheBackdrop()
    {
        // The fixture items have a poster path and no other image, so finding "/p1.jpg" among the
        // backdrops shows that posters of this row are used. It must be there once the window is
        // built.
        TestEnv::writeFile(cachePath(), QJsonDocument(expand(R"({"serien":{"trending":[1,2]}})")).toJson());
        auto window = makeWindow();
        QVERIFY(Probe::backdropPaths(*window).contains(QStringLiteral("/p1.jpg")));
    }
};

// The include below is needed because the Q_OBJECT class is defined in a .cpp file: the code moc
// generates for it has to be compiled in this unit, after the class.
TARVELO_TEST_MAIN(TestCategoryCache)
#include "tst_categorycache.moc"
