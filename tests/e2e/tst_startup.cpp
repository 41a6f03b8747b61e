#include "browse/CategoryCache.h"
#include "browse/CategorySections.h"
#include "core/Types.h"
#include "core/WatchHistoryStore.h"
#include "posters/CacheManager.h"
#include "support/FakeCatalogue.h"
#include "support/FakeProjectSite.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

// Starts the real program the way a user would: a data folder that already
// holds the category cache, cached posters, a watch state and a history, and
// every service address pointing at fakes on this machine.
class TestStartup : public QObject
{
    Q_OBJECT

    FakeCatalogue services;
    FakeProjectSite site;
    QTemporaryDir home;
    QList<QColor> rowColours;      // one per shows-mode row, posters of that row
    QColor nowWatchingColour;

    QString dataFolder() const { return home.filePath(QStringLiteral("data/Tarvelo/Tarvelo")); }

    static QColor colourFor(int index)
    {
        // Saturated, well apart, and unlike the dark theme and the accent.
        return QColor::fromHsv((index * 47) % 360, 230, 235);
    }

    void writePoster(const QString& posterPath, const QColor& colour)
    {
        QImage master(720, 1040, QImage::Format_RGB32);
        master.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(master.save(&buffer, "JPEG", 95));
        TestEnv::writeFile(dataFolder() + QStringLiteral("/posters/") + CacheManager::posterCacheFileName(posterPath),
                           bytes);
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QString& configName = QStringLiteral("tarvelo.json"))
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TARVELO_CONFIG"), home.filePath(configName));
        env.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*.debug=false"));
        env.remove(QStringLiteral("DISPLAY"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(TARVELO_BINARY), arguments);
        return process;
    }

    // Solid blocks 3 pixels wide and at least 16 high of the fixed section
    // accent colour in the left margin: one per section title (the badges
    // share the colour but are wider, and their letter gaps lie further in).
    static QList<int> accentBars(const QImage& image)
    {
        const QRgb accent = qRgb(0x8A, 0x8A, 0xFF);
        QList<int> tops;
        for (int x = 8; x + 3 <= qMin(26, image.width()); ++x) {
            for (int y = 0; y + 16 <= image.height(); ++y) {
                bool solid = true;
                for (int dy = 0; dy < 16 && solid; ++dy)
                    for (int dx = 0; dx < 3 && solid; ++dx)
                        solid = (image.pixel(x + dx, y + dy) & 0xFFFFFF) == (accent & 0xFFFFFF);
                // Exactly three pixels wide: the badges are filled with the
                // same colour but are wider.
                const auto isAccent = [&](int px, int py) {
                    return px >= 0 && px < image.width()
                           && (image.pixel(px, py) & 0xFFFFFF) == (accent & 0xFFFFFF);
                };
                if (!solid || isAccent(x - 1, y + 8) || isAccent(x + 3, y + 8))
                    continue;
                bool known = false;
                for (int top : tops)
                    known = known || qAbs(top - y) < 30;
                if (!known)
                    tops.append(y);
                y += 16;
            }
        }
        std::sort(tops.begin(), tops.end());
        return tops;
    }

    static int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 14)
    {
        int count = 0;
        for (int y = 0; y < image.height(); y += 2) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb p = line[x];
                if (qAbs(qRed(p) - colour.red()) <= tolerance && qAbs(qGreen(p) - colour.green()) <= tolerance
                    && qAbs(qBlue(p) - colour.blue()) <= tolerance)
                    ++count;
            }
        }
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(services.listen());

        Config config = services.config();
        QJsonObject file;
        file.insert(QStringLiteral("catalogueBaseUrl"), config.catalogueBaseUrl);
        file.insert(QStringLiteral("catalogueImageBaseUrl"), config.catalogueImageBaseUrl);
        file.insert(QStringLiteral("catalogueApiKey"), config.catalogueApiKey);
        const QString closed = QStringLiteral("http://127.0.0.1:1/");
        for (const char* key : {"identityUrl", "tokenUrl", "cloudDatabaseUrl", "showSiteUrl", "movieSiteUrl",
                                "embedSiteUrl", "aliasEditorUrl", "projectSiteUrl", "adminApiUrl"})
            file.insert(QLatin1String(key), closed);
        TestEnv::writeFile(home.filePath(QStringLiteral("tarvelo.json")), QJsonDocument(file).toJson());
        // The same with the project site and the admin service on a fake.
        QVERIFY(site.listen());
        file.insert(QStringLiteral("projectSiteUrl"), site.baseUrl());
        file.insert(QStringLiteral("adminApiUrl"), site.baseUrl());
        TestEnv::writeFile(home.filePath(QStringLiteral("tarvelo-site.json")), QJsonDocument(file).toJson());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("tmp")));

        // 21 rows x 20 items per mode; every shows row in a colour of its own.
        QJsonObject root;
        int row = 0;
        for (bool shows : {true, false}) {
            QJsonObject mode;
            for (const CategorySections::Category& category : CategorySections::table()) {
                const QColor colour = colourFor(row);
                if (shows)
                    rowColours.append(colour);
                QJsonArray items;
                for (int i = 0; i < 20; ++i) {
                    MediaItem item;
                    item.id = 1000 * (row + 1) + i;
                    item.title = QStringLiteral("%1 %2").arg(category.title).arg(i + 1);
                    item.rating = 6.0 + (i % 30) / 10.0;
                    item.posterPath = QStringLiteral("/e2e_%1_%2.jpg").arg(row).arg(i);
                    item.isMovie = !shows;
                    items.append(CategoryCache::itemToJson(item));
                    if (shows)
                        writePoster(item.posterPath, colour);
                }
                mode.insert(category.key, items);
                ++row;
            }
            root.insert(shows ? QStringLiteral("serien") : QStringLiteral("filme"), mode);
        }
        root.insert(QLatin1String(CategoryCache::kSavedAtKey), QDateTime::currentSecsSinceEpoch());
        TestEnv::writeFile(dataFolder() + QStringLiteral("/category_cache.json"), CategoryCache::serialize(root));

        // What is being watched, and a short history.
        nowWatchingColour = QColor(250, 250, 40);
        writePoster(QStringLiteral("/e2e_now.jpg"), nowWatchingColour);
        TestEnv::writeFile(dataFolder() + QStringLiteral("/watch_state.txt"),
                           "Das Haus am See\n77\n2\n5\nDas Haus am See\n/e2e_now.jpg\nfalse\n");
        QJsonArray history;
        for (int i = 0; i < 5; ++i) {
            QJsonObject e;
            e.insert(QStringLiteral("showTitle"), QStringLiteral("Verlauf %1").arg(i + 1));
            e.insert(QStringLiteral("showId"), 500 + i);
            e.insert(QStringLiteral("season"), 1);
            e.insert(QStringLiteral("episode"), i + 1);
            e.insert(QStringLiteral("posterPath"), QStringLiteral("/e2e_now.jpg"));
            e.insert(QStringLiteral("isMovie"), false);
            e.insert(QStringLiteral("watchedAt"), QDateTime::currentSecsSinceEpoch() - 600 * (i + 1));
            history.append(e);
        }
        TestEnv::writeFile(dataFolder() + QStringLiteral("/watch_history.json"), QJsonDocument(history).toJson());
    }

    // One run writes the page, the other cannot save it; both run at once to
    // keep the wait for the timed walk to one.
    void capturePage()
    {
        const QByteArray cacheBefore = TestEnv::readFile(dataFolder() + QStringLiteral("/category_cache.json"));
        const QString good = home.filePath(QStringLiteral("page.png"));
        const QString bad = home.filePath(QStringLiteral("no-such-folder/page.png"));
        auto writing = start({QStringLiteral("--capture-page"), good});
        auto failing = start({QStringLiteral("--capture-page"), bad});
        QVERIFY(writing->waitForStarted(10000));
        QVERIFY(failing->waitForStarted(10000));

        for (QProcess* p : {writing.get(), failing.get()}) {
            QSignalSpy finished(p, &QProcess::finished);
            if (p->state() != QProcess::NotRunning)
                QVERIFY(finished.wait(150000));
        }
        const QString goodLog = QString::fromUtf8(writing->readAll());
        const QString badLog = QString::fromUtf8(failing->readAll());

        QCOMPARE(writing->exitStatus(), QProcess::NormalExit);
        QVERIFY2(writing->exitCode() == 0, qPrintable(goodLog));
        QVERIFY2(goodLog.contains(QStringLiteral("Schriftart geladen: \"Poppins\"")), qPrintable(goodLog));
        const QRegularExpression pageLine(QStringLiteral("capture-page: page (\\d+) x (\\d+) layout items (\\d+)"));
        const QRegularExpressionMatch page = pageLine.match(goodLog);
        QVERIFY2(page.hasMatch(), qPrintable(goodLog));
        // Top bar, strip, now-watching card, search, 21 sections, stretch.
        QCOMPARE(page.captured(3).toInt(), 26);
        QVERIFY2(goodLog.contains(QStringLiteral("capture-page: wrote ") + good), qPrintable(goodLog));

        QImage image(good);
        QVERIFY(!image.isNull());
        image = image.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.width(), page.captured(1).toInt());
        QCOMPARE(image.height(), page.captured(2).toInt());
        QVERIFY(image.width() > 900 && image.width() <= 1000);
        QVERIFY(image.height() > 900);

        // Every section of the shows mode was inserted, with its title bar.
        const QList<int> bars = accentBars(image);
        if (!qEnvironmentVariableIsEmpty("TARVELO_E2E_KEEP"))
            image.save(qEnvironmentVariable("TARVELO_E2E_KEEP"));
        QString barList;
        for (int top : bars)
            barList += QString::number(top) + QLatin1Char(' ');
        QVERIFY2(bars.size() == 17, qPrintable(barList));

        // Rows were built as the walk reached them and showed their posters
        // from the cache: most shows-mode row colours appear on the page (the
        // walk's timing is fixed, so a very busy machine may leave the last
        // row or two still decoding).
        int rowsWithPosters = 0;
        int index = 0;
        for (const CategorySections::Category& category : CategorySections::table()) {
            if (category.inShows && pixelsNear(image, rowColours.at(index)) > 2000)
                ++rowsWithPosters;
            ++index;
        }
        QVERIFY2(rowsWithPosters >= 12, qPrintable(QString::number(rowsWithPosters)));
        // The now-watching card and the strip show their poster.
        QVERIFY(pixelsNear(image, nowWatchingColour) > 1000);

        // Started from the cache: no catalogue list request at all, and every
        // poster came from the poster cache.
        QCOMPARE(services.catalogueRequests().size(), 0);
        QCOMPARE(services.imageRequests().size(), 0);
        QCOMPARE(TestEnv::readFile(dataFolder() + QStringLiteral("/category_cache.json")), cacheBefore);

        QCOMPARE(failing->exitStatus(), QProcess::NormalExit);
        QVERIFY2(failing->exitCode() == 1, qPrintable(badLog));
        QVERIFY2(badLog.contains(QStringLiteral("capture-page: save failed ") + bad), qPrintable(badLog));
        QVERIFY(!QFile::exists(bad));

        // No key reached the log.
        QVERIFY(!goodLog.contains(QLatin1String(FakeCatalogue::kTestApiKey)));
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

    // The three delayed checks of a normal start: the build list, the update
    // check and the client report with the stored install id, at about 1.2,
    // 2.5, 4 and 15 seconds. Nothing is downloaded, run or installed.
    void delayedChecksGoOutOnTime()
    {
        site.setBuilds(QJsonDocument::fromJson(
                           R"({"builds":[{"platform":"windows","version":"1.1.25","status":"ok"}]})")
                           .object());
        site.setManifest(site.manifestFor(QStringLiteral("1.1.25")));
        site.setClientReply(QJsonObject());
        site.server().clearRequests();

        QElapsedTimer clock;
        QHash<QString, QList<qint64>> seenAt;
        QList<FakeRequest> reports;
        const auto connection = connect(&site.server(), &FakeHttpServer::requestReceived, this,
                                        [&](const FakeRequest& request) {
                                            seenAt[request.path].append(clock.elapsed());
                                            if (request.path == FakeProjectSite::clientPath)
                                                reports.append(request);
                                        });
        clock.start();
        auto process = start({}, QStringLiteral("tarvelo-site.json"));
        QVERIFY(process->waitForStarted(10000));
        const bool twoReports = QTest::qWaitFor([&] { return reports.size() >= 2; }, 60000);
        QVERIFY(process->state() == QProcess::Running);
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        const QString log = QString::fromUtf8(process->readAll());
        QVERIFY2(twoReports, qPrintable(log));

        // In order, and the report every 15 s after the first at 4 s.
        QCOMPARE(seenAt.value(FakeProjectSite::buildsPath).size(), 1);
        QCOMPARE(seenAt.value(FakeProjectSite::manifestPath).size(), 1);
        const qint64 builds = seenAt.value(FakeProjectSite::buildsPath).first();
        const qint64 manifest = seenAt.value(FakeProjectSite::manifestPath).first();
        const QList<qint64> reportTimes = seenAt.value(FakeProjectSite::clientPath);
        QVERIFY2(builds >= 1200 && builds < manifest && manifest < reportTimes.at(0), qPrintable(log));
        QVERIFY(reportTimes.at(0) - builds >= 2000);
        QVERIFY(reportTimes.at(1) - reportTimes.at(0) >= 9000);

        // Signed out, with the install id kept in the settings store.
        const QString stored = QSettings(home.filePath(QStringLiteral("config/Tarvelo/Tarvelo.conf")),
                                         QSettings::IniFormat)
                                   .value(QStringLiteral("installId"))
                                   .toString();
        QVERIFY(!QUuid::fromString(stored).isNull());
        for (const FakeRequest& report : std::as_const(reports)) {
            QCOMPARE(report.queryValue(QStringLiteral("install")), stored);
            QCOMPARE(report.queryValue(QStringLiteral("version")), QStringLiteral("1.1.25"));
            QCOMPARE(report.queryValue(QStringLiteral("code")), QStringLiteral("112500"));
            QCOMPARE(report.queryValue(QStringLiteral("account")), QString());
            QCOMPARE(report.queryValue(QStringLiteral("guest")), QStringLiteral("1"));
        }

        // Nothing fetched to install, nothing started.
        QCOMPARE(site.installerRequests(), 0);
        QVERIFY(QDir(home.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("Tarvelo-Setup*")}).isEmpty());
        QVERIFY2(!log.contains(QStringLiteral("Installer gestartet")), qPrintable(log));

        // The next start reports the same install.
        reports.clear();
        auto again = start({}, QStringLiteral("tarvelo-site.json"));
        QVERIFY(again->waitForStarted(10000));
        const bool reported = QTest::qWaitFor([&] { return !reports.isEmpty(); }, 30000);
        again->terminate();
        if (!again->waitForFinished(10000))
            again->kill();
        disconnect(connection);
        QVERIFY(reported);
        QCOMPARE(reports.first().queryValue(QStringLiteral("install")), stored);
    }
};

TARVELO_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
