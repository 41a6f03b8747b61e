#include "settings/UpdateChecker.h"

#include "settings/UpdateCheckerState_p.h"

namespace UpdateCheckerState {

bool& blocked()
{
    static bool value = false;
    return value;
}

} // namespace UpdateCheckerState

QString UpdateChecker::currentVersion()
{
    return QStringLiteral("1.1.25");
}

void UpdateChecker::check(QWidget* parent, QNetworkAccessManager* nam)
{
    if (!parent || !nam || UpdateCheckerState::blocked())
        return;
}
