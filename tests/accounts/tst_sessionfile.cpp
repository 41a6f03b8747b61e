#include "accounts/AuthService.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

AuthSession fullSession()
{
    AuthSession s;
    s.uid = QStringLiteral("uid-1");
    s.email = QStringLiteral("max@example.com");
    s.username = QStringLiteral("Max Power");
    s.idToken = QStringLiteral("it+1/x==");
    s.refreshToken = QStringLiteral("rt+2/y==");
    s.expiresAtMs = 1893456000123;
    return s;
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
        AuthSession other = fullSession();
        other.idToken = QStringLiteral("it+9/x==");
        AuthService::saveSession(other);
        const int second = modeOf(AuthService::sessionPath());
        ::umask(old);
        QCOMPARE(first, 0600);
        QCOMPARE(second, 0600);
        QCOMPARE(AuthService::loadSavedSession().idToken, QStringLiteral("it+9/x=="));
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<qint64>("expiresAtMs");
        QTest::newRow("not json") << QByteArray("{uid: nope") << "" << "" << "" << qint64(0);
        QTest::newRow("array") << QByteArray(R"([{"uid":"u"}])") << "" << "" << "" << qint64(0);
        QTest::newRow("empty uid with tokens")
            << QByteArray(R"({"uid":"","idToken":"t","refreshToken":"r","expiresAtMs":5})") << "" << "" << ""
            << qint64(0);
        QTest::newRow("uid of wrong type") << QByteArray(R"({"uid":42,"idToken":"t"})") << "" << "" << ""
                                           << qint64(0);
        QTest::newRow("no identity token") << QByteArray(R"({"uid":"u","username":"max"})") << "u" << "max" << ""
                                           << qint64(0);
        QTest::newRow("token of wrong type") << QByteArray(R"({"uid":"u","idToken":["t"]})") << "u" << "" << ""
                                             << qint64(0);
        QTest::newRow("fraction truncated") << QByteArray(R"({"uid":"u","expiresAtMs":1234.9})") << "u" << ""
                                            << "" << qint64(1234);
        QTest::newRow("negative fraction toward zero")
            << QByteArray(R"({"uid":"u","expiresAtMs":-1234.9})") << "u" << "" << "" << qint64(-1234);
        QTest::newRow("expiry as text") << QByteArray(R"({"uid":"u","expiresAtMs":"99"})") << "u" << "" << ""
                                        << qint64(0);
        QTest::newRow("expiry out of range") << QByteArray(R"({"uid":"u","expiresAtMs":1e300})") << "u" << ""
                                             << "" << qint64(0);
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
        QVERIFY(QDir().rmdir(path));

        QVERIFY(TestEnv::makeFifo(path));
        QVERIFY(AuthService::loadSavedSession().uid.isEmpty()); // never blocks on the pipe
    }

    void clearRemovesAndToleratesMissing()
    {
        AuthService::saveSession(fullSession());
        AuthService::clearSession();
        QVERIFY(!QFileInfo::exists(AuthService::sessionPath()));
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
        TestEnv::writeFile(source, TestEnv::readFile(path));
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(path).constData(), nullptr, MS_BIND,
                    nullptr)
            != 0)
            QSKIP("bind mounts need root");
        AuthService::clearSession();
        const AuthSession after = AuthService::loadSavedSession();
        const QByteArray left = TestEnv::readFile(path);
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);

        QVERIFY(after.uid.isEmpty());
        QVERIFY2(!left.contains("it+1/x==") && !left.contains("rt+2/y=="), left.constData());
        QVERIFY(TestEnv::readFile(source) == left);
    }
};

TARVELO_TEST_MAIN(TestSessionFile)
#include "tst_sessionfile.moc"
