/*
 * Shows watch history as a horizontal strip of poster cards that can be dragged sideways or
 * clicked. The row builds one card per entry, and each card asks the label loader for its poster,
 * which comes from the cache or is downloaded, decoded on a pool thread and handed back to the GUI
 * thread. Poster size percent and hover duration are process-wide values that sizes and new cards
 * read, so they must be set before cards or heights are computed. The row filters mouse events
 * before its cards see them and so decides whether a press becomes a scroll or stays a click.
 */
#include "posters/HistoryRow.h"

#include "core/Network.h"
#include "core/TextUtil.h"
#include "core/Theme.h"
#include "core/TmdbApi.h"
#include "posters/PosterWidget.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

namespace {

constexpr int kBasePosterWidth = 132;
constexpr int kBasePosterHeight = 198;
constexpr double kHoverScale = 1.08;
constexpr int kSizeAnimationMs = 220;
constexpr int kCardPosterRadius = 10;
constexpr int kCardExtraWidth = 22; // 4 px left margin, 18 px right margin for the accent band
constexpr int kDragThreshold = 5;   // horizontal pixels before a press becomes a drag
constexpr int kClickSlop = 8;       // Manhattan pixels a press may wander and still click

// Returned by reference so that the setter and the size helpers share one value. It is a plain int
// without locking, so use it on the GUI thread only.
int& historyPercentValue()
{
    static int percent = 100;
    return percent;
}

int& historyHoverValue()
{
    static int ms = 140;
    return ms;
}

int historyPosterPercent()
{
    return historyPercentValue();
}

int historyHoverDurationMs()
{
    return historyHoverValue();
}

// Unhovered poster size at the current percent. At 125 percent the width is 165 and the height
// 247.5, which rounds to 248.
QSize basePosterSize()
{
    const int p = historyPosterPercent();
    return QSize(qRound(p * kBasePosterWidth / 100.0), qRound(p * kBasePosterHeight / 100.0));
}

QSize scaledSize(const QSize& base, double scale)
{
    return QSize(qRound(base.width() * scale), qRound(base.height() * scale));
}

// Kept in one place so that the strip height and the card titles are measured with the same pixel
// size and weight.
QFont titleFont(QFont font)
{
    font.setPixelSize(17);
    font.setBold(true);
    return font;
}

// Fills the whole target and crops the overflow evenly instead of leaving bars. A 1000x1000 image
// for a 132x198 label is scaled to 198x198 and drawn at x = -33, which cuts 33 pixels from each
// side. A null image or an empty size gives a null pixmap.
QPixmap roundedPoster(const QImage& image, const QSize& size, int radius)
{
    if (image.isNull() || size.isEmpty())
        return QPixmap();
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QPoint(-(scaled.width() - size.width()) / 2, -(scaled.height() - size.height()) / 2), scaled);
    return pixmap;
}

// Label properties shared with HistoryCard::applyScaledPoster, which
// re-renders the poster from them after a size change.
const char* const kMasterImage = "trMasterImage";
const char* const kBasePixmap = "trBasePixmap";
const char* const kPosterRadius = "trPosterRadius";
// The poster path the label asks for now; late answers for another are dropped.
const char* const kRequestedPath = "trRequestedPosterPath";

// Stores the unscaled image next to the pixmap, so a later size change can render from the source
// again. The callback comes last, when the label is already complete.
void showPoster(QLabel* label, const QImage& image, const QSize& size, int radius,
                const std::function<void(const QImage&)>& onLoaded)
{
    const QPixmap pixmap = roundedPoster(image, size, radius);
    label->setText(QString());
    label->setPixmap(pixmap);
    label->setProperty(kBasePixmap, pixmap);
    label->setProperty(kMasterImage, image);
    label->setProperty(kPosterRadius, radius);
    if (onLoaded)
        onLoaded(image);
}

// What a download must remember until its poster is decoded. Created and
// always released on the GUI thread: the callback may hold anything.
struct LabelPosterRequest
{
    QPointer<QLabel> label;
    QString posterPath;
    QSize size;
    int radius = 0;
    std::function<void(const QImage&)> onLoaded;
};

// Last step of a download, on the GUI thread. The label may have been deleted or given another
// poster while the worker was decoding, so both are checked again here. If a label moved from
// poster A to B, A's late image is dropped although the worker has already saved it.
void deliverDecodedPoster(std::shared_ptr<LabelPosterRequest> request, const QImage& master)
{
    QLabel* label = request->label.data();
    if (!label || master.isNull())
        return;
    if (label->property(kRequestedPath).toString() != request->posterPath)
        return;
    showPoster(label, master, request->size, request->radius, request->onLoaded);
}

void decodeDownloadedPoster(std::shared_ptr<LabelPosterRequest> request, const QByteArray& data)
{
    // Copied out before the request moves into the task, so the worker handles only the path and
    // the bytes and leaves the request's label and callback alone.
    const QString posterPath = request->posterPath;
    QThreadPool* pool = PosterWidget::posterPool();
    pool->start([request = std::move(request), posterPath, data]() mutable {
        const QImage master = PosterWidget::masterImageFromData(data);
        if (!master.isNull())
            PosterWidget::saveMasterImage(posterPath, master);
        // The request goes back to the GUI thread in every case, so that it
        // (and the caller's callback) is never destroyed on a worker.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // The application object is the receiver, not the label, because the label can vanish at
        // any moment while the worker runs.
        QMetaObject::invokeMethod(
            app, [request = std::move(request), master]() mutable { deliverDecodedPoster(std::move(request), master); },
            Qt::QueuedConnection);
    });
}

} // namespace

int historyPosterSizePercent()
{
    return historyPosterPercent();
}

// Measured with the poster at its hovered size, so a card can grow without being clipped. At 100
// percent, 198 * 1.08 rounds to 214; with a line spacing of 20 the strip is 214 + 40 + 72 = 326
// pixels high.
int historyStripHeight()
{
    const QSize base = basePosterSize();
    const int lineSpacing = QFontMetrics(titleFont(QApplication::font())).lineSpacing();
    return qRound(base.height() * kHoverScale) + 2 * lineSpacing + 72;
}

// Call on the GUI thread. On a cache hit the poster is shown and onLoaded runs before this
// function returns; otherwise both happen later, or not at all if the download or the decoding
// fails.
void loadPosterIntoLabel(QLabel* label, const QString& posterPath, QNetworkAccessManager* nam, const QSize& size,
                         int radius, const QString& placeholder, std::function<void(const QImage&)> onLoaded)
{
    if (!label)
        return;
    label->clear();
    // Without this reset a resize during the new download would render the previous poster again.
    label->setProperty(kMasterImage, QVariant());
    label->setProperty(kPosterRadius, QVariant());
    // Set even for an empty path, so that a download still running for the earlier poster no
    // longer matches and is dropped.
    label->setProperty(kRequestedPath, posterPath);

    if (posterPath.isEmpty()) {
        label->setText(placeholder);
        return;
    }

    // The flag follows the requested width: a history card passes false up to 121 percent (160
    // pixels) and true from 122 percent (161 pixels).
    const QImage cached = PosterWidget::cachedMasterImage(posterPath, size.width() > 160);
    if (!cached.isNull()) {
        showPoster(label, cached, size, radius, onLoaded);
        return;
    }

    const QString url = TmdbApi::posterUrl(posterPath, QStringLiteral("original"));
    if (url.isEmpty()) {
        label->setText(placeholder);
        return;
    }
    // Without a manager the poster cannot be had: the label stays empty, as
    // after a failed download.
    if (!nam)
        return;

    auto request = std::make_shared<LabelPosterRequest>();
    request->label = label;
    request->posterPath = posterPath;
    request->size = size;
    request->radius = radius;
    request->onLoaded = std::move(onLoaded);

    // Bounded like every download. A label that goes away no longer needs
    // the bytes: as the context it cancels the transfer. A label that asks
    // for another poster meanwhile lets the download finish into the cache.
    Net::get(nam, Net::request(QUrl(url)), Net::kPosterLimits, label, [request](const Net::Answer& answer) {
        // A failed or empty answer leaves the label blank; the placeholder is only for posters
        // that have no address to ask for.
        if (!answer.ok() || answer.body.isEmpty() || !request->label)
            return;
        decodeDownloadedPoster(request, answer.body);
    });
}

// ---------------------------------------------------------------------------
// HistoryCard

HistoryCard::HistoryCard(const HistoryEntry& entry, QNetworkAccessManager* nam, QWidget* parent)
    : QWidget(parent)
    , entry(entry)
{
    const QSize base = basePosterSize();
    setFixedWidth(base.width() + kCardExtraWidth);
    setCursor(Qt::PointingHandCursor);

    const int hoverMs = historyHoverDurationMs();
    hoverAnim = new QPropertyAnimation(this, "hoverScale", this);
    hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    hoverAnim->setDuration(hoverMs);
    revealAnim = new QPropertyAnimation(this, "cardReveal", this);
    revealAnim->setEasingCurve(QEasingCurve::OutCubic);
    // The accent band takes 40 ms longer than the scaling, for example 180 ms against 140 ms, with
    // the same upper bound of one second.
    revealAnim->setDuration(qBound(0, hoverMs + 40, 1000));
    sizeAnim = new QPropertyAnimation(this, "sizeScale", this);
    sizeAnim->setEasingCurve(QEasingCurve::OutCubic);
    sizeAnim->setDuration(kSizeAnimationMs);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 18, 4);
    layout->setSpacing(5);

    posterLabel = new QLabel(this);
    posterLabel->setFixedSize(base);
    posterLabel->setAlignment(Qt::AlignCenter);
    // Lets the animations change only the label's size while Qt stretches the pixmap, so no smooth
    // rescale is needed for each frame.
    posterLabel->setScaledContents(true);
    posterLabel->setTextFormat(Qt::PlainText);
    posterLabel->setStyleSheet(
        QStringLiteral("background-color: #1E1E2A; border-radius: 10px;color: #555570; font-size: 12px;"));
    layout->addWidget(posterLabel);

    auto* badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeLabel = new QLabel(this);
    badgeLabel->setObjectName(QStringLiteral("historyBadge"));
    badgeLabel->setTextFormat(Qt::PlainText);
    badgeLabel->setText(latinOnly(entry.episodeLabel()));
    badgeLabel->setAlignment(Qt::AlignCenter);
    badgeLabel->setFixedHeight(22);
    badgeLabel->setStyleSheet(QStringLiteral("padding: 1px 8px;"));
    badgeRow->addWidget(badgeLabel);
    badgeRow->addStretch();
    layout->addLayout(badgeRow);

    titleLabel = new ShadowLabel(this);
    // Titles are data, so markup characters in them must appear as typed and not be read as rich
    // text.
    titleLabel->setTextFormat(Qt::PlainText);
    const QFont font = titleFont(titleLabel->font());
    titleLabel->setFont(font);
    titleLabel->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    titleLabel->setWordWrap(false);
    const QFontMetrics metrics(font);
    // Room for two lines even when the title needs one, so that the time labels of neighbouring
    // cards line up.
    titleLabel->setFixedHeight(2 * metrics.lineSpacing() + 2);
    titleLabel->setMaximumWidth(base.width());
    const QString title = latinOnly(entry.showTitle);
    titleLabel->setText(elideToTwoLines(title, metrics, base.width()));
    titleLabel->setToolTip(plainToolTip(title));
    layout->addWidget(titleLabel);

    timeLabel = new ShadowLabel(this);
    timeLabel->setObjectName(QStringLiteral("historyTimeLabel"));
    timeLabel->setTextFormat(Qt::PlainText);
    timeLabel->setText(latinOnly(formatHistoryTime(entry.watchedAt)));
    layout->addWidget(timeLabel);

    // No callback is needed: applyScaledPoster() reads the image back from the label's properties.
    loadPosterIntoLabel(posterLabel, entry.posterPath, nam, base, kCardPosterRadius, noPosterText());
}

QLabel* HistoryCard::titleArea() const
{
    return titleLabel;
}

// Affects cards built afterwards; existing ones need setHoverAnimationDuration().
void HistoryCard::setDefaultHoverAnimationDuration(int ms)
{
    historyHoverValue() = qBound(0, ms, 1000);
}

void HistoryCard::setDefaultPosterSizePercent(int percent)
{
    historyPercentValue() = qBound(100, percent, 200);
}

void HistoryCard::setHoverAnimationDuration(int ms)
{
    hoverAnim->setDuration(qBound(0, ms, 1000));
    revealAnim->setDuration(qBound(0, ms + 40, 1000));
}

// Also changes the process-wide percent, since the base size is derived from it. Other cards keep
// their current size until they are told to update.
void HistoryCard::setPosterSizePercent(int percent)
{
    setDefaultPosterSizePercent(percent);
    sizeAnim->stop();
    sizeScale = 1.0;
    applyScaledPoster();
    applyCardGeometry();
}

// Expects the new percent to be stored already: the base size read here must be the new one, and
// this method does not set it. The guard also keeps the division below from dividing by zero.
void HistoryCard::animateSizeChange(int oldPercent, int newPercent)
{
    if (newPercent <= 0 || newPercent == oldPercent)
        return;
    sizeAnim->stop();
    // Starts at the old size expressed in terms of the new one. Going from 100 to 150 percent the
    // base is now 198 wide and the scale 0.667, so the first frame is still 132 wide and the
    // animation ends at 1.0.
    sizeScale = qBound(0.5, double(oldPercent) / double(newPercent), 2.0);
    // Rendered once, at the larger of the two sizes; the animation only
    // resizes the label, which scales the pixmap.
    applyScaledPoster();
    applyCardGeometry();
    sizeAnim->setStartValue(sizeScale);
    sizeAnim->setEndValue(1.0);
    sizeAnim->start();
}

// Called by the row when a drag begins, so that the release at its end does not count as a click.
void HistoryCard::cancelPress()
{
    pressed = false;
}

void HistoryCard::setHoverScale(double value)
{
    value = qBound(1.0, value, kHoverScale);
    if (qFuzzyCompare(value, hoverScale))
        return;
    hoverScale = value;
    applyCardGeometry();
}

void HistoryCard::setSizeScale(double value)
{
    value = qBound(0.5, value, 2.0);
    if (qFuzzyCompare(value, sizeScale))
        return;
    sizeScale = value;
    applyCardGeometry();
}

void HistoryCard::setCardReveal(double value)
{
    // NaN would pass through the bounds unpredictably, so it counts as hidden.
    value = std::isnan(value) ? 0.0 : qBound(0.0, value, 1.0);
    if (qFuzzyCompare(value, cardReveal))
        return;
    cardReveal = value;
    update();
}

// The single place where hover and size animation meet: their factors multiply, so either can run
// while the other is under way. With a base of 198x297, a hover scale of 1.08 and a size scale of
// 0.667 give 143x214. The pixmap is left alone; the card's width follows so that the layout moves
// its neighbours.
void HistoryCard::applyCardGeometry()
{
    const QSize poster = scaledSize(basePosterSize(), hoverScale * sizeScale);
    posterLabel->setFixedSize(poster);
    titleLabel->setMaximumWidth(poster.width());
    setFixedWidth(poster.width() + kCardExtraWidth);
    updateGeometry();
    update();
}

void HistoryCard::applyScaledPoster()
{
    // A size scale below 1 is ignored because the card is growing towards the full base size; one
    // above 1 is used because the card starts out larger than its final size.
    const QSize target = scaledSize(basePosterSize(), hoverScale * (sizeScale > 1.0 ? sizeScale : 1.0));

    const QImage master = posterLabel->property(kMasterImage).value<QImage>();
    if (!master.isNull()) {
        int radius = posterLabel->property(kPosterRadius).toInt();
        if (radius < 1)
            radius = kCardPosterRadius;
        basePixmap = roundedPoster(master, target, radius);
        posterLabel->setPixmap(basePixmap);
        return;
    }
    // Fallback for a label without a source image. The scaled copy is not stored back, so repeated
    // size changes do not blur it further.
    if (basePixmap.isNull())
        basePixmap = posterLabel->property(kBasePixmap).value<QPixmap>();
    if (!basePixmap.isNull())
        posterLabel->setPixmap(basePixmap.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Starts from the current values rather than the end points, so a pointer that leaves halfway
// through the animation causes no jump.
void HistoryCard::animateHover(double scaleTarget, double revealTarget)
{
    hoverAnim->stop();
    hoverAnim->setStartValue(hoverScale);
    hoverAnim->setEndValue(scaleTarget);
    hoverAnim->start();
    revealAnim->stop();
    revealAnim->setStartValue(cardReveal);
    revealAnim->setEndValue(revealTarget);
    revealAnim->start();
}

void HistoryCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed = true;
        pressPos = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void HistoryCard::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed) {
        const QPoint delta = event->position().toPoint() - pressPos;
        // Moving 4 pixels in both directions is a distance of 8 and still clicks; 5 and 4 make 9
        // and cancel. Coming back does not arm the press again.
        if (delta.manhattanLength() > kClickSlop)
            pressed = false;
    }
    QWidget::mouseMoveEvent(event);
}

void HistoryCard::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && pressed;
    // Cleared before the signal goes out. A handler may rebuild the strip, and setEntries() defers
    // deleting the cards, so this one still exists for the base class call below.
    pressed = false;
    if (click)
        Q_EMIT clicked(entry);
    QWidget::mouseReleaseEvent(event);
}

void HistoryCard::enterEvent(QEnterEvent* event)
{
    animateHover(kHoverScale, 1.0);
    QWidget::enterEvent(event);
}

void HistoryCard::leaveEvent(QEvent* event)
{
    animateHover(1.0, 0.0);
    QWidget::leaveEvent(event);
}

void HistoryCard::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // The card's own background comes from the application style sheet.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    const double r = qMin(cardReveal, 1.0);
    if (r <= 0.001)
        return;
    // Drawn under the children: only the part right of the poster shows.
    const QRect poster = posterLabel->geometry();
    // At full reveal the band begins 9 pixels right of the poster's left edge and is 6 wider, so
    // it sticks out 15 pixels on the right, within the 18 pixel margin, and is 5 shorter at top
    // and bottom.
    const int inset = qRound(5 * r);
    QColor fill = Theme::accent();
    fill.setAlpha(qRound(175 * r));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(poster.x() + qRound(9 * r), poster.y() + inset, poster.width() + 6,
                                   poster.height() - 2 * inset),
                            10, 10);
}

// ---------------------------------------------------------------------------
// HistoryRow

HistoryRow::HistoryRow(QNetworkAccessManager* nam, QWidget* parent)
    : QWidget(parent)
    , nam(nam)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    // The bars are hidden but keep their range and value, which dragging changes.
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFixedHeight(historyStripHeight());

    container = new QWidget;
    containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(12, 0, 12, 0);
    containerLayout->setSpacing(8);
    containerLayout->addStretch();
    container->setCursor(Qt::OpenHandCursor);
    // Catches presses in the gaps and beside the cards, so a drag can start there too.
    container->installEventFilter(this);
    scrollArea->setWidget(container);
    layout->addWidget(scrollArea);
}

// Safe to call from a card's click. The loop also takes out the trailing stretch, which is why one
// is added again at the end.
void HistoryRow::setEntries(const QList<HistoryEntry>& entries)
{
    while (QLayoutItem* item = containerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight at once; deleted once the current event is done.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item but not its widget, so the two are released
        // separately.
        delete item;
    }
    // From here on the event filter no longer recognises the old cards that await deletion.
    cards.clear();

    for (const HistoryEntry& entry : entries) {
        auto* card = new HistoryCard(entry, nam, container);
        connect(card, &HistoryCard::clicked, this, &HistoryRow::entryClicked);
        card->setCursor(Qt::OpenHandCursor);
        card->installEventFilter(this);
        containerLayout->addWidget(card);
        cards.append(card);
    }
    containerLayout->addStretch();
}

// Changes only the strip's height, from the percent already stored; the cards are resized by their
// own methods. Duration and curve match the card animation, so both move in step when started
// together.
void HistoryRow::applyPosterSize(bool animate)
{
    const int height = historyStripHeight();
    if (heightAnimation) {
        // Two running animations would write competing heights, so the earlier one has to stop
        // first.
        heightAnimation->stop();
        heightAnimation->deleteLater();
    }
    if (!animate) {
        scrollArea->setFixedHeight(height);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kSizeAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The fixed height is what the last step set, also before the strip
    // has been laid out.
    animation->setStartValue(scrollArea->maximumHeight());
    animation->setEndValue(height);
    connect(animation, &QVariantAnimation::valueChanged, scrollArea,
            [area = scrollArea](const QVariant& value) { area->setFixedHeight(value.toInt()); });
    heightAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returning true keeps an event from the card, false lets the card handle it. Presses pass
// through, moves with the left button held are consumed, and a release is consumed only after a
// drag.
bool HistoryRow::eventFilter(QObject* watched, QEvent* event)
{
    auto* card = qobject_cast<HistoryCard*>(watched);
    if (watched != container && !(card && cards.contains(card)))
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressed = true;
            dragging = false;
            // Global coordinates, because scrolling moves the watched widgets under the pointer
            // and local positions would shift with them.
            pressPos = mouse->globalPosition().toPoint();
            pressValue = scrollArea->horizontalScrollBar()->value();
            container->setCursor(Qt::ClosedHandCursor);
        }
        // The card still arms its click.
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressed || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const int dx = mouse->globalPosition().toPoint().x() - pressPos.x();
        if (!dragging) {
            // Up to 5 pixels sideways nothing scrolls and the press can still become a click; the
            // sixth pixel starts the drag.
            if (qAbs(dx) <= kDragThreshold)
                return true;
            dragging = true;
            if (card)
                card->cancelPress();
            // Later moves and the release now go to the container, even when the pointer leaves
            // the card or the strip.
            container->grabMouse();
        }
        // Content follows the pointer: pressed at x = 500 with value 200 and moved to 440, dx is
        // -60 and the value becomes 260. The scroll bar clamps at both ends.
        scrollArea->horizontalScrollBar()->setValue(pressValue - dx);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!pressed)
            return false;
        pressed = false;
        container->setCursor(Qt::OpenHandCursor);
        // No drag took place, so the release goes on to the card, which turns it into a click.
        if (!dragging)
            return false;
        if (QWidget::mouseGrabber() == container)
            container->releaseMouse();
        dragging = false;
        return true;
    }
    default:
        return false;
    }
}
