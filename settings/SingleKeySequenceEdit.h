#pragma once

#include <QKeySequenceEdit>

// A key-sequence editor that records exactly one key combination: the first
// complete combination ends the recording, and the next press starts afresh.
// Backspace or Delete alone empties it; Escape alone is never recorded and
// goes on to the window (a dialog closes on it). A text too long for the
// editor shows its start and is cut at its end.
class SingleKeySequenceEdit : public QKeySequenceEdit
{
    Q_OBJECT
public:
    explicit SingleKeySequenceEdit(QWidget* parent = nullptr);
    explicit SingleKeySequenceEdit(const QKeySequence& sequence, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void keepTextStartInView();
};
