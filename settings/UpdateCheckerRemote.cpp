#include "settings/UpdateChecker.h"

void UpdateChecker::checkBuildStatus(QWidget* parent, QNetworkAccessManager* nam)
{
    if (!parent || !nam)
        return;
}

void UpdateChecker::checkRemote(QWidget* parent, QNetworkAccessManager* nam, const QString& installId,
                                const QString& account, const QString& name, bool guest)
{
    Q_UNUSED(installId);
    Q_UNUSED(account);
    Q_UNUSED(name);
    Q_UNUSED(guest);
    if (!parent || !nam)
        return;
}
