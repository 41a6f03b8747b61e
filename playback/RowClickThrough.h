#pragma once

#include <QWidget>

// Lets every mouse event pass through a list row's item widget and all its
// descendants, so clicks and hover reach the list's viewport: the list then
// reports the click and its owner drives the row's highlight. A null row does
// nothing.
inline void makeRowClickThrough(QWidget* row)
{
    if (!row)
        return;
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QList<QWidget*> descendants = row->findChildren<QWidget*>();
    for (QWidget* child : descendants)
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}
