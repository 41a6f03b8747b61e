#pragma once

#include <QString>

class QNetworkAccessManager;
class QWidget;

// The start-up checks against the release and admin services. Every check is
// asynchronous and reports through its own message boxes; network errors are
// silent. For now the checks only validate their arguments and report nothing.
class UpdateChecker
{
public:
    UpdateChecker() = delete;

    // The version of the running build, "1.1.25".
    static QString currentVersion();

    // Offers a newer version when one is published. Does nothing when either
    // argument is null or the running build was found blocked.
    static void check(QWidget* parent, QNetworkAccessManager* nam);
    // Quits the application with a notice when the running build is blocked.
    // Does nothing when either argument is null.
    static void checkBuildStatus(QWidget* parent, QNetworkAccessManager* nam);
    // Sends one client report to the admin service. Does nothing when either
    // pointer is null. Each call is independent.
    static void checkRemote(QWidget* parent, QNetworkAccessManager* nam, const QString& installId,
                            const QString& account, const QString& name, bool guest);
};
