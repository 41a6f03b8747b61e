/*
 * Watches pointer events on the list's viewport, resolves each move to the row widget under it,
 * and passes the result to hover(), which switches the old row off before the new one on.
 */
#include "core/RowHoverTracker.h"

#include "core/HoverRow.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>

RowHoverTracker::RowHoverTracker(QListWidget* list)
    : QObject(list)
    , list(list)
    , viewport(list->viewport())
{
    // Without tracking, move events arrive only while a button is held.
    viewport->setMouseTracking(true);
    viewport->installEventFilter(this);
    // clear() resets the model; its row widgets are only deleted later.
    connect(list->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { hovered = nullptr; });
}

HoverRow* RowHoverTracker::row() const
{
    return hovered.data();
}

bool RowHoverTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove: {
        const QPoint pos = static_cast<QSinglePointEvent*>(event)->position().toPoint();
        QListWidgetItem* under = list->itemAt(pos);
        // Empty space yields no item and another widget type fails the cast; both end the hover.
        hover(under ? qobject_cast<HoverRow*>(list->itemWidget(under)) : nullptr);
        break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
        hover(nullptr);
        break;
    default:
        break;
    }
    // Never consumed, so the list still handles the event itself.
    return false;
}

void RowHoverTracker::hover(HoverRow* row)
{
    if (row == hovered.data())
        return;
    // Null once the old row's widget is deleted.
    if (hovered)
        hovered->setHovered(false);
    hovered = row;
    if (row)
        row->setHovered(true);
}
