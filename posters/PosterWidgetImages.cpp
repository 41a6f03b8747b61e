// Poster loading of the card: the poster cache, downloads, and the worker
// pool that decodes and rounds the poster at the card's size; its results
// reach a card only on the GUI thread.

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

#include <utility>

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

// Reads a cache file as a master, decoded at `scaled` when that is given.
// Only a complete JPEG of exactly 720 x 1040 counts; a file that opens but is
// anything else is removed, so the poster can be fetched again instead of
// being blocked for good.
QImage readCachedMaster(const QString& posterPath, const QSize& scaled)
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
            if (scaled.isValid())
                reader.setScaledSize(scaled);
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

// The poster's size inside a canvas of `target`: masters and previews share
// one aspect, so both come out the same.
QSize displaySize(const QSize& target)
{
    return kMasterSize.scaled(target, Qt::KeepAspectRatio);
}

// The image painted at (0, 0) into a transparent canvas through the card's
// rounded corners, so the poster area shows no square edges. Runs on the
// workers: the card only wraps the result.
QImage roundedImage(const QImage& image, const QSize& canvas)
{
    QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, canvas.width(), canvas.height()), kPosterRadius, kPosterRadius);
    p.setClipPath(clip);
    p.drawImage(QPoint(0, 0), image);
    p.end();
    return out;
}

// The poster as the card shows it: from `source` (a master or a preview) at
// the card's size, rounded.
QImage renderPoster(const QImage& source, const QSize& target)
{
    const QSize size = displaySize(target);
    const QImage display = source.size() == size ? source : source.scaled(size, Qt::IgnoreAspectRatio,
                                                                          Qt::SmoothTransformation);
    return roundedImage(display, target);
}

} // namespace

// Runs on the GUI thread only: resolves the card's weak pointer there, never
// on a worker, and calls into the card.
class PosterDelivery
{
public:
    enum class Kind { Decoded, Failed, CacheUnreadable, Master };

    static void post(const QPointer<PosterWidget>& target, Kind kind, QImage rendered = QImage(),
                     bool fromMaster = false)
    {
        QMetaObject::invokeMethod(
            &posterThreads().dispatcher,
            [target, kind, rendered = std::move(rendered), fromMaster]() mutable {
                PosterWidget* card = target.data();
                if (!card)
                    return;
                switch (kind) {
                case Kind::Decoded: card->applyDecodedPoster(std::move(rendered), fromMaster); break;
                case Kind::Failed: card->posterLoadFailed(); break;
                case Kind::CacheUnreadable: card->cachedPosterUnreadable(); break;
                case Kind::Master: card->applyLoadedMaster(std::move(rendered)); break;
                }
            },
            Qt::QueuedConnection);
    }
};

namespace {

// Downloaded bytes become the cached master; the card gets its poster
// rendered from the master (full) or at preview quality. Without bytes the
// cache file is read, at preview quality straight at the card's size.
class PosterLoadTask : public QRunnable
{
public:
    PosterLoadTask(PosterWidget* card, const QString& path, const QByteArray& bytes, const QSize& size, bool master)
        : target(card)
        , posterPath(path)
        , data(bytes)
        , targetSize(size)
        , full(master)
    {
    }

    void run() override
    {
        const bool fromCache = data.isEmpty();
        if (targetSize.width() < 1 || targetSize.height() < 1) {
            PosterDelivery::post(target, PosterDelivery::Kind::Failed);
            return;
        }
        QImage source;
        if (!fromCache) {
            const QImage master = PosterWidget::masterImageFromData(std::exchange(data, QByteArray()));
            if (!master.isNull()) {
                PosterWidget::saveMasterImage(posterPath, master);
                source = full ? master : master.scaled(kPreviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
        } else {
            source = readCachedMaster(posterPath, full ? QSize() : displaySize(targetSize).boundedTo(kPreviewSize));
        }

        if (source.isNull()) {
            PosterDelivery::post(target, fromCache ? PosterDelivery::Kind::CacheUnreadable
                                                   : PosterDelivery::Kind::Failed);
            return;
        }
        QImage rendered = renderPoster(source, targetSize);
        source = QImage();
        PosterDelivery::post(target, PosterDelivery::Kind::Decoded, std::move(rendered), full);
    }

private:
    QPointer<PosterWidget> target;
    QString posterPath;
    QByteArray data;
    QSize targetSize;
    bool full = false;
};

} // namespace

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
    return readCachedMaster(posterPath, full ? QSize() : kPreviewSize);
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
    if (loadCachedPoster() || !manager)
        return;
    downloadPoster(manager, url);
}

bool PosterWidget::loadCachedPoster()
{
    const QString file = CacheManager::posterCacheFile(item.posterPath);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    startPosterLoad(QByteArray());
    return true;
}

void PosterWidget::preloadCachedPoster()
{
    if (!posterPixmap.isNull() || released || loading || reply || withoutPoster())
        return;
    loadCachedPoster();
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
    rerendering = false;
    masterPool().start(new PosterLoadTask(this, item.posterPath, data, pixelTarget(), wantsMaster()));
}

void PosterWidget::rerenderPoster()
{
    // Hidden cards wait for their next show; a running load follows the
    // target when it delivers.
    if (posterPixmap.isNull() || released || loading || masterLoading || item.posterPath.isEmpty() || !isVisible())
        return;
    loading = true;
    rerendering = true;
    masterPool().start(new PosterLoadTask(this, item.posterPath, QByteArray(), pixelTarget(), hasMaster));
}

void PosterWidget::followRenderTarget()
{
    if (posterPixmap.isNull())
        return;
    // Large cards would otherwise show an upscaled preview.
    if (wantsMaster() && !hasMaster)
        requestMasterUpgrade();
    else if (posterPixmap.size() != pixelTarget())
        rerenderPoster();
}

void PosterWidget::applyDecodedPoster(QImage rendered, bool fromMaster)
{
    loading = false;
    const bool rerender = std::exchange(rerendering, false);
    if (rendered.isNull()) {
        if (!rerender)
            posterLoadFailed();
        return;
    }
    // Given up meanwhile: restorePoster() loads again. A late result of an
    // earlier load at preview quality must not replace the sharper master the
    // card already shows.
    if (released || (hasMaster && !fromMaster))
        return;
    hasMaster = fromMaster;
    posterPixmap = QPixmap::fromImage(std::move(rendered));
    posterLabel->setText(QString());
    posterLabel->update();
    revealPoster();
    followRenderTarget();
}

void PosterWidget::cachedPosterUnreadable()
{
    loading = false;
    // A card that shows its poster keeps it when the file is gone.
    if (std::exchange(rerendering, false) && !posterPixmap.isNull())
        return;
    const QString url = TmdbApi::posterUrl(item.posterPath, QStringLiteral("original"));
    if (cacheFallbackUsed || !nam || url.isEmpty() || reply) {
        posterLoadFailed();
        return;
    }
    // The unreadable file is gone; fetch the poster once more.
    cacheFallbackUsed = true;
    downloadPoster(nam, url);
}

bool PosterWidget::applyLoadedMaster(QImage rendered)
{
    masterLoading = false;
    if (rendered.isNull() || released)
        return false;
    hasMaster = true;
    posterPixmap = QPixmap::fromImage(std::move(rendered));
    posterLabel->setText(QString());
    posterLabel->update();
    revealPoster();
    followRenderTarget();
    return true;
}

void PosterWidget::requestMasterUpgrade()
{
    if (hasMaster || masterLoading || released || item.posterPath.isEmpty() || !isVisible())
        return;
    masterLoading = true;

    class MasterLoadTask : public QRunnable
    {
    public:
        MasterLoadTask(const QString& path, PosterWidget* card, const QSize& size)
            : posterPath(path)
            , target(card)
            , targetSize(size)
        {
        }

        void run() override
        {
            QImage image = readCachedMaster(posterPath, QSize());
            // A failed upgrade leaves the card on its preview for good.
            if (image.size() != kMasterSize || targetSize.width() < 1 || targetSize.height() < 1)
                return;
            QImage rendered = renderPoster(image, targetSize);
            image = QImage();
            PosterDelivery::post(target, PosterDelivery::Kind::Master, std::move(rendered));
        }

    private:
        QString posterPath;
        QPointer<PosterWidget> target;
        QSize targetSize;
    };

    masterPool().start(new MasterLoadTask(item.posterPath, this, pixelTarget()));
}

void PosterWidget::releasePoster()
{
    if (released || !revealed || posterPixmap.isNull())
        return;
    released = true;
    posterPixmap = QPixmap();
    hasMaster = false;
    titleLabel->releaseLook();
    ratingLabel->releaseLook();
    posterLabel->update();
}

void PosterWidget::restorePoster()
{
    if (!released)
        return;
    released = false;
    if (posterPixmap.isNull() && nam && !withoutPoster())
        loadPoster(nam);
}
