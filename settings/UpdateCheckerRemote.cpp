/*
 * Asks the project site for the build list and the admin service for a client report, and turns
 * the answers into message boxes. A blocked answer ends the run once its notice closes; a
 * deprecation notice or an announcement button can lead into UpdateChecker::check. Both requests
 * share the announcement code and the run state, which keeps notices from stacking or repeating.
 * Each box runs a nested event loop in which further answers arrive and the window may go, so
 * flags are set before a box opens and pointers are tested after it closes.
 */
#include "settings/UpdateChecker.h"

#include "core/Config.h"
#include "core/GlassMessageBox.h"
#include "core/Network.h"
#include "platform/Platform.h"
#include "settings/RemoteNotices.h"
#include "settings/UpdateCheckerState_p.h"
#include "settings/UpdateModel.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

using namespace RemoteNotices;

namespace {

// Shared by the build list and the client report, which differ only in address and user agent.
QNetworkRequest remoteRequest(const QUrl& url, const QByteArray& userAgent)
{
    // Status and report answers must be fresh: a cached "blocked" would
    // outlive its reason, and a cached report never reaches the service.
    QNetworkRequest request = Net::freshRequest(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("User-Agent", userAgent);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

// The box lives on the heap: its parent window may go while the box's own
// event loop runs, and takes the box with it.
GlassMessageBox* newBox(QWidget* parent, const QString& title, GlassMessageBox::Icon icon, const QString& richText)
{
    // The caller runs the box and deletes it afterwards, through a QPointer, since the parent may
    // have deleted it first.
    auto* box = new GlassMessageBox(parent);
    box->setWindowTitle(title);
    box->setIcon(icon);
    box->setTextFormat(Qt::RichText);
    box->setText(richText);
    return box;
}

// Ends the run once a blocked notice closes, however it was closed.
void showBlockedNotice(GlassMessageBox* box, QPushButton* website, const QUrl& websiteUrl)
{
    QPointer<GlassMessageBox> guard(box);
    RunState& state = runState();
    // Set before exec() so that another blocked answer, delivered by the box's own event loop,
    // does not open a second notice.
    state.blockedNoticeOpen = true;
    box->exec();
    state.blockedNoticeOpen = false;
    // The click is read while the box still exists. It stays false for a notice without a website
    // button and for a box that went with its window.
    const bool toWebsite = guard && website && guard->clickedButton() == website;
    delete guard.data();
    if (toWebsite)
        Platform::openUrl(websiteUrl);
    // Reached in every case, even when the window took the box along, so a blocked build does not
    // keep running.
    Platform::quit(0);
}

// Takes an object with an "announcement" member. The build list is passed as it came, while
// onReport() wraps its announcement to match. Without that member, parsing starts from an empty
// object.
void showAnnouncement(QWidget* parent, QNetworkAccessManager* nam, const QJsonObject& root)
{
    const Announcement announcement = parseAnnouncement(root.value(QStringLiteral("announcement")).toObject());
    if (!announcement.applies(dismissedIds()))
        return;

    QPointer<QWidget> window(parent);
    QPointer<QNetworkAccessManager> manager(nam);
    QPointer<GlassMessageBox> box = newBox(parent, announcement.windowTitle(), GlassMessageBox::Information,
                                           UpdateModel::escapeHtml(announcement.message));
    // The title comes from the server: never markup.
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("glassTitle")))
        title->setTextFormat(Qt::PlainText);

    // Pairs each button with its label and URL, so the click can be matched after the box is
    // deleted; the button pointers are then only compared.
    QList<QPair<QPushButton*, AnnouncementButton>> actions;
    for (const AnnouncementButton& button : announcement.buttons) {
        QPushButton* pushButton = box->addButton(buttonText(button.label), GlassMessageBox::ActionRole);
        pushButton->setCursor(Qt::PointingHandCursor);
        actions.append({pushButton, button});
    }
    // An announcement that is not dismissible still gets a close button when it brings no buttons
    // of its own, or the user would have nothing to press.
    if (announcement.dismissible || actions.isEmpty())
        box->addButton(QStringLiteral("Schließen"), GlassMessageBox::RejectRole);

    box->exec();
    // Stored before the box is tested, so the dismissal is kept whichever button was pressed and
    // even when the window closed underneath the box.
    if (announcement.remembersDismissal())
        storeDismissed(announcement.id);
    if (!box)
        return;
    // Null when the box was closed without a button; then no action matches and nothing is opened.
    QPushButton* clicked = box->clickedButton();
    delete box.data();

    for (const auto& action : std::as_const(actions)) {
        // A button without a URL merely closes the box.
        if (action.first != clicked || action.second.url.isEmpty())
            continue;
        if (buttonRunsUpdate(action.second.label, action.second.url) && manager) {
            // The update check verifies what it installs; a browser would not.
            if (window)
                UpdateChecker::check(window, manager);
        } else if (!Platform::openUrl(QUrl(action.second.url, QUrl::TolerantMode))) {
            qDebug() << "UpdateChecker: Ankuendigungs-Link nicht geoeffnet";
        }
        return;
    }
}

// Handles either the block or the announcement, not both: the announcement is read from the same
// list only when the entry for this version is not blocked.
void onBuildList(QWidget* parent, QNetworkAccessManager* nam, const QString& siteBase, const Net::Answer& answer)
{
    // A failed request shows nothing and leaves the blocked flag as it was.
    if (!answer.ok())
        return;
    const QJsonObject root = bodyObject(answer.body);
    const BuildEntry entry = chooseBuildEntry(root, UpdateChecker::currentVersion());
    if (!entry.blocked()) {
        showAnnouncement(parent, nam, root);
        return;
    }

    // Set before the test for an open notice, so updates are refused even when this answer shows
    // no box of its own.
    UpdateCheckerState::blocked() = true;
    // One notice at a time: it ends the run when it closes anyway.
    if (runState().blockedNoticeOpen)
        return;
    const QString startPage = startPageUrl(siteBase);
    // The box renders rich text, so the version, the server's message and the address are escaped
    // before they are joined with the markup.
    GlassMessageBox* box = newBox(parent, QStringLiteral("Tarvelo wurde eingestellt"), GlassMessageBox::Critical,
                                  QStringLiteral("<b>Diese Version (v") + UpdateChecker::currentVersion().toHtmlEscaped()
                                      + QStringLiteral(") ist nicht mehr verfügbar.</b><br><br>")
                                      + UpdateModel::escapeHtml(entry.noticeMessage())
                                      + QStringLiteral("<br><br>Die aktuelle Version gibt es unter:<br>")
                                      + startPage.toHtmlEscaped());
    box->setStandardButtons(GlassMessageBox::Close);
    QPushButton* website = box->addButton(QStringLiteral("Zur Website"), GlassMessageBox::AcceptRole);
    showBlockedNotice(box, website, QUrl(startPage));
}

void showAccessBlocked(QWidget* parent, const QString& message)
{
    UpdateCheckerState::blocked() = true;
    if (runState().blockedNoticeOpen)
        return;
    const QString shown = message.isEmpty() ? QStringLiteral("Zugriff gesperrt.") : UpdateModel::escapeHtml(message);
    GlassMessageBox* box = newBox(parent, QStringLiteral("Zugriff gesperrt"), GlassMessageBox::Critical,
                                  QStringLiteral("<b>") + shown + QStringLiteral("</b>"));
    box->setStandardButtons(GlassMessageBox::Close);
    // Without a website button the click test in showBlockedNotice() is false, so the empty URL is
    // never opened.
    showBlockedNotice(box, nullptr, QUrl());
}

// Shown once per version and message text: the same message in a later report is skipped, while a
// changed wording opens the box again.
void showDeprecated(QWidget* parent, QNetworkAccessManager* nam, const QString& rawMessage)
{
    // Entered before the box opens: the next report arrives while it is open.
    if (!rememberOnce(runState().deprecatedShown, UpdateChecker::currentVersion() + rawMessage))
        return;
    const QString message = shownText(rawMessage.trimmed());
    const QString shown =
        message.isEmpty() ? QStringLiteral("Bitte aktualisiere auf die neueste Version.") : UpdateModel::escapeHtml(message);
    QPointer<QWidget> window(parent);
    QPointer<QNetworkAccessManager> manager(nam);
    QPointer<GlassMessageBox> box =
        newBox(parent, QStringLiteral("Update empfohlen"), GlassMessageBox::Information,
               QStringLiteral("<b>Diese Version (v") + UpdateChecker::currentVersion().toHtmlEscaped()
                   + QStringLiteral(") ist veraltet.</b><br><br>") + shown);
    QPushButton* update = box->addButton(QStringLiteral("Jetzt aktualisieren"), GlassMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Später"), GlassMessageBox::RejectRole);
    update->setCursor(Qt::ArrowCursor);
    later->setCursor(Qt::ArrowCursor);
    box->exec();
    // The box went with its window, so there is no choice to read and no parent for an update.
    if (!box)
        return;
    const bool accepted = box->clickedButton() == update;
    delete box.data();
    // Both are tested again because either may have been destroyed while the box was open.
    if (accepted && window && manager)
        UpdateChecker::check(window, manager);
}

// Passes no callback: the answer is not looked at, and a failed acknowledgement shows nothing.
void acknowledge(QWidget* parent, QNetworkAccessManager* nam, const QUrl& url)
{
    QNetworkRequest request = Net::freshRequest(url);
    request.setRawHeader("User-Agent", "Tarvelo-Client");
    request.setTransferTimeout(kTransferTimeoutMs);
    Net::get(nam, request, kAcknowledgementLimits, parent, nullptr);
}

// One report leads to at most one notice, in the order blocked, deprecated, announcement. A report
// that is both blocked and deprecated shows only the block and ends the run.
void onReport(QWidget* parent, QNetworkAccessManager* nam, const QString& apiBase, const Net::QueryItems& items,
              const Net::Answer& answer)
{
    if (!answer.ok())
        return;
    const QJsonObject root = bodyObject(answer.body);
    if (flag(root, QStringLiteral("blocked"), false)) {
        showAccessBlocked(parent, shownText(text(root, QStringLiteral("message")).trimmed()));
        return;
    }
    if (flag(root, QStringLiteral("deprecated"), false)) {
        showDeprecated(parent, nam, text(root, QStringLiteral("message")));
        return;
    }

    const QJsonObject announcement = root.value(QStringLiteral("announcement")).toObject();
    RunState& state = runState();
    // While one report announcement is open, later ones wait for the next
    // report rather than stacking nested boxes.
    if (announcement.isEmpty() || state.reportAnnouncementOpen)
        return;
    // An announcement without an id cannot be remembered, so it may appear again with each report
    // and is not acknowledged. One with an id is entered before its box opens and handled once per
    // run.
    const QString rawId = text(announcement, QStringLiteral("id"));
    if (!rawId.isEmpty() && !rememberOnce(state.shownThisRun, rawId))
        return;

    QPointer<QWidget> window(parent);
    QPointer<QNetworkAccessManager> manager(nam);
    // Stays set for the whole nested event loop of the box, which is what makes the test above
    // hold back later reports.
    state.reportAnnouncementOpen = true;
    showAnnouncement(parent, nam, QJsonObject{{QStringLiteral("announcement"), announcement}});
    state.reportAnnouncementOpen = false;
    // Sent after the box has closed, and also when showAnnouncement() opened none because the
    // announcement does not apply. The window and the manager may have gone meanwhile.
    if (!rawId.isEmpty() && window && manager)
        acknowledge(window, manager, acknowledgementUrl(apiBase, items, rawId));
}

} // namespace

void UpdateChecker::checkBuildStatus(QWidget* parent, QNetworkAccessManager* nam)
{
    if (!parent || !nam)
        return;
    const QString siteBase = Net::baseAddress(Config::instance().projectSiteUrl);
    if (siteBase.isEmpty())
        return;
    const QNetworkRequest request =
        remoteRequest(buildListUrl(siteBase, QDateTime::currentSecsSinceEpoch()), "Tarvelo-Updater");
    // The manager is captured weakly, as it may be destroyed before the answer comes;
    // onBuildList() then receives null.
    QPointer<QNetworkAccessManager> manager(nam);
    Net::get(nam, request, kBuildListLimits, parent, [parent, manager, siteBase](const Net::Answer& answer) {
        onBuildList(parent, manager, siteBase, answer);
    });
}

void UpdateChecker::checkRemote(QWidget* parent, QNetworkAccessManager* nam, const QString& installId,
                                const QString& account, const QString& name, bool guest)
{
    if (!parent || !nam)
        return;
    const QString apiBase = Net::baseAddress(Config::instance().adminApiUrl);
    if (apiBase.isEmpty())
        return;
    // Kept for the callback too, because the acknowledgement address is built from the same items
    // as the report.
    const Net::QueryItems items = clientReportItems(installId, currentVersion(), account, name, guest);
    const QNetworkRequest request = remoteRequest(clientReportUrl(apiBase, items), "Tarvelo-Client");
    QPointer<QNetworkAccessManager> manager(nam);
    Net::get(nam, request, kReportLimits, parent, [parent, manager, apiBase, items](const Net::Answer& answer) {
        onReport(parent, manager, apiBase, items, answer);
    });
}
