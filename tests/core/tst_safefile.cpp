/*
 * Checks how files are read, replaced and set aside when something unexpected stands at their
 * path, using real pipes, device links, folders and full file systems. Each test starts from a
 * fresh data folder, puts one obstacle in place, calls the file layer and then inspects both the
 * result and what is left on disk. The later tests go through the callers of that layer, namely
 * the configuration, the session file and the stores. Shared process state such as the signed-in
 * user id and the umask is put back before the checks that could leave a test early.
 */
#include "accounts/AuthService.h"
#include "core/Config.h"
#include "core/Keybindings.h"
#include "core/SafeFile.h"
#include "core/UserScope.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

// Needed so that the enums can be used as column types in the test tables; the macro has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(SafeFile::Status)
Q_DECLARE_METATYPE(SafeFile::Links)

namespace {

// Gives only the name. Each test decides whether a file, a link, a folder or nothing stands there.
QString storePath()
{
    return TestEnv::dataFolder() + QStringLiteral("/store.json");
}

// Outside the data folder, but in the test's own HOME.
QString outsidePath()
{
    return TestEnv::root() + QStringLiteral("/outside.json");
}

QStringList entries(const QString& folder)
{
    // System entries cover pipes and dangling links, and Hidden covers dot files, so a temporary
    // file left behind by a write shows up as well. Sorting by name makes the lists comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Follows links and returns -1 when the path cannot be examined, a value that no real mode can
// equal.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps the permission bits along with setuid, setgid and sticky: a
    // folder with st_mode 040700 gives 0700.
    return int(st.st_mode & 07777);
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and every data row. The outside file is removed separately
    // because it does not lie in the data folder.
    void init()
    {
        TestEnv::resetDataFolder();
        QFile::remove(outsidePath());
        QVERIFY(QDir().mkpath(TestEnv::dataFolder()));
    }

    // Whatever stands at the path, the read returns at once with a clear outcome.
    void read_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<SafeFile::Links>("links");
        QTest::addColumn<SafeFile::Status>("status");
        QTest::addColumn<QByteArray>("bytes");
        using S = SafeFile::Status;
        // The two link policies: one accepts a link only if it leads into the data folder, the
        // other accepts a regular file anywhere. Neither makes a device acceptable, as the two
        // /dev/zero rows show.
        const auto own = SafeFile::Links::IntoDataFolder;
        const auto any = SafeFile::Links::ToAnyRegularFile;
        QTest::newRow("missing") << "missing" << own << S::Missing << QByteArray();
        QTest::newRow("empty file") << "empty" << own << S::Ok << QByteArray();
        QTest::newRow("small file") << "small" << own << S::Ok << QByteArray("[1, 2]");
        QTest::newRow("exactly the cap") << "cap" << own << S::Ok << QByteArray(1024, 'x');
        // The limit is inclusive: 1024 bytes are read in full, while 1025 give TooLarge and no
        // bytes at all rather than a shortened content that might pass for the real one.
        QTest::newRow("one byte past the cap") << "pastCap" << own << S::TooLarge << QByteArray();
        QTest::newRow("folder") << "folder" << own << S::Irregular << QByteArray();
        QTest::newRow("named pipe") << "fifo" << own << S::Irregular << QByteArray();
        QTest::newRow("link to /dev/zero") << "zero" << own << S::Irregular << QByteArray();
        QTest::newRow("link to /dev/zero, any folder") << "zero" << any << S::Irregular << QByteArray();
        QTest::newRow("link to a file in the data folder") << "linkInside" << own << S::Ok << QByteArray("inside");
        QTest::newRow("link out of the data folder") << "linkOutside" << own << S::Irregular << QByteArray();
        QTest::newRow("link out, any folder") << "linkOutside" << any << S::Ok << QByteArray("outside");
        // Being inside the data folder is not enough; what the link leads to must also be a
        // regular file.
        QTest::newRow("link to a pipe in the data folder") << "linkFifo" << own << S::Irregular << QByteArray();
        QTest::newRow("link to a folder in the data folder") << "linkFolder" << own << S::Irregular << QByteArray();
        // Something does stand at the path, so this is not Missing. A caller that took it for a
        // first start would overlook the link.
        QTest::newRow("dangling link") << "dangling" << own << S::Irregular << QByteArray();
        // Here a parent in the path is a plain file, so nothing can exist at the path itself and
        // the outcome is Missing, not a damaged store.
        QTest::newRow("a file in place of the folder") << "fileAsFolder" << own << S::Missing << QByteArray();
    }

    void read()
    {
        QFETCH(QString, setup);
        QFETCH(SafeFile::Links, links);
        QFETCH(SafeFile::Status, status);
        QFETCH(QByteArray, bytes);
        const QString data = TestEnv::dataFolder();
        QString path = storePath();
        // The "missing" setup matches none of the branches and leaves the folder empty on purpose.
        if (setup == QLatin1String("empty"))
            TestEnv::writeFile(path, QByteArray());
        else if (setup == QLatin1String("small"))
            TestEnv::writeFile(path, "[1, 2]");
        else if (setup == QLatin1String("cap"))
            TestEnv::writeFile(path, QByteArray(1024, 'x'));
        else if (setup == QLatin1String("pastCap"))
            TestEnv::writeFile(path, QByteArray(1025, 'x'));
        else if (setup == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
        else if (setup == QLatin1String("fifo"))
            QVERIFY(TestEnv::makeFifo(path));
        else if (setup == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (setup == QLatin1String("linkInside")) {
            TestEnv::writeFile(data + QStringLiteral("/target.json"), "inside");
            QVERIFY(QFile::link(data + QStringLiteral("/target.json"), path));
        } else if (setup == QLatin1String("linkOutside")) {
            TestEnv::writeFile(outsidePath(), "outside");
            QVERIFY(QFile::link(outsidePath(), path));
        } else if (setup == QLatin1String("linkFifo")) {
            QVERIFY(TestEnv::makeFifo(data + QStringLiteral("/pipe")));
            QVERIFY(QFile::link(data + QStringLiteral("/pipe"), path));
        } else if (setup == QLatin1String("linkFolder")) {
            QVERIFY(QDir().mkpath(data + QStringLiteral("/sub")));
            QVERIFY(QFile::link(data + QStringLiteral("/sub"), path));
        } else if (setup == QLatin1String("dangling"))
            QVERIFY(QFile::link(data + QStringLiteral("/gone.json"), path));
        else if (setup == QLatin1String("fileAsFolder")) {
            TestEnv::writeFile(data + QStringLiteral("/users"), "not a folder");
            path = data + QStringLiteral("/users/x/store.json");
        }

        // The cap of 1024 belongs to the sizes used in the setups above. For the pipe, returning
        // at all is part of the check: a blocking open for reading would wait for a writer that
        // does not come.
        const SafeFile::Contents got = SafeFile::read(path, 1024, links);
        QCOMPARE(got.status, status);
        QCOMPARE(got.bytes, bytes);
        // Missing is a normal state, not damage. In this table only TooLarge and Irregular count
        // as damaged.
        QCOMPARE(SafeFile::isDamaged(got.status), status != SafeFile::Status::Ok && status != SafeFile::Status::Missing);
    }

    void writeCreatesAndReplaces()
    {
        QVERIFY(SafeFile::write(storePath(), "first"));
        QCOMPARE(TestEnv::readFile(storePath()), QByteArray("first"));
        QVERIFY(SafeFile::write(storePath(), "second, longer"));
        // Going from 14 bytes down to one shows that no tail of the longer content survives.
        QVERIFY(SafeFile::write(storePath(), "3"));
        QCOMPARE(TestEnv::readFile(storePath()), QByteArray("3"));
        // The store must be the only entry, so no temporary file may remain after three writes.
        QCOMPARE(entries(TestEnv::dataFolder()), QStringList{QStringLiteral("store.json")});
    }

    void writeOwnerOnly()
    {
        TestEnv::writeFile(storePath(), "old");
        // Opens the old file to others first, so the check below fails if the new file simply
        // takes over the permissions of the one it replaces.
        QVERIFY(QFile::setPermissions(storePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        QVERIFY(SafeFile::write(storePath(), "secret", SafeFile::Access::OwnerOnly));
        QCOMPARE(TestEnv::readFile(storePath()), QByteArray("secret"));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masks out the owner's bits; the six bits for group and others must all be clear.
        QCOMPARE(QFileInfo(storePath()).permissions() & others, QFileDevice::Permissions());
    }

    // Failures forced by the file system's shape: nothing is written and what
    // was there stays.
    void writeFailureKeepsWhatIsThere_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("file in place of the folder") << "fileAsFolder";
        QTest::newRow("link to a device") << "zero";
        QTest::newRow("link out of the data folder") << "linkOutside";
    }

    void writeFailureKeepsWhatIsThere()
    {
        QFETCH(QString, setup);
        const QString data = TestEnv::dataFolder();
        QString path = storePath();
        if (setup == QLatin1String("folder")) {
            TestEnv::writeFile(path + QStringLiteral("/keep.txt"), "old");
        } else if (setup == QLatin1String("fileAsFolder")) {
            TestEnv::writeFile(data + QStringLiteral("/users"), "old");
            path = data + QStringLiteral("/users/store.json");
        } else if (setup == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            TestEnv::writeFile(outsidePath(), "old");
            QVERIFY(QFile::link(outsidePath(), path));
        }
        // Taken after the obstacle is in place, so the comparison below catches a leftover
        // temporary file as well as an obstacle that was moved or removed.
        const QStringList before = entries(data);

        QVERIFY(!SafeFile::write(path, "new"));
        // With false as the last argument nothing is to be set aside, so the obstacle makes this
        // fail just like the plain write.
        QVERIFY(!SafeFile::replace(path, "new", false));
        QCOMPARE(entries(data), before);
        if (setup == QLatin1String("folder"))
            QCOMPARE(TestEnv::readFile(path + QStringLiteral("/keep.txt")), QByteArray("old"));
        else if (setup == QLatin1String("fileAsFolder"))
            QCOMPARE(TestEnv::readFile(data + QStringLiteral("/users")), QByteArray("old"));
        else if (setup == QLatin1String("linkOutside"))
            QCOMPARE(TestEnv::readFile(outsidePath()), QByteArray("old"));
        QFile::remove(outsidePath());
    }

    // A real full file system: the buffered write fails only at the flush,
    // and the old file must still be whole afterwards.
    void fullDiskKeepsTheOldFile()
    {
        const QString folder = TestEnv::dataFolder() + QStringLiteral("/small");
        SmallTmpfs disk(folder, 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString path = folder + QStringLiteral("/store.json");
        const QByteArray old(3000, 'o');
        // Has to happen while there is still room, so that there is an old file to lose.
        QVERIFY(SafeFile::write(path, old));
        QVERIFY(disk.fill());

        QVERIFY(!SafeFile::write(path, QByteArray(6000, 'n')));
        // Five bytes would fit into the space the old file already occupies. That this fails too
        // shows that the new content is stored in full elsewhere before the old file is given up.
        QVERIFY(!SafeFile::write(path, "short"));
        QCOMPARE(TestEnv::readFile(path), old);
        // Only the file that used up the space and the store remain; the two failed writes leave
        // no partial file taking up room.
        QCOMPARE(entries(folder), QStringList({QStringLiteral("filler"), QStringLiteral("store.json")}));
    }

    void keepDamagedMovesAFile()
    {
        TestEnv::writeFile(storePath(), "{broken");
        QVERIFY(SafeFile::keepDamaged(storePath()));
        QVERIFY(!QFileInfo::exists(storePath()));
        const QStringList copies = TestEnv::damagedCopies(storePath());
        QCOMPARE(copies.size(), 1);
        // The name carries eight and six digits after the marker, and the closing anchor rules out
        // a further suffix on a first copy.
        QVERIFY(QFileInfo(copies.first()).fileName().contains(QRegularExpression(
            QStringLiteral("^store\\.json\\.damaged-\\d{8}-\\d{6}$"))));
        QCOMPARE(TestEnv::readFile(copies.first()), QByteArray("{broken"));

        // A missing file counts as success and creates no second copy, so callers may repeat the
        // call.
        QVERIFY(SafeFile::keepDamaged(storePath())); // nothing left there
        QCOMPARE(TestEnv::damagedCopies(storePath()).size(), 1);
    }

    // A link is moved itself; what it points to is never touched.
    void keepDamagedMovesALink_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("device") << "/dev/zero";
        QTest::newRow("file out of the data folder") << "outside";
        // An existence check that follows links would report nothing here, yet the link itself
        // still has to be moved out of the way.
        QTest::newRow("dangling") << "/nonexistent/store.json";
    }

    void keepDamagedMovesALink()
    {
        QFETCH(QString, target);
        if (target == QLatin1String("outside")) {
            // The real path is known only at run time, so the table holds a keyword that is
            // swapped for it here.
            target = outsidePath();
            TestEnv::writeFile(target, "theirs");
        }
        QVERIFY(QFile::link(target, storePath()));
        QVERIFY(SafeFile::keepDamaged(storePath()));
        const QStringList copies = TestEnv::damagedCopies(storePath());
        QCOMPARE(copies.size(), 1);
        // The copy is still a link with its old target, which shows that the link was renamed and
        // not read and copied.
        QCOMPARE(QFileInfo(copies.first()).symLinkTarget(), target);
        if (target == outsidePath())
            QCOMPARE(TestEnv::readFile(target), QByteArray("theirs"));
    }

    void keepDamagedLeavesAFolder()
    {
        TestEnv::writeFile(storePath() + QStringLiteral("/keep.txt"), "old");
        QVERIFY(!SafeFile::keepDamaged(storePath()));
        // Replacing with true depends on setting the old entry aside first; as a folder is not
        // moved, the new content is not written either.
        QVERIFY(!SafeFile::replace(storePath(), "new", true));
        QCOMPARE(TestEnv::readFile(storePath() + QStringLiteral("/keep.txt")), QByteArray("old"));
        QVERIFY(TestEnv::damagedCopies(storePath()).isEmpty());
    }

    // Three copies at most, the newest ones; other files are left alone.
    void keepsAtMostThreeCopies()
    {
        const QString data = TestEnv::dataFolder();
        // Two near misses for the clean-up: one has the damage marker but belongs to another
        // store, the other starts with this store's name but lacks the marker.
        TestEnv::writeFile(data + QStringLiteral("/other.json.damaged-20200101-000000"), "other");
        TestEnv::writeFile(data + QStringLiteral("/store.json.bak"), "bak");
        // The rounds follow each other quickly and may share one time stamp, as names resolve only
        // to the second. The copies must still get distinct names and keep their order of age: of
        // 1 to 5, the contents 3, 4 and 5 remain.
        for (int i = 1; i <= 5; ++i) {
            TestEnv::writeFile(storePath(), QByteArray::number(i));
            QVERIFY(SafeFile::replace(storePath(), "ok", true));
        }
        QStringList kept;
        for (const QString& copy : TestEnv::damagedCopies(storePath()))
            kept.append(QString::fromLatin1(TestEnv::readFile(copy)));
        QCOMPARE(kept, QStringList({QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
        QCOMPARE(TestEnv::readFile(storePath()), QByteArray("ok"));
        QCOMPARE(TestEnv::readFile(data + QStringLiteral("/other.json.damaged-20200101-000000")), QByteArray("other"));
        QCOMPARE(TestEnv::readFile(data + QStringLiteral("/store.json.bak")), QByteArray("bak"));
    }

    // The configuration is read at start: nothing standing in its place may
    // hold the start or exhaust memory; a link to a real file is fine.
    void configFile_data()
    {
        QTest::addColumn<QString>("setup");
        // Tells whether the file was used: "admin" is the built-in default, while "root" can only
        // come from the file's content.
        QTest::addColumn<QString>("adminName");
        QTest::newRow("named pipe") << "fifo" << "admin";
        QTest::newRow("link to /dev/zero") << "zero" << "admin";
        QTest::newRow("oversized") << "oversized" << "admin";
        QTest::newRow("link to a file anywhere") << "link" << "root";
    }

    void configFile()
    {
        QFETCH(QString, setup);
        QFETCH(QString, adminName);
        const QString path = TestEnv::root() + QStringLiteral("/config-under-test.json");
        QFile::remove(path);
        const QByteArray json = R"({"adminName": "root"})";
        if (setup == QLatin1String("fifo")) {
            QVERIFY(TestEnv::makeFifo(path));
        } else if (setup == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (setup == QLatin1String("oversized")) {
            // Trailing blanks are valid in JSON, so the content would parse and give "root". Only
            // the size limit can lead to the default here.
            TestEnv::writeFile(path, json + QByteArray(2 * 1024 * 1024, ' '));
        } else {
            TestEnv::writeFile(outsidePath(), json);
            QVERIFY(QFile::link(outsidePath(), path));
        }
        QCOMPARE(Config::fromFile(path).adminName, adminName);
        // The path is outside the data folder and is reused by each row, so it is cleared before
        // and after. For a link this removes the link, not its target.
        QFile::remove(path);
    }

    // Every store that makes the data folder (or a user's folder below it)
    // makes it the owner's alone, under a umask that would leave it open.
    void storesMakePrivateFolders_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("userId"); // the user folder below the data folder; empty: signed out
        QTest::newRow("session file") << "session" << "";
        QTest::newRow("key bindings") << "keys" << "";
        QTest::newRow("history, signed out") << "history" << "";
        QTest::newRow("history, signed in") << "history" << "u1";
        QTest::newRow("watch state, signed in") << "state" << "u1";
    }
    void storesMakePrivateFolders()
    {
        QFETCH(QString, store);
        QFETCH(QString, userId);
        const QString parent = QFileInfo(TestEnv::dataFolder()).absolutePath();
        // Takes away the data folder and the folder above it, so the store under test has to
        // create both levels itself.
        QVERIFY(QDir(parent).removeRecursively());
        UserScope::mutableId() = userId;
        // With a umask of 0 the system strips no bits, so the modes seen later are those the code
        // asked for. The umask belongs to the whole process; no check may stand before it is
        // restored, since a failing one returns at once.
        const mode_t old = ::umask(0);
        if (store == QLatin1String("session"))
            AuthService::sessionPath();
        else if (store == QLatin1String("keys"))
            KeybindStore::storagePath();
        else if (store == QLatin1String("history"))
            WatchHistoryStore::load();
        else
            WatchStateStore::load();
        ::umask(old);
        const QString users = TestEnv::dataFolder() + QStringLiteral("/users");
        // Must be worked out while the user id is still set, because the folder depends on it; the
        // id is cleared right after so that it does not leak into later tests.
        const QString folder = UserScope::userFolder();
        UserScope::mutableId().clear();

        QCOMPARE(modeOf(parent), 0700);
        QCOMPARE(modeOf(TestEnv::dataFolder()), 0700);
        // Signed out there is no folder of the user's own, so only the two upper levels are
        // checked.
        if (!userId.isEmpty()) {
            QCOMPARE(modeOf(users), 0700);
            QCOMPARE(modeOf(folder), 0700);
        }
    }

    void makePrivateFolderLeavesWhatIsThere()
    {
        const QString open = TestEnv::dataFolder() + QStringLiteral("/open");
        QVERIFY(QDir().mkdir(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadOther | QFileDevice::ExeOther));
        // Read back instead of assumed, because the umask may have trimmed the requested mode.
        const int before = modeOf(open);
        QVERIFY(SafeFile::makePrivateFolder(open + QStringLiteral("/inner")));
        // Only folders that are newly made become private; an existing parent keeps the mode it
        // had.
        QCOMPARE(modeOf(open), before);
        QCOMPARE(modeOf(open + QStringLiteral("/inner")), 0700);

        const QString file = TestEnv::dataFolder() + QStringLiteral("/plain");
        TestEnv::writeFile(file, "x");
        // A plain file cannot serve as the folder or as a parent of one. Both calls fail and the
        // file keeps its content.
        QVERIFY(!SafeFile::makePrivateFolder(file));
        QVERIFY(!SafeFile::makePrivateFolder(file + QStringLiteral("/below")));
        QCOMPARE(TestEnv::readFile(file), QByteArray("x"));
    }

    // The session file: never written through a link, owner-only, and whole
    // or not at all.
    void sessionFileOverALink()
    {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), AuthService::sessionPath()));
        // Reading through the link gives an empty session instead of running on without end.
        QCOMPARE(AuthService::loadSavedSession().uid, QString());
        AuthSession s;
        s.uid = QStringLiteral("u1");
        s.refreshToken = QStringLiteral("r1");
        AuthService::saveSession(s);
        // Saving put a regular file where the link was, and the data can be read back from it.
        QCOMPARE(AuthService::loadSavedSession().refreshToken, QStringLiteral("r1"));
        QVERIFY(!QFileInfo(AuthService::sessionPath()).isSymLink());
        QCOMPARE(QFileInfo(AuthService::sessionPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // The link went; a session file is not kept aside like a damaged store.
        QVERIFY(TestEnv::damagedCopies(AuthService::sessionPath()).isEmpty());
    }

    void sessionFileOnAFullDisk()
    {
        // Mounted over the data folder itself, so the session path lands on the small file system
        // without any change to the service.
        SmallTmpfs disk(TestEnv::dataFolder(), 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        AuthSession s;
        s.uid = QStringLiteral("u1");
        s.refreshToken = QStringLiteral("r1");
        AuthService::saveSession(s);
        const QByteArray before = TestEnv::readFile(AuthService::sessionPath());
        QVERIFY(disk.fill());

        // The longer token makes the second save need more room than the first, on a disk that has
        // none left.
        s.refreshToken = QString(3000, QLatin1Char('t'));
        AuthService::saveSession(s);
        // The save reports nothing that is used here, so the outcome is judged from the file: its
        // bytes are unchanged and the old token still loads.
        QCOMPARE(TestEnv::readFile(AuthService::sessionPath()), before);
        QCOMPARE(AuthService::loadSavedSession().refreshToken, QStringLiteral("r1"));
    }
};

TARVELO_TEST_MAIN(TestSafeFile)
#include "tst_safefile.moc"
