/*
 * Keeps the shortcuts and display settings and moves them to and from a JSON file. Two tables tie
 * each shortcut and each number to its key and its member of Keybindings, so defaults, lookup by
 * id, loading and saving all walk the same rows. Loading starts from the defaults and replaces
 * only what passes a check; saving writes the values as they are and leaves checking to the next
 * load. Nothing is cached between calls.
 */
#include "core/Keybindings.h"

#include "core/SafeFile.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// One shortcut setting. The id is both the lookup name and the JSON key, so renaming it orphans
// the value in files already saved. The member pointer lets one loop reach every shortcut; a new
// action needs a member and a row in the table.
struct Action
{
    const char16_t* id;
    QString Keybindings::*field;
    const char16_t* shortcut;
    const char16_t* label;
    const char16_t* hint;
};

// In the settings dialog's order, which is also the order of writing.
const Action kActions[] = {
    {u"play", &Keybindings::play, u"Ctrl+Return", u"Aktuellen Titel abspielen",
     u"Startet die aktuell markierte Folge oder den Film."},
    {u"prevEpisode", &Keybindings::prevEpisode, u"Ctrl+Left", u"Vorherige Folge",
     u"Springt eine Folge zurück und startet sie."},
    {u"nextEpisode", &Keybindings::nextEpisode, u"Ctrl+Right", u"Nächste Folge",
     u"Springt eine Folge weiter und startet sie."},
    {u"nextSeason", &Keybindings::nextSeason, u"Ctrl+Up", u"Nächste Staffel",
     u"Wechselt zur nächsten Staffel."},
    {u"prevRow", &Keybindings::prevRow, u"Ctrl+Shift+Left", u"Poster-Reihe zurück",
     u"Blättert die Poster-Reihe unter dem Mauszeiger zurück."},
    {u"nextRow", &Keybindings::nextRow, u"Ctrl+Shift+Right", u"Poster-Reihe weiter",
     u"Blättert die Poster-Reihe unter dem Mauszeiger weiter."},
    {u"history", &Keybindings::history, u"Ctrl+H", u"Verlauf öffnen",
     u"Öffnet deinen kompletten Verlauf."},
    {u"search", &Keybindings::search, u"Ctrl+F", u"Suche fokussieren",
     u"Setzt den Cursor in das Suchfeld."},
    {u"toggleMode", &Keybindings::toggleMode, u"Ctrl+M", u"Serien / Filme umschalten",
     u"Wechselt zwischen Serien und Filmen."},
    {u"settings", &Keybindings::settings, u"Ctrl+,", u"Einstellungen öffnen",
     u"Dieses Einstellungsfenster."},
};

// The result points into the static table, so it stays valid and is not to be freed; nullptr means
// an unknown id.
const Action* findAction(const QString& id)
{
    const auto it = std::find_if(std::begin(kActions), std::end(kActions),
                                 [&id](const Action& a) { return id == QStringView(a.id); });
    return it == std::end(kActions) ? nullptr : it;
}

// One numeric setting with its rounding step and inclusive limits. Its default is the in-class
// initialiser of the member, not part of the row.
struct NumberSetting
{
    const char* key;
    int Keybindings::*field;
    int step; // 1: not rounded
    int min;
    int max;
};

// Each min and max is a multiple of its step, so a value clamped after rounding still lies on the
// step grid. Keep that when changing a row.
const NumberSetting kNumbers[] = {
    {"rowAnimationMs", &Keybindings::rowAnimationMs, 50, 200, 3000},
    {"posterHoverMs", &Keybindings::posterHoverMs, 10, 0, 1000},
    {"buttonHoverMs", &Keybindings::buttonHoverMs, 10, 0, 1000},
    {"historyHoverMs", &Keybindings::historyHoverMs, 10, 0, 1000},
    {"autoFocusDurationMs", &Keybindings::autoFocusDurationMs, 50, 200, 3000},
    {"posterSizePercent", &Keybindings::posterSizePercent, 10, 100, 200},
    {"historyPosterSizePercent", &Keybindings::historyPosterSizePercent, 10, 100, 200},
    {"autoFocusSizePercent", &Keybindings::autoFocusSizePercent, 5, 110, 140},
    {"backdropBlurPercent", &Keybindings::backdropBlurPercent, 1, 0, 100},
};

// Half a step rounds up. 64-bit, so values near INT_MAX cannot overflow.
int roundAndClamp(int value, const NumberSetting& s)
{
    // With step 50, 224 becomes 249 / 50 * 50 = 200 and 225 becomes 250. A negative input may
    // round towards zero, but every min here is 0 or more, so the clamp settles it.
    qint64 v = value;
    if (s.step > 1)
        v = (v + s.step / 2) / s.step * s.step;
    return int(std::clamp<qint64>(v, s.min, s.max));
}

// An empty sequence, or one holding a key Qt does not know ("Foo", "Strg+H"),
// would give a shortcut that never fires.
bool isUsableShortcut(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (seq.isEmpty())
        return false;
    // A sequence can hold several key combinations in a row; one unknown key rejects the whole
    // text.
    for (int i = 0; i < seq.count(); ++i) {
        if (seq[i].key() == Qt::Key_unknown)
            return false;
    }
    return true;
}

// The stored colour is always "#rrggbb"; the style sheets are built from it.
bool readColor(const QJsonValue& value, QString* out)
{
    // A value that is no string reads as empty text, which is no valid colour, so *out keeps what
    // it had. A colour name is accepted too: "red" is stored as "#ff0000", and any alpha is
    // dropped.
    const QColor color = QColor::fromString(value.toString());
    if (!color.isValid())
        return false;
    *out = color.name(QColor::HexRgb);
    return true;
}

// The file's object; nothing when there is no file or it cannot be read
// (then *damaged tells which).
std::optional<QJsonObject> readFile(const QString& path, bool* damaged)
{
    // *damaged is assigned on every path, so callers need not rely on what they passed in.
    const SafeFile::Contents file = SafeFile::read(path, SafeFile::kSmallFileMaxBytes);
    *damaged = SafeFile::isDamaged(file.status);
    if (file.status != SafeFile::Status::Ok)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes);
    // Broken JSON and a root that is a list both end here. The bytes were readable but hold no
    // settings, so the file counts as damaged, and save() passes that on when it replaces the
    // file.
    if (!doc.isObject()) {
        *damaged = true;
        return std::nullopt;
    }
    return doc.object();
}

} // namespace

Keybindings Keybindings::defaults()
{
    // Numbers, colour and switch already have their in-class values here; the shortcuts are empty
    // until the loop fills them.
    Keybindings k;
    for (const Action& a : kActions)
        k.*(a.field) = QString::fromUtf16(a.shortcut);
    return k;
}

QStringList Keybindings::actionOrder()
{
    QStringList ids;
    ids.reserve(int(std::size(kActions)));
    for (const Action& a : kActions)
        ids.append(QString::fromUtf16(a.id));
    return ids;
}

QString Keybindings::labelFor(const QString& id)
{
    const Action* a = findAction(id);
    return a ? QString::fromUtf16(a->label) : id;
}

QString Keybindings::hintFor(const QString& id)
{
    const Action* a = findAction(id);
    return a ? QString::fromUtf16(a->hint) : QString();
}

QString Keybindings::displayText(const QString& portable)
{
    // For display only: load() parses stored texts as PortableText, so the native form must not be
    // written back into a setting.
    return QKeySequence::fromString(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

QString Keybindings::value(const QString& id) const
{
    const Action* a = findAction(id);
    return a ? this->*(a->field) : QString();
}

void Keybindings::setValue(const QString& id, const QString& text)
{
    if (const Action* a = findAction(id))
        this->*(a->field) = text;
}

QString KeybindStore::storagePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Runs on every call, so load() also creates the folder although it writes no file.
    SafeFile::makePrivateFolder(folder);
    return folder + QStringLiteral("/keybinds.json");
}

Keybindings KeybindStore::load()
{
    Keybindings k = Keybindings::defaults();

    bool damaged = false;
    const std::optional<QJsonObject> file = readFile(storagePath(), &damaged);
    if (!file)
        return k;
    const QJsonObject& obj = *file;

    for (const QString& id : Keybindings::actionOrder()) {
        // A missing key or a value of another type gives empty text, which is not usable, so the
        // default stays. A shortcut saved as empty therefore comes back as its default on the next
        // load.
        const QString text = obj.value(id).toString().trimmed();
        if (isUsableShortcut(text))
            k.setValue(id, text);
    }

    for (const NumberSetting& s : kNumbers) {
        const QString key = QString::fromLatin1(s.key);
        // toInt() falls back to the current default for a string or a fraction. A whole number is
        // rounded and limited: 143 for posterHoverMs becomes 140, and 300 for autoFocusSizePercent
        // becomes 140.
        if (obj.contains(key))
            k.*(s.field) = roundAndClamp(obj.value(key).toInt(k.*(s.field)), s);
    }

    // The older key counts only for files written before the rename.
    if (obj.contains(QLatin1String("secondaryColor")))
        readColor(obj.value(QLatin1String("secondaryColor")), &k.secondaryColor);
    else if (obj.contains(QLatin1String("nowWatchingColor")))
        readColor(obj.value(QLatin1String("nowWatchingColor")), &k.secondaryColor);

    // Anything but a JSON true or false counts as false.
    k.cineSrcOnly = obj.value(QLatin1String("cineSrcOnly")).toBool(false);
    return k;
}

bool KeybindStore::save(const Keybindings& bindings, QByteArray* written)
{
    QJsonObject obj;
    // The object is built anew, so keys in the old file that are not written here disappear with
    // the save.
    for (const QString& id : Keybindings::actionOrder())
        obj.insert(id, bindings.value(id));
    for (const NumberSetting& s : kNumbers)
        obj.insert(QString::fromLatin1(s.key), bindings.*(s.field));
    obj.insert(QLatin1String("secondaryColor"), bindings.secondaryColor);
    obj.insert(QLatin1String("cineSrcOnly"), bindings.cineSrcOnly);

    const QString path = storagePath();
    bool damaged = false;
    // Read again just for the damage flag; the content is dropped. It has to happen before
    // replace(), which needs to know the state of the file it is about to replace.
    readFile(path, &damaged);
    const QByteArray bytes = QJsonDocument(obj).toJson(QJsonDocument::Indented);
    if (!SafeFile::replace(path, bytes, damaged))
        return false;
    if (written)
        *written = bytes;
    return true;
}
