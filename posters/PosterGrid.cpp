/*
 * Lays out poster cards left to right and top to bottom in a grid whose column count follows the
 * widget width. The card list is the master order: new items rebuild it, while size changes only
 * put the same cards into new cells. The selected id outlives the cards, so a new list highlights
 * it again if it is present.
 */
#include "posters/PosterGrid.h"

#include "posters/PosterRowLogic.h"
#include "posters/PosterWidget.h"

#include <QGridLayout>
#include <QLayoutItem>
#include <QResizeEvent>

PosterGrid::PosterGrid(QNetworkAccessManager* nam, QWidget* parent)
    : QWidget(parent)
    , nam(nam)
{
    gridLayout = new QGridLayout(this);
    gridLayout->setContentsMargins(PosterRowLogic::sideMargin, 0, PosterRowLogic::sideMargin, 0);
    gridLayout->setSpacing(PosterRowLogic::cardSpacing);
}

PosterGrid::~PosterGrid() = default;

void PosterGrid::setItems(const QList<MediaItem>& newItems)
{
    items = newItems;
    // A grid that has no width yet keeps its column count.
    if (width() >= 1)
        columns = PosterRowLogic::gridColumns(width(), PosterWidget::cardSize().width());

    // takeAt() hands over the layout item but not its widget, so both need deleting. deleteLater()
    // lets a card that is still emitting its click finish first, and hide() removes it from view
    // meanwhile.
    while (QLayoutItem* item = gridLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    cards.clear();

    for (int i = 0; i < items.size(); ++i) {
        const MediaItem& item = items.at(i);
        auto* card = new PosterWidget(item, nam, this);
        card->setSelected(item.id == selectedId);
        card->setTintOnHover(true);
        connect(card, &PosterWidget::clicked, this, &PosterGrid::onCardClicked);
        // With 4 columns, index 5 lands in row 1, column 1.
        gridLayout->addWidget(card, i / columns, i % columns);
        cards.append(card);
    }
}

void PosterGrid::applyCardSize(bool animate)
{
    for (PosterWidget* card : std::as_const(cards))
        card->applyCardSize(animate);
    // The column count depends on the card width, so it is recomputed before the cards are placed
    // again.
    columns = PosterRowLogic::gridColumns(width(), PosterWidget::cardSize().width());
    relayout();
}

void PosterGrid::setSelected(int id)
{
    selectedId = id;
    for (PosterWidget* card : std::as_const(cards))
        card->setSelected(card->mediaItem().id == id);
}

void PosterGrid::relayout()
{
    // Only the layout items are deleted; the cards stay children of the grid and are added again
    // below.
    while (QLayoutItem* item = gridLayout->takeAt(0))
        delete item;
    for (int i = 0; i < cards.size(); ++i)
        gridLayout->addWidget(cards.at(i), i / columns, i % columns);
}

void PosterGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int fitting = PosterRowLogic::gridColumns(width(), PosterWidget::cardSize().width());
    // Cards move only when the column count changes; other resizes are left to the layout.
    if (fitting != columns) {
        columns = fitting;
        relayout();
    }
}

void PosterGrid::onCardClicked(const MediaItem& item)
{
    setSelected(item.id);
    Q_EMIT posterClicked(item);
}
