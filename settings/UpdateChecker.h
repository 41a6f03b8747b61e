#pragma once

#include <QString>

class QNetworkAccessManager;
class QWidget;

// The start-up checks against the release and admin services. Every check is
// asynchronous and reports through its own message boxes on the parent;
// network errors of the checks themselves are silent.
class UpdateChecker
{
public:
    UpdateChecker() = delete;

    // The version of the running build, "1.1.25".
    static QString currentVersion();

    // Offers a newer version when the project site's manifest names one; when
    // the user accepts, downloads the installer under a progress dialog, runs
    // it only when its SHA-256 is the manifest's, and quits. Does nothing when
    // either argument is null, the running build was found blocked or a check
    // is still running.
    static void check(QWidget* parent, QNetworkAccessManager* nam);
    // Quits the application with a notice when the running build is blocked.
    // Does nothing when either argument is null.
    static void checkBuildStatus(QWidget* parent, QNetworkAccessManager* nam);
    // Sends one client report to the admin service. Does nothing when either
    // pointer is null. Each call is independent.
    static void checkRemote(QWidget* parent, QNetworkAccessManager* nam, const QString& installId,
                            const QString& account, const QString& name, bool guest);
};
