#pragma once

#include "core/Types.h"

#include <QDialog>
#include <QImage>

class AuthService;
class HoverButton;
class QLabel;
class QLineEdit;
class WindowDrag;

// The modal sign-in, registration and password-reset dialog: a thin front
// end over the account client. It checks its fields, starts one operation,
// shows "Bitte warten ..." while it runs and shows whatever the client
// answers. Built on the caller's stack for one exec(); closes itself on a
// successful sign-in, whose session the window has already received through
// the client's own signal.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    // auth is borrowed and may be null: then nothing is ever sent.
    LoginDialog(AuthService* auth, QWidget* parent);

    void submit();
    void setRegisterMode(bool on);
    void setBusy(bool on);
    // Shows the reset page (true) or the account page (false).
    void showReset(bool on);
    void captureGlass();

Q_SIGNALS:
    void authenticated(const AuthSession& session);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void togglePasswordVisibility();
    void hidePassword();
    void sendResetLink();
    // The status line of the page the user sees.
    QLabel* visibleStatusLabel() const;

    AuthService* auth = nullptr;
    HoverButton* signInTab = nullptr;
    HoverButton* registerTab = nullptr;
    HoverButton* primaryButton = nullptr;
    HoverButton* showPasswordButton = nullptr;
    HoverButton* forgotButton = nullptr;
    HoverButton* sendLinkButton = nullptr;
    HoverButton* backButton = nullptr;
    QLineEdit* identifierEdit = nullptr;
    QLineEdit* emailEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* resetEmailEdit = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* resetStatusLabel = nullptr;
    QWidget* accountPage = nullptr;
    QWidget* resetPage = nullptr;
    bool registerMode = false;
    bool busy = false;
    WindowDrag* drag = nullptr;
    QImage glass;
};
