// The card's poster pipeline against the fake image server: cache lookups,
// downloads, decoding on the worker pool, master upgrades, and the lifetime
// of cards that die while their poster is on the way.

#include "core/Config.h"
#include "core/Network.h"
#include "posters/CacheManager.h"
#include "posters/PosterImageGuard.h"
#include "posters/PosterWidget.h"
#include "PosterTestItems.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace {

// A quality of -1 leaves the choice to Qt's image writer. A fixture that cannot be encoded ends
// the program, since a test on empty bytes could pass for the wrong reason.
QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        qFatal("cannot encode a %s fixture", format);
    return bytes;
}

QImage solid(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Large but cheap: one bit per pixel.
QByteArray monoPng(const QSize& size)
{
    // 10000 x 1250 takes about 1.5 MB this way, against 50 MB at 32 bits per pixel.
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    return encode(image, "PNG");
}

// Red band on the top rows or left columns, blue elsewhere, so a crop shows
// where it was taken.
QImage banded(const QSize& size, Qt::Orientation edge, int band)
{
    QImage image = solid(size, Qt::blue);
    QPainter p(&image);
    if (edge == Qt::Horizontal)
        p.fillRect(0, 0, size.width(), band, Qt::red);
    else
        p.fillRect(0, 0, band, size.height(), Qt::red);
    return image;
}

// The limits allow for small errors from scaling, but a pixel mixed half and half from red and
// blue, near 128 in both, passes neither this nor isBlue.
bool isRed(const QColor& c)
{
    return c.red() > 200 && c.blue() < 60;
}

bool isBlue(const QColor& c)
{
    return c.blue() > 200 && c.red() < 60;
}

// A progressive file stores the whole picture in several passes of growing detail. Cut in half, it
// can still hold a coarse version of all rows, unlike a baseline JPEG that loses its lower part.
QByteArray progressiveJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        qFatal("cannot encode a progressive JPEG fixture");
    return bytes;
}

// A download or a file that stopped half way.
QByteArray firstHalf(const QByteArray& bytes)
{
    // The header stays in the first half, so the size can still be read and only the picture data
    // shows that something is missing.
    return bytes.left(bytes.size() / 2);
}

QString cacheFile(const QString& posterPath)
{
    return CacheManager::posterCacheFile(posterPath);
}

// Reads the size without decoding the picture. A missing or unreadable file gives an invalid size,
// so a comparison with a real size fails.
QSize fileImageSize(const QString& path, QByteArray* format = nullptr)
{
    QImageReader reader(path);
    if (format)
        *format = reader.format();
    return reader.size();
}

// The path as the server sees it, used both to set routes and to count requests. posterPath brings
// its own leading slash.
QString imagePath(const QString& posterPath)
{
    return QStringLiteral("/t/p/original") + posterPath;
}

} // namespace

// One server and one network manager serve all tests, while init resets what they share. Showing a
// card starts its load: from the cache file if there is one, otherwise by a download whose bytes a
// pool worker turns into a 720 x 1040 file. Results reach the card through the event loop, so the
// tests wait with QTRY checks or settle before they look at its fields.
class TestPosterImages : public QObject
{
    Q_OBJECT

private:
    FakeCatalogue fake;
    // Made in initTestCase and owned by this object. Replies are its children, which lets the
    // tests count the ones not yet deleted.
    QNetworkAccessManager* nam = nullptr;

    // With show false the card does not start loading by being shown, and the test feeds it bytes
    // or images itself. The caller owns the card and can destroy it at any moment with reset().
    std::unique_ptr<PosterWidget> makeCard(const QString& posterPath, bool show = true)
    {
        MediaItem item;
        item.id = 1;
        item.title = QStringLiteral("Poster ") + posterPath;
        item.rating = 7.0;
        item.posterPath = posterPath;
        auto card = std::make_unique<PosterWidget>(item, nam);
        if (show)
            card->show();
        return card;
    }

    // Waits until the card has neither a download nor a decode under way and
    // every delivery has reached it.
    static bool settle(PosterWidget* card)
    {
        // Each round lets the workers finish, then runs the events that deliver their results. A
        // delivery can start new work, so the state is checked only after that and the round
        // repeats if needed. The pauses add up to about 5 seconds before it gives up.
        // masterLoading is not looked at, so tests that care about an upgrade check it themselves.
        for (int i = 0; i < 500; ++i) {
            PosterWidget::posterPool()->waitForDone();
            QCoreApplication::processEvents();
            if (!card->reply && !card->loading && PosterWidget::posterPool()->activeThreadCount() == 0)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    // Gives the usual image answer but keeps it back until release() is called, so a test can act
    // while the download is under way. heldCount tells when the request has arrived.
    void holdImage(const QString& posterPath)
    {
        fake.server()->route("GET", imagePath(posterPath), [this](const FakeRequest& r) {
            FakeResponse answer = fake.imageAnswer(r);
            answer.mode = FakeResponse::Mode::Hold;
            return answer;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If the server cannot listen, the function returns here and Qt Test runs none of the
        // tests.
        QVERIFY(fake.listen());
        Config::setInstance(fake.config());
        nam = new QNetworkAccessManager(this);
        PosterWidget::setDefaultHoverAnimationDuration(0);
        PosterWidget::setAutoFocusAnimationDuration(0);
        PosterWidget::setDefaultSizeAnimationDuration(0);
    }

    void init()
    {
        // Many tests set another size and leave it; the default is static and would carry over.
        PosterWidget::setDefaultCardSize(100, false);
        fake.setImageFormat(FakeCatalogue::ImageFormat::Jpeg);
        fake.setImageSize(QSize(500, 750));
        // Rows of one test share a poster path. A master left by the jpeg row of coldLoad would
        // turn its png row into a cache hit without any request.
        TestEnv::resetDataFolder();
        // Lets each test count its requests from zero.
        fake.server()->clearRequests();
    }

    void cleanup()
    {
        // Workers first, then their deliveries, so that nothing from this test writes to the cache
        // folder after init has emptied it for the next one.
        PosterWidget::posterPool()->waitForDone();
        QCoreApplication::processEvents();
        // A test that failed early may have left an answer on hold.
        fake.server()->release();
    }

    // --- decoding and normalising ------------------------------------------------

    void guardAcceptsOnlyPosterFormatsOfSaneSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected"); // invalid: must not decode

        const QImage poster = solid(QSize(30, 45), Qt::darkCyan);
        QTest::newRow("jpeg") << encode(poster, "JPEG") << QSize(30, 45);
        QTest::newRow("png") << encode(poster, "PNG") << QSize(30, 45);
        QTest::newRow("webp") << FakeCatalogue::posterImage(QStringLiteral("/w.webp"), QSize(40, 60),
                                                            FakeCatalogue::ImageFormat::WebP)
                              << QSize(40, 60);
        QTest::newRow("empty") << QByteArray() << QSize();
        QTest::newRow("garbage") << QByteArray("this is not an image at all") << QSize();
        // The length counts the four leading bytes and the 13 characters of text. The right magic
        // number alone must not be enough.
        QTest::newRow("jpeg magic, garbage after") << QByteArray("\xFF\xD8\xFF\xE0 nothing here", 17) << QSize();
        // The decoder fills a cut JPEG with grey and only warns.
        const QByteArray photo = FakeCatalogue::posterImage(QStringLiteral("/cut.jpg"), QSize(300, 450));
        QTest::newRow("jpeg cut in half") << firstHalf(photo) << QSize();
        // A JPEG ends with a two-byte marker. Without it the file counts as cut, even though all
        // the picture data is there.
        QTest::newRow("jpeg without end marker") << photo.chopped(2) << QSize();
        // The opposite case: the end marker is present, and what follows it does no harm.
        QTest::newRow("jpeg with bytes after the end") << photo + QByteArray(64, '\0') << QSize(300, 450);
        const QByteArray progressive = progressiveJpeg(banded(QSize(300, 450), Qt::Horizontal, 40));
        QTest::newRow("progressive jpeg") << progressive << QSize(300, 450);
        QTest::newRow("progressive jpeg cut in half") << firstHalf(progressive) << QSize();
        // Formats Qt would decode but the image server never sends.
        QTest::newRow("bmp") << encode(poster, "BMP") << QSize();
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"45\">"
                                           "<rect width=\"30\" height=\"45\" fill=\"red\"/></svg>")
                             << QSize();
        // Sizes are judged from the header, before decoding.
        QTest::newRow("side 10000, ratio 8") << monoPng(QSize(10000, 1250)) << QSize(10000, 1250);
        // One pixel over the limit for a side, at a ratio of only 5, so it is the side alone that
        // rules this image out.
        QTest::newRow("side 10001") << monoPng(QSize(10001, 2000)) << QSize();
        QTest::newRow("20000 x 100") << monoPng(QSize(20000, 100)) << QSize();
        // Ratio 10 with short sides, so here the ratio alone decides. The two rows below mark its
        // limit: 8 passes and 8.01 does not, whichever side is the longer.
        QTest::newRow("100 x 1000") << monoPng(QSize(100, 1000)) << QSize();
        QTest::newRow("100 x 800") << monoPng(QSize(100, 800)) << QSize(100, 800);
        QTest::newRow("801 x 100") << monoPng(QSize(801, 100)) << QSize();
    }

    void guardAcceptsOnlyPosterFormatsOfSaneSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        const QImage image = PosterImageGuard::decode(bytes);
        if (expected.isValid()) {
            QCOMPARE(image.size(), expected);
        } else {
            QVERIFY(image.isNull());
            // The step that builds a master must refuse the same bytes as the guard.
            QVERIFY(PosterWidget::masterImageFromData(bytes).isNull());
        }
    }

    // The larger of the two scale factors wins, so the target is covered and the rest is cut off
    // evenly. For 500 x 750 these are 720 / 500 = 1.44 and 1040 / 750 = 1.39, hence 720 x 1080
    // with 20 rows lost at each end. A crop that kept the top would leave 40 red rows and fail at
    // row 30; one that kept the bottom would leave no red at row 8.
    void masterIsCoverScaledAndCentred_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QPoint>("redAt");
        QTest::addColumn<QPoint>("blueAt");
        // 500 x 750 -> 720 x 1080, rows 20..1059: a 28-row band (40 rows
        // scaled) keeps only its lower 20 rows.
        QTest::newRow("tall crops rows") << banded(QSize(500, 750), Qt::Horizontal, 28) << QPoint(360, 8) << QPoint(360, 30);
        // 1000 x 1000 -> 1040 x 1040, columns 160..879: a 200-column band
        // (208 scaled) keeps 48 columns.
        QTest::newRow("square crops columns") << banded(QSize(1000, 1000), Qt::Vertical, 200) << QPoint(30, 520) << QPoint(70, 520);
        QTest::newRow("exact size unchanged") << banded(QSize(720, 1040), Qt::Horizontal, 10) << QPoint(360, 5) << QPoint(360, 14);
    }

    void masterIsCoverScaledAndCentred()
    {
        QFETCH(QImage, source);
        QFETCH(QPoint, redAt);
        QFETCH(QPoint, blueAt);
        // PNG keeps the edge of the band exact, so only the scaling can blur it.
        const QImage master = PosterWidget::masterImageFromData(encode(source, "PNG"));
        QCOMPARE(master.size(), QSize(720, 1040));
        QVERIFY2(isRed(master.pixelColor(redAt)), qPrintable(master.pixelColor(redAt).name()));
        QVERIFY2(isBlue(master.pixelColor(blueAt)), qPrintable(master.pixelColor(blueAt).name()));
    }

    // --- the poster cache -----------------------------------------------------------

    void cacheFileIsNamedByDigest()
    {
        const QString path = QStringLiteral("/abc123.jpg");
        const QString file = cacheFile(path);
        // The same path must give the same name, or a saved master would not be found again.
        QCOMPARE(file, cacheFile(path));
        const QString name = QFileInfo(file).fileName();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.hq\\.img$")).match(name).hasMatch());
        // MD5 has 16 bytes, which makes the 32 hex digits in front of the suffix.
        QCOMPARE(name.left(32), QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex()));
        // The poster path begins with a slash, yet the file must lie directly in the cache folder.
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(CacheManager::posterDir()).absoluteFilePath());
    }

    // A file that cannot serve as a master is expected to be gone after the read, so that the next
    // load can fetch a new one.
    void cachedMasterReads_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<bool>("full");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("fileKept");
        const QByteArray master = encode(solid(QSize(720, 1040), Qt::darkGreen), "JPEG", 95);
        QTest::newRow("full") << master << true << QSize(720, 1040) << true;
        // Without full, the same file is read at half its size, 360 x 520.
        QTest::newRow("preview") << master << false << QSize(360, 520) << true;
        // Nothing is written for this row, so fileKept is false simply because there was no file.
        QTest::newRow("missing") << QByteArray() << false << QSize() << false;
        // A sound JPEG, but 1041 rows instead of 1040: a master has to match its size exactly.
        QTest::newRow("one row too many") << encode(solid(QSize(720, 1041), Qt::darkGreen), "JPEG") << true << QSize() << false;
        // Right size, wrong format: masters are kept as JPEG only.
        QTest::newRow("png of master size") << encode(solid(QSize(720, 1040), Qt::darkGreen), "PNG") << false << QSize() << false;
        QTest::newRow("garbage") << QByteArray("\xFF\xD8\xFF broken", 10) << false << QSize() << false;
        // Two colours with an edge near the middle, so the cut falls into real picture data.
        const QByteArray photo = encode(banded(QSize(720, 1040), Qt::Horizontal, 500), "JPEG", 95);
        QTest::newRow("master cut in half") << firstHalf(photo) << false << QSize() << false;
        QTest::newRow("master without end marker") << photo.chopped(2) << true << QSize() << false;
    }

    void cachedMasterReads()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, full);
        QFETCH(QSize, expected);
        QFETCH(bool, fileKept);
        const QString posterPath = QStringLiteral("/read.jpg");
        const QString file = cacheFile(posterPath);
        // The file object closes at the end of this block, so the content is on disk before the
        // read below.
        if (!content.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QImage image = PosterWidget::cachedMasterImage(posterPath, full);
        if (expected.isValid())
            QCOMPARE(image.size(), expected);
        else
            QVERIFY(image.isNull());
        QCOMPARE(QFileInfo::exists(file), fileKept);
    }

    // Anything can stand in the cache folder: a pipe in a master's place
    // must not block the worker that reads it, and goes like any bad file.
    void cachedMasterPipeNeverBlocks()
    {
        const QString posterPath = QStringLiteral("/pipe.jpg");
        const QString file = cacheFile(posterPath);
        // Opening a named pipe for reading normally waits for a writer, and here there is none. A
        // reader that simply opened the file would hang in the next call.
        if (!TestEnv::makeFifo(file))
            QSKIP("no named pipes here");
        QVERIFY(PosterWidget::cachedMasterImage(posterPath, true).isNull());
        QVERIFY(!QFileInfo::exists(file));
    }

    // A master that does not fit on the disk leaves no cut file behind.
    void masterSaveOnFullDiskLeavesNothing()
    {
        const QString posterPath = QStringLiteral("/full.jpg");
        const QString file = cacheFile(posterPath);
        // Puts a tiny file system of 64 KiB in the place of the cache folder. Where that cannot be
        // mounted, the test is skipped with the reason.
        SmallTmpfs disk(QFileInfo(file).absolutePath(), 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        // Uses up the remaining room first, so that the save fails however small the encoded
        // master is.
        QVERIFY(disk.fill());
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::gray));
        QVERIFY(!QFileInfo::exists(file));
    }

    void cachedMasterRefreshesOldStamp()
    {
        const QString posterPath = QStringLiteral("/stamp.jpg");
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::gray));
        const QString file = cacheFile(posterPath);
        {
            // The time stamp can only be set on an open file, and the block closes it again before
            // the card code reads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
        }
        QVERIFY(!PosterWidget::cachedMasterImage(posterPath, false).isNull());
        // Reading has moved the stamp from two hours ago to now. Pruning removes the oldest stamps
        // first, so a poster that is still looked at stays longer.
        QVERIFY(QFileInfo(file).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
    }

    void everyFortyEighthSavePrunes()
    {
        // Two old, sparse files put the cache above its limit.
        QVERIFY(QDir().mkpath(CacheManager::posterDir()));
        // Both names have the shape of real masters, 32 hex digits and the suffix.
        const QString oldest = CacheManager::posterDir() + QStringLiteral("/00000000000000000000000000000001.hq.img");
        const QString older = CacheManager::posterDir() + QStringLiteral("/00000000000000000000000000000002.hq.img");
        const QList<QPair<QString, int>> big{{oldest, 10}, {older, 5}};
        for (const auto& [path, days] : big) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Growing an empty file this way gives it 1200 MiB in size with hardly any disk space
            // behind it. Both together are over the limit, and one alone is within it.
            QVERIFY(f.resize(Q_INT64_C(1200) * 1024 * 1024));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
        }

        // The count is static and includes the saves of the tests before this one.
        PosterWidget::resetSaveCountForTesting();
        const QImage tiny = solid(QSize(8, 8), Qt::white);
        // One save short of the 48th, so nothing may have been removed yet although the cache is
        // far too large.
        for (int i = 1; i <= 47; ++i)
            PosterWidget::saveMasterImage(QStringLiteral("/save%1.jpg").arg(i), tiny);
        QVERIFY(QFileInfo::exists(oldest));

        // A save that cannot be written does not count.
        QVERIFY(QDir().mkpath(cacheFile(QStringLiteral("/blocked.jpg"))));
        PosterWidget::saveMasterImage(QStringLiteral("/blocked.jpg"), tiny);
        QVERIFY(QFileInfo::exists(oldest));

        // The 48th save that succeeds. It removes the file of ten days ago and stops there,
        // because the rest fits within the limit again.
        PosterWidget::saveMasterImage(QStringLiteral("/save48.jpg"), tiny);
        QVERIFY(!QFileInfo::exists(oldest));
        QVERIFY(QFileInfo::exists(older));
        PosterWidget::saveMasterImage(QStringLiteral("/save49.jpg"), tiny);
        // The next save starts a new count, and the younger big file stays.
        QVERIFY(QFileInfo::exists(older));
        QVERIFY(QFileInfo::exists(cacheFile(QStringLiteral("/save49.jpg"))));
    }

    // --- cards ---------------------------------------------------------------------

    void coldLoad_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("jpeg") << int(FakeCatalogue::ImageFormat::Jpeg);
        QTest::newRow("png") << int(FakeCatalogue::ImageFormat::Png);
        QTest::newRow("webp") << int(FakeCatalogue::ImageFormat::WebP);
    }

    void coldLoad()
    {
        QFETCH(int, format);
        // Set before the card exists, since showing it sends the request.
        fake.setImageFormat(FakeCatalogue::ImageFormat(format));
        const QString posterPath = QStringLiteral("/cold.jpg");
        auto card = makeCard(posterPath);
        QVERIFY(card->shimmerTimer->isActive());

        QTRY_VERIFY(card->isRevealed());
        const QList<FakeRequest> requests = fake.server()->requestsFor(imagePath(posterPath));
        // One request is enough for both the picture on the card and the file in the cache.
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().rawQuery.isEmpty()); // no key on poster requests

        QByteArray fileFormat;
        // Whatever format the server sent, and although it sent 500 x 750, the cache holds a JPEG
        // of master size.
        QCOMPARE(fileImageSize(cacheFile(posterPath), &fileFormat), QSize(720, 1040));
        QCOMPARE(fileFormat, QByteArray("jpeg"));
        // The card keeps only the size it draws, not the 720 x 1040 master, and at 100 percent it
        // does not ask for more than the preview.
        QCOMPARE(card->posterPixmap.size(), card->renderTarget());
        QVERIFY(!card->hasMaster);
        QVERIFY(!card->loading);
        QVERIFY(card->reply.isNull());
        // The title fades in and the skeleton goes after the reveal, so both need further turns of
        // the event loop.
        QTRY_COMPARE(card->titleLabel->opacity(), 1.0);
        QTRY_VERIFY(card->skeleton->isHidden());
        // A finished reply must be deleted too, or the network manager would collect one for each
        // poster.
        QTRY_VERIFY(nam->findChildren<QNetworkReply*>().isEmpty());
    }

    void cacheHitSendsNoRequest()
    {
        const QString posterPath = QStringLiteral("/hit.jpg");
        // The master is in place before the card is made, so the first look into the cache finds
        // it.
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::darkMagenta));
        auto card = makeCard(posterPath);
        QTRY_VERIFY(card->isRevealed());
        QCOMPARE(fake.server()->requestCount(), 0);
        QCOMPARE(card->posterPixmap.size(), card->renderTarget());
        QVERIFY(!card->hasMaster);
    }

    // Covers three stages: the server refuses, the connection breaks, or a normal 200 answer
    // carries bytes that are no acceptable poster.
    void failuresLeaveShimmer_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::newRow("404") << FakeResponse::error(404);
        QTest::newRow("500") << FakeResponse::error(500);
        QTest::newRow("reset") << FakeResponse::reset();
        QTest::newRow("garbage") << FakeResponse::text("not an image", 200, "image/jpeg");
        QTest::newRow("empty body") << FakeResponse::text(QByteArray(), 200, "image/jpeg");
        QTest::newRow("png 20000 x 100") << FakeResponse::text(monoPng(QSize(20000, 100)), 200, "image/png");
        QTest::newRow("png 100 x 1000") << FakeResponse::text(monoPng(QSize(100, 1000)), 200, "image/png");
        QTest::newRow("jpeg cut in half")
            << FakeResponse::text(firstHalf(FakeCatalogue::posterImage(QStringLiteral("/broken.jpg"))), 200, "image/jpeg");
    }

    void failuresLeaveShimmer()
    {
        QFETCH(FakeResponse, answer);
        const QString posterPath = QStringLiteral("/broken.jpg");
        fake.server()->route("GET", imagePath(posterPath), answer);
        auto card = makeCard(posterPath);

        // Wait for the request first: settle could otherwise find the card idle before its
        // download has begun.
        QTRY_VERIFY(fake.server()->requestCount(imagePath(posterPath)) >= 1);
        QVERIFY(settle(card.get()));
        QVERIFY(!card->isRevealed());
        QVERIFY(!card->hasPoster());
        QVERIFY(card->shimmerTimer->isActive());
        QVERIFY(card->skeleton->isVisible());
        QCOMPARE(card->titleLabel->opacity(), 0.0);
        // Broken bytes must not reach the cache, or they would be read in place of the next
        // download.
        QVERIFY(!QFileInfo::exists(cacheFile(posterPath)));
        QTRY_VERIFY(nam->findChildren<QNetworkReply*>().isEmpty());

        // Every later show tries again, and so does a size change.
        int before = fake.server()->requestCount(imagePath(posterPath));
        card->hide();
        card->show();
        QTRY_VERIFY(fake.server()->requestCount(imagePath(posterPath)) > before);
        QVERIFY(settle(card.get()));
        // Counted anew once the retry has settled, so that only requests caused by the size change
        // make it grow.
        before = fake.server()->requestCount(imagePath(posterPath));
        card->applyCardSize(false);
        QTRY_VERIFY(fake.server()->requestCount(imagePath(posterPath)) > before);
        QVERIFY(settle(card.get()));
        QVERIFY(!card->isRevealed());
    }

    void emptyPosterPathNeverAsks()
    {
        // An empty path means the title has no poster. The calls below are the ones that make a
        // failed card try again, and here they must send nothing.
        auto card = makeCard(QString());
        card->applyCardSize(false);
        card->hide();
        card->show();
        QVERIFY(settle(card.get()));
        QCOMPARE(fake.server()->requestCount(), 0);
        QTRY_VERIFY(nam->findChildren<QNetworkReply*>().isEmpty());
        // Nothing will come, so nothing shimmers for it.
        QVERIFY(!card->shimmerTimer->isActive());
        QCOMPARE(card->posterLabel->text(), noPosterText());
    }

    void oneDownloadPerCard()
    {
        const QString posterPath = QStringLiteral("/held.jpg");
        // The held answer keeps the first download open while the other triggers arrive.
        holdImage(posterPath);
        auto card = makeCard(posterPath);
        QTRY_COMPARE(fake.server()->heldCount(), 1);
        QVERIFY(card->reply);
        // The request must carry a transfer time-out, so a server that goes silent cannot keep the
        // card waiting forever.
        QCOMPARE(card->reply->request().transferTimeout(), Net::kTransferTimeoutMs);

        // A direct call and a new show both ask for the poster again. Each has to notice the reply
        // that is already there.
        card->loadPoster(nam);
        card->hide();
        card->show();
        QCOMPARE(nam->findChildren<QNetworkReply*>().size(), 1);

        fake.server()->release();
        QTRY_VERIFY(card->isRevealed());
        QVERIFY(settle(card.get()));
        QCOMPARE(fake.server()->requestCount(imagePath(posterPath)), 1);
    }

    void cardDestroyedDuringDownload()
    {
        const QString posterPath = QStringLiteral("/slow.jpg");
        holdImage(posterPath);
        QList<QNetworkReply::NetworkError> finished;
        // Records how each reply ends. The lambda refers to the local list, so the connection is
        // cut before the function is left.
        const auto conn = connect(nam, &QNetworkAccessManager::finished, this,
                                  [&finished](QNetworkReply* r) { finished.append(r->error()); });

        auto card = makeCard(posterPath);
        QTRY_COMPARE(fake.server()->heldCount(), 1);
        // The card is about to go, so the reply is watched from outside; the pointer turns null
        // when Qt deletes it.
        const QPointer<QNetworkReply> reply = card->reply.data();
        QVERIFY(reply);
        card.reset();

        // No event loop has run since the reset, so the card itself must have aborted the download
        // while it was being destroyed. The reply object may go later.
        QCOMPARE(finished, QList<QNetworkReply::NetworkError>{QNetworkReply::OperationCanceledError});
        QTRY_VERIFY(reply.isNull());
        QTRY_VERIFY(nam->findChildren<QNetworkReply*>().isEmpty());
        disconnect(conn);

        // The answer arriving late changes nothing.
        fake.server()->release();
        QTest::qWait(20);
        PosterWidget::posterPool()->waitForDone();
        // The bytes belonged to a cancelled download, so no master may come of them.
        QVERIFY(!QFileInfo::exists(cacheFile(posterPath)));
    }

    void cardDestroyedDuringItsTask()
    {
        QThreadPool* pool = PosterWidget::posterPool();
        QSemaphore started;
        QSemaphore gate;
        // Two tasks occupy both workers until the gate opens, so the loads started below have to
        // wait in the queue.
        for (int i = 0; i < 2; ++i) {
            pool->start([&] {
                started.release();
                gate.acquire();
            });
        }
        // Without this wait a load might still slip in ahead of the blockers.
        QVERIFY(started.tryAcquire(2, 5000));

        auto doomed = makeCard(QStringLiteral("/doomed.jpg"), false);
        // The survivor gets the same bytes and shows that deliveries do arrive; otherwise a broken
        // pool would pass unnoticed.
        auto survivor = makeCard(QStringLiteral("/survivor.jpg"), false);
        const QByteArray bytes = FakeCatalogue::posterImage(QStringLiteral("/doomed.jpg"));
        doomed->startPosterLoad(bytes);
        survivor->startPosterLoad(bytes);
        QVERIFY(doomed->loading);
        // The card dies while its task is queued and has not started, so the task must not depend
        // on the card being alive.
        doomed.reset();

        gate.release(2);
        pool->waitForDone();
        QTRY_VERIFY(survivor->isRevealed());
        // The work was done; only the delivery was dropped.
        QCOMPARE(fileImageSize(cacheFile(QStringLiteral("/doomed.jpg"))), QSize(720, 1040));
    }

    void unreadableCacheFileIsReplacedByOneDownload_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("definitely not a poster");
        // An empty file is written here, unlike in cachedMasterReads, where empty content means no
        // file at all.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one row too many") << encode(solid(QSize(720, 1041), Qt::gray), "JPEG");
        QTest::newRow("png") << encode(solid(QSize(720, 1040), Qt::gray), "PNG");
        QTest::newRow("master cut in half") << firstHalf(encode(banded(QSize(720, 1040), Qt::Horizontal, 500), "JPEG", 95));
    }

    void unreadableCacheFileIsReplacedByOneDownload()
    {
        QFETCH(QByteArray, content);
        const QString posterPath = QStringLiteral("/damaged.jpg");
        {
            // The block closes the file, so the card finds the damaged content complete on disk.
            QFile f(cacheFile(posterPath));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto card = makeCard(posterPath);
        QTRY_VERIFY(card->isRevealed());
        QVERIFY(settle(card.get()));
        // The bad file costs one download, not one for the failed read and another for the card.
        QCOMPARE(fake.server()->requestCount(imagePath(posterPath)), 1);
        QCOMPARE(fileImageSize(cacheFile(posterPath)), QSize(720, 1040));
    }

    void unreadableCacheFileAndFailedDownloadStopAfterOneTry()
    {
        const QString posterPath = QStringLiteral("/gone.jpg");
        // Neither source can deliver now. Trying the cache again after the download, and the
        // download after the cache, would go round for ever.
        fake.server()->route("GET", imagePath(posterPath), FakeResponse::error(404));
        {
            QFile f(cacheFile(posterPath));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("junk");
        }
        auto card = makeCard(posterPath);
        QTRY_COMPARE(fake.server()->requestCount(imagePath(posterPath)), 1);
        QVERIFY(settle(card.get()));
        // Gives a second request the time to show up before the count is checked again.
        QTest::qWait(30);
        QCOMPARE(fake.server()->requestCount(imagePath(posterPath)), 1);
        QVERIFY(!card->isRevealed());
        QVERIFY(card->shimmerTimer->isActive());
    }

    void lateDuplicateNeverDowngrades()
    {
        auto card = makeCard(QStringLiteral("/dup.jpg"), false);
        // Puts the card into its final state by hand, as if the upgrade had arrived before a
        // slower preview.
        QVERIFY(card->applyLoadedMaster(solid(card->pixelTarget(), Qt::darkYellow)));
        QVERIFY(card->hasMaster);
        // The key changes whenever the pixmap is replaced, so an equal key later means that the
        // picture was not touched.
        const qint64 shown = card->posterPixmap.cacheKey();

        // The late preview is dropped but still ends the load: loading is false afterwards.
        card->applyDecodedPoster(solid(card->pixelTarget(), Qt::darkBlue), false);
        QVERIFY(card->hasMaster);
        QCOMPARE(card->posterPixmap.cacheKey(), shown);
        QVERIFY(!card->loading);

        // A null image stands for an upgrade that failed. It is refused and leaves the master on
        // show.
        QVERIFY(!card->applyLoadedMaster(QImage()));
        QVERIFY(card->hasMaster);
        QCOMPARE(card->posterPixmap.cacheKey(), shown);
    }

    // The poster is 180 wide at 100 percent. 122 percent gives 219.6, rounded to 220, and 123
    // percent gives 221.4, rounded to 221, the first width that asks for the master.
    void largeCardAsksForMaster_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("100 %") << 100 << false;
        QTest::newRow("122 % (width 220)") << 122 << false;
        QTest::newRow("123 % (width 221)") << 123 << true;
        QTest::newRow("200 %") << 200 << true;
    }

    void largeCardAsksForMaster()
    {
        QFETCH(int, percent);
        QFETCH(bool, upgraded);
        PosterWidget::setDefaultCardSize(percent, false);
        const QString posterPath = QStringLiteral("/large.jpg");
        auto card = makeCard(posterPath);
        QTRY_VERIFY(card->isRevealed());
        QVERIFY(settle(card.get()));
        // settle does not follow the upgrade, so its result may still be on the way.
        QTRY_COMPARE(card->hasMaster, upgraded);
        QVERIFY(!card->masterLoading);
        QCOMPARE(card->posterPixmap.size(), card->renderTarget());
        // The upgrade reads the cache file left by the first load; it must not download the poster
        // again.
        QCOMPARE(fake.server()->requestCount(imagePath(posterPath)), 1);
    }

    void sizeChangeUpgradesShownCard()
    {
        const QString posterPath = QStringLiteral("/grow.jpg");
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::darkRed));
        auto card = makeCard(posterPath);
        QTRY_VERIFY(card->isRevealed());
        QVERIFY(!card->hasMaster);

        PosterWidget::setDefaultCardSize(150, false);
        card->applyCardSize(false);
        QTRY_VERIFY(card->hasMaster);
        // Rendered at the largest size the card can take.
        QCOMPARE(card->posterPixmap.size(), card->renderTarget());
        // At 150 percent the poster is 270 x 390. The render size is 1.2 times that, 324 x 468, so
        // the card can grow without showing a scaled-up picture.
        QCOMPARE(card->renderTarget(), QSize(324, 468));
    }

    void failedUpgradeIsNotRepeated()
    {
        PosterWidget::setDefaultCardSize(150, false);
        auto card = makeCard(QStringLiteral("/nomaster.jpg"), false);
        card->nam = nullptr; // the preview comes from the test, not the server
        card->show();
        // A preview without a cache file behind it: the upgrade finds nothing.
        card->applyDecodedPoster(solid(card->pixelTarget(), Qt::darkGray), false);
        // At 150 percent the preview is too small, so showing it starts the upgrade at once.
        QVERIFY(card->masterLoading);
        PosterWidget::posterPool()->waitForDone();
        QCoreApplication::processEvents();
        // The flag stays set after the failure, and this is what blocks another attempt. Clearing
        // it would send the card back to the cache on each size change.
        QVERIFY(card->masterLoading);
        QVERIFY(!card->hasMaster);
        card->applyCardSize(false);
        QVERIFY(card->masterLoading);
        // The failed upgrade does not cost the card the preview it already shows.
        QVERIFY(card->hasPoster());
    }

    // A size change renders the shown poster anew from the cache file, on
    // the pool; without the file the card keeps what it shows and asks for
    // nothing.
    void sizeChangeRendersFromTheCache_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<bool>("master");
        // 110 percent makes the poster 198 wide, still within the 220 that a preview serves; 150
        // percent makes it 270 and needs the master.
        QTest::newRow("grown a little") << 110 << true << false;
        QTest::newRow("grown past the preview") << 150 << true << true;
        QTest::newRow("file gone") << 110 << false << false;
    }

    void sizeChangeRendersFromTheCache()
    {
        QFETCH(int, percent);
        QFETCH(bool, fileKept);
        QFETCH(bool, master);
        const QString posterPath = QStringLiteral("/resize.jpg");
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::darkGreen));
        auto card = makeCard(posterPath);
        QTRY_VERIFY(card->isRevealed());
        QVERIFY(settle(card.get()));
        // The skeleton must be gone before the size change, or the check at the end could not tell
        // whether the change had brought it back.
        QTRY_VERIFY(card->skeleton->isHidden());
        const QSize before = card->posterPixmap.size();
        if (!fileKept)
            QVERIFY(QFile::remove(cacheFile(posterPath)));

        PosterWidget::setDefaultCardSize(percent, false);
        card->applyCardSize(false);
        QVERIFY(settle(card.get()));
        QTRY_VERIFY(!card->masterLoading);
        QVERIFY(card->hasPoster());
        // With the file the picture is rendered for the new size; without it the old pixmap stays,
        // at its old size.
        QCOMPARE(card->posterPixmap.size(), fileKept ? card->renderTarget() : before);
        QCOMPARE(card->hasMaster, master);
        // The first load came from the saved master, so zero covers the whole test, the row with
        // the missing file included.
        QCOMPARE(fake.server()->requestCount(), 0);
        QVERIFY(card->skeleton->isHidden());
        QVERIFY(!card->shimmerTimer->isActive());
    }

    // A card far out of view gives its poster up and gets it back from the
    // cache, at its current size, when asked; only a missing file is fetched
    // again. Neither a show nor a size change brings it back on its own.
    void releasedPosterComesBackFromTheCache_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<int>("downloads");
        QTest::newRow("from the cache") << 100 << true << 0;
        // The large card was showing its master when it gave the poster up, and must come back
        // with it and not with the preview only.
        QTest::newRow("large card, as master") << 200 << true << 0;
        QTest::newRow("file gone") << 100 << false << 1;
    }

    void releasedPosterComesBackFromTheCache()
    {
        QFETCH(int, percent);
        QFETCH(bool, fileKept);
        QFETCH(int, downloads);
        PosterWidget::setDefaultCardSize(percent, false);
        const QString posterPath = QStringLiteral("/far.jpg");
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::darkBlue));
        auto card = makeCard(posterPath);
        QTRY_VERIFY(card->isRevealed());
        QVERIFY(settle(card.get()));
        QTRY_VERIFY(card->skeleton->isHidden());

        card->releasePoster();
        // Released is a state of its own: the card has no picture but still counts as revealed,
        // and so neither the skeleton nor the shimmer returns.
        QVERIFY(card->isPosterReleased());
        QVERIFY(!card->hasPoster());
        QVERIFY(!card->hasMaster);
        // A result that was still on its way is not taken.
        card->applyDecodedPoster(solid(card->pixelTarget(), Qt::red), false);
        QVERIFY(!card->hasPoster());
        if (!fileKept)
            QVERIFY(QFile::remove(cacheFile(posterPath)));
        // For a card that failed to load, these calls start a new try; a released one has to
        // ignore them until restorePoster.
        card->hide();
        card->show();
        card->applyCardSize(false);
        QVERIFY(settle(card.get()));
        QVERIFY(!card->hasPoster());
        QVERIFY(card->isRevealed());
        QVERIFY(card->skeleton->isHidden());
        QVERIFY(!card->shimmerTimer->isActive());

        card->restorePoster();
        QTRY_VERIFY(card->hasPoster());
        QVERIFY(settle(card.get()));
        QTRY_VERIFY(!card->masterLoading);
        QCOMPARE(card->posterPixmap.size(), card->renderTarget());
        // The limit from largeCardAsksForMaster: up to 122 percent the preview is enough.
        QCOMPARE(card->hasMaster, percent > 122);
        // Only the row whose file was removed has to go to the server, and only once.
        QCOMPARE(fake.server()->requestCount(imagePath(posterPath)), downloads);
        // Back without a second reveal.
        QVERIFY(card->skeleton->isHidden());
    }

    // An image that never ends, or announces more than any poster can be,
    // is cut off long before the deadline and fails like a broken one.
    void oversizedImageIsCutOff_data() { addHostileImageRows(); }

    // The card has to end the transfer itself while data may still be coming, and then be left as
    // after any other failed load.
    void oversizedImageIsCutOff()
    {
        QFETCH(FakeResponse, answer);
        const QString posterPath = QStringLiteral("/huge.jpg");
        fake.server()->route("GET", imagePath(posterPath), answer);
        QList<QNetworkReply::NetworkError> finished;
        const auto conn = connect(nam, &QNetworkAccessManager::finished, this,
                                  [&finished](QNetworkReply* r) { finished.append(r->error()); });

        auto card = makeCard(posterPath);
        // Well inside the 60 s deadline and the transfer time-out.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        disconnect(conn);
        // This error comes from an abort on our side. A reply that ended by itself, or was broken
        // off by the server, would report something else.
        QCOMPARE(finished.first(), QNetworkReply::OperationCanceledError);
        QVERIFY(settle(card.get()));
        QVERIFY(!card->isRevealed());
        QVERIFY(!card->hasPoster());
        QVERIFY(card->shimmerTimer->isActive());
        QVERIFY(card->skeleton->isVisible());
        QVERIFY(!QFileInfo::exists(cacheFile(posterPath)));
        QTRY_VERIFY(nam->findChildren<QNetworkReply*>().isEmpty());
        // The route would otherwise stay on the shared server after this test.
        fake.server()->removeRoute("GET", imagePath(posterPath));
    }

    // A large card that could not ask for its full image while hidden asks
    // once it is shown again.
    void hiddenLargeCardUpgradesWhenShown_data()
    {
        QTest::addColumn<int>("percentBefore"); // while the preview arrives
        QTest::addColumn<bool>("shownBefore");  // shown, then hidden, before the resize
        QTest::addColumn<int>("percentAfter");  // while hidden
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("preview arrived while hidden") << 150 << false << 150 << true;
        QTest::newRow("grown while hidden") << 100 << true << 150 << true;
        QTest::newRow("small card keeps the preview") << 100 << false << 100 << false;
    }

    void hiddenLargeCardUpgradesWhenShown()
    {
        QFETCH(int, percentBefore);
        QFETCH(bool, shownBefore);
        QFETCH(int, percentAfter);
        QFETCH(bool, upgraded);
        const QString posterPath = QStringLiteral("/hidden.jpg");
        // The upgrade reads this file. The preview itself is handed over below, so the test
        // decides when it arrives.
        PosterWidget::saveMasterImage(posterPath, solid(QSize(720, 1040), Qt::darkCyan));
        PosterWidget::setDefaultCardSize(percentBefore, false);
        auto card = makeCard(posterPath, false);
        // Without a network manager, showing the card cannot start a download that would get in
        // the way.
        card->nam = nullptr; // the preview comes from the test
        if (shownBefore)
            card->show();
        // In the first and last row the card has never been shown at this point, so the preview
        // reaches a hidden card.
        card->applyDecodedPoster(solid(card->pixelTarget(), Qt::darkCyan), false);
        card->hide();
        PosterWidget::setDefaultCardSize(percentAfter, false);
        card->applyCardSize(false);
        // Gives an upgrade asked for too early the chance to finish, so that the next check would
        // catch it.
        PosterWidget::posterPool()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!card->hasMaster);

        card->show();
        QTRY_COMPARE(card->hasMaster, upgraded);
        QVERIFY(settle(card.get()));
        // For the small card the wait above ends at once, because false is already the value it
        // looks for. Only after settling does the second look show that no upgrade followed.
        QCOMPARE(card->hasMaster, upgraded);
        QVERIFY(card->hasPoster());
    }

    // Last: it runs the application's quit path once.
    void poolDrainsWhenApplicationQuits()
    {
        QThreadPool* pool = PosterWidget::posterPool();
        // Both workers stay busy until the queue is dropped, however late the
        // quit comes: the task queued last tells when it is deleted unrun.
        // Shared, so a failed check cannot leave a worker on a dead stack.
        struct Gate
        {
            // started counts the workers that are occupied; dropped holds them until the last
            // queued task has been deleted.
            QSemaphore started;
            QSemaphore dropped;
        };
        struct LastInQueue : QRunnable
        {
            explicit LastInQueue(std::shared_ptr<Gate> g)
                : gate(std::move(g))
            {
            }
            // Two permits, one for each blocked worker. The pool owns the task and deletes it
            // after a run or when the queue is cleared, so here the destructor reports the
            // clearing.
            ~LastInQueue() override { gate->dropped.release(2); }
            void run() override {}
            std::shared_ptr<Gate> gate;
        };
        auto gate = std::make_shared<Gate>();
        for (int i = 0; i < 2; ++i) {
            pool->start([gate] {
                gate->started.release();
                // Bounded: a pool that keeps its queue fails the test, not hangs it.
                gate->dropped.tryAcquire(1, 20000);
            });
        }
        // Both workers have to be inside their tasks before anything else is queued, or the card's
        // load could start right away.
        QVERIFY(gate->started.tryAcquire(2, 30000));
        auto card = makeCard(QStringLiteral("/quit.jpg"), false);
        // Queued behind the blockers and ahead of LastInQueue, so its load is dropped together
        // with the rest of the queue.
        card->startPosterLoad(FakeCatalogue::posterImage(QStringLiteral("/quit.jpg")));
        pool->start(new LastInQueue(gate));

        // A quit before exec() would have no effect, so it is posted and runs as soon as the loop
        // starts.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // Nothing runs on after the quit: running work finished, queued work dropped.
        QCOMPARE(pool->activeThreadCount(), 0);
        // The file is what the load would have written. If the queue were kept, the blockers would
        // give up after 20 seconds, the load would run and the file would exist.
        QVERIFY(!QFileInfo::exists(cacheFile(QStringLiteral("/quit.jpg"))));
    }
};

TARVELO_TEST_MAIN(TestPosterImages)
#include "tst_posterimages.moc"
