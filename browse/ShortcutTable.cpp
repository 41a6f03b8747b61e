#include "browse/ShortcutTable.h"

namespace ShortcutTable {

const QList<Entry>& entries()
{
    static const QList<Entry> table = {
        {QStringLiteral("play"), Qt::WindowShortcut, false},
        {QStringLiteral("prevEpisode"), Qt::WindowShortcut, false},
        {QStringLiteral("nextEpisode"), Qt::WindowShortcut, false},
        {QStringLiteral("nextSeason"), Qt::WindowShortcut, false},
        {QStringLiteral("prevRow"), Qt::WindowShortcut, false},
        {QStringLiteral("nextRow"), Qt::WindowShortcut, false},
        {QStringLiteral("history"), Qt::WindowShortcut, false},
        {QStringLiteral("search"), Qt::WindowShortcut, false},
        {QStringLiteral("toggleMode"), Qt::ApplicationShortcut, true},
        {QStringLiteral("settings"), Qt::WindowShortcut, false},
    };
    return table;
}

bool isCreated(const Entry& entry, const QString& text)
{
    return entry.createdWhenEmpty || !text.trimmed().isEmpty();
}

QKeySequence parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The file holds portable text; native text would not read "Ctrl" once
    // the toolkit's German key names are loaded.
    const QKeySequence sequence = QKeySequence::fromString(trimmed, QKeySequence::PortableText);
    for (int i = 0; i < sequence.count(); ++i) {
        // A shortcut on Qt::Key_unknown could match key events Qt cannot map.
        if (sequence[i].key() == Qt::Key_unknown)
            return {};
    }
    return sequence;
}

} // namespace ShortcutTable
