#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <Qt>

// Which of the key bindings become window shortcuts, in which scope, and how
// their stored texts are read. Kept free of widgets so the rules can be
// checked without a window.
namespace ShortcutTable {

struct Entry
{
    QString id;                  // a Keybindings action id
    Qt::ShortcutContext context; // WindowShortcut or ApplicationShortcut
    bool createdWhenEmpty;       // built even for an empty binding
};

// The ten actions, in the order of Keybindings::actionOrder(). The mode
// toggle is application-wide so it also works while a popup of the window
// (the search field's context menu) has the focus.
const QList<Entry>& entries();

// Whether a shortcut object is made for an action with this binding text.
bool isCreated(const Entry& entry, const QString& text);

// The key sequence of a stored binding. Blank text, text that does not
// parse and sequences holding an unknown key give an empty sequence, which
// never fires.
QKeySequence parse(const QString& text);

} // namespace ShortcutTable
