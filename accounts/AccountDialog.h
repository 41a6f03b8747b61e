#pragma once

#include "core/Types.h"

#include <QDialog>
#include <QImage>

class WindowDrag;

// The small modal dialog of a signed-in user: who is signed in, "Abmelden"
// and "Schließen". It holds no account logic: "Abmelden" only signals, and
// the receiver decides whether the dialog closes. Built on the caller's stack
// for one exec().
class AccountDialog : public QDialog
{
    Q_OBJECT
public:
    // Reads the session's user name and e-mail address; keeps nothing else.
    AccountDialog(const AuthSession& session, QWidget* parent);

Q_SIGNALS:
    void logoutRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage glass;
    WindowDrag* drag = nullptr;
};
