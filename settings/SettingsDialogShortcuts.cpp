// Rows 13 to 23 of the settings page: one editor per action, the note, and
// what "Speichern" checks and "Zurücksetzen" puts back.

#include "settings/SettingsDialog.h"

#include "settings/SingleKeySequenceEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QSlider>
#include <QStringList>

namespace {

const char* const kEditorStyle =
    "QKeySequenceEdit { background: #1E1E2A; color: #8A8AFF; border: 1px solid #2A2A3A;"
    " border-radius: 8px; padding: 4px 8px; font-weight: 600; }"
    "QKeySequenceEdit:focus { border-color: #8A8AFF; }"
    "QKeySequenceEdit QLineEdit { background: transparent; border: none; padding: 0px; color: #8A8AFF;"
    " font-weight: 600; }";

// A key Qt cannot name would give a shortcut that never fires and a text the
// file cannot hold.
bool hasUnknownKey(const QKeySequence& sequence)
{
    for (int i = 0; i < sequence.count(); ++i) {
        const Qt::Key key = sequence[i].key();
        if (key == Qt::Key_unknown || key == 0)
            return true;
        const QString text = QKeySequence(sequence[i]).toString(QKeySequence::PortableText);
        if (QKeySequence::fromString(text, QKeySequence::PortableText) != QKeySequence(sequence[i]))
            return true;
    }
    return false;
}

} // namespace

void SettingsDialog::buildShortcutRows()
{
    for (const QString& id : Keybindings::actionOrder()) {
        QLayout* controls = nullptr;
        QWidget* row = makeRow(Keybindings::labelFor(id), Keybindings::hintFor(id), true, &controls, 9);
        auto* editor = new SingleKeySequenceEdit(
            QKeySequence::fromString(keys.value(id), QKeySequence::PortableText), row);
        editor->setObjectName(QStringLiteral("shortcut-") + id);
        // Room for the longest default under German key names
        // ("Strg+Umschalt+Rechts").
        editor->setMinimumWidth(220);
        // The editor is a plain widget around a line edit: its padding is
        // the layout's margin.
        editor->setAttribute(Qt::WA_StyledBackground);
        if (QLayout* inner = editor->layout())
            inner->setContentsMargins(8, 4, 8, 4);
        editor->setStyleSheet(QString::fromLatin1(kEditorStyle));
        controls->addWidget(editor);
        editors.insert(id, editor);
    }
    noteLabel = new QLabel(QStringLiteral("Klicke auf ein Kürzel und drücke Strg + eine Taste. "
                                          "Doppelte Belegungen werden nicht gespeichert."),
                           page->parentWidget());
    noteLabel->setStyleSheet(QStringLiteral("color: #555570; font-size: 11px;"));
    noteLabel->setWordWrap(true);
    page->addWidget(noteLabel);
}

bool SettingsDialog::validate(QString* error) const
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QStringList seen;
    for (const QString& id : Keybindings::actionOrder()) {
        const QKeySequenceEdit* editor = editors.value(id);
        if (!editor)
            continue;
        const QKeySequence sequence = editor->keySequence();
        const QString label = Keybindings::labelFor(id);
        if (sequence.isEmpty())
            return fail(QStringLiteral("„") + label + QStringLiteral("“ hat noch kein Tastenkürzel."));
        if (hasUnknownKey(sequence))
            return fail(QStringLiteral("„") + label + QStringLiteral("“ enthält eine unbekannte Taste."));
        if (!sequence[0].keyboardModifiers().testFlag(Qt::ControlModifier))
            return fail(QStringLiteral("„") + label + QStringLiteral("“ muss mit Strg beginnen."));
        const QString text = sequence.toString(QKeySequence::PortableText);
        if (seen.contains(text, Qt::CaseInsensitive)) {
            return fail(QStringLiteral("Das Kürzel „") + sequence.toString(QKeySequence::NativeText)
                        + QStringLiteral("“ ist doppelt belegt."));
        }
        seen.append(text);
    }
    return true;
}

void SettingsDialog::resetEditorsToDefaults()
{
    const Keybindings defaults = Keybindings::defaults();
    for (const QString& id : Keybindings::actionOrder()) {
        if (QKeySequenceEdit* editor = editors.value(id))
            editor->setKeySequence(QKeySequence::fromString(defaults.value(id), QKeySequence::PortableText));
    }

    // Each slider that moves saves through its handler once live saving is on.
    rowAnimationSlider->setValue(defaults.rowAnimationMs);
    posterHoverSlider->setValue(defaults.posterHoverMs);
    buttonHoverSlider->setValue(defaults.buttonHoverMs);
    historyHoverSlider->setValue(defaults.historyHoverMs);
    posterSizeSlider->setValue(defaults.posterSizePercent);
    historyPosterSizeSlider->setValue(defaults.historyPosterSizePercent);
    autoFocusSizeSlider->setValue(defaults.autoFocusSizePercent);
    autoFocusDurationSlider->setValue(defaults.autoFocusDurationMs);
    // The language saves nothing here: it reaches the file with a later live
    // save or with the caller's save after "Speichern".
    keys.cineSrcOnly = defaults.cineSrcOnly;
    updateLanguageButton();
}
