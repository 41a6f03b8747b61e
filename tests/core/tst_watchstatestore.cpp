/*
 * Checks that a watch state survives the trip to a text file and back, one value to a line, and
 * that the current user id decides which folder holds that file. An empty id means the data folder
 * itself, any other id a cleaned name below "users". Tests either plant raw bytes and call load(),
 * or call save() and look at both the bytes and what load() returns. The id and the data folder
 * are shared by the whole process, so init() has to reset both before each test.
 */
#include "core/UserScope.h"
#include "core/WatchStateStore.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Spells the file name out instead of asking the store for it, so a changed name in the store
// makes these tests fail rather than follow along.
QString statePath(const QString& folder)
{
    return folder + QStringLiteral("/watch_state.txt");
}

// Season 2 and episode 5 differ from the defaults of 1, so a load that fell back to defaults
// cannot pass for a good one. The movie flag equals its default; tests that depend on it set it to
// true.
WatchState sampleState()
{
    WatchState s;
    s.showTitle = QStringLiteral("Dark");
    s.showId = 70523;
    s.season = 2;
    s.episode = 5;
    s.urlName = QStringLiteral("Dark");
    s.posterPath = QStringLiteral("/apbrbWs8M9lyOpJYU5WXrpFbk1Z.jpg");
    s.isMovie = false;
    return s;
}

} // namespace

class TestWatchStateStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and every data row. A failed check leaves its
    // test at once, skipping any clear() at the end, so the reset has to happen here.
    void init()
    {
        TestEnv::resetDataFolder();
        UserScope::mutableId().clear();
    }

    // init() does not run after the last test, so an id left there is cleared here.
    void cleanupTestCase() { UserScope::mutableId().clear(); }

    // Letters, numbers, "-" and "_" stay; any other UTF-16 unit becomes one "_". In "a.b/ü9-_" the
    // dot and the slash are replaced and the rest is kept.
    void folderName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain account id") << "Xy7Qk2mZp0aBcD3eF4gH5iJ6kL7m" << "Xy7Qk2mZp0aBcD3eF4gH5iJ6kL7m";
        QTest::newRow("dot, slash, umlaut") << QStringLiteral("a.b/ü9-_") << QStringLiteral("a_b_ü9-_");
        // Left as it is, this id would name the folder above "users" instead of one inside it.
        QTest::newRow("parent folder") << ".." << "__";
        QTest::newRow("path separators") << "x:y\\z/" << "x_y_z_";
        QTest::newRow("blank and control") << QStringLiteral("a b\n") << "a_b_";
        QTest::newRow("symbol beyond ASCII") << QStringLiteral("€") << "_";
        // The emoji is a surrogate pair and neither half counts as a letter, hence two underscores
        // for one visible character.
        QTest::newRow("emoji, two units") << QStringLiteral("😀") << "__";
        QTest::newRow("letters of other scripts") << QStringLiteral("ポケモンБ") << QStringLiteral("ポケモンБ");
        // Both are numbers in Unicode but not decimal digits, so a narrower digit test would turn
        // them into underscores.
        QTest::newRow("number beyond ASCII") << QStringLiteral("²Ⅻ") << QStringLiteral("²Ⅻ");
        QTest::newRow("empty") << "" << "";
    }

    void folderName()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QString name = UserScope::folderName(id);
        QCOMPARE(name, expected);
        QCOMPARE(name.size(), id.size());
    }

    // The folder is worked out from the id at the time of the call: setting and clearing the id
    // takes effect on the next userFolder().
    void userFolderFollowsTheScope()
    {
        const QString data = TestEnv::dataFolder();
        QCOMPARE(UserScope::userFolder(), data);
        UserScope::mutableId() = QStringLiteral("a.b/ü9-_");
        QCOMPARE(UserScope::userFolder(), data + QStringLiteral("/users/a_b_ü9-_"));
        UserScope::mutableId().clear();
        QCOMPARE(UserScope::userFolder(), data);
    }

    // load() creates the user's folder but no state file. The check that the folder is absent
    // beforehand is what proves load() made it.
    void missingFileGivesDefaultAndCreatesFolder()
    {
        UserScope::mutableId() = QStringLiteral("user.one");
        const QString folder = TestEnv::dataFolder() + QStringLiteral("/users/user_one");
        QVERIFY(!QFileInfo::exists(folder));
        const WatchState s = WatchStateStore::load();
        QVERIFY(s.isEmpty());
        QCOMPARE(s.season, 1);
        QCOMPARE(s.episode, 1);
        QVERIFY(!s.isMovie);
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!QFileInfo::exists(statePath(folder)));
    }

    // Line order is title, id, season, episode, url name, poster path, movie flag. The first five
    // are required. Qt Test stores a bare literal as a QString, so the content has to be wrapped
    // in QByteArray to match its column.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<QString>("urlName");
        QTest::addColumn<QString>("poster");
        QTest::addColumn<bool>("isMovie");

        QTest::newRow("seven lines") << QByteArray("Dark\n70523\n2\n5\ndark-url\n/p.jpg\nfalse\n") << "Dark" << 70523
                                     << 2 << 5 << "dark-url" << "/p.jpg" << false;
        // A carriage return left on the last line would give "true\r", which is not "true". Season
        // and episode 0 are raised to 1.
        QTest::newRow("CR LF") << QByteArray("Heat\r\n949\r\n0\r\n0\r\nHeat\r\n/h.jpg\r\ntrue\r\n") << "Heat" << 949
                               << 1 << 1 << "Heat" << "/h.jpg" << true;
        QTest::newRow("no final line end") << QByteArray("Heat\n949\n1\n1\nHeat\n/h.jpg\ntrue") << "Heat" << 949
                                           << 1 << 1 << "Heat" << "/h.jpg" << true;
        QTest::newRow("UTF-8 title") << QByteArray("Caf\xC3\xA9 Cr\xC3\xA8me\n1\n1\n1\nx\n\nfalse\n")
                                     << QStringLiteral("Café Crème") << 1 << 1 << 1 << "x" << "" << false;
        // The three escaped bytes are one kana; it is removed, and so is the blank that would then
        // end the title.
        QTest::newRow("title cleaned on reading") << QByteArray("Pok\xC3\xA9mon: \xE3\x83\x9D\n1\n1\n1\nx\n")
                                                  << QStringLiteral("Pokémon:") << 1 << 1 << 1 << "x" << "" << false;
        // The shortest readable file: a missing poster path reads as empty and a missing flag as
        // false.
        QTest::newRow("five lines") << QByteArray("Dark\n70523\n3\n4\ndark\n") << "Dark" << 70523 << 3 << 4
                                    << "dark" << "" << false;
        QTest::newRow("six lines") << QByteArray("Dark\n70523\n3\n4\ndark\n/p.jpg\n") << "Dark" << 70523 << 3 << 4
                                   << "dark" << "/p.jpg" << false;
        // One line short discards everything, even the readable title and id. Splitting at line
        // ends yields an empty fifth piece here, which must not pass for the url name.
        QTest::newRow("four lines") << QByteArray("Dark\n70523\n3\n4\n") << "" << 0 << 1 << 1 << "" << "" << false;
        QTest::newRow("four lines, CR LF") << QByteArray("Dark\r\n70523\r\n3\r\n4\r\n") << "" << 0 << 1 << 1 << ""
                                           << "" << false;
        QTest::newRow("four lines, no final line end") << QByteArray("Dark\n70523\n3\n4") << "" << 0 << 1 << 1
                                                       << "" << "" << false;
        QTest::newRow("empty file") << QByteArray() << "" << 0 << 1 << 1 << "" << "" << false;
        QTest::newRow("season 0, episode -3") << QByteArray("S\n5\n0\n-3\nu\n") << "S" << 5 << 1 << 1 << "u" << ""
                                              << false;
        QTest::newRow("letters as numbers") << QByteArray("S\nx\ny\nz\nu\n") << "S" << 0 << 1 << 1 << "u" << ""
                                            << false;
        // The number does not fit an int and reads as 0. That stays for the id, while the season
        // is raised to 1; episode 2 is unaffected.
        QTest::newRow("id beyond 32 bits") << QByteArray("S\n99999999999\n99999999999\n2\nu\n") << "S" << 0 << 1
                                           << 2 << "u" << "" << false;
        QTest::newRow("negative id kept") << QByteArray("S\n-7\n2\n3\nu\n") << "S" << -7 << 2 << 3 << "u" << ""
                                          << false;
        // Only the exact text "true" sets the flag: neither case nor a trailing blank is forgiven.
        QTest::newRow("True is not true") << QByteArray("M\n1\n0\n0\nM\n/m.jpg\nTrue\n") << "M" << 1 << 1 << 1
                                          << "M" << "/m.jpg" << false;
        QTest::newRow("true with a blank") << QByteArray("M\n1\n0\n0\nM\n/m.jpg\ntrue \n") << "M" << 1 << 1 << 1
                                           << "M" << "/m.jpg" << false;
        QTest::newRow("lines after the seventh ignored")
            << QByteArray("M\n1\n1\n1\nM\n/m.jpg\ntrue\nfalse\ngarbage\n") << "M" << 1 << 1 << 1 << "M" << "/m.jpg"
            << true;
        // An empty title alone does not make the file unreadable; id 42 and episode 2 are still
        // returned.
        QTest::newRow("empty title kept as empty") << QByteArray("\n42\n1\n2\n\n\nfalse\n") << "" << 42 << 1 << 2
                                                   << "" << "" << false;
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(int, id);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(QString, urlName);
        QFETCH(QString, poster);
        QFETCH(bool, isMovie);
        TestEnv::writeFile(statePath(TestEnv::dataFolder()), content);

        const WatchState s = WatchStateStore::load();
        QCOMPARE(s.showTitle, title);
        QCOMPARE(s.showId, id);
        QCOMPARE(s.season, season);
        QCOMPARE(s.episode, episode);
        QCOMPARE(s.urlName, urlName);
        QCOMPARE(s.posterPath, poster);
        QCOMPARE(s.isMovie, isMovie);
    }

    // The url name is changed because the sample uses "Dark" for title and url name alike, which
    // would hide a swap of the two. The flag is true so that it cannot come from the default.
    void saveWritesSevenLines()
    {
        WatchState s = sampleState();
        s.isMovie = true;
        s.urlName = QStringLiteral("dark url");
        WatchStateStore::save(s);
        QCOMPARE(TestEnv::readFile(statePath(TestEnv::dataFolder())),
                 QByteArray("Dark\n70523\n2\n5\ndark url\n/apbrbWs8M9lyOpJYU5WXrpFbk1Z.jpg\ntrue\n"));

        const WatchState back = WatchStateStore::load();
        QCOMPARE(back.showTitle, s.showTitle);
        QCOMPARE(back.showId, s.showId);
        QCOMPARE(back.season, s.season);
        QCOMPARE(back.episode, s.episode);
        QCOMPARE(back.urlName, s.urlName);
        QCOMPARE(back.posterPath, s.posterPath);
        QCOMPARE(back.isMovie, true);
    }

    // The old file has nine lines and its flag is true. Seven line ends and a false flag
    // afterwards show that no old tail remains.
    void saveReplacesALongerFile()
    {
        const QString path = statePath(TestEnv::dataFolder());
        TestEnv::writeFile(path, QByteArray("Old title that is long\n1\n9\n9\nold\n/old.jpg\ntrue\nextra\nextra\n"));
        WatchStateStore::save(sampleState());
        QCOMPARE(TestEnv::readFile(path).count('\n'), 7);
        QVERIFY(!WatchStateStore::load().isMovie);
    }

    // Cleaning happens before writing, not just on load: the bytes on disk go straight from the
    // colon to the line end and the id.
    void saveCleansTheTitle()
    {
        WatchState s = sampleState();
        s.showTitle = QStringLiteral("Pokémon:\tポケモン");
        WatchStateStore::save(s);
        QVERIFY(TestEnv::readFile(statePath(TestEnv::dataFolder())).startsWith("Pok\xC3\xA9mon:\n70523\n"));
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Pokémon:"));
    }

    // A break inside the title becomes a blank ("A\nB" gives "A B"), while in the url name and
    // poster path it is dropped. Unhandled, "x\ntrue" as poster path would put "true" on the
    // flag's line.
    void lineBreaksCannotShiftLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("urlName");
        QTest::addColumn<QString>("poster");
        QTest::addColumn<QString>("readTitle");
        QTest::addColumn<QString>("readUrlName");
        QTest::addColumn<QString>("readPoster");
        QTest::newRow("poster path") << "Dark" << "Dark" << "x\ntrue" << "Dark" << "Dark" << "xtrue";
        QTest::newRow("url name") << "Dark" << "a\r\nb\rc" << "/p.jpg" << "Dark" << "abc" << "/p.jpg";
        QTest::newRow("title") << "A\nB" << "Dark" << "/p.jpg" << "A B" << "Dark" << "/p.jpg";
        QTest::newRow("only line breaks") << "\n\n" << "\n" << "\r\n" << "" << "" << "";
    }

    void lineBreaksCannotShiftLines()
    {
        QFETCH(QString, title);
        QFETCH(QString, urlName);
        QFETCH(QString, poster);
        QFETCH(QString, readTitle);
        QFETCH(QString, readUrlName);
        QFETCH(QString, readPoster);
        WatchState s = sampleState();
        s.showTitle = title;
        s.urlName = urlName;
        s.posterPath = poster;
        WatchStateStore::save(s);

        QCOMPARE(TestEnv::readFile(statePath(TestEnv::dataFolder())).count('\n'), 7);
        const WatchState back = WatchStateStore::load();
        QCOMPARE(back.showTitle, readTitle);
        QCOMPARE(back.showId, 70523);
        QCOMPARE(back.season, 2);
        QCOMPARE(back.episode, 5);
        QCOMPARE(back.urlName, readUrlName);
        QCOMPARE(back.posterPath, readPoster);
        QCOMPARE(back.isMovie, false);
    }

    // A user without a file gets an empty state, not the signed-out one, and saving for that user
    // leaves the signed-out file alone.
    void eachScopeHasItsOwnFile()
    {
        const QString data = TestEnv::dataFolder();
        WatchState guest = sampleState();
        WatchStateStore::save(guest);
        QVERIFY(QFileInfo::exists(statePath(data)));

        UserScope::mutableId() = QStringLiteral("a.b/ü9-_");
        QVERIFY(WatchStateStore::load().isEmpty());
        WatchState user = sampleState();
        user.showTitle = QStringLiteral("Heat");
        user.showId = 949;
        user.isMovie = true;
        WatchStateStore::save(user);
        QVERIFY(QFileInfo::exists(statePath(data + QStringLiteral("/users/a_b_ü9-_"))));
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Heat"));

        UserScope::mutableId().clear();
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
        QCOMPARE(WatchStateStore::load().showId, 70523);
    }

    // A folder in the file's place makes save() fail and is not moved aside, unlike the damaged
    // files further down. The subfolder shows that its contents survive too.
    void stateFileIsADirectory()
    {
        const QString path = statePath(TestEnv::dataFolder());
        QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
        QVERIFY(!WatchStateStore::save(sampleState()));
        QVERIFY(TestEnv::damagedCopies(path).isEmpty());
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QFileInfo(path + QStringLiteral("/keep")).isDir());
        QVERIFY(WatchStateStore::load().isEmpty());
    }

    // Outside text of any length: a title is cut when read, a file past the
    // size cap is not read at all.
    void longLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("titleLength");
        QTest::newRow("title of 200,000 characters")
            << QByteArray(QByteArray(200000, 'a') + "\n1\n1\n1\nx\n") << 500;
        QTest::newRow("title of 500 characters") << QByteArray(QByteArray(500, 'b') + "\n1\n1\n1\nx\n") << 500;
        QTest::newRow("title line of 8 MiB") << QByteArray(QByteArray(8 * 1024 * 1024, 'c') + "\n1\n1\n1\nx\n") << 0;
    }

    void longLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, titleLength);
        TestEnv::writeFile(statePath(TestEnv::dataFolder()), content);
        const WatchState s = WatchStateStore::load();
        QCOMPARE(s.showTitle.size(), titleLength);
        // The id tells a shortened title from a refused file: 1 was read from the content, 0 is
        // the default.
        QCOMPARE(s.showId, titleLength ? 1 : 0);
    }

    // A state that cannot be read is kept beside the new one at the next save;
    // reading alone moves nothing.
    void damagedFileIsKeptAtTheNextSave_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "fifo" or "link" (to the content as a path)
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("four lines") << "file" << QByteArray("Dark\n70523\n3\n4\n");
        QTest::newRow("empty") << "file" << QByteArray();
        // It has enough lines to pass the five-line minimum, yet counts as unreadable. The length
        // of 18 is given because the literal contains null bytes, and it is split after \x7f
        // because the E would otherwise join the hex escape.
        QTest::newRow("binary") << "file" << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\n\n\n\n\n\x03\0>\0", 18);
        QTest::newRow("oversized") << "file" << QByteArray("Dark\n1\n1\n1\nx\n" + QByteArray(2 * 1024 * 1024, ' '));
        // Opening a pipe that has no writer for plain reading blocks, so load() has to return
        // without waiting on it.
        QTest::newRow("named pipe") << "fifo" << QByteArray();
        QTest::newRow("link to a device") << "link" << QByteArray("/dev/zero");
        QTest::newRow("link out of the data folder") << "link" << QByteArray("/etc/passwd");
    }

    void damagedFileIsKeptAtTheNextSave()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        const QString path = statePath(TestEnv::dataFolder());
        // QFile::link() does not create parent folders, and the store has not been called yet to
        // do so.
        QDir().mkpath(TestEnv::dataFolder());
        if (kind == QLatin1String("file"))
            TestEnv::writeFile(path, content);
        else if (kind == QLatin1String("fifo"))
            QVERIFY(TestEnv::makeFifo(path));
        else
            QVERIFY(QFile::link(QString::fromLatin1(content), path));

        QVERIFY(WatchStateStore::load().isEmpty());
        QVERIFY(TestEnv::damagedCopies(path).isEmpty());

        QVERIFY(WatchStateStore::save(sampleState()));
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
        const QStringList copies = TestEnv::damagedCopies(path);
        QCOMPARE(copies.size(), 1);
        const QFileInfo kept(copies.first());
        // The copy must be the old entry itself: same bytes for a file, still a link with the same
        // target for a link. A pipe has no content to compare, so only the count covers it.
        if (kind == QLatin1String("file"))
            QCOMPARE(TestEnv::readFile(kept.filePath()), content);
        else if (kind == QLatin1String("link"))
            QCOMPARE(kept.symLinkTarget(), QString::fromLatin1(content));

        // The file is now readable, so a second save replaces it without adding another copy.
        QVERIFY(WatchStateStore::save(sampleState()));
        QCOMPARE(TestEnv::damagedCopies(path).size(), 1);
    }

    // The state is replaced whole or not at all: a full disk keeps the old one.
    void fullDiskKeepsTheState()
    {
        SmallTmpfs disk(TestEnv::dataFolder(), 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        // This save has to come after the mount, which hides what was in the folder before, and
        // ahead of fill(), while there is still room.
        QVERIFY(WatchStateStore::save(sampleState()));
        const QByteArray before = TestEnv::readFile(statePath(TestEnv::dataFolder()));
        QVERIFY(disk.fill());

        WatchState other = sampleState();
        other.showTitle = QStringLiteral("Heat");
        QVERIFY(!WatchStateStore::save(other));
        QCOMPARE(TestEnv::readFile(statePath(TestEnv::dataFolder())), before);
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
    }

    // A plain file named "users" blocks the user's folder. Neither load() nor save() may then fall
    // back to the signed-out file, and the blocking file stays as it is.
    void userFolderCannotBeCreated()
    {
        const QString data = TestEnv::dataFolder();
        WatchStateStore::save(sampleState()); // the signed-out state
        const QByteArray guestBytes = TestEnv::readFile(statePath(data));
        TestEnv::writeFile(data + QStringLiteral("/users"), QByteArray("not a folder"));

        UserScope::mutableId() = QStringLiteral("someone");
        QVERIFY(WatchStateStore::load().isEmpty());
        WatchState s = sampleState();
        s.showTitle = QStringLiteral("Heat");
        WatchStateStore::save(s);
        QVERIFY(WatchStateStore::load().isEmpty());

        QCOMPARE(TestEnv::readFile(data + QStringLiteral("/users")), QByteArray("not a folder"));
        QCOMPARE(TestEnv::readFile(statePath(data)), guestBytes);
        UserScope::mutableId().clear();
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Dark"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output must be included below it;
// without that the meta-object code is missing at link time.
TARVELO_TEST_MAIN(TestWatchStateStore)
#include "tst_watchstatestore.moc"
