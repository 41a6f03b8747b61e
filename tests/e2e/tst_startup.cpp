#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// Starts the real program the way a user would, with its data folder and
// every service address pointing at fakes on this machine.
class TestStartup : public QObject
{
    Q_OBJECT

    FakeHttpServer services;
    QTemporaryDir home;

    struct Run
    {
        std::unique_ptr<QProcess> process;
        QString output;
    };

    std::unique_ptr<QProcess> start(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TARVELO_CONFIG"), home.filePath(QStringLiteral("tarvelo.json")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*.debug=false"));
        env.remove(QStringLiteral("DISPLAY"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(TARVELO_BINARY), arguments);
        return process;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(services.listen());
        QJsonObject config;
        const QString base = services.baseUrl();
        for (const char* key : {"catalogueBaseUrl", "catalogueImageBaseUrl", "identityUrl", "tokenUrl",
                                "cloudDatabaseUrl", "showSiteUrl", "movieSiteUrl", "embedSiteUrl",
                                "aliasEditorUrl", "projectSiteUrl", "adminApiUrl"})
            config.insert(QLatin1String(key), QString(base + QLatin1Char('/') + QLatin1String(key) + QLatin1Char('/')));
        config.insert(QStringLiteral("catalogueApiKey"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        QFile file(home.filePath(QStringLiteral("tarvelo.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
    }

    // One run writes the page, the other cannot save it; both run at once to
    // keep the wait for the timed walk to one.
    void capturePage()
    {
        const QString good = home.filePath(QStringLiteral("page.png"));
        const QString bad = home.filePath(QStringLiteral("no-such-folder/page.png"));
        auto writing = start({QStringLiteral("--capture-page"), good});
        auto failing = start({QStringLiteral("--capture-page"), bad});
        QVERIFY(writing->waitForStarted(10000));
        QVERIFY(failing->waitForStarted(10000));

        for (QProcess* p : {writing.get(), failing.get()}) {
            QSignalSpy finished(p, &QProcess::finished);
            if (p->state() != QProcess::NotRunning)
                QVERIFY(finished.wait(120000));
        }
        const QString goodLog = QString::fromUtf8(writing->readAll());
        const QString badLog = QString::fromUtf8(failing->readAll());

        QCOMPARE(writing->exitStatus(), QProcess::NormalExit);
        QVERIFY2(writing->exitCode() == 0, qPrintable(goodLog));
        QVERIFY2(goodLog.contains(QStringLiteral("Schriftart geladen: \"Poppins\"")), qPrintable(goodLog));
        QVERIFY2(goodLog.contains(QStringLiteral("capture-page: page 1000 x")), qPrintable(goodLog));
        QVERIFY2(goodLog.contains(QStringLiteral("capture-page: wrote ") + good), qPrintable(goodLog));
        const QImage image(good);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), 1000);
        QVERIFY(image.height() > 0);

        QCOMPARE(failing->exitStatus(), QProcess::NormalExit);
        QVERIFY2(failing->exitCode() == 1, qPrintable(badLog));
        QVERIFY2(badLog.contains(QStringLiteral("capture-page: save failed ") + bad), qPrintable(badLog));
        QVERIFY(!QFile::exists(bad));

        // The data folder is the isolated one, and no key reached the log.
        QVERIFY(!goodLog.contains(QStringLiteral("0123456789abcdef0123456789abcdef")));
    }

    // Without a path after the option the program starts normally.
    void optionWithoutPathStartsNormally()
    {
        auto process = start({QStringLiteral("--capture-page")});
        QVERIFY(process->waitForStarted(10000));
        QSignalSpy finished(process.get(), &QProcess::finished);
        QVERIFY(!finished.wait(3000)); // still running: the event loop is up
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        const QString log = QString::fromUtf8(process->readAll());
        QVERIFY(!log.contains(QStringLiteral("capture-page")));
    }
};

TARVELO_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
