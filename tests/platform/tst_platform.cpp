/*
 * Calls Platform's static functions with a RecordingPlatform in place, whose lists show which
 * requests would have reached the desktop. Addresses are sorted into accepted and refused, while
 * starts and quits are noted instead of carried out. Tests that record make a fresh recorder, so
 * their counts begin at zero. The Unix-only test makes none and starts a real process.
 */
#include "platform/Platform.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

class TestPlatform : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("https") << "https://example.org/stream/x" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/a?b=c" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "ms-settings:privacy" << false;
        QTest::newRow("relative") << "/stream/x" << false;
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, handedOver);
        RecordingPlatform recorder;
        QCOMPARE(Platform::openUrl(QUrl(address)), handedOver);
        // The return value alone would not show that a refused address stayed away from the
        // desktop.
        QCOMPARE(recorder.openedUrls.size(), handedOver ? 1 : 0);
    }

    void refusedByDesktopIsReported()
    {
        RecordingPlatform recorder;
        recorder.openUrlResult = false;
        QVERIFY(!Platform::openUrl(QUrl(QStringLiteral("https://example.org/"))));
        // One entry proves that the false came from the desktop's result, not from an early
        // refusal.
        QCOMPARE(recorder.openedUrls.size(), 1);
    }

    void startAndQuitAreRecorded()
    {
        RecordingPlatform recorder;
        QVERIFY(Platform::startDetached(QStringLiteral("/tmp/setup.exe"), {QStringLiteral("/SILENT")},
                                        QStringLiteral("/tmp")));
        // An empty program is refused before it is recorded, so the counts below stay at one.
        QVERIFY(!Platform::startDetached(QString(), {}, QStringLiteral("/tmp")));
        Platform::quit(3);
        QCOMPARE(recorder.startedProcesses.size(), 1);
        QCOMPARE(recorder.startedProcesses.first().second, QStringList{QStringLiteral("/SILENT")});
        QCOMPARE(recorder.startedIn, QStringList{QStringLiteral("/tmp")});
        QCOMPARE(recorder.quitCodes, QList<int>{3});
    }

#ifdef Q_OS_UNIX
    // The real start runs the program in the folder it is given: a relative
    // file it writes lands there.
    void desktopStartUsesTheWorkingFolder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(Platform::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("pwd -P > started-here.txt")},
                                        folder.path()));
        const QString written = folder.filePath(QStringLiteral("started-here.txt"));
        // The start does not wait for the shell, and the shell creates the file before pwd fills
        // it, hence polling for size instead of existence.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(written).size() > 0, 10000);
        QCOMPARE(QString::fromLocal8Bit(TestEnv::readFile(written)).trimmed(),
                 QFileInfo(folder.path()).canonicalFilePath());
    }
#endif
};

TARVELO_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
