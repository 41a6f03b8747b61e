/*
 * Moves and sizes the strip: drags, page steps and the backdrop rotation all act on one horizontal
 * scroll bar, and each change of its value comes back through onScroll. That slot realigns the
 * overlay, loads or releases posters by their distance from the view and may ask for another page.
 * The state shared with the content code is cards (those attached now), layoutSlots (cards and
 * placeholders in layout order) and cache, whose cards stay children of container while off the
 * row. Event filters on container and cards feed the drag, so a press can still become a click
 * until the pointer has moved far enough.
 */
#include "posters/PosterRow.h"

#include "posters/PosterPlaceholder.h"
#include "posters/PosterRowLogic.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Global coordinates are needed because a drag moves container under the pointer: a position
// relative to it would shift with every scroll step and feed back into the drag distance.
QPoint roundedGlobal(const QMouseEvent* event)
{
    const QPointF p = event->globalPosition();
    return QPoint(qRound(p.x()), qRound(p.y()));
}

} // namespace

PosterRow::PosterRow(QNetworkAccessManager* nam, QWidget* parent)
    : QWidget(parent)
    , nam(nam)
{
    auto* rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, PosterRowLogic::bottomRoom);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFixedHeight(PosterRowLogic::scrollAreaHeight(PosterWidget::cardSize().height(), false, 1.0));

    container = new QWidget;
    containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(PosterRowLogic::sideMargin, 0, PosterRowLogic::sideMargin, 0);
    containerLayout->setSpacing(PosterRowLogic::cardSpacing);
    // The trailing stretch keeps a short row packed to the left. It must stay the last layout
    // item, as insertBeforeStretch puts new widgets in front of it.
    containerLayout->addStretch();
    container->setCursor(Qt::OpenHandCursor);
    // Catches presses on the margins and gaps between cards. The cards get the same filter when
    // they are created.
    container->installEventFilter(this);

    scrollArea->setWidget(container);
    rowLayout->addWidget(scrollArea);

    QWidget* viewport = scrollArea->viewport();
    // A child of the viewport, not of container, so it stays put while the cards scroll beneath
    // it. Its slots are therefore in viewport coordinates and must be taken again after each
    // scroll.
    overlay = new SkeletonOverlay(viewport);
    overlay->setGeometry(QRect(QPoint(0, 0), viewport->size()));
    viewport->installEventFilter(this);

    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, &PosterRow::onScroll);

    applyFocusRoom();
}

PosterRow::~PosterRow()
{
    // The children are torn down after this body, by QWidget; nothing they
    // emit while dying may reach the half-destroyed row.
    if (buildTimer)
        buildTimer->stop();
    for (QPropertyAnimation* animation : {pageAnimation, focusAnimation, rowHeightAnimation}) {
        if (animation)
            animation->stop();
    }
    if (QScrollBar* bar = scrollBar())
        bar->disconnect(this);
    if (container) {
        // Searched through the parent rather than through cards, because cards kept for other keys
        // are off that list but still children of container and still connected to the row.
        const auto children = container->findChildren<PosterWidget*>(Qt::FindDirectChildrenOnly);
        for (PosterWidget* card : children)
            card->disconnect(this);
    }
}

QScrollBar* PosterRow::scrollBar() const
{
    return scrollArea ? scrollArea->horizontalScrollBar() : nullptr;
}

// ---------------------------------------------------------------------------
// Pointer handling

bool PosterRow::eventFilter(QObject* watched, QEvent* event)
{
    if (scrollArea && watched == scrollArea->viewport()) {
        if (event->type() == QEvent::Resize) {
            if (overlay)
                overlay->setGeometry(QRect(QPoint(0, 0), scrollArea->viewport()->size()));
            // Both results depend on the viewport's size: a wider view uncovers more slots and
            // brings more cards near enough to need their posters.
            refreshOverlaySlots();
            updatePosterResidency();
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == container && event->type() == QEvent::Resize) {
        // The scroll area widens the container after placeholders or cards
        // were added; the layout places them only once this event is through,
        // so the overlay's slots are taken afterwards.
        QMetaObject::invokeMethod(this, &PosterRow::refreshOverlaySlots, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (handlePointer(watched, event))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Turns press, move and release into a drag of the scroll bar; returning true withholds the event
// from the widget it was meant for. A card kept for another key still carries the filter, but is
// not in cards and so cannot start a drag.
bool PosterRow::handlePointer(QObject* watched, QEvent* event)
{
    if (watched != container) {
        auto* card = qobject_cast<PosterWidget*>(watched);
        if (!card || !cards.contains(card))
            return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    QScrollBar* bar = scrollBar();

    if (event->type() == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Grabbing a moving row stops it where it is.
        if (pageAnimation && pageAnimation->state() == QAbstractAnimation::Running)
            pageAnimation->stop();
        pressed = true;
        dragging = false;
        pressPos = roundedGlobal(mouse);
        // The value at the press is the fixed anchor for the whole drag. With 500 at the press and
        // the pointer 40 pixels to the left, dx is -40 and the bar goes to 540; coming back to the
        // press point gives 500 again, even after the bar was held at an end.
        pressValue = bar ? bar->value() : 0;
        container->setCursor(Qt::ClosedHandCursor);
        // The card under the pointer still sees the press: it may become a click.
        return false;
    }

    if (event->type() == QEvent::MouseMove) {
        if (!pressed || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const int dx = roundedGlobal(mouse).x() - pressPos.x();
        if (!dragging) {
            // A move too short to count as a drag is still withheld from the card, while pressed
            // stays set so that a later move can start the drag.
            if (!PosterRowLogic::startsDrag(dx))
                return true;
            dragging = true;
            // With the grab, moves and the release arrive at container even when the pointer has
            // left the card or the row. The filter then sees container as the watched object,
            // which is why the drag state lives in the row and not with a card.
            container->grabMouse();
            Q_EMIT userInteracted();
        }
        if (bar)
            bar->setValue(pressValue - dx);
        Q_EMIT userInteracted();
        return true;
    }

    // Release, whatever the button.
    if (!pressed)
        return false;
    pressed = false;
    container->setCursor(Qt::OpenHandCursor);
    // Without a drag the release goes on to the card, which can complete its click.
    if (!dragging)
        return false;
    // Another widget may have taken the grab meanwhile, so it is given back only while container
    // holds it.
    if (QWidget::mouseGrabber() == container)
        container->releaseMouse();
    dragging = false;
    Q_EMIT userInteracted();
    // A drag must not end in a click on the card it started on.
    return true;
}

// ---------------------------------------------------------------------------
// Paging and the end of the row

void PosterRow::scrollPage(int direction)
{
    QScrollBar* bar = scrollBar();
    if (direction == 0 || !bar)
        return;
    Q_EMIT userInteracted();
    // The target is worked out from where the bar is now, not from the end of a page scroll still
    // running: a second step taken at 300 on the way from 0 to 800 starts from 300.
    const int target = PosterRowLogic::pageTarget(bar->value(), direction, scrollArea->viewport()->width(),
                                                  bar->minimum(), bar->maximum());
    if (!pageAnimation) {
        pageAnimation = new QPropertyAnimation(bar, "value", this);
        pageAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        // This also fires when the target equals the present value. The bar then never changes and
        // onScroll stays silent, so a step at the very end of the row can still ask for more.
        connect(pageAnimation, &QAbstractAnimation::finished, this, &PosterRow::pageAnimationFinished);
    }
    pageAnimation->stop();
    pageAnimation->setDuration(pageAnimationMs);
    pageAnimation->setStartValue(bar->value());
    pageAnimation->setEndValue(target);
    pageAnimation->start();
}

void PosterRow::setPageAnimationDuration(int ms)
{
    // A negative duration would be refused by the animation with a warning.
    pageAnimationMs = std::max(0, ms);
}

void PosterRow::onScroll(int value)
{
    refreshOverlaySlots();
    updatePosterResidency();
    // A page scroll asks once, when it has arrived. The backdrop rotation's
    // scrolling never asks: nobody may be at the keyboard to see the page.
    if (pageAnimation && pageAnimation->state() == QAbstractAnimation::Running)
        return;
    if (focusAnimation && focusAnimation->state() == QAbstractAnimation::Running)
        return;
    // There is no memory of an earlier request: each value change near the end emits again, so a
    // receiver may get several requests before a page arrives.
    if (QScrollBar* bar = scrollBar(); bar && PosterRowLogic::nearRowEnd(value, bar->maximum()))
        Q_EMIT loadMoreRequested();
}

// Makes up for the requests onScroll held back while the page scroll ran. An animation stopped
// midway, as when the row is grabbed, does not emit finished and does not get here.
void PosterRow::pageAnimationFinished()
{
    requestMoreWhenNearEnd();
}

void PosterRow::requestMoreWhenNearEnd()
{
    QScrollBar* bar = scrollBar();
    if (bar && PosterRowLogic::nearRowEnd(bar->value(), bar->maximum()))
        Q_EMIT loadMoreRequested();
}

// ---------------------------------------------------------------------------
// Auto-highlight and focus scrolling

void PosterRow::setAutoHighlight(int index)
{
    // An index outside the row, such as -1, clears the highlight. The highlighted card is held by
    // a QPointer, so one deleted in the meantime reads as null and is skipped.
    if (index >= 0 && index < cards.size()) {
        PosterWidget* card = cards.at(index);
        if (card != highlightedCard) {
            if (highlightedCard)
                highlightedCard->simulateHover(false);
            highlightedCard = card;
        }
        card->simulateHover(true);
        return;
    }
    if (highlightedCard)
        highlightedCard->simulateHover(false);
    highlightedCard = nullptr;
}

void PosterRow::scrollToPoster(int index)
{
    // Unlike setAutoHighlight, a bad index leaves the present highlight as it is.
    if (index < 0 || index >= cards.size())
        return;
    setAutoHighlight(index);
    QScrollBar* bar = scrollBar();
    if (!bar)
        return;
    PosterWidget* card = cards.at(index);
    // Positions in container match scroll values. A card at 1000 that is 200 wide has its centre
    // at 1100; in a view 800 wide the bar should go to 700, or to 600 if that is its maximum. A
    // centre at 120 would give -280 and is raised to the minimum.
    const int centre = card->mapTo(container, QPoint(card->width() / 2, 0)).x();
    const int x = std::clamp(centre - scrollArea->viewport()->width() / 2, bar->minimum(),
                             std::max(bar->minimum(), bar->maximum()));
    if (!focusAnimation) {
        focusAnimation = new QPropertyAnimation(bar, "value", this);
        focusAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    focusAnimation->stop();
    focusAnimation->setDuration(PosterRowLogic::focusScrollMs);
    focusAnimation->setStartValue(bar->value());
    focusAnimation->setEndValue(x);
    focusAnimation->start();
}

// Picks the leftmost card by its laid-out geometry, leaving out cards that show just a sliver at
// either edge. With the bar at 500, a card whose last column is 503 counts and one ending at 502
// does not. An empty row gives -1.
int PosterRow::firstVisiblePosterIndex() const
{
    if (!scrollArea || cards.isEmpty())
        return -1;
    const QScrollBar* bar = scrollBar();
    const int v = bar ? bar->value() : 0;
    const int w = scrollArea->viewport()->width();
    int best = -1;
    int bestLeft = 0;
    for (int i = 0; i < cards.size(); ++i) {
        const QRect g = cards.at(i)->geometry();
        const int left = g.x();
        const int lastColumn = left + g.width() - 1;
        if (lastColumn > v + 2 && left < v + w - 2 && (best < 0 || left < bestLeft)) {
            best = i;
            bestLeft = left;
        }
    }
    if (best >= 0)
        return best;
    // No card lies in the view, for instance before the layout has placed them, so the index is
    // estimated from the scroll value without margin or spacing. At 1000 with a step of 200 that
    // is 5, held to 3 if there are four cards. The lower bound of 1 prevents a division by zero.
    const int divisor = std::max(1, PosterWidget::cardSize().width() + PosterRowLogic::cardFrame);
    return std::clamp(v / divisor, 0, static_cast<int>(cards.size()) - 1);
}

void PosterRow::refreshAutoHighlight()
{
    if (highlightedCard)
        highlightedCard->simulateHover(true);
}

void PosterRow::stopAutoScroll()
{
    // The bar stays where the animation had brought it; nothing scrolls back.
    if (focusAnimation)
        focusAnimation->stop();
    if (highlightedCard)
        highlightedCard->simulateHover(false);
    highlightedCard = nullptr;
}

// ---------------------------------------------------------------------------
// Heights and card size

int PosterRow::extraFocusRoom() const
{
    return PosterRowLogic::focusRoom(PosterWidget::cardSize().height(), autoFocusRow,
                                     PosterWidget::autoFocusScale());
}

void PosterRow::setAutoFocusRow(bool on)
{
    if (on == autoFocusRow)
        return;
    autoFocusRow = on;
    applyFocusRoom();
}

void PosterRow::applyFocusRoom()
{
    if (scrollArea)
        scrollArea->setFixedHeight(PosterWidget::cardSize().height() + PosterRowLogic::textRoom + extraFocusRoom());
    applyBottomRoom();
    refreshOverlaySlots();
}

void PosterRow::applyBottomRoom()
{
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->setContentsMargins(0, 0, 0, PosterRowLogic::bottomRoom);
}

int PosterRow::rowHeight() const
{
    return scrollArea ? scrollArea->height() : 0;
}

void PosterRow::setRowHeight(int height)
{
    if (scrollArea)
        scrollArea->setFixedHeight(height);
}

void PosterRow::applyCardSize(bool animate)
{
    // The same sum as in applyFocusRoom; the two must agree, or the row would change height when
    // the focus room is next applied.
    const int target = PosterWidget::cardSize().height() + PosterRowLogic::textRoom + extraFocusRoom();
    const int current = rowHeight();
    if (animate && current != target) {
        if (!rowHeightAnimation) {
            rowHeightAnimation = new QPropertyAnimation(this, "rowHeight", this);
        }
        rowHeightAnimation->stop();
        rowHeightAnimation->setDuration(PosterWidget::sizeAnimationDuration());
        rowHeightAnimation->setEasingCurve(QEasingCurve::OutCubic);
        // Starting from the present height lets a size change during a running animation carry on
        // smoothly: halted at 360 on the way to 400, the row goes to its new target from 360.
        rowHeightAnimation->setStartValue(current);
        rowHeightAnimation->setEndValue(target);
        rowHeightAnimation->start();
    } else {
        // A running animation would overwrite the height set below with its next step.
        if (rowHeightAnimation)
            rowHeightAnimation->stop();
        setRowHeight(target);
    }

    // Hidden cards of the other mode take the size now, so they are right
    // when they come back; a card in both lists is resized once.
    QSet<PosterWidget*> done;
    for (PosterWidget* card : std::as_const(cards)) {
        if (!done.contains(card)) {
            done.insert(card);
            card->applyCardSize(animate);
        }
    }
    for (PosterPlaceholder* placeholder : std::as_const(placeholders))
        placeholder->applyCardSize();
    // The entry of the current key lists the same cards as the row itself, which is where the
    // duplicates come from.
    for (const CachedRow& entry : std::as_const(cache)) {
        for (PosterWidget* card : entry.widgets) {
            if (!done.contains(card)) {
                done.insert(card);
                card->applyCardSize(animate);
            }
        }
    }
    applyBottomRoom();
    refreshOverlaySlots();
    updatePosterResidency();
}

// ---------------------------------------------------------------------------
// Posters near and far

void PosterRow::updatePosterResidency()
{
    if (const QScrollBar* bar = scrollBar())
        applyPosterResidency(cards, bar->value(), true);
}

// With restore false, posters are released but none is loaded. storeAttachedCards uses that for
// cards leaving the row, measured as if the row were scrolled to its start.
void PosterRow::applyPosterResidency(const QList<PosterWidget*>& list, int viewLeft, bool restore)
{
    if (!scrollArea)
        return;
    const int viewWidth = scrollArea->viewport()->width();
    const int cardWidth = PosterWidget::cardSize().width() + PosterRowLogic::cardFrame;
    // Caps the left edge so that adding the card's width cannot overflow an int: with a width of
    // 200, the last column ends at one below the largest int at most.
    const long long last = std::numeric_limits<int>::max() - cardWidth;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const int left = static_cast<int>(std::min(PosterRowLogic::restingCardLeft(i, PosterWidget::cardSize().width()), last));
        switch (PosterRowLogic::posterResidency(left, left + cardWidth - 1, viewLeft, viewWidth)) {
        case PosterRowLogic::PosterResidency::Load:
            if (restore)
                list.at(i)->restorePoster();
            break;
        case PosterRowLogic::PosterResidency::Release: list.at(i)->releasePoster(); break;
        case PosterRowLogic::PosterResidency::Keep: break;
        }
    }
}

// ---------------------------------------------------------------------------
// Cards, clicks and selection

PosterWidget* PosterRow::createCard(const MediaItem& item)
{
    auto* card = new PosterWidget(item, nam, container);
    // A card built after the selection was made, by the timer or for a later page, takes the mark
    // here.
    card->setSelected(item.id == selectedId);
    card->setCursor(Qt::OpenHandCursor);
    card->installEventFilter(this);
    // attachWidgets makes this connection again whenever the card returns to the row; the unique
    // flag keeps the slot from running several times per change. The clicked connection below uses
    // a lambda, which cannot be made unique, so it is made once here and lasts while the card is
    // stashed.
    connect(card, &PosterWidget::scaledGeometryChanged, this, &PosterRow::refreshOverlaySlots,
            Qt::UniqueConnection);
    connect(card, &PosterWidget::clicked, this, [this, card](const MediaItem& item) { onCardClicked(card, item); });
    return card;
}

QList<PosterWidget*> PosterRow::createWidgets(const QList<MediaItem>& items)
{
    QList<PosterWidget*> result;
    result.reserve(items.size());
    for (const MediaItem& item : items)
        result.append(createCard(item));
    return result;
}

void PosterRow::onCardClicked(PosterWidget* card, const MediaItem& item)
{
    // A card kept for another mode is off the row; a click that still
    // reaches it (pressed before a switch) must not play its item.
    if (!cards.contains(card))
        return;
    setSelected(item.id);
    Q_EMIT posterClicked(item);
}

void PosterRow::setSelected(int id)
{
    // Remembered even if no attached card matches. Cards off the row are not touched;
    // attachWidgets compares them with this id when they return.
    selectedId = id;
    for (PosterWidget* card : std::as_const(cards))
        card->setSelected(card->mediaItem().id == id);
}

// ---------------------------------------------------------------------------
// Overlay slots

void PosterRow::refreshOverlaySlots()
{
    if (!overlay || !scrollArea)
        return;
    // Newly inserted widgets have no final position until the layout has run, so it is made to run
    // now, before the positions are read.
    containerLayout->activate();
    QWidget* viewport = scrollArea->viewport();
    const QRect viewRect(QPoint(0, 0), viewport->size());
    const QSize cardSize = PosterWidget::cardSize();
    QList<SkeletonOverlay::Slot> slotList;
    for (QWidget* widget : std::as_const(layoutSlots)) {
        // Widgets under a hidden parent count as not visible too, so a hidden row hands the
        // overlay an empty list.
        if (!widget->isVisible())
            continue;
        const QRect cardRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        if (!cardRect.intersects(viewRect))
            continue;
        QRect poster;
        // A card reports its poster area in its own coordinates, which are moved into the
        // viewport's. A placeholder has a fixed inset of 4: one that starts at -50 is partly in
        // view and gets its poster at -46.
        if (auto* card = qobject_cast<PosterWidget*>(widget))
            poster = card->shimmerPosterRect().translated(cardRect.topLeft());
        else
            poster = QRect(cardRect.topLeft() + QPoint(4, 4), cardSize);
        slotList.append(SkeletonOverlay::Slot{cardRect, poster});
    }
    overlay->setSlots(slotList);
}
