#include "browse/MainWindow.h"

#include "accounts/AuthService.h"
#include "core/Config.h"
#include "core/HoverButton.h"
#include "core/TextUtil.h"
#include "core/UserScope.h"

#include <QTimer>

void MainWindow::applySession(const AuthSession& newSession, bool save)
{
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
    if (adminBtn)
        adminBtn->setVisible(isAdminSession());

    startCloudSync();
}

bool MainWindow::isAdminSession() const
{
    if (session.uid.isEmpty())
        return false;
    const Config& config = Config::instance();
    const QString adminName = config.adminName.trimmed().toLower();
    if (!adminName.isEmpty() && session.username.trimmed().toLower() == adminName)
        return true;
    const QString adminEmail = config.adminEmail.trimmed().toLower();
    return !adminEmail.isEmpty() && session.email.trimmed().toLower() == adminEmail;
}

void MainWindow::logout()
{
    AuthService::clearSession();
    applySession(AuthSession(), false);
}

void MainWindow::openAccount()
{
    // The sign-in and account dialogs come with the account client's
    // requests; until then the button opens nothing.
}

void MainWindow::openAdmin()
{
    // The administrator dialog is not built yet.
}

void MainWindow::startCloudSync()
{
    // Cloud sync of the watch state and history is not wired in yet: a
    // signed-in session works on its local files only.
    if (cloudTimer)
        cloudTimer->stop();
    cloudPollInFlight = false;
}

void MainWindow::stopCloudSync()
{
    if (cloudTimer)
        cloudTimer->stop();
    ++cloudGeneration;
    cloudPollInFlight = false;
}

void MainWindow::cloudPush()
{
    // Nothing to push to until the cloud sync exists.
}
