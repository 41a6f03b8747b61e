/*
 * Checks that Keybindings holds ten shortcuts and eleven display settings and that KeybindStore
 * carries them to keybinds.json and back. Most tests write raw JSON or save a value, load it and
 * compare all fields at once through fieldsOf(). Input is judged on loading: shortcuts are trimmed
 * and checked, numbers rounded and held in range, colours normalised, and a bad entry falls back
 * to its default alone. Saving replaces the whole file or leaves the old one, and sets an
 * unreadable file aside. init() resets the data folder before each row, so rows do not see each
 * other's files.
 */
#include "core/Keybindings.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

// Every field as text, keyed by its name in the file, so a whole value can be
// compared at once and a failure names the field.
QMap<QString, QString> fieldsOf(const Keybindings& k)
{
    // Ten action ids plus eleven settings make 21 entries, the same count as in a saved file. A
    // new field has to be added here too, or the whole-value comparisons pass without looking at
    // it.
    QMap<QString, QString> m;
    for (const QString& id : Keybindings::actionOrder())
        m.insert(id, k.value(id));
    m.insert(QStringLiteral("rowAnimationMs"), QString::number(k.rowAnimationMs));
    m.insert(QStringLiteral("posterHoverMs"), QString::number(k.posterHoverMs));
    m.insert(QStringLiteral("buttonHoverMs"), QString::number(k.buttonHoverMs));
    m.insert(QStringLiteral("historyHoverMs"), QString::number(k.historyHoverMs));
    m.insert(QStringLiteral("autoFocusDurationMs"), QString::number(k.autoFocusDurationMs));
    m.insert(QStringLiteral("posterSizePercent"), QString::number(k.posterSizePercent));
    m.insert(QStringLiteral("historyPosterSizePercent"), QString::number(k.historyPosterSizePercent));
    m.insert(QStringLiteral("autoFocusSizePercent"), QString::number(k.autoFocusSizePercent));
    m.insert(QStringLiteral("backdropBlurPercent"), QString::number(k.backdropBlurPercent));
    m.insert(QStringLiteral("secondaryColor"), k.secondaryColor);
    m.insert(QStringLiteral("cineSrcOnly"), k.cineSrcOnly ? QStringLiteral("true") : QStringLiteral("false"));
    return m;
}

QString keybindsFile()
{
    return TestEnv::dataFolder() + QStringLiteral("/keybinds.json");
}

// Creates the folder first, since init() has reset it. The bytes go out without text conversion,
// so broken and binary content reaches the disk as given. A failed check returns only from this
// helper; the calling test carries on.
void writeKeybindsFile(const QByteArray& content)
{
    QDir().mkpath(TestEnv::dataFolder());
    QFile f(keybindsFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

// Reads the JSON directly instead of through KeybindStore::load(), so a test sees what was stored
// before defaults and normalising hide it. A missing file, broken JSON or a top-level array gives
// an empty object.
QJsonObject readKeybindsFile()
{
    QFile f(keybindsFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestKeybindings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { TestEnv::resetDataFolder(); }

    void defaultsHoldTheShortcutTable()
    {
        const Keybindings d = Keybindings::defaults();
        // Pins the order as well as the ids, because the shortcuts and labels are compared
        // position by position against it.
        QCOMPARE(Keybindings::actionOrder(),
                 (QStringList{"play", "prevEpisode", "nextEpisode", "nextSeason", "prevRow", "nextRow",
                              "history", "search", "toggleMode", "settings"}));
        QStringList shortcuts;
        for (const QString& id : Keybindings::actionOrder())
            shortcuts << d.value(id);
        QCOMPARE(shortcuts, (QStringList{"Ctrl+Return", "Ctrl+Left", "Ctrl+Right", "Ctrl+Up", "Ctrl+Shift+Left",
                                         "Ctrl+Shift+Right", "Ctrl+H", "Ctrl+F", "Ctrl+M", "Ctrl+,"}));
        // value() must reach the field of the same name, not a neighbour.
        QCOMPARE(d.prevEpisode, QStringLiteral("Ctrl+Left"));
        QCOMPARE(d.nextEpisode, QStringLiteral("Ctrl+Right"));

        // A default-built value has the display settings but no shortcuts.
        const Keybindings empty;
        for (const QString& id : Keybindings::actionOrder())
            QVERIFY2(empty.value(id).isEmpty(), qPrintable(id));
        // The default-built value with only the ten shortcuts filled in. If it equals defaults(),
        // both agree on the display settings, so the numbers checked below hold for defaults()
        // too.
        QMap<QString, QString> expected = fieldsOf(empty);
        for (const QString& id : Keybindings::actionOrder())
            expected[id] = d.value(id);
        QCOMPARE(fieldsOf(d), expected);
        QCOMPARE(empty.rowAnimationMs, 200);
        QCOMPARE(empty.posterHoverMs, 140);
        QCOMPARE(empty.buttonHoverMs, 180);
        QCOMPARE(empty.historyHoverMs, 140);
        QCOMPARE(empty.autoFocusDurationMs, 400);
        QCOMPARE(empty.posterSizePercent, 100);
        QCOMPARE(empty.historyPosterSizePercent, 100);
        QCOMPARE(empty.autoFocusSizePercent, 120);
        QCOMPARE(empty.backdropBlurPercent, 50);
        QCOMPARE(empty.secondaryColor, QStringLiteral("#8A8AFF"));
        QCOMPARE(empty.cineSrcOnly, false);
    }

    // Labels are checked for all ten ids in table order, hints for three of them. The texts
    // contain umlauts, so this source has to stay UTF-8.
    void labelsAndHints()
    {
        QStringList labels;
        for (const QString& id : Keybindings::actionOrder())
            labels << Keybindings::labelFor(id);
        QCOMPARE(labels, (QStringList{"Aktuellen Titel abspielen", "Vorherige Folge", "Nächste Folge",
                                      "Nächste Staffel", "Poster-Reihe zurück", "Poster-Reihe weiter",
                                      "Verlauf öffnen", "Suche fokussieren", "Serien / Filme umschalten",
                                      "Einstellungen öffnen"}));
        QCOMPARE(Keybindings::hintFor(QStringLiteral("prevEpisode")),
                 QStringLiteral("Springt eine Folge zurück und startet sie."));
        QCOMPARE(Keybindings::hintFor(QStringLiteral("history")),
                 QStringLiteral("Öffnet deinen kompletten Verlauf."));
        QCOMPARE(Keybindings::hintFor(QStringLiteral("settings")), QStringLiteral("Dieses Einstellungsfenster."));
    }

    // Ids match exactly: case counts and blanks are not trimmed. "rowAnimationMs" is a real field
    // but not an action, so value() and setValue() do not reach it.
    void unknownIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("capitalised") << "Play";
        QTest::newRow("outside the table") << "x";
        QTest::newRow("display setting") << "rowAnimationMs";
        QTest::newRow("trailing blank") << "play ";
        QTest::newRow("empty") << "";
    }

    // An unknown id raises no error: reading gives an empty text, writing changes no field, the
    // label falls back to the id and the hint is empty. Comparing all fields would reveal a write
    // that landed in the wrong one.
    void unknownIds()
    {
        QFETCH(QString, id);
        Keybindings k = Keybindings::defaults();
        QCOMPARE(k.value(id), QString());
        k.setValue(id, QStringLiteral("Ctrl+Q"));
        QCOMPARE(fieldsOf(k), fieldsOf(Keybindings::defaults()));
        QCOMPARE(Keybindings::labelFor(id), id);
        QCOMPARE(Keybindings::hintFor(id), QString());
    }

    // setValue() neither trims nor checks the text; that happens in KeybindStore::load(). Text
    // that is no key sequence therefore stays in memory until the value is saved and loaded again.
    void setValueStoresTextUnchanged()
    {
        Keybindings k;
        k.setValue(QStringLiteral("nextRow"), QStringLiteral("  not a key "));
        QCOMPARE(k.nextRow, QStringLiteral("  not a key "));
        QCOMPARE(k.value(QStringLiteral("nextRow")), QStringLiteral("  not a key "));
        QVERIFY(k.prevRow.isEmpty());
    }

    // Asking for the path creates the folder as a side effect, so a caller can write there at
    // once. The first check proves the folder was not there already.
    void storagePathCreatesTheDataFolder()
    {
        QVERIFY(!QFileInfo::exists(TestEnv::dataFolder()));
        QCOMPARE(KeybindStore::storagePath(), keybindsFile());
        QVERIFY(QFileInfo(TestEnv::dataFolder()).isDir());
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file at all
        QTest::addColumn<QString>("field");   // empty: everything stays default
        QTest::addColumn<QString>("expected");

        // QByteArray() is null and means no file, while QByteArray("") is not null and means a
        // file of zero bytes. load() tells them apart with isNull().
        QTest::newRow("no file") << QByteArray() << "" << "";
        QTest::newRow("empty file") << QByteArray("") << "" << "";
        QTest::newRow("invalid JSON") << QByteArray("{\"play\": \"Ctrl+P\"") << "" << "";
        QTest::newRow("top-level array") << QByteArray("[{\"play\": \"Ctrl+P\"}]") << "" << "";
        // Keys are case-sensitive, so "Play" is as unknown as "zoom".
        QTest::newRow("only unknown keys") << QByteArray("{\"zoom\": 3, \"Play\": \"Ctrl+P\"}") << "" << "";

        // A shortcut is trimmed and must then be a non-empty string that names known keys. A wrong
        // type, an unknown key or the German "Strg" gives the default of that action, not an empty
        // shortcut.
        QTest::newRow("play trimmed") << QByteArray("{\"play\": \"  Ctrl+P \"}") << "play" << "Ctrl+P";
        QTest::newRow("play empty") << QByteArray("{\"play\": \"\"}") << "play" << "Ctrl+Return";
        QTest::newRow("play blanks") << QByteArray("{\"play\": \"   \"}") << "play" << "Ctrl+Return";
        QTest::newRow("play number") << QByteArray("{\"play\": 5}") << "play" << "Ctrl+Return";
        QTest::newRow("play null") << QByteArray("{\"play\": null}") << "play" << "Ctrl+Return";
        QTest::newRow("play unknown key") << QByteArray("{\"play\": \"Foo\"}") << "play" << "Ctrl+Return";
        QTest::newRow("german modifier") << QByteArray("{\"history\": \"Strg+H\"}") << "history" << "Ctrl+H";
        QTest::newRow("unknown key in combo") << QByteArray("{\"prevEpisode\": \"Ctrl+Foo\"}") << "prevEpisode"
                                              << "Ctrl+Left";
        QTest::newRow("nextEpisode own key") << QByteArray("{\"nextEpisode\": \"Alt+N\"}") << "nextEpisode"
                                             << "Alt+N";
        // The text is kept as written; turning it into a key sequence and back would give
        // Ctrl+Shift+K.
        QTest::newRow("not normalised") << QByteArray("{\"search\": \"Shift+Ctrl+K\"}") << "search"
                                        << "Shift+Ctrl+K";

        // Steps of 50, halves up, within 200 to 3000. 224 / 50 = 4.48 rounds to 4 steps, 200, and
        // 225 / 50 = 4.5 rounds to 5 steps, 250. 5000 is cut to 3000.
        QTest::newRow("row 224") << QByteArray("{\"rowAnimationMs\": 224}") << "rowAnimationMs" << "200";
        QTest::newRow("row 225") << QByteArray("{\"rowAnimationMs\": 225}") << "rowAnimationMs" << "250";
        QTest::newRow("row 120") << QByteArray("{\"rowAnimationMs\": 120}") << "rowAnimationMs" << "200";
        QTest::newRow("row 5000") << QByteArray("{\"rowAnimationMs\": 5000}") << "rowAnimationMs" << "3000";
        QTest::newRow("row fraction") << QByteArray("{\"rowAnimationMs\": 150.5}") << "rowAnimationMs" << "200";
        // The largest int still has to end at 3000. Adding half a step to it in int arithmetic
        // would overflow, so rounding needs the range applied first or a wider type.
        QTest::newRow("row int max") << QByteArray("{\"rowAnimationMs\": 2147483647}") << "rowAnimationMs"
                                     << "3000";
        QTest::newRow("row int min") << QByteArray("{\"rowAnimationMs\": -2147483648}") << "rowAnimationMs"
                                     << "200";
        // One above the int range is treated as unusable and gives the default 200. Clamping it
        // would give 3000, as in the int max row.
        QTest::newRow("row beyond int") << QByteArray("{\"rowAnimationMs\": 2147483648}") << "rowAnimationMs"
                                        << "200";
        QTest::newRow("row boolean") << QByteArray("{\"rowAnimationMs\": true}") << "rowAnimationMs" << "200";
        // Numbers outside the range stop at its ends, so -40 gives 0, whereas a string or null
        // gives the default 140.
        QTest::newRow("poster 1005") << QByteArray("{\"posterHoverMs\": 1005}") << "posterHoverMs" << "1000";
        QTest::newRow("poster -40") << QByteArray("{\"posterHoverMs\": -40}") << "posterHoverMs" << "0";
        QTest::newRow("poster string") << QByteArray("{\"posterHoverMs\": \"x\"}") << "posterHoverMs" << "140";
        QTest::newRow("poster null") << QByteArray("{\"posterHoverMs\": null}") << "posterHoverMs" << "140";
        QTest::newRow("button int max") << QByteArray("{\"buttonHoverMs\": 2147483647}") << "buttonHoverMs"
                                        << "1000";
        // Steps of 10 here: 74 / 10 = 7.4 rounds to 7 steps, 70.
        QTest::newRow("history hover 74") << QByteArray("{\"historyHoverMs\": 74}") << "historyHoverMs" << "70";
        QTest::newRow("focus 3000") << QByteArray("{\"autoFocusDurationMs\": 3000}") << "autoFocusDurationMs"
                                    << "3000";
        QTest::newRow("focus 650") << QByteArray("{\"autoFocusDurationMs\": 650}") << "autoFocusDurationMs"
                                   << "650";
        // Halves go up here too: 155 / 10 = 15.5 rounds to 16 steps, 160.
        QTest::newRow("poster size 155") << QByteArray("{\"posterSizePercent\": 155}") << "posterSizePercent"
                                         << "160";
        QTest::newRow("history size 250") << QByteArray("{\"historyPosterSizePercent\": 250}")
                                          << "historyPosterSizePercent" << "200";
        // Steps of 5 within 110 to 140: 112 / 5 = 22.4 gives 110 and 113 / 5 = 22.6 gives 115. The
        // default is 120, so 150 ending at 140 and 100 ending at 110 show clamping, not a
        // fallback.
        QTest::newRow("zoom 112") << QByteArray("{\"autoFocusSizePercent\": 112}") << "autoFocusSizePercent"
                                  << "110";
        QTest::newRow("zoom 113") << QByteArray("{\"autoFocusSizePercent\": 113}") << "autoFocusSizePercent"
                                  << "115";
        QTest::newRow("zoom 150") << QByteArray("{\"autoFocusSizePercent\": 150}") << "autoFocusSizePercent"
                                  << "140";
        QTest::newRow("zoom 100") << QByteArray("{\"autoFocusSizePercent\": 100}") << "autoFocusSizePercent"
                                  << "110";
        QTest::newRow("blur 55") << QByteArray("{\"backdropBlurPercent\": 55}") << "backdropBlurPercent" << "55";
        QTest::newRow("blur -3") << QByteArray("{\"backdropBlurPercent\": -3}") << "backdropBlurPercent" << "0";
        QTest::newRow("blur 250") << QByteArray("{\"backdropBlurPercent\": 250}") << "backdropBlurPercent"
                                  << "100";

        // A valid colour comes back as lower-case #rrggbb. Qt reads eight digits as #AARRGGBB, so
        // the leading 80 in #80112233 is alpha and is dropped. The default keeps its upper-case
        // letters when it stands in for a bad entry.
        QTest::newRow("colour name") << QByteArray("{\"secondaryColor\": \"red\"}") << "secondaryColor"
                                     << "#ff0000";
        QTest::newRow("colour upper case") << QByteArray("{\"secondaryColor\": \"#AABBCC\"}") << "secondaryColor"
                                           << "#aabbcc";
        QTest::newRow("colour with alpha") << QByteArray("{\"secondaryColor\": \"#80112233\"}")
                                           << "secondaryColor" << "#112233";
        QTest::newRow("colour invalid") << QByteArray("{\"secondaryColor\": \"nope\"}") << "secondaryColor"
                                        << "#8A8AFF";
        QTest::newRow("colour number") << QByteArray("{\"secondaryColor\": 255}") << "secondaryColor"
                                       << "#8A8AFF";
        // nowWatchingColor counts only if secondaryColor is absent. An invalid secondaryColor
        // still counts as present, so the result is the default and not the legacy green.
        QTest::newRow("invalid colour beats legacy")
            << QByteArray("{\"secondaryColor\": \"nope\", \"nowWatchingColor\": \"#00ff00\"}") << "secondaryColor"
            << "#8A8AFF";
        QTest::newRow("valid colour beats legacy")
            << QByteArray("{\"secondaryColor\": \"#0000ff\", \"nowWatchingColor\": \"#00ff00\"}")
            << "secondaryColor" << "#0000ff";
        QTest::newRow("legacy alone") << QByteArray("{\"nowWatchingColor\": \"#00FF00\"}") << "secondaryColor"
                                      << "#00ff00";

        // Only a JSON true sets the flag; the text "true" and the number 1 are not converted.
        QTest::newRow("flag true") << QByteArray("{\"cineSrcOnly\": true}") << "cineSrcOnly" << "true";
        QTest::newRow("flag string") << QByteArray("{\"cineSrcOnly\": \"true\"}") << "cineSrcOnly" << "false";
        QTest::newRow("flag number") << QByteArray("{\"cineSrcOnly\": 1}") << "cineSrcOnly" << "false";
    }

    // Each row changes one entry; every other field must come out at its default.
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        if (!file.isNull())
            writeKeybindsFile(file);

        QMap<QString, QString> want = fieldsOf(Keybindings::defaults());
        if (!field.isEmpty()) {
            // operator[] would insert a misspelt name as a new entry and the comparison would fail
            // far from the cause, so the name is checked first.
            QVERIFY(want.contains(field));
            want[field] = expected;
        }
        QCOMPARE(fieldsOf(KeybindStore::load()), want);
    }

    // Bad and good entries alternate, and the good ones differ from their defaults. This shows
    // that a bad entry neither ends the reading nor resets what was read before it.
    void oneBadEntryLeavesTheOthers()
    {
        writeKeybindsFile("{\"play\": \"Foo\", \"search\": \"Ctrl+K\", \"rowAnimationMs\": \"fast\","
                          " \"posterHoverMs\": 200, \"secondaryColor\": \"nope\", \"cineSrcOnly\": true}");
        const Keybindings k = KeybindStore::load();
        QCOMPARE(k.play, QStringLiteral("Ctrl+Return"));
        QCOMPARE(k.search, QStringLiteral("Ctrl+K"));
        QCOMPARE(k.rowAnimationMs, 200);
        QCOMPARE(k.posterHoverMs, 200);
        QCOMPARE(k.secondaryColor, QStringLiteral("#8A8AFF"));
        QCOMPARE(k.cineSrcOnly, true);
    }

    void saveDefaultBuiltValue()
    {
        KeybindStore::save(Keybindings());
        const QJsonObject obj = readKeybindsFile();
        // Ten shortcuts plus eleven settings. Empty shortcuts are written as empty strings instead
        // of being left out, and numbers and the flag keep the JSON types that load() expects.
        QCOMPARE(obj.size(), 21);
        for (const QString& id : Keybindings::actionOrder()) {
            QVERIFY2(obj.value(id).isString(), qPrintable(id));
            QCOMPARE(obj.value(id).toString(), QString());
        }
        QVERIFY(obj.value("rowAnimationMs").isDouble());
        QCOMPARE(obj.value("rowAnimationMs").toInt(), 200);
        QCOMPARE(obj.value("autoFocusSizePercent").toInt(), 120);
        QCOMPARE(obj.value("backdropBlurPercent").toInt(), 50);
        QCOMPARE(obj.value("secondaryColor").toString(), QStringLiteral("#8A8AFF"));
        QVERIFY(obj.value("cineSrcOnly").isBool());
        QVERIFY(!obj.contains("nowWatchingColor"));

        // Empty shortcuts on disk mean "use the defaults"; the colour comes back normalised.
        QMap<QString, QString> want = fieldsOf(Keybindings::defaults());
        want[QStringLiteral("secondaryColor")] = QStringLiteral("#8a8aff");
        QCOMPARE(fieldsOf(KeybindStore::load()), want);
    }

    void roundTrip()
    {
        // The numbers set below are already on their steps and in range, such as 350 for steps of
        // 50, so loading has nothing to adjust. A value of 355 would come back as 350. Only the
        // colour changes, to lower case.
        Keybindings k = Keybindings::defaults();
        k.play = QStringLiteral("Ctrl+P");
        k.prevEpisode = QStringLiteral("Alt+Left");
        k.nextEpisode = QStringLiteral("Alt+Right");
        // Two key combinations pressed one after the other; the comma is part of the text and must
        // survive.
        k.settings = QStringLiteral("Ctrl+Shift+S, Ctrl+X");
        k.rowAnimationMs = 350;
        k.posterHoverMs = 0;
        k.buttonHoverMs = 1000;
        k.historyHoverMs = 70;
        k.autoFocusDurationMs = 3000;
        k.posterSizePercent = 200;
        k.historyPosterSizePercent = 130;
        k.autoFocusSizePercent = 135;
        // Comes back as 7, so the blur is not rounded to fives or tens like the other percentages.
        k.backdropBlurPercent = 7;
        k.secondaryColor = QStringLiteral("#12AB9F");
        k.cineSrcOnly = true;
        KeybindStore::save(k);

        QMap<QString, QString> want = fieldsOf(k);
        want[QStringLiteral("secondaryColor")] = QStringLiteral("#12ab9f");
        QCOMPARE(fieldsOf(KeybindStore::load()), want);
    }

    // Keybindings has no field for unknown keys, so they are lost between load and save. The
    // legacy colour is not lost: load() puts it into secondaryColor and it is saved under that
    // key.
    void saveDropsUnknownKeys()
    {
        writeKeybindsFile("{\"zoom\": 3, \"nowWatchingColor\": \"#00ff00\", \"play\": \"Ctrl+P\"}");
        KeybindStore::save(KeybindStore::load());
        const QJsonObject obj = readKeybindsFile();
        QCOMPARE(obj.size(), 21);
        QVERIFY(!obj.contains("zoom"));
        QVERIFY(!obj.contains("nowWatchingColor"));
        QCOMPARE(obj.value("play").toString(), QStringLiteral("Ctrl+P"));
        QCOMPARE(obj.value("secondaryColor").toString(), QStringLiteral("#00ff00"));
    }

    void saveReplacesTheWholeFile()
    {
        // 4098 bytes of valid JSON. If shorter new text were written over the start without
        // cutting the rest, the old {} would follow it and the file would no longer parse.
        writeKeybindsFile(QByteArray(4096, ' ') + "{}");
        Keybindings k = Keybindings::defaults();
        k.search = QStringLiteral("Ctrl+K");
        KeybindStore::save(k);
        QCOMPARE(KeybindStore::load().search, QStringLiteral("Ctrl+K"));
        // The old file was readable, so no damaged copy is made, and no temporary file stays
        // behind either.
        QCOMPARE(QDir(TestEnv::dataFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{"keybinds.json"});
    }

    void failedSaveKeepsWhatIsThere()
    {
        // A directory where the file belongs: nothing can be written over it.
        const QString blocker = keybindsFile();
        QVERIFY(QDir().mkpath(blocker));
        // A file inside makes the directory non-empty, so a rename cannot replace it, and its
        // content shows afterwards whether anything was touched.
        QFile keep(blocker + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("old");
        keep.close();

        QVERIFY(!KeybindStore::save(Keybindings::defaults()));

        QVERIFY(QFileInfo(blocker).isDir());
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("old"));
        // The failed save leaves no temporary file and does not move the directory aside.
        QCOMPARE(QDir(TestEnv::dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"keybinds.json"});
        QCOMPARE(fieldsOf(KeybindStore::load()), fieldsOf(Keybindings::defaults()));
    }

    // A file that cannot be read gives the defaults and is kept beside the
    // new one at the next save; reading alone moves nothing.
    void damagedFileIsKeptAtTheNextSave_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "fifo" or "link" (to the content as a path)
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("corrupt") << "file" << QByteArray("{\"play\": \"Ctrl+P\"");
        QTest::newRow("empty") << "file" << QByteArray();
        QTest::newRow("array") << "file" << QByteArray("[{\"play\": \"Ctrl+P\"}]");
        // The length is given because the text contains zero bytes; without it the array would end
        // at the first one.
        QTest::newRow("binary") << "file" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // Valid JSON followed by 2 MiB of blanks, which JSON allows, so its size is the only
        // reason to refuse it.
        QTest::newRow("oversized") << "file" << QByteArray("{\"play\": \"Ctrl+P\"}" + QByteArray(2 * 1024 * 1024, ' '));
        // Opening a pipe that has no writer can block, and reading /dev/zero never reaches an end.
        // load() has to turn both away before reading, or the test would hang.
        QTest::newRow("named pipe") << "fifo" << QByteArray();
        QTest::newRow("link to a device") << "link" << QByteArray("/dev/zero");
    }

    void damagedFileIsKeptAtTheNextSave()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QDir().mkpath(TestEnv::dataFolder());
        if (kind == QLatin1String("file"))
            writeKeybindsFile(content);
        else if (kind == QLatin1String("fifo"))
            QVERIFY(TestEnv::makeFifo(keybindsFile()));
        else
            QVERIFY(QFile::link(QString::fromLatin1(content), keybindsFile()));

        QCOMPARE(fieldsOf(KeybindStore::load()), fieldsOf(Keybindings::defaults()));
        QVERIFY(TestEnv::damagedCopies(keybindsFile()).isEmpty());

        Keybindings k = Keybindings::defaults();
        k.search = QStringLiteral("Ctrl+K");
        QVERIFY(KeybindStore::save(k));
        QCOMPARE(KeybindStore::load().search, QStringLiteral("Ctrl+K"));
        const QStringList copies = TestEnv::damagedCopies(keybindsFile());
        QCOMPARE(copies.size(), 1);
        // The copy of a link must still be a link to the device, so the old entry is moved and not
        // read and rewritten. For the pipe only the number of copies is checked, as reading it
        // could block.
        if (kind == QLatin1String("file"))
            QCOMPARE(TestEnv::readFile(copies.first()), content);
        else if (kind == QLatin1String("link"))
            QCOMPARE(QFileInfo(copies.first()).symLinkTarget(), QString::fromLatin1(content));
    }

    // The file is replaced whole or not at all: a full disk keeps the old one.
    void fullDiskKeepsTheFile()
    {
        // A small disk at the data folder can be filled without filling the real one. Mounting may
        // not be possible on the machine, in which case the test is skipped with the reason.
        SmallTmpfs disk(TestEnv::dataFolder(), 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        Keybindings k = Keybindings::defaults();
        k.play = QStringLiteral("Ctrl+P");
        // Has to come before fill(), so there is an old file to keep. Ctrl+P differs from the
        // default Ctrl+Return, so the last check can tell the kept file from a fallback.
        QVERIFY(KeybindStore::save(k));
        const QByteArray before = TestEnv::readFile(keybindsFile());
        QVERIFY(disk.fill());

        QVERIFY(!KeybindStore::save(Keybindings::defaults()));
        QCOMPARE(TestEnv::readFile(keybindsFile()), before);
        QCOMPARE(KeybindStore::load().play, QStringLiteral("Ctrl+P"));
    }

    void dataFolderBlockedByAFile()
    {
        const QString folder = TestEnv::dataFolder();
        // Creates only the parent, which leaves the folder's own name free for the blocking file.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();

        // The result is not looked at here. What counts is that the blocking file keeps its
        // content and that loading still gives the defaults.
        KeybindStore::save(Keybindings::defaults());
        QCOMPARE(fieldsOf(KeybindStore::load()), fieldsOf(Keybindings::defaults()));

        QVERIFY(QFileInfo(folder).isFile());
        QVERIFY(blocker.open(QIODevice::ReadOnly));
        QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
        blocker.close();
        // The file would stand in the way of a folder at this path, so the test takes it away
        // again.
        QVERIFY(QFile::remove(folder));
    }
};

TARVELO_TEST_MAIN(TestKeybindings)
#include "tst_keybindings.moc"
