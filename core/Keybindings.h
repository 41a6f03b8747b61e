#pragma once

#include <QString>
#include <QStringList>

// The user's keyboard shortcuts and display settings, as one copyable value.
// Shortcut texts are key sequences in portable text form ("Ctrl+Shift+Left").
struct Keybindings
{
    QString play;
    QString nextEpisode;
    QString prevEpisode;
    QString nextSeason;
    QString prevRow;
    QString nextRow;
    QString history;
    QString search;
    QString toggleMode;
    QString settings;

    int rowAnimationMs = 200;
    int posterHoverMs = 140;
    int buttonHoverMs = 180;
    int historyHoverMs = 140;
    int autoFocusDurationMs = 400;
    int posterSizePercent = 100;
    int historyPosterSizePercent = 100;
    int autoFocusSizePercent = 120;
    int backdropBlurPercent = 50;
    QString secondaryColor = QStringLiteral("#8A8AFF");
    // true: streams only from the English embed site; false: German sites first.
    bool cineSrcOnly = false;

    bool operator==(const Keybindings&) const = default;

    // In-class defaults plus the default shortcut of every action.
    static Keybindings defaults();
    // The action ids in the order of the settings dialog and of the file.
    static QStringList actionOrder();
    // German label of an action; an unknown id comes back unchanged.
    static QString labelFor(const QString& id);
    // German hint of an action; empty for an unknown id.
    static QString hintFor(const QString& id);
    // A stored shortcut text as the user reads it: the toolkit's native key
    // names, German when its translation is loaded ("Strg+Rechts").
    static QString displayText(const QString& portable);

    // Ids are matched exactly and case-sensitively; unknown ids read as empty
    // and are ignored on write.
    QString value(const QString& id) const;
    void setValue(const QString& id, const QString& text);
};

// Reads and writes "keybinds.json" in the per-application data folder.
class KeybindStore
{
public:
    KeybindStore() = delete;

    // Creates the data folder when it is missing; other files rely on that.
    static QString storagePath();
    // The defaults overlaid with every valid entry of the file. Never fails,
    // never writes.
    static Keybindings load();
    // Replaces the file atomically; false when that failed, and the old file
    // then stays whole. A file that could not be read is kept aside first as
    // "keybinds.json.damaged-<time>". On success `written`, when given, gets
    // the bytes now in the file.
    static bool save(const Keybindings& bindings, QByteArray* written = nullptr);
};
