/*
 * Checks the grouping, fallback and sizing functions of the playback history with data-driven
 * QtTest slots. A slot ending in _data fills a table, and QtTest runs the slot of the same name
 * once for each row of it. Result lists are flattened to short strings by describe(), so one
 * comparison covers order, numbers and names, and a failure prints readable text. Further tests
 * feed oversized lists and counts and expect a cut at kMaxEpisodeCount.
 */
#include "playback/HistoryGrouping.h"
#include "support/HistoryEntries.h"
#include "support/TestEnv.h"

#include <limits>
#include <optional>

using namespace HistoryGrouping;

// QtTest finds column types through the metatype system. The macro specialises a Qt template, so
// it has to stand at global scope, ahead of the tests that use these types as columns.
Q_DECLARE_METATYPE(QList<HistoryEntry>)
Q_DECLARE_METATYPE(QList<SeasonInfo>)
Q_DECLARE_METATYPE(QList<EpisodeInfo>)
Q_DECLARE_METATYPE(std::optional<QSize>)

namespace {

// "key title poster last: times of the entries", one per group.
QStringList describe(const QList<HistoryGroup>& groups)
{
    // A group without a poster leaves two spaces in a row: "t:7 Dark (2017)  300: 300,200" is key
    // t:7, the title, no poster, last time 300, then the entry times in list order.
    QStringList out;
    for (const HistoryGroup& g : groups) {
        QStringList times;
        for (const HistoryEntry& e : g.entries)
            times << QString::number(e.watchedAt);
        out << mediaKey(g) + QLatin1Char(' ') + g.title + QLatin1Char(' ') + g.posterPath + QLatin1Char(' ')
                + QString::number(g.lastWatchedAt) + QStringLiteral(": ") + times.join(QLatin1Char(','));
    }
    return out;
}

QString describe(const QList<SeasonInfo>& seasons)
{
    // Season 1 with 10 episodes becomes "1:10". The list order is kept, so the string also shows
    // whether the seasons were sorted; no seasons give an empty string.
    QStringList out;
    for (const SeasonInfo& s : seasons)
        out << QStringLiteral("%1:%2").arg(s.seasonNumber).arg(s.episodeCount);
    return out.join(QLatin1Char(' '));
}

QString describe(const QList<EpisodeInfo>& episodes)
{
    QStringList out;
    // Only a named episode gets the "=name" part, so a lost name shows up in the comparison.
    for (const EpisodeInfo& e : episodes)
        out << (e.name.isEmpty() ? QString::number(e.episodeNumber)
                                 : QString::number(e.episodeNumber) + QLatin1Char('=') + e.name);
    return out.join(QLatin1Char(' '));
}

// Counts down, so numberedSeasons(3) holds 3, 2, 1. A function that merely copied its input would
// fail the sort check in hostileSeasonListIsCapped().
QList<SeasonInfo> numberedSeasons(int count)
{
    QList<SeasonInfo> seasons;
    for (int n = count; n >= 1; --n)
        seasons.append(SeasonInfo{n, 1});
    return seasons;
}

// Row r holds episode r + 1, which mostRecentRow() relies on when it turns a row back into an
// episode number.
QList<EpisodeInfo> numberedEpisodes(int count)
{
    QList<EpisodeInfo> episodes;
    for (int n = 1; n <= count; ++n)
        episodes.append(EpisodeInfo{n, QString()});
    return episodes;
}

} // namespace

// Keeps no member data, so the tests depend neither on each other nor on their order.
class TestHistoryGrouping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grouping_data()
    {
        QTest::addColumn<QList<HistoryEntry>>("entries"); // newest first, as the store loads them
        QTest::addColumn<QStringList>("groups");

        // The titles differ, so only the id 7 can join these two entries.
        QTest::newRow("one id, renamed: one title named like the newest")
            << QList<HistoryEntry>{showEntry(QStringLiteral("Dark (2017)"), 7, 1, 2, 300),
                                   showEntry(QStringLiteral("Dark"), 7, 1, 1, 200)}
            << QStringList{QStringLiteral("t:7 Dark (2017)  300: 300,200")};
        // With id 0 the title takes the id's place in the key. The third entry still joins the
        // first group, across the one between them.
        QTest::newRow("no id: exact titles, case counts")
            << QList<HistoryEntry>{showEntry(QStringLiteral("Dark"), 0, 1, 1, 300),
                                   showEntry(QStringLiteral("dark"), 0, 1, 1, 200),
                                   showEntry(QStringLiteral("Dark"), 0, 1, 2, 100)}
            << QStringList{QStringLiteral("t:Dark Dark  300: 300,100"), QStringLiteral("t:dark dark  200: 200")};
        // The prefix m or t keeps the equal ids apart; grouping by 949 alone would merge the two.
        QTest::newRow("a movie and a show with one id")
            << QList<HistoryEntry>{movieEntry(QStringLiteral("Heat"), 949, 300),
                                   showEntry(QStringLiteral("Heat"), 949, 1, 1, 200)}
            << QStringList{QStringLiteral("m:949 Heat  300: 300"), QStringLiteral("t:949 Heat  200: 200")};
        // The entry at 300 has no poster, so the one at 200 supplies /b.jpg and the older /a.jpg
        // is ignored.
        QTest::newRow("poster from the newest entry that has one")
            << QList<HistoryEntry>{showEntry(QStringLiteral("Dark"), 7, 1, 3, 300),
                                   showEntry(QStringLiteral("Dark"), 7, 1, 2, 200, QStringLiteral("/b.jpg")),
                                   showEntry(QStringLiteral("Dark"), 7, 1, 1, 100, QStringLiteral("/a.jpg"))}
            << QStringList{QStringLiteral("t:7 Dark /b.jpg 300: 300,200,100")};
        // The store sorts; a file out of order still gives ordered titles and entries.
        QTest::newRow("titles and entries newest first")
            << QList<HistoryEntry>{showEntry(QStringLiteral("A"), 1, 1, 1, 100),
                                   showEntry(QStringLiteral("B"), 2, 1, 1, 500),
                                   showEntry(QStringLiteral("A"), 1, 1, 2, 900)}
            << QStringList{QStringLiteral("t:1 A  900: 900,100"), QStringLiteral("t:2 B  500: 500")};
        // Input order is C, A, B; sorting ties by title or by id would both give A, B, C and fail.
        QTest::newRow("equal times keep the store's order")
            << QList<HistoryEntry>{showEntry(QStringLiteral("C"), 3, 1, 1, 100),
                                   showEntry(QStringLiteral("A"), 1, 1, 1, 100),
                                   showEntry(QStringLiteral("B"), 2, 1, 1, 100)}
            << QStringList{QStringLiteral("t:3 C  100: 100"), QStringLiteral("t:1 A  100: 100"),
                           QStringLiteral("t:2 B  100: 100")};
        QTest::newRow("nothing") << QList<HistoryEntry>{} << QStringList{};
    }

    void grouping()
    {
        QFETCH(QList<HistoryEntry>, entries);
        QFETCH(QStringList, groups);
        QCOMPARE(describe(group(entries)), groups);
    }

    void seasons_data()
    {
        QTest::addColumn<QList<SeasonInfo>>("answer");
        QTest::addColumn<QList<HistoryEntry>>("entries");
        QTest::addColumn<QString>("seasons");
        QTest::addColumn<int>("initialIndex");

        // The newest entry is in season 2; season 1 was watched up to episode 7.
        const QList<HistoryEntry> watched{showEntry(QStringLiteral("X"), 0, 2, 1, 300),
                                          showEntry(QStringLiteral("X"), 0, 1, 7, 200),
                                          showEntry(QStringLiteral("X"), 0, 1, 3, 100)};
        // Seasons 3, 1, 2 become 1, 2, 3, which puts season 2 at index 1. A season with 0 episodes
        // stays in the list.
        QTest::newRow("catalogue, sorted; newest entry's season")
            << QList<SeasonInfo>{{3, 8}, {1, 10}, {2, 0}} << watched << QStringLiteral("1:10 2:0 3:8") << 1;
        QTest::newRow("newest season not in the catalogue: the first")
            << QList<SeasonInfo>{{1, 10}, {3, 8}} << watched << QStringLiteral("1:10 3:8") << 0;
        QTest::newRow("no catalogue seasons: the watched ones up to the highest episode")
            << QList<SeasonInfo>{} << watched << QStringLiteral("1:7 2:1") << 1;
        // Season 0 is dropped, episode -3 counts as 0 and the largest int is cut to the cap. The
        // newest entry belongs to the dropped season, so the index falls back to 0.
        QTest::newRow("no catalogue seasons, specials and odd numbers from a file")
            << QList<SeasonInfo>{}
            << QList<HistoryEntry>{showEntry(QStringLiteral("X"), 0, 0, 4, 400),
                                   showEntry(QStringLiteral("X"), 0, 5, -3, 300),
                                   showEntry(QStringLiteral("X"), 0, 4, std::numeric_limits<int>::max(), 200)}
            << QStringLiteral("4:%1 5:0").arg(kMaxEpisodeCount) << 0;
        QTest::newRow("nothing anywhere") << QList<SeasonInfo>{} << QList<HistoryEntry>{} << QString() << -1;
    }

    void seasons()
    {
        QFETCH(QList<SeasonInfo>, answer);
        QFETCH(QList<HistoryEntry>, entries);
        QFETCH(QString, seasons);
        QFETCH(int, initialIndex);
        // The index refers to this list, not to the raw answer: in the first row season 2 sits at
        // 2 in the answer but at 1 here.
        const QList<SeasonInfo> shown = seasonsOrFallback(answer, entries);
        QCOMPARE(describe(shown), seasons);
        QCOMPARE(initialSeasonIndex(shown, entries), initialIndex);
    }

    void hostileSeasonListIsCapped()
    {
        const QList<SeasonInfo> shown = seasonsOrFallback(numberedSeasons(100000), {});
        // The episode cap limits the number of seasons too.
        QCOMPARE(shown.size(), kMaxEpisodeCount);
        QVERIFY(std::is_sorted(shown.cbegin(), shown.cend(), [](const SeasonInfo& a, const SeasonInfo& b) {
            return a.seasonNumber < b.seasonNumber;
        }));
    }

    void episodes_data()
    {
        QTest::addColumn<QList<EpisodeInfo>>("answer");
        QTest::addColumn<SeasonInfo>("season");
        QTest::addColumn<QList<HistoryEntry>>("entries");
        QTest::addColumn<QString>("episodes");

        // Season 1 has episode 7 twice and episode 3 once; the season 2 entry must not leak into
        // its list.
        const QList<HistoryEntry> watched{showEntry(QStringLiteral("X"), 0, 1, 7, 300),
                                          showEntry(QStringLiteral("X"), 0, 2, 4, 250),
                                          showEntry(QStringLiteral("X"), 0, 1, 3, 200),
                                          showEntry(QStringLiteral("X"), 0, 1, 7, 100)};
        QTest::newRow("catalogue, sorted, names kept")
            << QList<EpisodeInfo>{{2, QStringLiteral("Zwei")}, {1, QStringLiteral("Eins")}} << SeasonInfo{1, 9}
            << watched << QStringLiteral("1=Eins 2=Zwei");
        // The count wins over the history: episode 7 was watched but is not listed.
        QTest::newRow("none from the catalogue: numbered after the count")
            << QList<EpisodeInfo>{} << SeasonInfo{1, 4} << watched << QStringLiteral("1 2 3 4");
        QTest::newRow("no count either: the watched ones, each once")
            << QList<EpisodeInfo>{} << SeasonInfo{1, 0} << watched << QStringLiteral("3 7");
        // A negative count is treated like no count, and season 3 has no entries to fall back on.
        QTest::newRow("nothing watched in that season")
            << QList<EpisodeInfo>{} << SeasonInfo{3, -2} << watched << QString();
    }

    void episodes()
    {
        QFETCH(QList<EpisodeInfo>, answer);
        QFETCH(SeasonInfo, season);
        QFETCH(QList<HistoryEntry>, entries);
        QFETCH(QString, episodes);
        QCOMPARE(describe(episodesOrFallback(answer, season, entries)), episodes);
    }

    void hostileEpisodeCountsAreCapped_data()
    {
        QTest::addColumn<QList<EpisodeInfo>>("answer");
        QTest::addColumn<int>("count");
        // The cap has to apply before the list is built, since a list of this length would exhaust
        // memory.
        QTest::newRow("absurd season count") << QList<EpisodeInfo>{} << std::numeric_limits<int>::max();
        // The season count of 3 does not shorten a catalogue list; only the cap does.
        QTest::newRow("huge catalogue list") << numberedEpisodes(50000) << 3;
    }

    void hostileEpisodeCountsAreCapped()
    {
        QFETCH(QList<EpisodeInfo>, answer);
        QFETCH(int, count);
        const QList<EpisodeInfo> shown = episodesOrFallback(answer, SeasonInfo{1, count}, {});
        // First and last number together show that the cut drops the end of the list, not its
        // start.
        QCOMPARE(shown.size(), kMaxEpisodeCount);
        QCOMPARE(shown.first().episodeNumber, 1);
        QCOMPARE(shown.last().episodeNumber, kMaxEpisodeCount);
    }

    void mostRecentRow_data()
    {
        QTest::addColumn<QList<HistoryEntry>>("entries"); // newest first
        QTest::addColumn<int>("row");                     // of episodes 1..5 of season 1
        QTest::addColumn<qint64>("time");                 // that row's watch time

        // Episode 3 exists in season 1 too, but a view in season 2 must not mark it. The time is a
        // filler, as row -1 skips that check.
        QTest::newRow("nothing watched in the season")
            << QList<HistoryEntry>{showEntry(QStringLiteral("X"), 1, 2, 3, 900)} << -1 << qint64(-1);
        QTest::newRow("the greatest time")
            << QList<HistoryEntry>{showEntry(QStringLiteral("X"), 1, 1, 2, 500),
                                   showEntry(QStringLiteral("X"), 1, 1, 4, 300)}
            << 1 << qint64(500);
        // Episode 4 comes first in the history, yet episode 2 in row 1 wins the tie.
        QTest::newRow("equal times: the upper row")
            << QList<HistoryEntry>{showEntry(QStringLiteral("X"), 1, 1, 4, 500),
                                   showEntry(QStringLiteral("X"), 1, 1, 2, 500)}
            << 1 << qint64(500);
        // Episode 5 has times 800 and 100. Taking the older one would let episode 1 with 700 win.
        QTest::newRow("watched twice: its newest time counts")
            << QList<HistoryEntry>{showEntry(QStringLiteral("X"), 1, 1, 5, 800),
                                   showEntry(QStringLiteral("X"), 1, 1, 1, 700),
                                   showEntry(QStringLiteral("X"), 1, 1, 5, 100)}
            << 4 << qint64(800);
    }

    void mostRecentRow()
    {
        QFETCH(QList<HistoryEntry>, entries);
        QFETCH(int, row);
        QFETCH(qint64, time);
        // The qualified name is needed because this slot has the same name and would hide the
        // function.
        QCOMPARE(HistoryGrouping::mostRecentRow(numberedEpisodes(5), 1, entries), row);
        if (row >= 0)
            QCOMPARE(watchedAt(entries, 1, row + 1), time);
    }

    void initialDialogSize_data()
    {
        QTest::addColumn<std::optional<QSize>>("available");
        QTest::addColumn<QSize>("size");
        // The width is 80 below the screen's but the height only 60, so a plain margin of 80 would
        // give 620 and fail here.
        QTest::newRow("small screen") << std::optional<QSize>(QSize(1000, 700)) << QSize(920, 640);
        // Both sides stop at 1120 x 820, however much room is left.
        QTest::newRow("large screen") << std::optional<QSize>(QSize(1920, 1040)) << QSize(1120, 820);
        QTest::newRow("in between") << std::optional<QSize>(QSize(1100, 800)) << QSize(1020, 720);
        QTest::newRow("no screen") << std::optional<QSize>() << QSize(1040, 760);
    }

    void initialDialogSize()
    {
        QFETCH(std::optional<QSize>, available);
        QFETCH(QSize, size);
        QCOMPARE(HistoryGrouping::initialDialogSize(available), size);
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// definition.
TARVELO_TEST_MAIN(TestHistoryGrouping)
#include "tst_historygrouping.moc"
