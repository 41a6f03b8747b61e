// Poster loading of the card: the poster cache, downloads, the decode pool
// whose results reach a card only on the GUI thread, and the rounded
// rendering of the poster into the card.

#include "posters/PosterWidget.h"

#include "core/Network.h"
#include "core/SafeFile.h"
#include "core/TmdbApi.h"
#include "posters/CacheManager.h"
#include "posters/PosterImageGuard.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

namespace {

const QSize kMasterSize(720, 1040);
const QSize kPreviewSize(360, 520);
constexpr int kPoolThreads = 2;
constexpr int kSavesPerPrune = 48;
constexpr int kPosterRadius = 12;

QAtomicInt mastersSincePrune;

// The pool and the object through which workers hand results to the GUI
// thread. The dispatcher is declared first so it outlives the pool, whose
// destructor still waits for running tasks.
struct PosterThreads
{
    QObject dispatcher;
    QThreadPool pool;
};

PosterThreads& posterThreads()
{
    static PosterThreads threads;
    static const bool drainOnQuit = [] {
        // No task may post into an application that is going away.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, &threads.dispatcher, [] {
                threads.pool.clear();
                threads.pool.waitForDone();
            });
            // Also when the application object goes away without a quit (a
            // test run, an early return from main): never after it is gone.
            qAddPostRoutine([] {
                threads.pool.clear();
                threads.pool.waitForDone();
            });
        }
        return true;
    }();
    Q_UNUSED(drainOnQuit);
    return threads;
}

QThreadPool& masterPool()
{
    QThreadPool& pool = posterThreads().pool;
    pool.setMaxThreadCount(kPoolThreads);
    return pool;
}

// Reads a cache file as a master (full) or its preview. Only a complete JPEG of
// exactly 720 x 1040 counts; a file that opens but is anything else is
// removed, so the poster can be fetched again instead of being blocked for good.
QImage readCachedMaster(const QString& posterPath, bool full)
{
    if (posterPath.isEmpty())
        return QImage();
    const QString path = CacheManager::posterCacheFile(posterPath);
    if (path.isEmpty())
        return QImage();
    // Read whole first: only a complete file may be decoded (a cut one
    // would come out half grey). Only a regular file under the cap is read,
    // so nothing in the cache folder can block a worker.
    QByteArray bytes = SafeFile::read(path, Net::kPosterLimits.maxBytes).bytes;
    QImage image;
    if (PosterImageGuard::completeJpeg(bytes)) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        if (reader.canRead() && reader.size() == kMasterSize) {
            if (!full)
                reader.setScaledSize(kPreviewSize);
            image = reader.read();
        }
    }
    if (image.isNull()) {
        QFile::remove(path);
        return QImage();
    }
    CacheManager::touch(path);
    return image;
}

QImage fastPreviewFromCache(const QString& posterPath)
{
    return readCachedMaster(posterPath, false);
}

// The image painted at (0, 0) into a transparent canvas through the card's
// rounded corners, so the poster area shows no square edges.
QPixmap roundedPixmap(const QImage& image, const QSize& canvas)
{
    QPixmap out(canvas);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, canvas.width(), canvas.height()), kPosterRadius, kPosterRadius);
    p.setClipPath(clip);
    p.drawImage(QPoint(0, 0), image);
    return out;
}

} // namespace

// Runs on the GUI thread only: resolves the card's weak pointer there, never
// on a worker, and calls into the card.
class PosterDelivery
{
public:
    enum class Kind { Decoded, Failed, CacheUnreadable, Master };

    static void post(const QPointer<PosterWidget>& target, Kind kind, const QImage& image = QImage(),
                     const QImage& display = QImage())
    {
        QMetaObject::invokeMethod(
            &posterThreads().dispatcher,
            [target, kind, image, display] {
                PosterWidget* card = target.data();
                if (!card)
                    return;
                switch (kind) {
                case Kind::Decoded: card->applyDecodedPoster(image, display); break;
                case Kind::Failed: card->posterLoadFailed(); break;
                case Kind::CacheUnreadable: card->cachedPosterUnreadable(); break;
                case Kind::Master: card->applyLoadedMaster(image); break;
                }
            },
            Qt::QueuedConnection);
    }
};

namespace {

class PosterLoadTask : public QRunnable
{
public:
    PosterLoadTask(PosterWidget* card, const QString& path, const QByteArray& bytes, const QSize& size)
        : target(card)
        , posterPath(path)
        , data(bytes)
        , targetSize(size)
    {
    }

    void run() override
    {
        const bool fromCache = data.isEmpty();
        QImage image;
        if (!fromCache) {
            const QImage master = PosterWidget::masterImageFromData(data);
            if (!master.isNull()) {
                PosterWidget::saveMasterImage(posterPath, master);
                image = master.scaled(kPreviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
        } else {
            image = fastPreviewFromCache(posterPath);
        }

        if (image.isNull()) {
            PosterDelivery::post(target, fromCache ? PosterDelivery::Kind::CacheUnreadable
                                                   : PosterDelivery::Kind::Failed);
            return;
        }
        if (targetSize.width() < 1 || targetSize.height() < 1) {
            PosterDelivery::post(target, PosterDelivery::Kind::Failed);
            return;
        }
        const QImage display = image.scaled(targetSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        PosterDelivery::post(target, PosterDelivery::Kind::Decoded, image, display);
    }

private:
    QPointer<PosterWidget> target;
    QString posterPath;
    QByteArray data;
    QSize targetSize;
};

} // namespace

void PosterWidget::applyScaledPoster()
{
    if (posterPixmap.isNull())
        return;
    const QImage source = posterImage.isNull() ? posterPixmap.toImage() : posterImage;
    const QSize target = renderTarget();
    const QImage scaled = source.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    posterLabel->setPixmap(roundedPixmap(scaled, target));
}

void PosterWidget::setRoundedPoster(const QImage& image)
{
    posterLabel->setPixmap(roundedPixmap(image, image.size()));
}

QThreadPool* PosterWidget::posterPool()
{
    return &masterPool();
}

void PosterWidget::resetSaveCountForTesting()
{
    mastersSincePrune.storeRelaxed(0);
}

QImage PosterWidget::masterImageFromData(const QByteArray& data)
{
    const QImage decoded = PosterImageGuard::decode(data);
    if (decoded.isNull())
        return QImage();
    QImage scaled = decoded.scaled(kMasterSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.size() != kMasterSize) {
        scaled = scaled.copy((scaled.width() - kMasterSize.width()) / 2, (scaled.height() - kMasterSize.height()) / 2,
                             kMasterSize.width(), kMasterSize.height());
    }
    return scaled;
}

void PosterWidget::saveMasterImage(const QString& posterPath, const QImage& master)
{
    if (posterPath.isEmpty() || master.isNull())
        return;
    const QString path = CacheManager::posterCacheFile(posterPath);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!master.save(&buffer, "JPG", 95))
            return;
    }
    // A full disk must not leave a cut master behind.
    if (!SafeFile::write(path, bytes))
        return;
    const int before = mastersSincePrune.fetchAndAddOrdered(1);
    if (before % kSavesPerPrune == kSavesPerPrune - 1)
        CacheManager::prunePosters();
}

QImage PosterWidget::cachedMasterImage(const QString& posterPath, bool full)
{
    return readCachedMaster(posterPath, full);
}

void PosterWidget::loadPoster(QNetworkAccessManager* manager)
{
    const QString url = TmdbApi::posterUrl(item.posterPath, QStringLiteral("original"));
    if (url.isEmpty()) {
        posterLoadFailed();
        return;
    }
    // One decode or one download per card at a time: a second answer could
    // only repeat the work.
    if (loading || reply)
        return;
    const QString file = CacheManager::posterCacheFile(item.posterPath);
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        startPosterLoad(QByteArray());
        return;
    }
    if (!manager)
        return;
    downloadPoster(manager, url);
}

void PosterWidget::downloadPoster(QNetworkAccessManager* manager, const QString& url)
{
    // Bounded like every download: an endless or oversized image fails as
    // any other broken answer. The card is the context, so a dying card
    // takes its transfer with it.
    reply = Net::get(manager, Net::request(QUrl(url)), Net::kPosterLimits, this,
                     [self = QPointer<PosterWidget>(this)](const Net::Answer& answer) {
                         PosterWidget* card = self.data();
                         if (!card)
                             return;
                         card->reply = nullptr;
                         // Empty data would mean "read the cache" to the decode task.
                         if (!answer.ok() || answer.body.isEmpty()) {
                             card->posterLoadFailed();
                             return;
                         }
                         card->startPosterLoad(answer.body);
                     });
}

void PosterWidget::abortDownload()
{
    QNetworkReply* r = reply;
    reply = nullptr;
    Net::cancel(r);
}

void PosterWidget::startPosterLoad(const QByteArray& data)
{
    if (loading || item.posterPath.isEmpty())
        return;
    loading = true;
    masterPool().start(new PosterLoadTask(this, item.posterPath, data, renderTarget()));
}

void PosterWidget::applyDecodedPoster(const QImage& image, const QImage& display)
{
    loading = false;
    if (image.isNull() || display.isNull()) {
        posterLoadFailed();
        return;
    }
    // A late result of an earlier load is a preview; it must not replace the
    // sharper master the card already shows.
    if (hasMaster)
        return;
    posterImage = image;
    hasMaster = image.size() == kMasterSize;
    posterPixmap = QPixmap::fromImage(display);
    posterLabel->setText(QString());
    setRoundedPoster(display);
    revealPoster();
    // Large cards would otherwise show an upscaled preview until the next
    // size change.
    if (cardSize().width() > 220 && !hasMaster)
        requestMasterUpgrade();
}

void PosterWidget::cachedPosterUnreadable()
{
    loading = false;
    const QString url = TmdbApi::posterUrl(item.posterPath, QStringLiteral("original"));
    if (cacheFallbackUsed || !nam || url.isEmpty() || reply) {
        posterLoadFailed();
        return;
    }
    // The unreadable file is gone; fetch the poster once more.
    cacheFallbackUsed = true;
    downloadPoster(nam, url);
}

bool PosterWidget::applyMasterImage(const QImage& image)
{
    if (image.isNull())
        return false;
    posterImage = image;
    hasMaster = image.size() == kMasterSize;
    posterPixmap = QPixmap::fromImage(image);
    posterLabel->setText(QString());
    applyScaledPoster();
    revealPoster();
    return true;
}

bool PosterWidget::applyLoadedMaster(const QImage& image)
{
    masterLoading = false;
    return applyMasterImage(image);
}

void PosterWidget::requestMasterUpgrade()
{
    if (hasMaster || masterLoading || item.posterPath.isEmpty() || !isVisible())
        return;
    masterLoading = true;

    class MasterLoadTask : public QRunnable
    {
    public:
        MasterLoadTask(const QString& path, PosterWidget* card)
            : posterPath(path)
            , target(card)
        {
        }

        void run() override
        {
            const QImage image = readCachedMaster(posterPath, true);
            // A failed upgrade leaves the card on its preview for good.
            if (image.size() == kMasterSize)
                PosterDelivery::post(target, PosterDelivery::Kind::Master, image);
        }

    private:
        QString posterPath;
        QPointer<PosterWidget> target;
    };

    masterPool().start(new MasterLoadTask(item.posterPath, this));
}
