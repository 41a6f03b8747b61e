#pragma once

#include <QObject>
#include <QPointer>

class HoverRow;
class QListWidget;
class QWidget;

// Drives the hover look of a list whose row widgets ignore the mouse: the
// HoverRow under the pointer in the list's viewport is hovered, no other.
// Emptying the list forgets the hovered row without touching it, as its
// widget is on its way out. The list owns it.
class RowHoverTracker : public QObject
{
    Q_OBJECT
public:
    explicit RowHoverTracker(QListWidget* list);

    // The hovered row; null when the pointer is over no row widget.
    HoverRow* row() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hover(HoverRow* row);

    QListWidget* list; // the parent
    // Kept: the viewport may still see a leave event while the list is
    // being destroyed, when the list can no longer be asked for it.
    QWidget* viewport;
    // Weak: the row widgets go with every rebuild of the list.
    QPointer<HoverRow> hovered;
};
