/*
 * Exercises the watch history kept as a JSON file per user scope, from reading damaged input to
 * merging a second copy. A typical test seeds the file with writeHistory() or raw bytes, calls the
 * static functions of WatchHistoryStore, and then compares the loaded entries as describe()
 * strings. Where nothing may be written, the file is backdated first, and both its bytes and its
 * modification time are compared afterwards. The data folder and the id in UserScope are shared
 * state, so init() resets them before a test runs. Tests that switch scope must switch back before
 * they look at the guest's file again.
 */
#include "core/UserScope.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "support/HistoryEntries.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A whole second in the past: it survives file systems that store times coarsely, and a file
// written during the run cannot carry it by chance.
const QDateTime kOldTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);

// Backdates the file so that any rewrite shows in its modification time.
void backdate(const QString& path)
{
    // setFileTime() needs an open file. ReadWrite is used because WriteOnly on its own would
    // truncate the content that the callers compare later.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(kOldTime, QFileDevice::FileModificationTime));
}

QDateTime modified(const QString& path)
{
    // A new QFileInfo is built per call, since an existing one may answer from its cache and hide
    // a rewrite. The conversion to UTC puts the value in the same form as kOldTime.
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
}

// count distinct shows watched at base, base + 1, ...
QList<HistoryEntry> manyEntries(int count, qint64 base)
{
    QList<HistoryEntry> list;
    // Ids run from 1000 upwards and never repeat within a list, so no two entries match each
    // other. Times rise with the index: manyEntries(300, 1000) goes from "Show 0" at 1000 to "Show
    // 299" at 1299, which makes index 0 the oldest and the first to fall to the cap.
    for (int i = 0; i < count; ++i)
        list.append(historyEntry(QStringLiteral("Show %1").arg(i), 1000 + i, 1, 1, base + i));
    return list;
}

// Joins the seven fields into one string, so that a failed QCOMPARE prints readable values and
// HistoryEntry needs no comparison operator here. An episode reads like
// "Dark|70523|2|5|show|/d.jpg|1700000000"; an empty poster leaves "||". The arg() calls are
// chained, so test titles must not contain markers such as %2, which a later call would replace.
QString describe(const HistoryEntry& e)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(e.showTitle)
        .arg(e.showId)
        .arg(e.season)
        .arg(e.episode)
        .arg(e.isMovie ? QStringLiteral("movie") : QStringLiteral("show"))
        .arg(e.posterPath)
        .arg(e.watchedAt);
}

// Keeps the order of the list, so comparing two results checks the sorting as well as the content.
QStringList describe(const QList<HistoryEntry>& list)
{
    QStringList out;
    for (const HistoryEntry& e : list)
        out.append(describe(e));
    return out;
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot whose name ends in _data fills a
// table for the slot it is named after, which then runs once per row. QVERIFY and QCOMPARE return
// from the current function on failure, so the lines after a failed check, including any that
// restore the scope, do not run.
class TestWatchHistoryStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and again before each data row, so a row never sees files
    // left by the row before it.
    void init()
    {
        TestEnv::resetDataFolder();
        // The id is process-wide. A test that failed while another scope was set would otherwise
        // pass that scope on to the next one.
        UserScope::mutableId().clear();
    }

    // init() does not run after the last test, so the scope is cleared once more here.
    void cleanupTestCase() { UserScope::mutableId().clear(); }

    // Reading a history that does not exist gives an empty list and an empty array, and must not
    // create the file as a side effect. The user folder, in contrast, does exist by the end.
    void missingFileIsEmpty()
    {
        QVERIFY(WatchHistoryStore::load().isEmpty());
        QCOMPARE(WatchHistoryStore::toJson(), QByteArray("[]"));
        QVERIFY(!QFileInfo::exists(historyPath()));
        QVERIFY(QFileInfo(UserScope::userFolder()).isDir());
    }

    void unreadableFileIsEmptyAndKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid JSON") << QByteArray("[{\"showTitle\": \"Dark\",");
        QTest::newRow("object") << QByteArray("{\"showTitle\": \"Dark\", \"showId\": 1}");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("empty file") << QByteArray();
        // This one is a valid array, but no element is an object. Elements are skipped one by one,
        // so the result is as empty as for a file that does not parse.
        QTest::newRow("no objects inside") << QByteArray("[1, \"Dark\", null, [], true]");
    }

    // Neither reading nor an operation that finds nothing to change may touch a file that yields
    // no entries. Its content has to stay as it was, because it may still be of use to someone.
    void unreadableFileIsEmptyAndKept()
    {
        QFETCH(QByteArray, content);
        TestEnv::writeFile(historyPath(), content);
        backdate(historyPath());

        QVERIFY(WatchHistoryStore::load().isEmpty());
        QCOMPARE(WatchHistoryStore::toJson(), QByteArray("[]"));
        // The two removals have nothing to match and the merge brings nothing in, so none of these
        // three calls has a reason to write. The merge reports this by returning false.
        WatchHistoryStore::remove(historyEntry(QStringLiteral("Dark"), 1, 1, 1, 5));
        WatchHistoryStore::removeTitle(false, 1, QStringLiteral("Dark"));
        QVERIFY(!WatchHistoryStore::mergeJson("[]"));

        QCOMPARE(TestEnv::readFile(historyPath()), content);
        // Comparing bytes alone would miss a rewrite with the same content; the modification time
        // shows that too.
        QCOMPARE(modified(historyPath()), kOldTime);
    }

    // A field of the wrong type falls back to its default without costing the entry, whereas an
    // entry without a usable title is dropped whole. Of the ten elements, five are kept.
    void elementsAreReadFieldByField()
    {
        // Dropped are the bare number and the objects whose title is empty, entirely Japanese, a
        // number or absent. In the Pokémon element the text id, the season 1.5, the episode above
        // the int range and the time 1.5 all become 0, the numeric poster becomes empty and the
        // text "true" counts as false. 9007199254740993 is 2^53 + 1, which a double cannot hold,
        // so it only survives if the time is read as a 64-bit integer.
        const QByteArray content = R"([
            {"showTitle": "Dark", "showId": 70523, "season": 2, "episode": 5, "posterPath": "/d.jpg",
             "isMovie": false, "watchedAt": 1700000000},
            7,
            {"showTitle": "", "showId": 5, "watchedAt": 1800000000},
            {"showTitle": "ポケモン", "showId": 6, "watchedAt": 1800000000},
            {"showTitle": 12, "showId": 7, "watchedAt": 1800000000},
            {"showId": 8, "watchedAt": 1800000000},
            {"showTitle": "Pokémon: ポケモン", "showId": "12", "season": 1.5, "episode": 3000000000,
             "posterPath": 5, "isMovie": "true", "watchedAt": 1.5},
            {"showTitle": "Heat", "showId": -949, "season": 0, "episode": 0, "isMovie": true,
             "watchedAt": 1600000000, "extra": [1, 2]},
            {"showTitle": "Far future", "showId": 1, "watchedAt": 9007199254740993},
            {"showTitle": "Beyond", "showId": 2, "watchedAt": 1e300}
        ])";
        TestEnv::writeFile(historyPath(), content);

        // The order is newest first. The time 1e300 does not fit into 64 bits and becomes 0, so
        // "Beyond" ends up beside the entry whose time was 1.5. The negative id of "Heat" is kept
        // as it is.
        const QStringList expected = {
            QStringLiteral("Far future|1|0|0|show||9007199254740993"),
            QStringLiteral("Dark|70523|2|5|show|/d.jpg|1700000000"),
            QStringLiteral("Heat|-949|0|0|movie||1600000000"),
            // Equal times: catalogue ids before title-only entries.
            QStringLiteral("Beyond|2|0|0|show||0"),
            QStringLiteral("Pokémon:|0|0|0|show||0"),
        };
        QCOMPARE(describe(WatchHistoryStore::load()), expected);
    }

    // Fixes the exact bytes of the exported form: no white space, and the keys in alphabetical
    // order as QJsonObject stores them.
    void toJsonIsCompactWithSortedKeys()
    {
        WatchHistoryStore::record(
            historyEntry(QStringLiteral("Dark"), 70523, 2, 5, 1700000000, false, QStringLiteral("/d.jpg")));
        QCOMPARE(WatchHistoryStore::toJson(),
                 QByteArray(R"([{"episode":5,"isMovie":false,"posterPath":"/d.jpg","season":2,"showId":70523,)"
                            R"("showTitle":"Dark","watchedAt":1700000000}])"));
        // The file itself is the indented form of the same array.
        const QByteArray file = TestEnv::readFile(historyPath());
        // Four spaces before the brace are what Qt's indented format gives an object directly
        // inside the top-level array.
        QVERIFY(file.contains("\n    {"));
        QCOMPARE(QJsonDocument::fromJson(file).toJson(QJsonDocument::Compact), WatchHistoryStore::toJson());
    }

    // The entries are seeded in neither ascending nor descending order, so the result can only
    // come from a sort during loading.
    void loadSortsNewestFirst()
    {
        writeHistory({historyEntry(QStringLiteral("B"), 2, 1, 1, 200), historyEntry(QStringLiteral("C"), 3, 1, 1, 300),
                      historyEntry(QStringLiteral("A"), 1, 1, 1, 100)});
        const QList<HistoryEntry> list = WatchHistoryStore::load();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).showTitle, QStringLiteral("C"));
        QCOMPARE(list.at(1).showTitle, QStringLiteral("B"));
        QCOMPARE(list.at(2).showTitle, QStringLiteral("A"));
    }

    // Entries with the same time need a tie-break that does not depend on their place in the file.
    // Without one, the same history could be exported as different bytes, and a merge could take a
    // mere change of order for a change of content.
    void equalTimesHaveOneOrder()
    {
        const QList<HistoryEntry> tied = {historyEntry(QStringLiteral("Zed"), 0, 1, 1, 500),
                                          historyEntry(QStringLiteral("Alpha"), 9, 1, 1, 500),
                                          historyEntry(QStringLiteral("Alpha"), 0, 1, 1, 500),
                                          historyEntry(QStringLiteral("Beta"), 10, 1, 1, 500)};
        writeHistory(tied);
        const QByteArray first = WatchHistoryStore::toJson();
        // The same four entries are written back to front; the export has to come out byte for
        // byte the same.
        QList<HistoryEntry> reversed(tied.crbegin(), tied.crend());
        writeHistory(reversed);
        QCOMPARE(WatchHistoryStore::toJson(), first);
        // ids before titles ("id:" < "t:"), then by key.
        QCOMPARE(describe(WatchHistoryStore::load()),
                 QStringList({QStringLiteral("Beta|10|1|1|show||500"), QStringLiteral("Alpha|9|1|1|show||500"),
                              QStringLiteral("Alpha|0|1|1|show||500"), QStringLiteral("Zed|0|1|1|show||500")}));
    }

    // The limit of 300 is applied by record() and mergeJson(), not by reading: a longer file loads
    // and exports in full until one of them rewrites it.
    void fourHundredEntriesLoadInFull()
    {
        writeHistory(manyEntries(400, 1000));
        QCOMPARE(WatchHistoryStore::load().size(), 400);
        QCOMPARE(QJsonDocument::fromJson(WatchHistoryStore::toJson()).array().size(), 400);
    }

    void recordCreatesTheFile()
    {
        QVERIFY(!QFileInfo::exists(historyPath()));
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100));
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Dark|70523|1|1|show||100")});
    }

    // Two entries match when season, episode and movie flag agree and they have the same id or,
    // with id 0 on both sides, exactly the same title. The count column says how many of the pair
    // are left: 1 if the recorded entry replaced the stored one, 2 if both stay.
    void recordReplacesAMatch_data()
    {
        QTest::addColumn<HistoryEntry>("stored");
        QTest::addColumn<HistoryEntry>("recorded");
        QTest::addColumn<int>("count");
        const HistoryEntry show
            = historyEntry(QStringLiteral("Dark"), 70523, 2, 5, 100, false, QStringLiteral("/old.jpg"));
        QTest::newRow("same episode again") << show << historyEntry(QStringLiteral("Dark"), 70523, 2, 5, 200) << 1;
        QTest::newRow("id decides, not the title")
            << show << historyEntry(QStringLiteral("Dunkel"), 70523, 2, 5, 200) << 1;
        QTest::newRow("other episode") << show << historyEntry(QStringLiteral("Dark"), 70523, 2, 6, 200) << 2;
        QTest::newRow("other season") << show << historyEntry(QStringLiteral("Dark"), 70523, 3, 5, 200) << 2;
        QTest::newRow("movie flag differs")
            << show << historyEntry(QStringLiteral("Dark"), 70523, 2, 5, 200, true) << 2;
        QTest::newRow("title-only next to id") << show << historyEntry(QStringLiteral("Dark"), 0, 2, 5, 200) << 2;
        // An entry with an id and a title-only entry never match, whichever of them was stored
        // first, even if their titles are equal.
        QTest::newRow("id next to title-only") << historyEntry(QStringLiteral("Dark"), 0, 2, 5, 100)
                                               << historyEntry(QStringLiteral("Dark"), 70523, 2, 5, 200) << 2;
        QTest::newRow("title-only, same title") << historyEntry(QStringLiteral("Dark"), 0, 2, 5, 100)
                                                << historyEntry(QStringLiteral("Dark"), 0, 2, 5, 200) << 1;
        QTest::newRow("title-only, case differs") << historyEntry(QStringLiteral("Dark"), 0, 2, 5, 100)
                                                  << historyEntry(QStringLiteral("DARK"), 0, 2, 5, 200) << 2;
        // record() goes by the order of the calls, not by time: an entry at 50 replaces the one at
        // 100. mergeJson() differs here, as it keeps the newer one.
        QTest::newRow("older time still replaces")
            << show << historyEntry(QStringLiteral("Dark"), 70523, 2, 5, 50) << 1;
    }

    void recordReplacesAMatch()
    {
        QFETCH(HistoryEntry, stored);
        QFETCH(HistoryEntry, recorded);
        QFETCH(int, count);
        // A bystander that matches none of the rows. It has to survive, which is why the expected
        // size is count + 1: replacing gives 2 entries, adding gives 3.
        const HistoryEntry other = historyEntry(QStringLiteral("Other"), 1, 1, 1, 150);
        writeHistory({stored, other});

        WatchHistoryStore::record(recorded);

        const QList<HistoryEntry> list = WatchHistoryStore::load();
        QCOMPARE(list.size(), count + 1);
        QVERIFY(describe(list).contains(describe(recorded)));
        QVERIFY(describe(list).contains(describe(other)));
        // The stored entry may only be gone if it was replaced, so it must be found exactly in the
        // rows that expect 2.
        QCOMPARE(describe(list).contains(describe(stored)), count == 2);
        // Until the next load, the recorded entry is on top of the file.
        const QJsonArray file = QJsonDocument::fromJson(TestEnv::readFile(historyPath())).array();
        // This reads the raw file because load() sorts. In the row with the older time, the entry
        // at 50 is first in the file although the bystander at 150 comes first after loading.
        QCOMPARE(file.first().toObject().value(QStringLiteral("watchedAt")).toInteger(), recorded.watchedAt);
    }

    // The first recording, at 100, is older than Heat at 300; the second replaces it and moves it
    // to the top with 400. A leftover of the first would show as a third line.
    void recordTwiceKeepsOneEntryOnTop()
    {
        writeHistory({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 300, true)});
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 2, 100));
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 2, 400));
        QCOMPARE(describe(WatchHistoryStore::load()),
                 QStringList({QStringLiteral("Dark|70523|1|2|show||400"), QStringLiteral("Heat|949|0|0|movie||300")}));
    }

    // A time of zero or below counts as not given, and the current time in seconds is stored in
    // its place.
    void recordWithoutTimeUsesNow()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 0));
        WatchHistoryStore::record(historyEntry(QStringLiteral("Heat"), 949, 0, 0, -20, true));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const QList<HistoryEntry> list = WatchHistoryStore::load();
        // Both bounds are inclusive because the clock is read in whole seconds, so before, the
        // stored times and after can all be equal.
        QCOMPARE(list.size(), 2);
        for (const HistoryEntry& e : list)
            QVERIFY(e.watchedAt >= before && e.watchedAt <= after);
    }

    // The title is cleaned before the search for a match. "Pokémon: ポケモン" is reduced to
    // "Pokémon:", so the second call finds the first entry and replaces it; with cleaning only on
    // reading, the file would hold two.
    void recordCleansTheTitle()
    {
        WatchHistoryStore::record(historyEntry(QStringLiteral("Pokémon: ポケモン"), 0, 1, 1, 100));
        WatchHistoryStore::record(historyEntry(QStringLiteral("Pokémon:"), 0, 1, 1, 200));
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Pokémon:|0|1|1|show||200")});
    }

    void recordWithoutUsableTitleDoesNothing_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("id");
        QTest::newRow("empty title") << QString() << 0;
        QTest::newRow("nothing Latin in the title") << QStringLiteral("ポケモン") << 0;
        // An id does not make up for the title: the entry could never be read back.
        QTest::newRow("nothing Latin, with an id") << QStringLiteral("進撃の巨人") << 1429;
        QTest::newRow("empty title, with an id") << QString() << 1429;
        QTest::newRow("only blanks and symbols") << QStringLiteral(" \t・ ") << 7;
    }

    // Such an entry is ignored, and that does not count as a failure: record() returns true
    // although it wrote nothing.
    void recordWithoutUsableTitleDoesNothing()
    {
        QFETCH(QString, title);
        QFETCH(int, id);
        QVERIFY(WatchHistoryStore::record(historyEntry(title, id, 1, 1, 100)));
        QVERIFY(!QFileInfo::exists(historyPath()));

        // A full history must not lose its oldest entry to it either.
        writeHistory(manyEntries(300, 1000));
        backdate(historyPath());
        const QByteArray bytes = TestEnv::readFile(historyPath());
        // At 5000 the entry would be newer than the 300 stored ones (1000 to 1299). If it were
        // counted before being rejected, the one at 1000 would be cut for nothing.
        QVERIFY(WatchHistoryStore::record(historyEntry(title, id, 1, 1, 5000)));
        QCOMPARE(TestEnv::readFile(historyPath()), bytes);
        QCOMPARE(modified(historyPath()), kOldTime);
        QCOMPARE(WatchHistoryStore::load().size(), 300);
    }

    // 300 stored entries plus a new one make 301, so the oldest, "Show 0" at 1000, has to go and
    // the one at 1001 becomes the last.
    void recordCapsAt300()
    {
        writeHistory(manyEntries(300, 1000));
        WatchHistoryStore::record(historyEntry(QStringLiteral("New"), 1, 1, 1, 5000));
        const QList<HistoryEntry> list = WatchHistoryStore::load();
        QCOMPARE(list.size(), 300);
        QCOMPARE(list.first().showTitle, QStringLiteral("New"));
        QCOMPARE(list.last().watchedAt, qint64(1001));
        QVERIFY(!describe(list).contains(QStringLiteral("Show 0|1000|1|1|show||1000")));
    }

    // A file that is already too long is cut to the limit in one step, not by one entry per
    // recording. What remains is the new entry and the 299 newest of the old ones, with times from
    // 1399 down to 1101.
    void recordCutsA400EntryFile()
    {
        writeHistory(manyEntries(400, 1000));
        WatchHistoryStore::record(historyEntry(QStringLiteral("New"), 1, 1, 1, 5000));
        const QList<HistoryEntry> list = WatchHistoryStore::load();
        QCOMPARE(list.size(), 300);
        QCOMPARE(list.first().showTitle, QStringLiteral("New"));
        QCOMPARE(list.at(1).watchedAt, qint64(1399));
        QCOMPARE(list.last().watchedAt, qint64(1101));
    }

    // Content that does not parse counts as an empty history here, so it cannot block recording
    // for good.
    void recordOverAnUnreadableFileStartsAgain()
    {
        TestEnv::writeFile(historyPath(), QByteArray("{broken"));
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100));
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Dark|70523|1|1|show||100")});
    }

    // A file that cannot be read is kept beside the new one at the next write;
    // reading alone moves nothing.
    void damagedFileIsKeptAtTheNextWrite_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "fifo" or "link" (to the content as a path)
        // For "link" rows this is the path the link points to, and for the pipe it is unused.
        QTest::addColumn<QByteArray>("content");
        const QByteArray five = historyJson(manyEntries(5, 1000));
        QTest::newRow("corrupt") << "file" << QByteArray("[{\"showTitle\": \"Dark\", \"showId\": ]");
        // The cut at two thirds falls inside the array, so the text lacks its closing bracket. The
        // entries that are still whole are not rescued: the file counts as unreadable altogether.
        QTest::newRow("truncated") << "file" << five.left(five.size() * 2 / 3);
        QTest::newRow("empty") << "file" << QByteArray();
        QTest::newRow("object") << "file" << QByteArray(R"({"showTitle": "Dark", "showId": 1})");
        QByteArray binary;
        // 37 is odd and so shares no factor with 256, which makes the sequence run through all 256
        // byte values before it repeats, four times in 1024 bytes. The file therefore holds zero
        // bytes and invalid UTF-8 as well.
        for (int i = 0; i < 1024; ++i)
            binary.append(char(i * 37 % 256));
        QTest::newRow("binary") << "file" << binary;
        // Valid JSON, but far beyond anything the program writes.
        QTest::newRow("oversized") << "file" << QByteArray("[" + QByteArray(9 * 1024 * 1024, ' ') + five.mid(1));
        // Opening a pipe for reading normally blocks until something opens it for writing. A store
        // that simply opened the path would hang on this row instead of failing.
        QTest::newRow("named pipe") << "fifo" << QByteArray();
        // This device never reports an end, so reading it to the end would not finish.
        QTest::newRow("link to a device") << "link" << QByteArray("/dev/zero");
        // QFileInfo::exists() follows links and is false for this one, so it is easily mistaken
        // for a missing file. The link itself still has to be kept.
        QTest::newRow("dangling link") << "link" << QByteArray("/nonexistent/history.json");
    }

    void damagedFileIsKeptAtTheNextWrite()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        const QString path = historyPath();
        // Neither creating a link nor creating a pipe makes the parent folder, so it has to exist
        // beforehand.
        QVERIFY(QDir().mkpath(UserScope::userFolder()));
        if (kind == QLatin1String("file"))
            TestEnv::writeFile(path, content);
        else if (kind == QLatin1String("fifo"))
            QVERIFY(TestEnv::makeFifo(path));
        else
            QVERIFY(QFile::link(QString::fromLatin1(content), path));

        // Reading comes first, and the check for copies directly after it shows that the damaged
        // file is set aside by the write and not by the read.
        QVERIFY(WatchHistoryStore::load().isEmpty());
        QCOMPARE(WatchHistoryStore::toJson(), QByteArray("[]"));
        QVERIFY(TestEnv::damagedCopies(path).isEmpty());

        QVERIFY(WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100)));
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Dark|70523|1|1|show||100")});
        const QStringList copies = TestEnv::damagedCopies(path);
        // Exactly one copy, in its original form: a file with the same bytes, a pipe that is still
        // a pipe, or a link with the same target. For a link this also shows that the link was
        // moved and not what it points to.
        QCOMPARE(copies.size(), 1);
        const QFileInfo kept(copies.first());
        // QFileInfo has no direct test for a pipe in use here, so it is recognised by what it is
        // not. isSymLink() belongs to the check because the other two follow links.
        if (kind == QLatin1String("file"))
            QCOMPARE(TestEnv::readFile(kept.filePath()), content);
        else if (kind == QLatin1String("fifo"))
            QVERIFY(!kept.isSymLink() && !kept.isFile() && !kept.isDir());
        else
            QCOMPARE(kept.symLinkTarget(), QString::fromLatin1(content));

        // The new file is readable: the next write keeps nothing more.
        QVERIFY(WatchHistoryStore::record(historyEntry(QStringLiteral("Heat"), 949, 0, 0, 200, true)));
        // A second copy would mean that a write sets the old file aside even when it was readable.
        QCOMPARE(TestEnv::damagedCopies(path).size(), 1);
        QCOMPARE(WatchHistoryStore::load().size(), 2);
    }

    void mergeAndClearKeepADamagedFile_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("merge") << true;
        QTest::newRow("clear") << false;
    }

    // The other two writing calls follow the same rule as record(). clear() must not simply delete
    // a file that could not be read; it sets the file aside and leaves an empty history.
    void mergeAndClearKeepADamagedFile()
    {
        QFETCH(bool, merge);
        // Cutting off the last 40 bytes removes the closing bracket, so the text is no longer
        // valid JSON although most of it is intact.
        const QByteArray truncated = historyJson(manyEntries(5, 1000)).chopped(40);
        TestEnv::writeFile(historyPath(), truncated);
        if (merge)
            QVERIFY(WatchHistoryStore::mergeJson(
                historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 400, true)})));
        else
            QVERIFY(WatchHistoryStore::clear());
        const QStringList copies = TestEnv::damagedCopies(historyPath());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(TestEnv::readFile(copies.first()), truncated);
        // After the merge only the remote entry is there: the five from the truncated file take no
        // part in it. After clear() there is none.
        QCOMPARE(WatchHistoryStore::load().size(), merge ? 1 : 0);
    }

    // A readable link to a file inside the data folder is a history like any other.
    void linkInsideTheDataFolderIsRead()
    {
        // The target lies in the user folder itself, unlike the link rows above, which point
        // outside the data folder and are treated as damaged.
        const QString target = UserScope::userFolder() + QStringLiteral("/elsewhere.json");
        TestEnv::writeFile(target, historyJson({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100)}));
        QVERIFY(QFile::link(target, historyPath()));
        QCOMPARE(WatchHistoryStore::load().size(), 1);
        QVERIFY(WatchHistoryStore::record(historyEntry(QStringLiteral("Heat"), 949, 0, 0, 200, true)));
        // The sum of 2 shows that the entry behind the link was read and carried into the next
        // write, and the check after it that the link was not taken for damage.
        QCOMPARE(WatchHistoryStore::load().size(), 2);
        QVERIFY(TestEnv::damagedCopies(historyPath()).isEmpty());
    }

    // A write that does not fit leaves the old file whole and says so.
    void fullDiskKeepsTheHistory()
    {
        // A scope of its own gives the test a separate folder, so the small file system covers
        // only that and not the guest's files.
        UserScope::mutableId() = QStringLiteral("full");
        SmallTmpfs disk(UserScope::userFolder(), 64 * 1024);
        // Mounting may not be possible where the tests run, for example without the needed rights.
        // The test is then skipped with the reason and does not fail.
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        writeHistory(manyEntries(6, 1000));
        const QByteArray before = TestEnv::readFile(historyPath());
        // The order matters: the history has to be written and read back while there is still
        // room, because after this call new data no longer fits.
        QVERIFY(disk.fill());

        QVERIFY(!WatchHistoryStore::record(historyEntry(QStringLiteral("New"), 1, 1, 1, 5000)));
        QCOMPARE(TestEnv::readFile(historyPath()), before);
        QVERIFY(
            !WatchHistoryStore::mergeJson(historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 400, true)})));
        // Time plays no part in matching, so the 0 here still finds "Show 0" with id 1000. The
        // false result therefore comes from the failed write and not from a missing match.
        QVERIFY(!WatchHistoryStore::remove(historyEntry(QStringLiteral("Show 0"), 1000, 1, 1, 0)));
        QCOMPARE(TestEnv::readFile(historyPath()), before);
        // Checks through load() that the entries are still readable, with neither a half-written
        // file nor an empty one in their place.
        QCOMPARE(WatchHistoryStore::load().size(), 6);
    }

    // One removal goes by id and one by title. The first passes the title "x" to show that the
    // title is ignored when there is an id.
    void removeTakesTheFirstMatch()
    {
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300),
                      historyEntry(QStringLiteral("Dark"), 70523, 1, 2, 200),
                      historyEntry(QStringLiteral("Dark"), 0, 1, 1, 100)});
        // Time and poster play no part in matching.
        WatchHistoryStore::remove(
            historyEntry(QStringLiteral("x"), 70523, 1, 1, 1, false, QStringLiteral("/other.jpg")));
        QCOMPARE(describe(WatchHistoryStore::load()),
                 QStringList({QStringLiteral("Dark|70523|1|2|show||200"), QStringLiteral("Dark|0|1|1|show||100")}));
        // With id 0 only title-only entries are candidates, so the other episode stored under the
        // id stays although its title is the same.
        WatchHistoryStore::remove(historyEntry(QStringLiteral("Dark"), 0, 1, 1, 0));
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Dark|70523|1|2|show||200")});
    }

    // Near misses: each row differs from a stored entry in one part of the match, or has nothing
    // to match by. None may remove an entry or cause a write.
    void removeWithoutMatchDoesNotWrite_data()
    {
        QTest::addColumn<HistoryEntry>("removed");
        QTest::newRow("other episode") << historyEntry(QStringLiteral("Dark"), 70523, 1, 3, 300);
        QTest::newRow("movie flag differs") << historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300, true);
        QTest::newRow("title-only of an id entry") << historyEntry(QStringLiteral("Dark"), 0, 1, 1, 300);
        QTest::newRow("title case differs") << historyEntry(QStringLiteral("heat"), 0, 0, 0, 300, true);
        QTest::newRow("no id, no title") << historyEntry(QString(), 0, 1, 1, 300);
    }

    // An unchanged modification time shows that remove() leaves the file alone when nothing
    // matches, instead of writing the same list again.
    void removeWithoutMatchDoesNotWrite()
    {
        QFETCH(HistoryEntry, removed);
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300),
                      historyEntry(QStringLiteral("Heat"), 0, 0, 0, 200, true)});
        backdate(historyPath());
        const QByteArray bytes = TestEnv::readFile(historyPath());
        WatchHistoryStore::remove(removed);
        QCOMPARE(TestEnv::readFile(historyPath()), bytes);
        QCOMPARE(modified(historyPath()), kOldTime);
    }

    // The left column lists what must remain, newest first as load() returns it. The match is
    // wider than in remove(): season and episode do not count, only the movie flag and the id, or
    // the title where the id is 0.
    void removeTitle_data()
    {
        QTest::addColumn<bool>("isMovie");
        QTest::addColumn<int>("showId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("left");
        const QString darkIdMovie = QStringLiteral("Dark|70523|0|0|movie||500");
        const QString darkTitleOnly = QStringLiteral("Dark|0|1|1|show||400");
        const QString heat = QStringLiteral("Heat|949|0|0|movie||100");
        // Both episodes under the id go, from season 1 and season 2. The title is not looked at
        // because there is an id, and the movie with the same number stays since its flag differs.
        QTest::newRow("all seasons and episodes of an id")
            << false << 70523 << "ignored" << QStringList{darkIdMovie, darkTitleOnly, heat};
        QTest::newRow("movie of the same id only") << true << 70523 << "" << QStringList{
            darkTitleOnly, QStringLiteral("Dark|70523|2|1|show||300"), QStringLiteral("Dark|70523|1|5|show||200"), heat};
        // With id 0 only the title-only entry is removed. Entries that have an id stay, even
        // though they are also called "Dark".
        QTest::newRow("title-only entries by title")
            << false << 0 << "Dark"
            << QStringList{darkIdMovie, QStringLiteral("Dark|70523|2|1|show||300"),
                           QStringLiteral("Dark|70523|1|5|show||200"), heat};
    }

    void removeTitle()
    {
        QFETCH(bool, isMovie);
        QFETCH(int, showId);
        QFETCH(QString, title);
        QFETCH(QStringList, left);
        // The times fall from 500 to 100, so the seeded order is already that of load(), and the
        // expected lists are simply this one with the removed lines left out.
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 0, 0, 500, true),
                      historyEntry(QStringLiteral("Dark"), 0, 1, 1, 400),
                      historyEntry(QStringLiteral("Dark"), 70523, 2, 1, 300),
                      historyEntry(QStringLiteral("Dark"), 70523, 1, 5, 200),
                      historyEntry(QStringLiteral("Heat"), 949, 0, 0, 100, true)});
        WatchHistoryStore::removeTitle(isMovie, showId, title);
        QCOMPARE(describe(WatchHistoryStore::load()), left);
    }

    void removeTitleWithNothingToRemoveDoesNotWrite_data()
    {
        QTest::addColumn<bool>("isMovie");
        QTest::addColumn<int>("showId");
        QTest::addColumn<QString>("title");
        QTest::newRow("unknown id") << false << 1 << "Dark";
        QTest::newRow("flag differs") << true << 70523 << "Dark";
        QTest::newRow("title case differs") << false << 0 << "dark";
        // The title is the same, but the stored entry has an id and so cannot be reached through
        // its title.
        QTest::newRow("title of an id entry") << false << 0 << "Dark";
        QTest::newRow("no id, no title") << false << 0 << "";
    }

    // The single stored entry differs from each request in at least one respect, so the file has
    // to keep both its bytes and its old time.
    void removeTitleWithNothingToRemoveDoesNotWrite()
    {
        QFETCH(bool, isMovie);
        QFETCH(int, showId);
        QFETCH(QString, title);
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300)});
        backdate(historyPath());
        const QByteArray bytes = TestEnv::readFile(historyPath());
        WatchHistoryStore::removeTitle(isMovie, showId, title);
        QCOMPARE(TestEnv::readFile(historyPath()), bytes);
        QCOMPARE(modified(historyPath()), kOldTime);
    }

    void clearDeletesOnlyTheHistory()
    {
        // The watch state belongs to the same user but to another store; clearing the history must
        // leave it readable.
        WatchStateStore::save(WatchState{QStringLiteral("Dark"), 70523, 1, 1, QStringLiteral("Dark"), QString(), false});
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100));
        WatchHistoryStore::clear();
        QVERIFY(!QFileInfo::exists(historyPath()));
        QVERIFY(WatchHistoryStore::load().isEmpty());
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
        // A second call meets a missing file. It must neither fail nor take the user folder with
        // it.
        WatchHistoryStore::clear(); // nothing left to delete
        QVERIFY(QFileInfo(UserScope::userFolder()).isDir());
    }

    void eachScopeHasItsOwnHistory()
    {
        WatchHistoryStore::record(historyEntry(QStringLiteral("Guest"), 1, 1, 1, 100));
        // The dot and the slash each become an underscore in the folder name, while the letter ü,
        // the digit, the hyphen and the underscore stay: "a.b/ü9-_" turns into "a_b_ü9-_". A slash
        // left in place would produce a nested folder.
        UserScope::mutableId() = QStringLiteral("a.b/ü9-_");
        QVERIFY(WatchHistoryStore::load().isEmpty());
        WatchHistoryStore::record(historyEntry(QStringLiteral("User"), 2, 1, 1, 100));
        QVERIFY(QFileInfo::exists(TestEnv::dataFolder() + QStringLiteral("/users/a_b_ü9-_/watch_history.json")));
        // Clears while the user's scope is set; the guest's entry must still be there after
        // switching back.
        WatchHistoryStore::clear();
        UserScope::mutableId().clear();
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Guest|1|1|1|show||100")});
    }

    void historyFileIsADirectory()
    {
        const QString path = historyPath();
        // mkpath() creates the history path itself as a folder with another one inside. It is thus
        // not empty, and its content shows whether something was deleted.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
        WatchHistoryStore::record(historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100));
        QVERIFY(
            !WatchHistoryStore::mergeJson(historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 100, true)})));
        WatchHistoryStore::clear();
        // Neither writing nor clearing may replace or delete a folder at this place. Reading
        // treats it as an empty history.
        QVERIFY(QFileInfo(path + QStringLiteral("/keep")).isDir());
        QVERIFY(WatchHistoryStore::load().isEmpty());
        QCOMPARE(WatchHistoryStore::toJson(), QByteArray("[]"));
    }

    void userFolderCannotBeCreated()
    {
        WatchHistoryStore::record(historyEntry(QStringLiteral("Guest"), 1, 1, 1, 100));
        const QByteArray guestBytes = TestEnv::readFile(historyPath());
        // An ordinary file takes the name of the folder that holds the user folders, so no folder
        // can be created for "someone".
        TestEnv::writeFile(TestEnv::dataFolder() + QStringLiteral("/users"), QByteArray("not a folder"));

        UserScope::mutableId() = QStringLiteral("someone");
        WatchHistoryStore::record(historyEntry(QStringLiteral("User"), 2, 1, 1, 200));
        QVERIFY(
            !WatchHistoryStore::mergeJson(historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 100, true)})));
        // The history must stay empty here. If the store fell back to another folder, the entry
        // just recorded or the guest's entry would show up.
        QVERIFY(WatchHistoryStore::load().isEmpty());

        // The scope goes back first, because historyPath() has to name the same guest file from
        // which guestBytes was read.
        UserScope::mutableId().clear();
        QCOMPARE(TestEnv::readFile(TestEnv::dataFolder() + QStringLiteral("/users")), QByteArray("not a folder"));
        QCOMPARE(TestEnv::readFile(historyPath()), guestBytes);
    }

    void mergeRejectsNonArrays_data()
    {
        QTest::addColumn<QByteArray>("remote");
        QTest::newRow("object") << QByteArray("{}");
        QTest::newRow("invalid") << QByteArray("[{\"showTitle\":");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("empty") << QByteArray();
        // Valid JSON whose text looks like an array but is a string; it must not be unpacked and
        // read a second time.
        QTest::newRow("string") << QByteArray("\"[]\"");
    }

    // Runs once without a history and once with one: rejected input may neither create a file nor
    // change an existing one, and the result is false both times.
    void mergeRejectsNonArrays()
    {
        QFETCH(QByteArray, remote);
        QVERIFY(!WatchHistoryStore::mergeJson(remote));
        QVERIFY(!QFileInfo::exists(historyPath()));

        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300)});
        backdate(historyPath());
        const QByteArray bytes = TestEnv::readFile(historyPath());
        QVERIFY(!WatchHistoryStore::mergeJson(remote));
        QCOMPARE(TestEnv::readFile(historyPath()), bytes);
        QCOMPARE(modified(historyPath()), kOldTime);
    }

    void mergeWithNothingToMergeWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("remote");
        QTest::newRow("empty array") << QByteArray("[]");
        // An array as such is accepted, but none of its three elements has a usable title, so
        // nothing is left to merge.
        QTest::newRow("untitled entries") << QByteArray(R"([{"showId": 5, "watchedAt": 10}, {"showTitle": ""}, 3])");
    }

    // The result tells whether the history changed, not whether the input was valid, so a proper
    // but empty array gives false as well.
    void mergeWithNothingToMergeWritesNothing()
    {
        QFETCH(QByteArray, remote);
        QVERIFY(!WatchHistoryStore::mergeJson(remote));
        QVERIFY(!QFileInfo::exists(historyPath()));
    }

    void mergeWithoutChangeDoesNotWrite_data()
    {
        QTest::addColumn<QByteArray>("remote");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("older remote copy") << historyJson({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 250, false,
                                                          QStringLiteral("/remote.jpg"))});
        // The entry is newer than the local Heat and has its id, but no title. It has to be
        // dropped before the comparison of times, or it would replace a good entry with one that
        // cannot be read back.
        QTest::newRow("untitled remote entry") << historyJson({historyEntry(QString(), 949, 0, 0, 900, true)});
        // At equal times the remote copy wins, but here it is the same in every field. The outcome
        // must be judged by the resulting content, not by whether an entry was replaced.
        QTest::newRow("identical copy") << historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 200, true,
                                                       QStringLiteral("/h.jpg"))});
    }

    void mergeWithoutChangeDoesNotWrite()
    {
        QFETCH(QByteArray, remote);
        // The two entries are already in load() order and contain no duplicates, so the merge has
        // nothing to tidy up that would count as a change.
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300, false, QStringLiteral("/local.jpg")),
                      historyEntry(QStringLiteral("Heat"), 949, 0, 0, 200, true, QStringLiteral("/h.jpg"))});
        backdate(historyPath());
        const QByteArray bytes = TestEnv::readFile(historyPath());
        QVERIFY(!WatchHistoryStore::mergeJson(remote));
        QCOMPARE(TestEnv::readFile(historyPath()), bytes);
        QCOMPARE(modified(historyPath()), kOldTime);
    }

    // The local side is always one entry at 300. A remote entry that matches it wins if its time
    // is the same or later, and the winner is taken whole, with its title and poster; one that
    // matches nothing is added.
    void mergeRules_data()
    {
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("result");
        const QString local = QStringLiteral("Dark|70523|1|1|show|/local.jpg|300");
        QTest::newRow("new remote entry")
            << historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 400, true)}) << true
            << QStringList{QStringLiteral("Heat|949|0|0|movie||400"), local};
        QTest::newRow("older remote copy keeps local")
            << historyJson({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 299, false, QStringLiteral("/r.jpg"))})
            << false << QStringList{local};
        QTest::newRow("equal time: remote wins")
            << historyJson({historyEntry(QStringLiteral("DARK"), 70523, 1, 1, 300, false, QStringLiteral("/r.jpg"))})
            << true << QStringList{QStringLiteral("DARK|70523|1|1|show|/r.jpg|300")};
        QTest::newRow("newer remote copy")
            << historyJson({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 900, false, QStringLiteral("/r.jpg"))})
            << true << QStringList{QStringLiteral("Dark|70523|1|1|show|/r.jpg|900")};
        // Remote entries are taken in order and a tie goes to the later one, so among duplicates
        // in the remote array the last one is kept.
        QTest::newRow("equal time: later remote element wins")
            << historyJson({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 900, false, QStringLiteral("/first.jpg")),
                     historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 900, false, QStringLiteral("/second.jpg"))})
            << true << QStringList{QStringLiteral("Dark|70523|1|1|show|/second.jpg|900")};
        QTest::newRow("title-less remote ignored")
            << historyJson({historyEntry(QString(), 70523, 1, 1, 900, false, QStringLiteral("/r.jpg"))}) << false
            << QStringList{local};
        QTest::newRow("title-only next to id entry")
            << historyJson({historyEntry(QStringLiteral("Dark"), 0, 1, 1, 100)}) << true
            << QStringList{local, QStringLiteral("Dark|0|1|1|show||100")};
        // Remote titles go through the same cleaning as recorded ones. Otherwise the same show
        // could be stored under two titles and never match.
        QTest::newRow("remote titles are cleaned")
            << historyJson({historyEntry(QStringLiteral("Pokémon: ポケモン"), 0, 1, 1, 100)}) << true
            << QStringList{local, QStringLiteral("Pokémon:|0|1|1|show||100")};
    }

    void mergeRules()
    {
        QFETCH(QByteArray, remote);
        QFETCH(bool, changed);
        QFETCH(QStringList, result);
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 300, false, QStringLiteral("/local.jpg"))});
        QCOMPARE(WatchHistoryStore::mergeJson(remote), changed);
        QCOMPARE(describe(WatchHistoryStore::load()), result);
    }

    // With no local file, the merge takes over the remote list, and the export gives back exactly
    // the bytes that came in.
    void mergeIntoEmptyHistory()
    {
        const QByteArray remote = historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 400, true)});
        QVERIFY(WatchHistoryStore::mergeJson(remote));
        QCOMPARE(WatchHistoryStore::toJson(), remote);
    }

    void equalTimesMergedTwiceChangeOnce()
    {
        // Five entries, two local and three remote, share the time 500 and none matches another,
        // so their order rests entirely on the tie-break.
        writeHistory(
            {historyEntry(QStringLiteral("Zed"), 0, 1, 1, 500), historyEntry(QStringLiteral("Local"), 5, 1, 1, 500)});
        const QByteArray remote = historyJson({historyEntry(QStringLiteral("Beta"), 7, 2, 3, 500),
                                               historyEntry(QStringLiteral("Alpha"), 0, 1, 1, 500),
                                               historyEntry(QStringLiteral("Omega"), 3, 1, 1, 500)});
        QVERIFY(WatchHistoryStore::mergeJson(remote));
        QCOMPARE(WatchHistoryStore::load().size(), 5);
        backdate(historyPath());
        const QByteArray bytes = TestEnv::readFile(historyPath());
        const QByteArray body = WatchHistoryStore::toJson();

        // Repeating the same merge, merging the history's own export and merging nothing must all
        // report no change. If ties were ordered by arrival, one of them could rewrite the file
        // although its content is the same.
        QVERIFY(!WatchHistoryStore::mergeJson(remote));
        QVERIFY(!WatchHistoryStore::mergeJson(body));
        QVERIFY(!WatchHistoryStore::mergeJson("[]"));
        QCOMPARE(TestEnv::readFile(historyPath()), bytes);
        QCOMPARE(modified(historyPath()), kOldTime);
    }

    // The two local entries have the same id, season and episode and differ only in title, poster
    // and time. Even an empty remote array makes the merge reduce them to the newer one, at 300,
    // and since that changes the file the result is true; the second merge then finds nothing to
    // do.
    void mergeCollapsesLocalDuplicates()
    {
        writeHistory({historyEntry(QStringLiteral("Dark"), 70523, 1, 1, 100, false, QStringLiteral("/a.jpg")),
                      historyEntry(QStringLiteral("Dunkel"), 70523, 1, 1, 300, false, QStringLiteral("/b.jpg"))});
        QVERIFY(WatchHistoryStore::mergeJson("[]"));
        QCOMPARE(describe(WatchHistoryStore::load()), QStringList{QStringLiteral("Dunkel|70523|1|1|show|/b.jpg|300")});
        QVERIFY(!WatchHistoryStore::mergeJson("[]"));
    }

    void mergeCapsAt300_data()
    {
        QTest::addColumn<int>("localCount");
        QTest::addColumn<int>("remoteCount");
        // Cutting an overlong local file counts as a change, so the merge returns true although
        // the remote array is empty.
        QTest::newRow("400-entry file, empty remote") << 400 << 0;
        QTest::newRow("350 remote entries") << 0 << 350;
        QTest::newRow("200 local and 200 remote") << 200 << 200;
    }

    void mergeCapsAt300()
    {
        QFETCH(int, localCount);
        QFETCH(int, remoteCount);
        // Local ids 1000.., remote ids 5000.., all times distinct and interleaved.
        QList<HistoryEntry> local;
        // Local times are even and remote times odd. In the row with 200 on each side they cover
        // 10000 to 10399 without a gap, and the 300 newest are those from 10100 on, 150 from each
        // side. A merge that favoured one side would give a different list.
        for (int i = 0; i < localCount; ++i)
            local.append(historyEntry(QStringLiteral("L%1").arg(i), 1000 + i, 1, 1, 10000 + 2 * i));
        QList<HistoryEntry> remote;
        for (int i = 0; i < remoteCount; ++i)
            remote.append(historyEntry(QStringLiteral("R%1").arg(i), 5000 + i, 1, 1, 10001 + 2 * i));
        // Without local entries no file is written, so that row starts from a missing history and
        // not from an empty array.
        if (!local.isEmpty())
            writeHistory(local);

        QVERIFY(WatchHistoryStore::mergeJson(historyJson(remote)));
        const QList<HistoryEntry> list = WatchHistoryStore::load();
        QCOMPARE(list.size(), 300);
        // The expected result is worked out independently of the store. Sorting by time alone is
        // enough because no two times are equal, and each row supplies at least 300 entries, so
        // resize() only ever shortens the list.
        QList<HistoryEntry> all = local + remote;
        std::sort(all.begin(), all.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return a.watchedAt > b.watchedAt; });
        all.resize(300);
        QCOMPARE(describe(list), describe(all));
    }

    // The unreadable local content adds nothing to the merge and does not stop it, so the export
    // equals the remote array.
    void mergeOverAnUnreadableFile()
    {
        TestEnv::writeFile(historyPath(), QByteArray("{broken"));
        const QByteArray remote = historyJson({historyEntry(QStringLiteral("Heat"), 949, 0, 0, 400, true)});
        QVERIFY(WatchHistoryStore::mergeJson(remote));
        QCOMPARE(WatchHistoryStore::toJson(), remote);
    }
};

// The moc output is included at the end because the Q_OBJECT class is defined in this source file
// and not in a header, so its meta-object code has to be compiled where the class is visible.
TARVELO_TEST_MAIN(TestWatchHistoryStore)
#include "tst_watchhistorystore.moc"
