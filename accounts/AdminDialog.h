#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;

// The administrator's view of the accounts: lists every user-name record
// with its watch history and watch state, and creates accounts (identity
// account plus user-name record) behind the configured administrator PIN.
//
// The PIN and this view are a convenience, not a protection: anyone can
// register an account and read the collection, so what the database allows
// is decided by its own rules alone.
class AdminDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AdminDialog(QWidget* parent);

    void reload();
    void createAccount();
    void setStatus(const QString& text);

private:
    void lookUpName(const QString& name, const QString& email, const QString& password, const QString& key);
    void signUp(const QString& name, const QString& email, const QString& password, const QString& key);
    void writeRecord(const QString& name, const QString& email, const QString& key, const QString& idToken,
                     const QString& uid);
    // Ends the running creation on every path: the message, and the button
    // back for the next one.
    void endCreation(const QString& message);

    QNetworkAccessManager* network = nullptr;
    QLineEdit* pinInput = nullptr;
    QLineEdit* nameInput = nullptr;
    QLineEdit* emailInput = nullptr;
    QLineEdit* passwordInput = nullptr;
    QPlainTextEdit* accountList = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* createButton = nullptr;
};
