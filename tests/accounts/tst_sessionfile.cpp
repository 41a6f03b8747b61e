/*
 * Checks how AuthService keeps a session in one file: what comes back after saving, who may read
 * it, and what happens when something else is at its path. init() gives each test a fresh data
 * folder; the tests then save, load or clear, and look at the file system directly instead of
 * relying on return values alone. The tests of access rights set the umask to 0, so that only the
 * mode chosen by the code can limit access. They restore it before the first check, because a
 * failed check leaves the function at once.
 */
#include "accounts/AuthService.h"
#include "core/SafeFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// stat() follows links, so for a link this is the mode of its target. The mask keeps the special
// bits too, so a result of 0600 rules them out as well. A failed call gives -1, which equals no
// real mode.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The tokens contain "+", "/" and "=", characters that a wrong encoding would change.
AuthSession fullSession()
{
    AuthSession s;
    s.uid = QStringLiteral("uid-1");
    s.email = QStringLiteral("max@example.com");
    s.username = QStringLiteral("Max Power");
    s.idToken = QStringLiteral("it+1/x==");
    s.refreshToken = QStringLiteral("rt+2/y==");
    // Too large for 32 bits and not a round number, so narrowing or rounding on the way to the
    // file and back would show.
    s.expiresAtMs = 1893456000123;
    return s;
}

// What the store's hook saw of each temporary copy, the moment it existed.
struct CopySeen
{
    // A mode of -1 means the same as in modeOf(): nothing could be read at that path.
    QString path;
    int mode = -1;
};
// The hook is a plain function and cannot capture anything, so it shares its findings with the
// test through this list. The list outlives a single data row and has to be cleared before use.
QList<CopySeen>& copiesSeen()
{
    static QList<CopySeen> seen;
    return seen;
}

// The mode is read inside the hook, since by the end of the save the copy may have been renamed or
// had its rights changed.
void noteCopy(const QString& path)
{
    copiesSeen().append({path, modeOf(path)});
}

// Entries of the data folder that belong to the session file.
QStringList sessionEntries()
{
    // System and Hidden make the list include pipes, broken links and dot files, which a plain
    // listing would leave out.
    QStringList names = QDir(TestEnv::dataFolder())
                            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Matches by prefix, so a leftover with an ending added to the file's name is found as well.
    names.removeIf([](const QString& name) { return !name.startsWith(QLatin1String("auth_session")); });
    return names;
}

} // namespace

class TestSessionFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { TestEnv::resetDataFolder(); }

    void pathIsInDataFolder()
    {
        QCOMPARE(AuthService::sessionPath(), TestEnv::dataFolder() + QStringLiteral("/auth_session.json"));
    }

    // Compares field by field, so a failure names the field that was lost.
    void roundTripKeepsEveryField()
    {
        const AuthSession s = fullSession();
        AuthService::saveSession(s);
        const AuthSession back = AuthService::loadSavedSession();
        QCOMPARE(back.uid, s.uid);
        QCOMPARE(back.email, s.email);
        QCOMPARE(back.username, s.username);
        QCOMPARE(back.idToken, s.idToken);
        QCOMPARE(back.refreshToken, s.refreshToken);
        QCOMPARE(back.expiresAtMs, s.expiresAtMs);
        // Written as an integer, not in exponent form.
        QVERIFY(TestEnv::readFile(AuthService::sessionPath()).contains("1893456000123"));
    }

    // Tokens are readable by the owner alone, from the first write on and
    // after a rewrite, whatever the umask.
    void ownerOnlyFromFirstWrite()
    {
        const mode_t old = ::umask(0);
        AuthService::saveSession(fullSession());
        const int first = modeOf(AuthService::sessionPath());
        // The second save carries a different token. Reading that token back at the end proves
        // that the file was really rewritten and not just left with its first mode.
        AuthSession other = fullSession();
        other.idToken = QStringLiteral("it+9/x==");
        AuthService::saveSession(other);
        const int second = modeOf(AuthService::sessionPath());
        ::umask(old);
        QCOMPARE(first, 0600);
        QCOMPARE(second, 0600);
        QCOMPARE(AuthService::loadSavedSession().idToken, QStringLiteral("it+9/x=="));
    }

    // Not only the final file: the temporary copy is owner-only as it is
    // created, under a umask that leaves any other new file open to all.
    void temporaryCopyOwnerOnlyAsCreated_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("first save") << false;
        QTest::newRow("rewrite") << true;
    }
    void temporaryCopyOwnerOnlyAsCreated()
    {
        QFETCH(bool, fileThere);
        if (fileThere)
            QVERIFY(AuthService::saveSession(fullSession()));
        // The first save comes before the list is cleared and the hook is set, so exactly one copy
        // is expected in both rows.
        copiesSeen().clear();
        SafeFile::setCopyCreatedHookForTesting(&noteCopy);
        const mode_t old = ::umask(0);
        const bool saved = AuthService::saveSession(fullSession());
        ::umask(old);
        // Removed before the checks: if one of them failed first, the hook would stay set for
        // later tests.
        SafeFile::setCopyCreatedHookForTesting(nullptr);

        QVERIFY(saved);
        QCOMPARE(copiesSeen().size(), 1);
        QCOMPARE(copiesSeen().first().mode, 0600);
        // The copy has to be in the same folder as the final file, because a rename can replace a
        // file in one step only within one file system.
        QCOMPARE(QFileInfo(copiesSeen().first().path).absolutePath(), TestEnv::dataFolder());
        QCOMPARE(modeOf(AuthService::sessionPath()), 0600);
        QCOMPARE(sessionEntries(), QStringList{QStringLiteral("auth_session.json")});
    }

    // The data folder, made where the session file needs it, is the
    // owner's alone, and so is a parent made with it.
    void dataFolderMadeOwnerOnly()
    {
        const QString parent = QFileInfo(TestEnv::dataFolder()).absolutePath();
        // With the parent gone too, the save has to create two levels of folders, and both are
        // checked.
        QVERIFY(QDir(parent).removeRecursively());
        const mode_t old = ::umask(0);
        const bool saved = AuthService::saveSession(fullSession());
        ::umask(old);
        QVERIFY(saved);
        // With a umask of 0, a folder made with default rights would be open to everyone. The
        // owner keeps the execute bit, without which the folder could not be entered.
        QCOMPARE(modeOf(TestEnv::dataFolder()), 0700);
        QCOMPARE(modeOf(parent), 0700);
    }

    // Something unreadable at the path is deleted before the save, not kept
    // aside as a copy: it may hold tokens, and nothing else worth keeping.
    void unreadableFileIsDeletedNotKept_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("past the size cap") << "large";
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link out of the data folder") << "linkOutside";
        QTest::newRow("link to a device") << "zero";
    }
    void unreadableFileIsDeletedNotKept()
    {
        QFETCH(QString, setup);
        const QString path = AuthService::sessionPath();
        const QString outside = TestEnv::root() + QStringLiteral("/outside-session.json");
        // A complete old session with tokens of its own, so anything that survives can be told
        // apart from the new one.
        const QByteArray old = R"({"uid":"old","idToken":"it+old/x==","refreshToken":"rt+old/y=="})";
        if (setup == QLatin1String("large")) {
            // Spaces after the object are still valid JSON, so the size is the only thing wrong:
            // the content is longer than the limit by exactly the length of the old session.
            TestEnv::writeFile(path, old + QByteArray(SafeFile::kSmallFileMaxBytes, ' '));
        } else if (setup == QLatin1String("fifo")) {
            // Opening a pipe for reading normally waits for a writer, so a save that simply opened
            // the path could hang here.
            QVERIFY(TestEnv::makeFifo(path));
        } else if (setup == QLatin1String("linkOutside")) {
            TestEnv::writeFile(outside, old);
            QVERIFY(QFile::link(outside, path));
        } else {
            // The device delivers bytes without end, so reading until the end of the file would
            // never finish.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }

        QVERIFY(AuthService::saveSession(fullSession()));
        QCOMPARE(sessionEntries(), QStringList{QStringLiteral("auth_session.json")});
        // Mode and content alone would also fit a link whose target had been overwritten; this
        // shows that the link itself was replaced.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(AuthService::loadSavedSession().idToken, fullSession().idToken);
        // Deleting removes the link and must leave the file it points to unchanged.
        if (setup == QLatin1String("linkOutside"))
            QCOMPARE(TestEnv::readFile(outside), old);
    }

    // A folder at the path cannot be deleted: the save says so, and what is
    // inside stays.
    void folderInTheWayIsReported()
    {
        const QString path = AuthService::sessionPath();
        // The file inside keeps the folder from being empty, so removing it as an empty folder
        // fails too.
        TestEnv::writeFile(path + QStringLiteral("/keep"), "x");
        QVERIFY(!AuthService::saveSession(fullSession()));
        QVERIFY(!AuthService::isSessionSaved(fullSession()));
        QCOMPARE(TestEnv::readFile(path + QStringLiteral("/keep")), QByteArray("x"));
        QCOMPARE(sessionEntries(), QStringList{QStringLiteral("auth_session.json")});

        // The same session can be saved once the path is free, so the earlier failure came from
        // the folder alone.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(AuthService::saveSession(fullSession()));
        QVERIFY(AuthService::isSessionSaved(fullSession()));
        AuthSession renewed = fullSession();
        renewed.idToken = QStringLiteral("it+new/x==");
        // The uid is the same and only the token is new, so the comparison covers the tokens and
        // not just the account.
        QVERIFY(!AuthService::isSessionSaved(renewed));
    }

    // Expected values after loading odd content. Without a usable uid the whole session is empty;
    // with one, only the faulty field falls back to its empty value or 0.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<qint64>("expiresAtMs");
        QTest::newRow("not json") << QByteArray("{uid: nope") << "" << "" << "" << qint64(0);
        QTest::newRow("array") << QByteArray(R"([{"uid":"u"}])") << "" << "" << "" << qint64(0);
        // The other fields are valid here, but without a uid none of them may be taken over.
        QTest::newRow("empty uid with tokens")
            << QByteArray(R"({"uid":"","idToken":"t","refreshToken":"r","expiresAtMs":5})") << "" << "" << ""
            << qint64(0);
        QTest::newRow("uid of wrong type") << QByteArray(R"({"uid":42,"idToken":"t"})") << "" << "" << ""
                                           << qint64(0);
        QTest::newRow("no identity token") << QByteArray(R"({"uid":"u","username":"max"})") << "u" << "max" << ""
                                           << qint64(0);
        QTest::newRow("token of wrong type") << QByteArray(R"({"uid":"u","idToken":["t"]})") << "u" << "" << ""
                                             << qint64(0);
        // 1234.9 becomes 1234. The next row shows that the fraction is cut off and not rounded
        // down, as -1234.9 gives -1234 and not -1235.
        QTest::newRow("fraction truncated") << QByteArray(R"({"uid":"u","expiresAtMs":1234.9})") << "u" << ""
                                            << "" << qint64(1234);
        QTest::newRow("negative fraction toward zero")
            << QByteArray(R"({"uid":"u","expiresAtMs":-1234.9})") << "u" << "" << "" << qint64(-1234);
        QTest::newRow("expiry as text") << QByteArray(R"({"uid":"u","expiresAtMs":"99"})") << "u" << "" << ""
                                        << qint64(0);
        // The number does not fit into 64 bits, so it counts as 0 and is not brought down to the
        // largest value.
        QTest::newRow("expiry out of range") << QByteArray(R"({"uid":"u","expiresAtMs":1e300})") << "u" << ""
                                             << "" << qint64(0);
        // None of the letters is allowed in a name, so it ends up empty, yet the uid still counts
        // and the user stays signed in.
        QTest::newRow("name cleaned") << QByteArray(R"({"uid":"u","username":"Иван"})") << "u" << "" << ""
                                      << qint64(0);
    }
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, uid);
        QFETCH(QString, username);
        QFETCH(QString, idToken);
        QFETCH(qint64, expiresAtMs);
        const QString path = AuthService::sessionPath();
        TestEnv::writeFile(path, content);

        const AuthSession s = AuthService::loadSavedSession();
        QCOMPARE(s.uid, uid);
        QCOMPARE(s.username, username);
        QCOMPARE(s.idToken, idToken);
        QCOMPARE(s.expiresAtMs, expiresAtMs);
        // The table has no columns for these two fields, so it is checked here that they go with
        // the uid.
        if (uid.isEmpty())
            QVERIFY(s.refreshToken.isEmpty() && s.email.isEmpty());
        // Whatever it held, the file is left as it was for the user to see.
        QCOMPARE(TestEnv::readFile(path), content);
    }

    void unreadableOrOddFileMeansSignedOut()
    {
        const QString path = AuthService::sessionPath();
        QVERIFY(QDir().mkpath(path));
        QVERIFY(AuthService::loadSavedSession().uid.isEmpty());
        AuthService::clearSession(); // a folder: neither removed nor a crash
        QVERIFY(QFileInfo(path).isDir());
        // rmdir() removes only an empty folder; it frees the path for the pipe.
        QVERIFY(QDir().rmdir(path));

        QVERIFY(TestEnv::makeFifo(path));
        QVERIFY(AuthService::loadSavedSession().uid.isEmpty()); // never blocks on the pipe
    }

    void clearRemovesAndToleratesMissing()
    {
        AuthService::saveSession(fullSession());
        AuthService::clearSession();
        QVERIFY(!QFileInfo::exists(AuthService::sessionPath()));
        // Clearing a second time finds no file and must pass quietly.
        AuthService::clearSession();
        QVERIFY(AuthService::loadSavedSession().uid.isEmpty());
    }

    // A file that cannot be deleted (here a mount point: unlink fails even
    // for root) must not sign the user in again.
    void undeletableFileIsEmptiedOnSignOut()
    {
        AuthService::saveSession(fullSession());
        const QString path = AuthService::sessionPath();
        const QString source = TestEnv::root() + QStringLiteral("/mounted-session.json");
        // The mounted file starts with the same tokens, so signing out has something to erase.
        TestEnv::writeFile(source, TestEnv::readFile(path));
        // From here on the path shows the source file, and writing to the path changes the source.
        // If the mount fails, nothing has to be undone before skipping.
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(path).constData(), nullptr, MS_BIND,
                    nullptr)
            != 0)
            QSKIP("bind mounts need root");
        AuthService::clearSession();
        // Both results are taken before unmounting, because afterwards the path shows the first
        // file again, with its tokens still in it.
        const AuthSession after = AuthService::loadSavedSession();
        const QByteArray left = TestEnv::readFile(path);
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);

        QVERIFY(after.uid.isEmpty());
        QVERIFY2(!left.contains("it+1/x==") && !left.contains("rt+2/y=="), left.constData());
        // The source has the same content as was seen through the path, so the tokens are gone
        // from the file itself.
        QVERIFY(TestEnv::readFile(source) == left);
    }
};

// The class uses Q_OBJECT inside a source file, so the code that moc generates for it is included
// after its definition.
TARVELO_TEST_MAIN(TestSessionFile)
#include "tst_sessionfile.moc"
