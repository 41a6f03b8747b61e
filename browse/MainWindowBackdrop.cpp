// The poster backdrop behind the page and its rotation in step with the
// trending row.

#include "browse/MainWindow.h"

#include "browse/BackdropImage.h"
#include "browse/BackdropWidget.h"
#include "browse/CategoryKeys.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"

#include <QApplication>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr int kRotationMs = 6500;
constexpr int kResumeMs = 10000;
constexpr int kRetryMs = 500;
constexpr int kMaxRetries = 16;

int clampedIndex(int index, qsizetype count)
{
    return std::clamp(index, 0, int(count) - 1);
}

// `paths` followed by the items' poster paths it lacks; no empty path.
QStringList withPosterPaths(QStringList paths, const QList<MediaItem>& items)
{
    for (const MediaItem& item : items) {
        if (!item.posterPath.isEmpty() && !paths.contains(item.posterPath))
            paths.append(item.posterPath);
    }
    return paths;
}

} // namespace

PosterRow* MainWindow::trendingRow() const
{
    return rows.value(QStringLiteral("trending"));
}

int MainWindow::attachedCardCount(const PosterRow* row)
{
    // The cards in the row's layout; cards kept for the other mode are out of it.
    if (!row)
        return 0;
    const auto* area = row->findChild<QScrollArea*>();
    const QWidget* container = area ? area->widget() : nullptr;
    const QLayout* layout = container ? container->layout() : nullptr;
    if (!layout)
        return 0;
    int count = 0;
    for (int i = 0; i < layout->count(); ++i) {
        if (qobject_cast<PosterWidget*>(layout->itemAt(i)->widget()))
            ++count;
    }
    return count;
}

QSize MainWindow::backdropFrameSize() const
{
    const QWidget* central = centralWidget();
    return central ? central->size() : size();
}

QImage MainWindow::backdropFrame() const
{
    if (backdropSoftMaster.isNull())
        return QImage();
    return BackdropImage::frameForSize(backdropSoftMaster, backdropFrameSize());
}

void MainWindow::setBackdropImage(const QImage& image)
{
    if (image.isNull())
        return;
    showBackdropImage(image, BackdropImage::softBackdropMaster(image, keybindings.backdropBlurPercent));
}

void MainWindow::showBackdropImage(const QImage& image, const QImage& softMaster, QImage frame)
{
    QWidget* central = centralWidget();
    if (image.isNull() || !backdrop || !central)
        return;
    backdropImage = image;
    backdropSoftMaster = softMaster;
    ++backdropFrameGeneration;
    if (backdropSoftMaster.isNull())
        return;
    if (frame.isNull())
        frame = backdropFrame();
    showBackdropFrame(std::move(frame), true);
}

void MainWindow::showBackdropFrame(QImage frame, bool animate)
{
    QWidget* central = centralWidget();
    if (frame.isNull() || !backdrop || !central)
        return;
    if (frame.size() != backdropFrameSize()) {
        // Made on the workers for a size the window has left meanwhile (the
        // first one is asked for before the window is shown): made again
        // there, not here.
        makeBackdropFrameLater(animate);
        return;
    }
    backdrop->setGeometry(central->rect());
    // The first frame shows at once: there is nothing to fade from.
    backdrop->setFrame(QPixmap::fromImage(std::move(frame)), animate && backdrop->isVisible());
    backdrop->show();
    backdrop->lower();
}

void MainWindow::makeBackdropFrameLater(bool animate)
{
    const quint64 generation = ++backdropFrameGeneration;
    const QSize size = backdropFrameSize();
    const QPointer<MainWindow> self(this);
    PosterWidget::posterPool()->start([self, generation, size, animate, soft = backdropSoftMaster] {
        QImage frame = BackdropImage::frameForSize(soft, size);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, animate, frame = std::move(frame)]() mutable {
                MainWindow* window = self.data();
                if (!window || generation != window->backdropFrameGeneration)
                    return;
                window->showBackdropFrame(std::move(frame), animate);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::resizeBackdrop()
{
    QWidget* central = centralWidget();
    if (!backdrop || backdropSoftMaster.isNull() || !central)
        return;
    // The shown frame is stretched over the new size until the frame made
    // for it comes from the workers.
    backdrop->setGeometry(central->rect());
    makeBackdropFrameLater(false);
}

void MainWindow::refreshBackdrop()
{
    ++backdropFrameGeneration;
    if (!backdropSoftMaster.isNull())
        showBackdropFrame(backdropFrame(), false);
}

void MainWindow::requestBackdropPoster(const QString& posterPath)
{
    if (posterPath.isEmpty())
        return;
    if (posterPath != backdropRequestedPath) {
        backdropRequestedPath = posterPath;
        backdropRetries = 0;
    }
    if (posterPath == backdropShownPath)
        return;

    // One read at a time per path; its answer serves a repeated request.
    if (posterPath == backdropLoadingPath)
        return;
    backdropLoadingPath = posterPath;

    // Reading, decoding and blurring a master cost the GUI thread several
    // frames; the poster workers do it.
    const int blurPercent = keybindings.backdropBlurPercent;
    // The frame for the page's present size too: scaling it to the window
    // is the dearest step.
    const QSize frameSize = backdropFrameSize();
    const QPointer<MainWindow> self(this);
    PosterWidget::posterPool()->start([self, posterPath, blurPercent, frameSize] {
        QImage image = PosterWidget::cachedMasterImage(posterPath, false);
        QImage soft = BackdropImage::softBackdropMaster(image, blurPercent);
        QImage frame = BackdropImage::frameForSize(soft, frameSize);
        // Resolved on the GUI thread only.
        QMetaObject::invokeMethod(
            qApp,
            [self, posterPath, blurPercent, image = std::move(image), soft = std::move(soft),
             frame = std::move(frame)] {
                MainWindow* window = self.data();
                if (!window)
                    return;
                // A blur setting changed meanwhile is applied again here.
                const bool current = window->keybindings.backdropBlurPercent == blurPercent;
                window->backdropPosterRead(posterPath, image, current ? soft : QImage(), current ? frame : QImage());
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::backdropPosterRead(const QString& posterPath, const QImage& image, const QImage& softMaster,
                                    const QImage& frame)
{
    if (backdropLoadingPath == posterPath)
        backdropLoadingPath.clear();
    // A newer request took over, or this one is already on screen.
    if (posterPath != backdropRequestedPath || posterPath == backdropShownPath)
        return;
    if (!image.isNull()) {
        backdropShownPath = posterPath;
        backdropRetries = 0;
        if (softMaster.isNull())
            setBackdropImage(image);
        else
            showBackdropImage(image, softMaster, frame);
        return;
    }
    // The card may still be loading this poster into the cache.
    if (backdropRetries < kMaxRetries) {
        ++backdropRetries;
        QTimer::singleShot(kRetryMs, this, [this, posterPath] {
            if (backdropRequestedPath == posterPath)
                requestBackdropPoster(posterPath);
        });
    }
}

void MainWindow::setTrendingBackdropPaths(const QList<MediaItem>& items, bool append)
{
    if (!append && items.isEmpty())
        return;
    const QStringList paths = withPosterPaths(append ? backdropPaths : QStringList(), items);
    if (paths.isEmpty() || paths == backdropPaths)
        return;

    const bool keep = append && !backdropPaths.isEmpty();
    backdropPaths = paths;

    if (!backdropTimer) {
        backdropTimer = new QTimer(this);
        connect(backdropTimer, &QTimer::timeout, this, &MainWindow::advanceBackdrop);
    }
    const bool paused = backdropResumeTimer && backdropResumeTimer->isActive();
    if (!paused)
        backdropTimer->start(kRotationMs);

    if (!keep)
        backdropIndex = 0;
    requestBackdropPoster(backdropPaths.at(clampedIndex(backdropIndex, backdropPaths.size())));
}

void MainWindow::syncTrendingBackdrop()
{
    PosterRow* row = trendingRow();
    if (!row)
        return;
    // Only posters of cards the row shows or is about to build get
    // downloaded; a path of any other list would never arrive.
    const QString mode = cacheModeKey(seriesMode);
    QList<MediaItem> items;
    if (row->currentKey() == mode)
        items = row->shownItems();
    else if (row->pendingKey() == mode)
        items = categoryItems.value(mode).value(QStringLiteral("trending"));
    else
        return;

    // A row that only grew keeps the rotation's place.
    const QStringList paths = withPosterPaths(QStringList(), items);
    const bool grew = !backdropPaths.isEmpty() && paths.size() > backdropPaths.size()
                      && std::equal(backdropPaths.cbegin(), backdropPaths.cend(), paths.cbegin());
    setTrendingBackdropPaths(items, grew);
}

void MainWindow::advanceBackdrop()
{
    PosterRow* row = trendingRow();
    const int cards = attachedCardCount(row);
    if (backdropPaths.isEmpty() || cards < 1)
        return;
    if (backdropIndex < 0 || backdropIndex >= cards - 1)
        backdropIndex = 0;
    else
        ++backdropIndex;
    row->scrollToPoster(backdropIndex);
    requestBackdropPoster(backdropPaths.at(clampedIndex(backdropIndex, backdropPaths.size())));
}

void MainWindow::pauseTrendingAutoScroll()
{
    if (backdropTimer)
        backdropTimer->stop();
    if (PosterRow* row = trendingRow())
        row->stopAutoScroll();
    if (!backdropResumeTimer) {
        backdropResumeTimer = new QTimer(this);
        backdropResumeTimer->setSingleShot(true);
        connect(backdropResumeTimer, &QTimer::timeout, this, &MainWindow::resumeTrendingAutoScroll);
    }
    // Every further touch postpones the resume.
    backdropResumeTimer->start(kResumeMs);
}

void MainWindow::resumeTrendingAutoScroll()
{
    PosterRow* row = trendingRow();
    const int cards = attachedCardCount(row);
    if (cards < 1)
        return;
    backdropIndex = std::clamp(row->firstVisiblePosterIndex(), 0, cards - 1);
    row->scrollToPoster(backdropIndex);
    if (backdropPaths.isEmpty())
        return;
    if (backdropTimer)
        backdropTimer->start(kRotationMs);
    requestBackdropPoster(backdropPaths.at(clampedIndex(backdropIndex, backdropPaths.size())));
}
