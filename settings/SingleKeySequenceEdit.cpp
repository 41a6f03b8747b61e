#include "settings/SingleKeySequenceEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
}

} // namespace

SingleKeySequenceEdit::SingleKeySequenceEdit(QWidget* parent)
    : QKeySequenceEdit(parent)
{
    keepTextStartInView();
}

SingleKeySequenceEdit::SingleKeySequenceEdit(const QKeySequence& sequence, QWidget* parent)
    : QKeySequenceEdit(sequence, parent)
{
    keepTextStartInView();
}

void SingleKeySequenceEdit::keepTextStartInView()
{
    // The line edit scrolls its text to the cursor, which a new text puts at
    // the end: a long key name would lose its start ("trg+Umschalt+…").
    QLineEdit* line = findChild<QLineEdit*>();
    if (!line)
        return;
    connect(line, &QLineEdit::textChanged, line, [line] { line->setCursorPosition(0); });
    line->setCursorPosition(0);
}

void SingleKeySequenceEdit::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        clear();
        event->accept();
        Q_EMIT editingFinished();
        return;
    }
    // The base starts a new recording on any press and would empty the
    // editor for a modifier pressed and let go; the modifiers count only
    // with the key they come with.
    if (isModifierKey(event->key())) {
        event->accept();
        return;
    }
    // Qt 6.4's editor keeps recording up to four combinations; the first
    // complete one is all this editor takes.
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence recorded = keySequence();
    if (recorded.isEmpty())
        return;
    // Resets the recorder as well, so the next press begins a new combination.
    setKeySequence(QKeySequence(recorded[0]));
    Q_EMIT editingFinished();
}
