// The maintenance rows of the settings page and the version line. Each action
// asks first where it deletes or ends something, and shows what came of it.

#include "settings/SettingsDialog.h"

#include "core/GlassMessageBox.h"
#include "core/Network.h"
#include "platform/Platform.h"
#include "posters/CacheManager.h"
#include "settings/RemoteNotices.h"
#include "settings/UpdateChecker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

// The category lists of the last run; shown at start until fresh ones come.
const QString kCategoryCacheFile = QStringLiteral("category_cache.json");

// Removes the category cache file; its size when it was a regular file. A
// link is removed as a link and its target left alone.
qint64 removeCategoryCache()
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Qt returns an empty string when it cannot determine the location; the path would then be
    // "/category_cache.json", at the root of the file system.
    if (dataFolder.isEmpty())
        return 0;
    const QString path = dataFolder + QLatin1Char('/') + kCategoryCacheFile;
    const QFileInfo info(path);
    // Has to come before isFile(), which follows links: a link to a regular file would pass there
    // and count its target's size as freed. A dangling link is caught here too.
    if (info.isSymLink()) {
        QFile::remove(path);
        return 0;
    }
    // A missing file or a folder of that name adds nothing, so clearing twice in a row is
    // harmless.
    if (!info.isFile())
        return 0;
    // Read while the file still exists. A 2048-byte file gives 2048 when the removal succeeds and
    // 0 when it fails, so the reported total holds only what really went.
    const qint64 size = info.size();
    return QFile::remove(path) ? size : 0;
}

// Blocks until the box is closed and returns the result of exec(). Callers that ask compare it
// with Yes, so every other way out of the box counts as a no; callers that only tell ignore it.
int askOrTell(QWidget* parent, const QString& title, GlassMessageBox::Icon icon, const QString& text,
              const QString& informative, bool question)
{
    GlassMessageBox box(parent);
    box.setWindowTitle(title);
    box.setIcon(icon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    if (question) {
        box.setStandardButtons(GlassMessageBox::Yes | GlassMessageBox::Cancel);
        // Enter pressed without reading must not delete caches or start the uninstaller.
        box.setDefaultButton(GlassMessageBox::Cancel);
    } else {
        box.setStandardButtons(GlassMessageBox::Ok);
    }
    return box.exec();
}

} // namespace

// The connection keeps its own copy of `action`, so callers may pass a temporary lambda. With the
// dialog as context the connection ends with it, and a `this` captured in the lambda is not used
// afterwards.
void SettingsDialog::addActionRow(const QString& title, const QString& hint, const QString& buttonText,
                                  const std::function<void()>& action)
{
    QLayout* controls = nullptr;
    QWidget* row = makeRow(title, hint, true, &controls);
    auto* button = new QPushButton(buttonText, row);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(150);
    // Push buttons in a QDialog are auto-default unless told otherwise; Enter elsewhere in the
    // dialog could then press one of these.
    button->setAutoDefault(false);
    // QLayout::addWidget() takes no stretch or alignment, hence the cast. It relies on makeRow()
    // handing out a QHBoxLayout; another layout type there would make it undefined behaviour.
    static_cast<QHBoxLayout*>(controls)->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, action);
}

void SettingsDialog::buildMaintenanceRows()
{
    addActionRow(QStringLiteral("Poster- & Netzwerk-Cache"),
                 QStringLiteral("Löscht zwischengespeicherte Poster und HTTP-Antworten. Verlauf, Konto und "
                                "Einstellungen bleiben erhalten."),
                 QStringLiteral("Cache leeren"), [this] { clearCaches(); });
    addActionRow(QStringLiteral("Website"),
                 QStringLiteral("Öffnet die offizielle Tarvelo-Seite mit Downloads und Versionshinweisen."),
                 QStringLiteral("Website öffnen"), [this] { openWebsite(); });
    addActionRow(QStringLiteral("App deinstallieren"),
                 QStringLiteral("Startet den Deinstallationsassistenten und beendet Tarvelo. Dein Verlauf in "
                                "AppData bleibt erhalten."),
                 QStringLiteral("App deinstallieren"), [this] { uninstall(); });
    addActionRow(QStringLiteral("Test-Dialog"),
                 QStringLiteral("Zeigt einen Beispiel-Fehlerdialog im Glas-Look, ohne einen echten Fehler "
                                "auszulösen."),
                 QStringLiteral("Fehler zeigen"), [this] { showSampleError(); });

    QLayout* controls = nullptr;
    QWidget* row = makeRow(QStringLiteral("Version"),
                           QStringLiteral("Tarvelo ") + UpdateChecker::currentVersion()
                               + QStringLiteral(" \u00B7 Windows 64-bit"),
                           false, &controls);
    Q_UNUSED(row);
    // For a box layout, -1 means no fixed gap: the spacing comes from the parent layout or the
    // style.
    controls->setSpacing(-1);
}

void SettingsDialog::clearCaches()
{
    const int answer = askOrTell(this, QStringLiteral("Cache leeren"), GlassMessageBox::Question,
        QStringLiteral("Zwischengespeicherte Poster und Netzwerk-Daten löschen?"),
        QStringLiteral("Das gibt Speicherplatz frei. Verlauf, Konto und Einstellungen bleiben unberührt. "
                       "Poster werden beim nächsten Anzeigen neu geladen."),
        true);
    if (answer != GlassMessageBox::Yes)
        return;
    // Both results are byte counts and add up in 64 bits: 3000000 from the cache manager and a
    // 2048-byte category file make 3002048, which formatBytes() turns into text.
    qint64 freed = CacheManager::clearDisposableCaches();
    freed += removeCategoryCache();
    // The running network cache and the built cards still hold what was
    // just deleted.
    Q_EMIT cachesCleared();
    // Shown after the signal because the box blocks: the other way round, stale copies would stay
    // in use until the user dismissed it.
    askOrTell(this, QStringLiteral("Cache geleert"), GlassMessageBox::Information,
              CacheManager::formatBytes(freed) + QStringLiteral(" freigegeben."), QString(), false);
}

void SettingsDialog::openWebsite()
{
    const QString base = Net::baseAddress(environment.projectSiteUrl);
    // Tolerant parsing repairs small slips in a configured address, such as a space, which becomes
    // %20.
    const QUrl url(RemoteNotices::startPageUrl(base), QUrl::TolerantMode);
    // The empty base is tested by itself, so the outcome does not depend on what startPageUrl()
    // builds from nothing.
    if (base.isEmpty() || !Platform::isWebUrl(url)) {
        askOrTell(this, QStringLiteral("Website"), GlassMessageBox::Information,
                  QStringLiteral("Für diese Installation ist keine Website eingerichtet."), QString(), false);
        return;
    }
    Platform::openUrl(url);
}

void SettingsDialog::uninstall()
{
    // Checked before asking, so nobody confirms a step this system cannot carry out. Each early
    // return below also leaves the dialog open and the program running.
    if (!environment.uninstallerSupported) {
        askOrTell(this, QStringLiteral("App deinstallieren"), GlassMessageBox::Information,
                  QStringLiteral("Auf diesem System gibt es keinen Deinstallationsassistenten."),
                  QStringLiteral("Entferne Tarvelo über die Paketverwaltung oder lösche den Programmordner. "
                                 "Dein Verlauf bleibt im Datenordner erhalten."),
                  false);
        return;
    }
    const int answer = askOrTell(this, QStringLiteral("App deinstallieren"), GlassMessageBox::Warning,
        QStringLiteral("Tarvelo wirklich deinstallieren?"),
        QStringLiteral("Der Deinstallationsassistent wird geöffnet und Tarvelo anschließend beendet. Dein Verlauf "
                       "in AppData bleibt erhalten."),
        true);
    if (answer != GlassMessageBox::Yes)
        return;
    // With applicationDir "C:/Apps/X" this is "C:/Apps/X/unins000.exe". A missing file, or a
    // folder of that name, is taken as a portable copy.
    const QString program = environment.applicationDir + QStringLiteral("/unins000.exe");
    if (!QFileInfo(program).isFile()) {
        askOrTell(this, QStringLiteral("Nicht installiert"), GlassMessageBox::Information,
                  QStringLiteral("Kein Deinstallationsprogramm gefunden. Tarvelo scheint portabel zu laufen — "
                                 "lösche in diesem Fall einfach den Programmordner."),
                  QString(), false);
        return;
    }
    // Started before anything is closed: when it fails, the dialog and its unsaved changes are
    // still there.
    if (!Platform::startDetached(program, {}, environment.applicationDir)) {
        askOrTell(this, QStringLiteral("Fehler"), GlassMessageBox::Critical,
                  QStringLiteral("Der Deinstallationsassistent konnte nicht gestartet werden."), QString(), false);
        return;
    }
    // Ends exec() and drops this dialog's changes, live saves included. The quit below hangs on
    // qApp rather than `this`, since the dialog lives on its caller's stack and its destruction
    // would cancel the timer.
    reject();
    // After the caller is done with the rejected dialog.
    QTimer::singleShot(0, qApp, [] { Platform::quit(0); });
}

void SettingsDialog::showSampleError()
{
    // Uses the same helper as the real messages, so it looks just like them; the answer is ignored
    // and no state changes.
    askOrTell(this, QStringLiteral("Error"), GlassMessageBox::Warning,
              QStringLiteral("Could not play: Could not find any stream links for this movie"),
              QStringLiteral("Dies ist nur ein Test — es wurde nichts abgespielt."), false);
}
