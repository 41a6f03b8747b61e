/*
 * Builds a frameless, translucent dialog with two pages, one shown at a time: an account page for
 * signing in or registering, and a page that asks for a password reset link. Input is checked here
 * first, then handed to AuthService, whose answers come back as signals and end in a status line
 * or in the dialog closing. A busy flag, shared by both pages, spans the time from request to
 * answer. The dialog accepts itself only after a sign-in whose session is saved. The background is
 * taken once when the dialog is first shown and painted from then on.
 */
#include "accounts/LoginDialog.h"

#include "accounts/AuthService.h"
#include "core/Glass.h"
#include "core/HoverButton.h"
#include "core/PlaceholderColor.h"
#include "core/TextUtil.h"
#include "core/WindowDrag.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fixed colours: the dialog keeps its look whatever the accent setting.
const char* const kDialogStyle =
    "QLabel { color: #FFFFFF; background: transparent; }"
    "QLabel#subtitle { color: #9A9AB0; font-size: 12px; }"
    "QLabel#status { color: #B9B2FF; font-size: 12px; }"
    "QLineEdit { background: rgba(255, 255, 255, 0.06); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 12px; padding: 12px 18px;"
    " font-size: 14px; }"
    "QLineEdit:hover { background: rgba(255, 255, 255, 0.08); }"
    "QLineEdit:focus { border: 1px solid rgba(138, 138, 255, 0.85); background: rgba(255, 255, 255, 0.08); }"
    "QLineEdit::placeholder { color: #6E6E88; }"
    "QPushButton#showPassBtn { background: rgba(255, 255, 255, 0.06); color: #B9B2FF;"
    " border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 12px; padding: 6px; font-size: 11px; }"
    "QPushButton#showPassBtn:hover { background: rgba(255, 255, 255, 0.12); color: #FFFFFF;"
    " border: 1px solid rgba(138, 138, 255, 0.6); }"
    "QPushButton#showPassBtn:focus { border: 1px solid rgba(138, 138, 255, 0.85); }"
    "QPushButton:focus { border: 1px solid rgba(138, 138, 255, 0.8); }"
    "QWidget#accountPage, QWidget#resetPage { background: rgba(255, 255, 255, 0.045);"
    " border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 14px; }"
    "QPushButton { background: rgba(255, 255, 255, 0.06); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.10); border-radius: 10px; padding: 11px 20px;"
    " font-size: 13px; }"
    "QPushButton:hover { background: rgba(255, 255, 255, 0.13); }"
    "QPushButton:pressed { background: rgba(255, 255, 255, 0.18); }"
    "QPushButton:disabled { background: rgba(255, 255, 255, 0.03); color: #555570; }"
    "QPushButton#primaryBtn { background: #8A8AFF; color: #0A0A0F; font-weight: 700; border: none; }"
    "QPushButton#primaryBtn:hover { background: #9B9BFF; }"
    // The id rule above would otherwise hide the busy state of the button.
    "QPushButton#primaryBtn:disabled { background: rgba(138, 138, 255, 0.30); color: #2A2A40; }"
    "QPushButton#tabBtn { background: transparent; color: #9A9AB0; border: none; }"
    "QPushButton#tabBtn:hover { background: rgba(255, 255, 255, 0.07); }"
    "QPushButton#tabBtn:checked { background: rgba(138, 138, 255, 0.22); color: #FFFFFF;"
    " border: 1px solid rgba(138, 138, 255, 0.45); border-radius: 12px; }"
    "QPushButton#linkBtn { background: transparent; color: #B9B2FF; padding: 4px; border: none; }"
    "QPushButton#linkBtn:hover { background: transparent; color: #FFFFFF; }"
    "QPushButton#closeBtn { background: transparent; padding: 0px; border: none; border-radius: 9px; }"
    "QPushButton#closeBtn:hover { background: rgba(255, 255, 255, 0.10); }";

// Presses down to this line (inclusive) move the dialog: the header.
constexpr int kDragStripHeight = 91;

// Takes the place of the "please wait" text when the dialog stays open after a successful sign-in.
const QString kNotRemembered = QStringLiteral(
    "Angemeldet. Die Sitzung kann nicht gespeichert werden: nach dem Beenden bitte erneut anmelden.");

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Capturing and painting both read this one object and so cannot drift apart.
const Glass::Look& loginLook()
{
    static const Glass::Look look = [] {
        Glass::Look l;
        l.pathInset = 1;
        l.radius = 24;
        l.fill = QColor(16, 16, 26);
        l.fillAlpha = 200;
        l.fillAlphaWithoutGlass = 235;
        l.outlineInset = 1;
        l.outlineRadius = 24;
        l.outline = QColor(255, 255, 255, 30);
        return l;
    }();
    return look;
}

// The object name selects the "#..." rules of the style sheet, for example "tabBtn" or "linkBtn".
// It has to match the sheet letter for letter; a name without a rule leaves the button with the
// general QPushButton look.
HoverButton* makeButton(const QString& text, const char* objectName, QWidget* parent)
{
    auto* button = new HoverButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Both pages get their line from here, so messages look alike on each. Word wrap lets a long
// service message grow downwards instead of asking for a wider dialog.
QLabel* makeStatusLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("status"));
    label->setWordWrap(true);
    // Service answers may hold markup (a proxy's error page): shown as it came.
    label->setTextFormat(Qt::PlainText);
    // The line takes the page's spare height; its text stays right under
    // the fields instead of floating in the middle of it.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The grey is the same value as #6E6E88 in the style sheet's placeholder rule; change the two
// together.
QLineEdit* makeEdit(const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    setPlaceholderColor(edit, QColor(0x6E, 0x6E, 0x88));
    return edit;
}

} // namespace

// A null authService is allowed: the dialog still opens and switches pages, but submit() and
// sendResetLink() return at once and no answers are connected.
LoginDialog::LoginDialog(AuthService* authService, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , auth(authService)
{
    // The window itself stays see-through, so the corners outside the rounded shape show what lies
    // behind. The visible body comes from paintEvent().
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    setMinimumSize(500, 560);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Leaves 40 px of the work area free, up to 530 x 610: on 1920 x 1040 it opens at 530 x
        // 610, on a height of 620 at 580. The minimum size above wins on smaller screens: a height
        // of 580 gives 540 here, and the dialog still gets 560.
        resize(std::min(530, area.width() - 40), std::min(610, area.height() - 40));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(34, 42, 34, 32);
    layout->setSpacing(12);

    // Header
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedSize(30, 30);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/account.svg")).pixmap(30, 30));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Konto"), this);
    title->setStyleSheet(QStringLiteral("font-size: 21px; font-weight: 700;"));
    titles->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Anmelden oder registrieren"), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    auto* closeButton = new HoverButton(this);
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    closeButton->setIcon(QIcon(QStringLiteral(":/icons/close.svg")));
    closeButton->setIconSize(QSize(18, 18));
    closeButton->setFixedSize(34, 32);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setToolTip(QStringLiteral("Schließen"));
    header->addWidget(closeButton);
    layout->addLayout(header);

    // Tabs
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(4, 14, 4, 10);
    tabs->setSpacing(10);
    signInTab = makeButton(QStringLiteral("Anmelden"), "tabBtn", this);
    registerTab = makeButton(QStringLiteral("Registrieren"), "tabBtn", this);
    for (HoverButton* tab : {signInTab, registerTab}) {
        // A checkable button flips itself on a click, so clicking the tab that is already on would
        // switch it off. The click handlers below therefore set both tabs explicitly.
        tab->setCheckable(true);
        tab->setRadius(12);
        tabs->addWidget(tab);
    }
    signInTab->setChecked(true);
    tabs->addStretch();
    layout->addLayout(tabs);

    // Account page
    accountPage = new QWidget(this);
    accountPage->setObjectName(QStringLiteral("accountPage"));
    // Has the plain QWidget draw the fill, border and rounded corners that its id rule in the
    // style sheet gives it.
    accountPage->setAttribute(Qt::WA_StyledBackground);
    auto* accountLayout = new QVBoxLayout(accountPage);
    accountLayout->setContentsMargins(10, 16, 10, 12);
    accountLayout->setSpacing(12);
    identifierEdit = makeEdit(QStringLiteral("Benutzername"), accountPage);
    accountLayout->addWidget(identifierEdit);
    emailEdit = makeEdit(QStringLiteral("E-Mail"), accountPage);
    // Matches the sign-in tab, which is checked at the start. A hidden field takes no room in the
    // layout; setRegisterMode() brings it back.
    emailEdit->hide();
    accountLayout->addWidget(emailEdit);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->setSpacing(8);
    passwordEdit = makeEdit(QStringLiteral("Passwort"), accountPage);
    passwordEdit->setObjectName(QStringLiteral("passInput"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(passwordEdit, 1);
    showPasswordButton = makeButton(QStringLiteral("Show"), "showPassBtn", accountPage);
    showPasswordButton->setFixedWidth(62);
    showPasswordButton->setToolTip(QStringLiteral("Passwort anzeigen"));
    passwordRow->addWidget(showPasswordButton);
    accountLayout->addLayout(passwordRow);
    statusLabel = makeStatusLabel(accountPage);
    accountLayout->addWidget(statusLabel);
    primaryButton = makeButton(QStringLiteral("Anmelden"), "primaryBtn", accountPage);
    primaryButton->setFixedHeight(46);
    accountLayout->addWidget(primaryButton);
    forgotButton = makeButton(QStringLiteral("Passwort vergessen?"), "linkBtn", accountPage);
    forgotButton->setContentsMargins(6, 2, 6, 2);
    accountLayout->addWidget(forgotButton, 0, Qt::AlignLeft);
    layout->addWidget(accountPage);

    // Reset page
    resetPage = new QWidget(this);
    resetPage->setObjectName(QStringLiteral("resetPage"));
    resetPage->setAttribute(Qt::WA_StyledBackground);
    auto* resetLayout = new QVBoxLayout(resetPage);
    resetLayout->setContentsMargins(10, 16, 10, 12);
    resetLayout->setSpacing(12);
    auto* hint = new QLabel(QStringLiteral("Wir senden einen Link an deine registrierte E-Mail-Adresse."), resetPage);
    hint->setObjectName(QStringLiteral("subtitle"));
    hint->setWordWrap(true);
    // Only the status line takes the page's spare height.
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    resetLayout->addWidget(hint);
    resetEmailEdit = makeEdit(QStringLiteral("E-Mail"), resetPage);
    resetLayout->addWidget(resetEmailEdit);
    resetStatusLabel = makeStatusLabel(resetPage);
    resetLayout->addWidget(resetStatusLabel);
    sendLinkButton = makeButton(QStringLiteral("Link senden"), "primaryBtn", resetPage);
    sendLinkButton->setFixedHeight(46);
    resetLayout->addWidget(sendLinkButton);
    backButton = makeButton(QStringLiteral("Zurück"), "linkBtn", resetPage);
    resetLayout->addWidget(backButton, 0, Qt::AlignLeft);
    // Exactly one page may be unhidden: visibleStatusLabel() tells from this page's state which
    // line the user can see.
    resetPage->hide();
    layout->addWidget(resetPage);

    drag = new WindowDrag(this, kDragStripHeight);

    // Return in a field would otherwise also "click" the dialog's default
    // button, which the toolkit picks from the focus chain: the close button
    // (closing the dialog right after a submit) or a tab or link.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    // Stays usable while a request runs. Closing does not cancel the request; its answer still
    // goes out through the service's signals.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(showPasswordButton, &QPushButton::clicked, this, &LoginDialog::togglePasswordVisibility);
    connect(signInTab, &QPushButton::clicked, this, [this] {
        signInTab->setChecked(true);
        // setChecked() emits toggled but not clicked, so setting the other tab does not run its
        // handler in turn.
        registerTab->setChecked(false);
        setRegisterMode(false);
    });
    connect(registerTab, &QPushButton::clicked, this, [this] {
        registerTab->setChecked(true);
        signInTab->setChecked(false);
        setRegisterMode(true);
    });
    connect(primaryButton, &QPushButton::clicked, this, &LoginDialog::submit);
    connect(passwordEdit, &QLineEdit::returnPressed, this, &LoginDialog::submit);
    connect(identifierEdit, &QLineEdit::returnPressed, this, &LoginDialog::submit);
    connect(forgotButton, &QPushButton::clicked, this, [this] { showReset(true); });
    connect(backButton, &QPushButton::clicked, this, [this] { showReset(false); });
    connect(sendLinkButton, &QPushButton::clicked, this, &LoginDialog::sendResetLink);

    if (auth) {
        // Answers are not matched to this dialog's own requests: a chain
        // started by an earlier dialog reports here too.
        connect(auth, &AuthService::succeeded, this, [this](const AuthSession& session) {
            setBusy(false);
            // Listeners should go by this signal and not by the dialog's result: when the session
            // could not be saved, the dialog stays open, and closing it then counts as rejected
            // although the sign-in holds.
            Q_EMIT authenticated(session);
            // The window has saved the session by now (its connection came
            // first). When that failed the sign-in holds for this run only,
            // and the user is told so before the dialog goes.
            if (!AuthService::isSessionSaved(session)) {
                visibleStatusLabel()->setText(kNotRemembered);
                return;
            }
            accept();
        });
        // Sign-in, registration and reset all fail through this one signal, and the user may have
        // changed pages since the request. The message therefore goes to whichever page is
        // showing.
        connect(auth, &AuthService::failed, this, [this](const QString& message) {
            setBusy(false);
            // It may carry the service's own words, for a status line.
            visibleStatusLabel()->setText(displayLine(message));
        });
        connect(auth, &AuthService::resetSent, this, [this](const QString& email) {
            setBusy(false);
            // Always the reset page's own line, since the message belongs there. The label is
            // plain text, so the address appears exactly as it was given.
            resetStatusLabel->setText(QStringLiteral("Link gesendet an ") + email);
        });
    }
}

// Checks run from top to bottom and the first one that fails writes its message and sends nothing.
// In sign-in mode "  user1 " goes out as "user1" and a password of two blanks goes out as two
// blanks; the hidden e-mail field is ignored, whatever it still holds.
void LoginDialog::submit()
{
    // The disabled button stops clicks only; Return in a field still gets here, so a second
    // request has to be turned away by the flag.
    if (busy || !auth)
        return;
    const QString identifier = identifierEdit->text().trimmed();
    if (identifier.isEmpty()) {
        statusLabel->setText(QStringLiteral("Benutzername eingeben."));
        return;
    }
    // Only the presence of an "@" is asked for, which surrounding blanks cannot affect; they are
    // trimmed when the address is sent.
    if (registerMode && !emailEdit->text().contains(QLatin1Char('@'))) {
        statusLabel->setText(QStringLiteral("Ungueltige E-Mail-Adresse."));
        return;
    }
    // Blanks are a password like any other: sent as typed.
    const QString password = passwordEdit->text();
    if (password.isEmpty()) {
        statusLabel->setText(QStringLiteral("Passwort eingeben."));
        return;
    }
    // Comes before the call, so that an answer given while the call is still running finds the
    // dialog busy and releases it. The other way round, the dialog would stay locked after that
    // answer.
    setBusy(true);
    if (registerMode)
        auth->registerUser(identifier, emailEdit->text().trimmed(), password);
    else
        auth->signIn(identifier, password);
}

// Typed text survives the change of tab, but a password shown in clear is masked again and the old
// message goes, since it belonged to the other form.
void LoginDialog::setRegisterMode(bool on)
{
    registerMode = on;
    emailEdit->setVisible(on);
    primaryButton->setText(on ? QStringLiteral("Konto erstellen") : QStringLiteral("Anmelden"));
    hidePassword();
    statusLabel->clear();
}

// Locks the send buttons of both pages, so changing pages does not open a way to a second request.
// Switching off leaves the waiting text in place: the caller writes the outcome afterwards or
// closes the dialog. Each request has to end in setBusy(false), or submit() keeps returning early.
void LoginDialog::setBusy(bool on)
{
    busy = on;
    primaryButton->setEnabled(!on);
    sendLinkButton->setEnabled(!on);
    if (on)
        visibleStatusLabel()->setText(QStringLiteral("Bitte warten ..."));
}

// Clears the reset line in both directions, so an earlier result does not greet the user on the
// next visit. The account page keeps its message and all fields keep their text.
void LoginDialog::showReset(bool on)
{
    accountPage->setVisible(!on);
    resetPage->setVisible(on);
    resetStatusLabel->clear();
}

void LoginDialog::captureGlass()
{
    glass = Glass::capture(this, loginLook());
}

// Draws the whole background itself, as the translucent window has none of its own; the child
// widgets are painted on top. The look has to be the one the glass was captured with.
void LoginDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    Glass::paint(painter, this, glass, loginLook());
}

void LoginDialog::showEvent(QShowEvent* event)
{
    // Has to run before the capture: QDialog places a dialog that has not been moved yet in here,
    // so its position is known only afterwards. If the capture yields nothing, the next show tries
    // again.
    QDialog::showEvent(event);
    // Once per dialog: later moves only change which part of it is painted.
    if (glass.isNull())
        captureGlass();
}

// The echo mode of the field is the only record of whether the password is shown, so there is no
// separate flag to keep in step.
void LoginDialog::togglePasswordVisibility()
{
    if (passwordEdit->echoMode() == QLineEdit::Password) {
        passwordEdit->setEchoMode(QLineEdit::Normal);
        showPasswordButton->setText(QStringLiteral("Hide"));
        showPasswordButton->setToolTip(QStringLiteral("Passwort verbergen"));
    } else {
        hidePassword();
    }
}

// Sets mode, caption and tooltip together so that the button matches the field. Calling it on a
// masked password changes nothing, which setRegisterMode() relies on.
void LoginDialog::hidePassword()
{
    passwordEdit->setEchoMode(QLineEdit::Password);
    showPasswordButton->setText(QStringLiteral("Show"));
    showPasswordButton->setToolTip(QStringLiteral("Passwort anzeigen"));
}

// Needs no check of the busy flag: its button is the only way in and is disabled while a request
// runs.
void LoginDialog::sendResetLink()
{
    if (!auth)
        return;
    setBusy(true);
    // Replaces the general waiting text that setBusy() has just written, so it must follow that
    // call. It also has to precede the request, or it could overwrite an answer that came at once.
    resetStatusLabel->setText(QStringLiteral("Sende Link ..."));
    auth->resetPassword(resetEmailEdit->text().trimmed());
}

QLabel* LoginDialog::visibleStatusLabel() const
{
    // Asked of the page, not the screen: the dialog may not be shown yet.
    return resetPage->isVisibleTo(this) ? resetStatusLabel : statusLabel;
}
