/*
 * Takes an update from the manifest request through the offer, the download and the checksum
 * comparison to starting the installer and quitting. Each check is one heap object, a child of the
 * window, that moves from step to step through callbacks and releases itself in end(). A static
 * slot holds the check in flight, and a shared blocked flag, also set by the remote checks, keeps
 * updates from being offered. Message boxes run their own event loop, in which the window and the
 * check itself can be destroyed, so the code tests weak pointers after each box before it touches
 * a member.
 */
#include "settings/UpdateChecker.h"

#include "core/Config.h"
#include "core/GlassMessageBox.h"
#include "core/GlassProgressDialog.h"
#include "core/Network.h"
#include "platform/Platform.h"
#include "settings/UpdateCheckerState_p.h"
#include "settings/UpdateDownload.h"
#include "settings/UpdateModel.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace UpdateCheckerState {

// Returns a reference so that callers can both read and set the flag. The build list and report
// handlers set it; check() then starts nothing, and onManifest() drops an answer already on its
// way.
bool& blocked()
{
    static bool value = false;
    return value;
}

} // namespace UpdateCheckerState

namespace {

// Used as Qt's transfer timeout, which aborts when no bytes move for this long; it does not limit
// the total duration.
constexpr int kManifestTimeoutMs = 15000;
// A manifest is a few hundred bytes.
constexpr Net::Limits kManifestLimits{256 * Net::kKiB, 30000, false};

// One update check from the manifest request to its last box. A child of
// the window: closing the window ends it, and a pending answer with it.
class UpdateCheck : public QObject
{
public:
    UpdateCheck(QWidget* window, QNetworkAccessManager* nam)
        : QObject(window)
        , window(window)
        , nam(nam)
    {
        // Registered on construction, before the request goes out, so a second check() is refused
        // while the manifest is still pending.
        running() = this;
    }
    ~UpdateCheck() override
    {
        // end() frees the slot before the deferred deletion runs, so a newer check may already sit
        // in it; only the object's own entry is cleared.
        if (running() == this)
            running() = nullptr;
    }

    // The check in flight; a second one is not started beside it (both would
    // write the same installer file).
    static UpdateCheck*& running()
    {
        static UpdateCheck* check = nullptr;
        return check;
    }

    void requestManifest(const QString& projectSite);

private:
    void onManifest(const Net::Answer& answer);
    bool offer();
    void startDownload();
    void onDownloadFinished(UpdateDownload::Outcome outcome, const QString& errorText);
    void verifyAndRun();
    // The check is over: the next call may start another.
    void end();
    // Runs a failure box; false when the window went while it was open.
    bool fail(const QString& text, const QString& informative = QString());

    // Weak, because neither the window nor the network manager is owned here and either may go
    // between two steps.
    QPointer<QWidget> window;
    QPointer<QNetworkAccessManager> nam;
    UpdateModel::Manifest manifest;
    // Set in startDownload(); the download writes this path, and verifyAndRun() hashes and starts
    // the same one.
    QString target;
    QPointer<GlassProgressDialog> dialog;
    QPointer<UpdateDownload> download;
};

void UpdateCheck::requestManifest(const QString& projectSite)
{
    const QUrl url = UpdateModel::manifestUrl(projectSite, QDateTime::currentSecsSinceEpoch());
    QNetworkRequest request = Net::freshRequest(url);
    request.setTransferTimeout(kManifestTimeoutMs);
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("User-Agent", "Tarvelo-Updater");
    Net::get(nam, request, kManifestLimits, this, [this](const Net::Answer& answer) { onManifest(answer); });
}

void UpdateCheck::onManifest(const Net::Answer& answer)
{
    // The flag is read again here because a blocked answer can arrive after check() has already
    // let this request through.
    if (UpdateCheckerState::blocked() || !window || !nam)
        return end();
    if (!answer.ok()) {
        qDebug().noquote() << "UpdateChecker: Netzwerkfehler:" << answer.errorText;
        return end();
    }
    manifest = UpdateModel::parseManifest(answer.body);
    if (!manifest.complete) {
        qDebug().noquote() << "UpdateChecker: Manifest unvollstaendig";
        return end();
    }
    const QString current = UpdateChecker::currentVersion();
    if (!UpdateModel::isNewer(current, manifest.version)) {
        qDebug().noquote() << QStringLiteral("UpdateChecker: Kein Update noetig (aktuell ") + current
                + QStringLiteral(", online ") + manifest.version + QStringLiteral(")");
        return end();
    }
    // offer() runs a nested event loop. If the window closes in it, this object is destroyed too,
    // and even end() must not be called.
    const QPointer<UpdateCheck> self(this);
    const bool accepted = offer();
    if (!self)
        return;
    if (!accepted || !window || !nam)
        return end();
    startDownload();
}

bool UpdateCheck::offer()
{
    QPointer<GlassMessageBox> box = new GlassMessageBox(window);
    box->setWindowTitle(QStringLiteral("Update verfügbar"));
    box->setIcon(GlassMessageBox::Information);
    box->setTextFormat(Qt::RichText);
    box->setText(UpdateModel::offerText(manifest.version, UpdateChecker::currentVersion(), manifest.changelog));
    QPushButton* update = box->addButton(QStringLiteral("Jetzt aktualisieren"), GlassMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Später"), GlassMessageBox::RejectRole);
    update->setCursor(Qt::PointingHandCursor);
    later->setCursor(Qt::PointingHandCursor);
    box->setDefaultButton(update);
    box->exec();
    // A null box means its window took it along, possibly with this check, so no member is used
    // from here on.
    if (!box)
        return false;
    // Read before the box is deleted, since the button belongs to it. Closing the box by other
    // means counts as a refusal.
    const bool accepted = box->clickedButton() == update;
    delete box;
    return accepted;
}

void UpdateCheck::startDownload()
{
    target = UpdateModel::installerPath(Platform::tempDirPath(), manifest.version);
    UpdateDownload::Limits limits = UpdateDownload::kInstallerLimits;
    // The manifest can only lower the byte limit: a size above the built-in limit leaves that
    // limit in force, and zero or a negative size is ignored.
    if (manifest.size > 0)
        limits.maxBytes = qMin(manifest.size, limits.maxBytes);
    download = new UpdateDownload(nam, manifest.downloadUrl, target, limits, this);
    // On failure the download is deleted directly, as none of its signals is connected yet and no
    // progress dialog exists.
    if (!download->start()) {
        delete download;
        if (fail(QStringLiteral("Die Update-Datei konnte nicht gespeichert werden.")))
            end();
        return;
    }

    dialog = new GlassProgressDialog(window);
    dialog->setWindowTitle(QStringLiteral("Update wird heruntergeladen"));
    dialog->setLabelText(QStringLiteral("Tarvelo ") + manifest.version + QStringLiteral(" wird heruntergeladen …"));
    dialog->setCancelButtonText(QStringLiteral("Abbrechen"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setRange(0, 100);
    dialog->setValue(0);

    // Cancelling only asks the download to stop; the check itself ends when finished() reports
    // Canceled.
    connect(dialog, &GlassProgressDialog::canceled, download, &UpdateDownload::cancel);
    connect(download, &UpdateDownload::progress, dialog, &GlassProgressDialog::setValue);
    connect(download, &UpdateDownload::finished, this, &UpdateCheck::onDownloadFinished);
    dialog->show();
}

void UpdateCheck::onDownloadFinished(UpdateDownload::Outcome outcome, const QString& errorText)
{
    // Possibly inside the dialog's canceled(): released, never deleted here.
    if (dialog) {
        // Hidden at once because the deferred deletion waits for the outer event loop, and a
        // failure box may run its own loop before that.
        dialog->hide();
        dialog->deleteLater();
    }
    if (download)
        download->deleteLater();

    // Each outcome either goes on to verification or finishes the check. After a failure box,
    // end() is called only if fail() says this object still exists.
    switch (outcome) {
    case UpdateDownload::Outcome::Complete:
        return verifyAndRun();
    case UpdateDownload::Outcome::Canceled:
        return end();
    case UpdateDownload::Outcome::WriteFailed:
        if (fail(QStringLiteral("Die Update-Datei konnte nicht gespeichert werden.")))
            end();
        return;
    case UpdateDownload::Outcome::NetworkError:
    case UpdateDownload::Outcome::TooLarge:
    case UpdateDownload::Outcome::TimedOut:
        if (fail(QStringLiteral("Download fehlgeschlagen:\n") + errorText))
            end();
        return;
    }
}

void UpdateCheck::verifyAndRun()
{
    QString digest;
    // Hashes the file on disk, which is what will be started, and not the bytes as they came in.
    if (!UpdateDownload::sha256OfFile(target, &digest)) {
        QFile::remove(target);
        if (fail(QStringLiteral("Die heruntergeladene Datei konnte nicht geprüft werden.")))
            end();
        return;
    }
    if (!UpdateModel::digestMatches(manifest.sha256, digest)) {
        // Removed before the box opens, so a file with the wrong checksum is not left behind while
        // the user reads the message.
        QFile::remove(target);
        if (fail(QStringLiteral("Die Prüfsumme der Update-Datei stimmt nicht. Der Download wurde verworfen."),
                 QStringLiteral("Erwartet: ") + manifest.sha256 + QStringLiteral("\nErhalten: ") + digest))
            end();
        return;
    }
    const QStringList arguments{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                                QStringLiteral("/CLOSEAPPLICATIONS")};
    // Run in the temporary folder it sits in: a working folder inherited
    // from this program (often its own folder) would keep that folder busy
    // while the installer replaces it.
    if (!Platform::startDetached(target, arguments, Platform::tempDirPath())) {
        // The file stays: the user can still start it by hand.
        if (fail(QStringLiteral("Der Installer konnte nicht gestartet werden."), QStringLiteral("Datei: ") + target))
            end();
        return;
    }
    qDebug().noquote() << "UpdateChecker: Installer gestartet:" << target;
    end();
    Platform::quit(0);
}

// Frees the slot immediately but defers the deletion, because callers are still inside this
// object's own methods and return through them.
void UpdateCheck::end()
{
    if (running() == this)
        running() = nullptr;
    deleteLater();
}

// The caller may go on to end() only on true; on false this object is already destroyed.
bool UpdateCheck::fail(const QString& text, const QString& informative)
{
    const QPointer<UpdateCheck> self(this);
    QPointer<GlassMessageBox> box = new GlassMessageBox(window);
    box->setWindowTitle(QStringLiteral("Update"));
    box->setIcon(GlassMessageBox::Critical);
    // The error text comes from outside; never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    box->setStandardButtons(GlassMessageBox::Ok);
    box->exec();
    // Does nothing if the window has already deleted the box, as the weak pointer is null then.
    delete box;
    return !self.isNull();
}

} // namespace

QString UpdateChecker::currentVersion()
{
    // The same literal is compared with the manifest, looked up in the build list and sent with
    // client reports.
    return QStringLiteral("1.1.25");
}

void UpdateChecker::check(QWidget* parent, QNetworkAccessManager* nam)
{
    // The slot stays taken while the offer, the download or a failure box is open, so a call made
    // meanwhile returns silently.
    if (!parent || !nam || UpdateCheckerState::blocked() || UpdateCheck::running())
        return;
    const QString projectSite = Config::instance().projectSiteUrl.trimmed();
    if (projectSite.isEmpty())
        return;
    // Not leaked: the window owns the object, and end() deletes it earlier.
    auto* check = new UpdateCheck(parent, nam);
    check->requestManifest(projectSite);
}
