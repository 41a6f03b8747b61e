#include "browse/MainWindow.h"

#include "accounts/AccountDialog.h"
#include "accounts/AdminDialog.h"
#include "accounts/AuthService.h"
#include "accounts/CloudSync.h"
#include "accounts/LoginDialog.h"
#include "core/GlassMessageBox.h"
#include "core/HoverButton.h"
#include "core/TextUtil.h"
#include "core/UserScope.h"
#include "playback/WatchHistoryDialog.h"

#include <QTimer>

void MainWindow::applySession(const AuthSession& newSession, bool save)
{
    // An open history dialog would go on removing from whatever folder is
    // current, so it closes before the folder switches to the new account.
    for (WatchHistoryDialog* dialog : findChildren<WatchHistoryDialog*>(Qt::FindDirectChildrenOnly))
        dialog->closeUnchanged();
    stopCloudSync();

    session = newSession;
    if (save)
        AuthService::saveSession(session);

    UserScope::mutableId() = session.uid;

    watchState = WatchState();
    hasPendingStream = false;
    loadWatchState();
    refreshHistory();

    if (accountBtn) {
        if (!session.uid.isEmpty()) {
            const QString name = latinOnly(session.username.isEmpty() ? session.email : session.username);
            accountBtn->setToolTip(plainToolTip(QStringLiteral("Angemeldet als ") + name
                                                + QStringLiteral(" - Konto / Abmelden")));
            accountBtn->setAccessibleName(QStringLiteral("Konto: ") + name);
        } else {
            const QString signedOut = QStringLiteral("Anmelden / Registrieren");
            accountBtn->setToolTip(signedOut);
            accountBtn->setAccessibleName(signedOut);
        }
    }
    // The administrator entry appears only once the account client has
    // confirmed this account; a name alone proves nothing.
    adminUid.clear();
    if (adminBtn)
        adminBtn->setVisible(isAdminSession());

    startCloudSync();

    if (authService && !session.uid.isEmpty()) {
        connect(authService, &AuthService::administratorChecked, this, &MainWindow::onAdministratorChecked,
                Qt::UniqueConnection);
        authService->checkAdministrator(session);
    }
}

void MainWindow::onAdministratorChecked(const QString& uid, bool isAdministrator)
{
    // An answer for a session that is no longer the window's changes nothing.
    if (uid.isEmpty() || uid != session.uid)
        return;
    adminUid = isAdministrator ? uid : QString();
    if (adminBtn)
        adminBtn->setVisible(isAdminSession());
}

void MainWindow::showCloudSyncStopped(const QString& reason)
{
    // Not from inside the network answer: the box runs its own loop.
    QTimer::singleShot(0, this, [this, reason] {
        GlassMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Synchronisierung"));
        box.setIcon(GlassMessageBox::Warning);
        // The reason may be the server's own text: never rich text, and
        // nothing in it may reorder or break the line.
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Synchronisierung gestoppt: ") + displayLine(reason));
        box.setStandardButtons(GlassMessageBox::Ok);
        box.exec();
    });
}

bool MainWindow::isAdminSession() const
{
    return !session.uid.isEmpty() && adminUid == session.uid;
}

void MainWindow::logout()
{
    AuthService::clearSession();
    applySession(AuthSession(), false);
}

void MainWindow::openAccount()
{
    if (session.uid.isEmpty()) {
        // A successful sign-in reaches the window through the client's own
        // signal before the dialog closes; the result says nothing more.
        LoginDialog dialog(authService, this);
        dialog.exec();
        return;
    }
    AccountDialog dialog(session, this);
    // Hidden first, then signed out, then exec() returns.
    connect(&dialog, &AccountDialog::logoutRequested, &dialog, &QDialog::accept);
    connect(&dialog, &AccountDialog::logoutRequested, this, &MainWindow::logout);
    dialog.exec();
}

void MainWindow::openAdmin()
{
    if (!isAdminSession())
        return;
    AdminDialog dialog(this);
    dialog.exec();
}

void MainWindow::startCloudSync()
{
    cloudSync->start(session);
}

void MainWindow::stopCloudSync()
{
    cloudSync->stop();
}

void MainWindow::cloudPoll()
{
    cloudSync->poll();
}

void MainWindow::cloudPush()
{
    cloudSync->push();
}

void MainWindow::cloudPushNode(const QString& node, const QByteArray& json)
{
    cloudSync->pushNode(node, json);
}
