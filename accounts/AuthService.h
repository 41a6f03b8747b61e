#pragma once

#include "core/Types.h"

#include <QObject>
#include <QString>

// The account client. For now it only keeps the signed-in session across
// restarts in "auth_session.json" of the data folder; the requests to the
// identity service come later.
class AuthService : public QObject
{
    Q_OBJECT
public:
    explicit AuthService(QObject* parent = nullptr);

    // Full path of the session file; creates the data folder when missing.
    static QString sessionPath();

    // The saved session, or an empty one when the file is missing,
    // unreadable, damaged or holds an empty uid. Never fails.
    static AuthSession loadSavedSession();
    // Replaces the session file atomically, readable by its owner alone. A
    // failure keeps the former file and is not reported.
    static void saveSession(const AuthSession& session);
    // Deletes the session file; a missing file or a failure is not reported.
    static void clearSession();

Q_SIGNALS:
    // After every successful sign-in or registration, with the new session.
    void succeeded(const AuthSession& session);
    // A German sentence ready for display.
    void failed(const QString& message);
    void resetSent(const QString& email);
};
