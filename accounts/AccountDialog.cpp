/*
 * Shows who is signed in, in a frameless, translucent dialog of fixed size, and offers signing out
 * or closing. The constructor builds the widgets from the session, and nothing here updates their
 * texts afterwards. The first show captures a glass image, which paintEvent then draws as the
 * backdrop; both steps take their shape from one shared look. The two close buttons reject the
 * dialog, while the sign-out button emits a signal and leaves the dialog open.
 */
#include "accounts/AccountDialog.h"

#include "core/Glass.h"
#include "core/HoverButton.h"
#include "core/TextUtil.h"
#include "core/WindowDrag.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Fixed colours: the dialog keeps its look whatever the accent setting.
const char* const kDialogStyle =
    "QLabel { color: #FFFFFF; background: transparent; }"
    "QLabel#muted { color: #9A9AB0; font-size: 12px; }"
    "QLabel#email { color: #B9B2FF; font-size: 14px; }"
    "QWidget#accountInfo { background: rgba(255, 255, 255, 0.05);"
    " border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 14px; }"
    "QPushButton { background: rgba(255, 255, 255, 0.06); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.10); border-radius: 10px; padding: 11px 20px;"
    " font-size: 15px; }"
    "QPushButton:hover { background: rgba(255, 255, 255, 0.13); }"
    "QPushButton:pressed { background: rgba(255, 255, 255, 0.18); }"
    "QPushButton:focus { border: 1px solid rgba(138, 138, 255, 0.8); }"
    "QPushButton#logoutBtn { background: rgba(138, 138, 255, 0.30);"
    " border: 1px solid rgba(138, 138, 255, 0.55); color: #FFFFFF; font-weight: 700; }"
    "QPushButton#logoutBtn:hover { background: rgba(138, 138, 255, 0.42); }"
    "QPushButton#closeBtn { background: transparent; padding: 0px; border: none; border-radius: 9px; }"
    "QPushButton#closeBtn:hover { background: rgba(255, 255, 255, 0.10); }";

// Presses down to this line (inclusive) move the dialog: the header.
constexpr int kDragStripHeight = 91;

// Built on the first call and then shared by reference. The radius of 18 and the inset of 1 are
// each given twice, once for the fill and once for the outline, so a change to one belongs in its
// partner too.
const Glass::Look& accountLook()
{
    static const Glass::Look look = [] {
        Glass::Look l;
        l.pathInset = 1;
        l.radius = 18;
        l.fill = QColor(18, 18, 28);
        l.fillAlpha = 205;
        l.fillAlphaWithoutGlass = 235;
        l.outlineInset = 1;
        l.outlineRadius = 18;
        l.outline = QColor(255, 255, 255, 28);
        return l;
    }();
    return look;
}

// Names and addresses come from the services or the user: never markup.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    // QLabel guesses by default whether a text is rich text, so a name holding HTML tags would be
    // rendered. The format is therefore fixed before the text goes in.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

AccountDialog::AccountDialog(const AuthSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    // The size must be set before the move, which subtracts half of it. With 460 x 300,
    // rect().center() is (229, 149); on an available area of 1920 x 1040 at the origin the centre
    // is (959, 519), so the dialog lands at (730, 370).
    setFixedSize(460, 300);
    // Centred on the screen, not on the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 26, 30, 26);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: rgba(138, 138, 255, 0.16); border-radius: 10px;"));
    icon->setPixmap(QIcon(QStringLiteral(":/icons/account.svg")).pixmap(22, 22));
    header->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Konto"), this);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    header->addWidget(title);
    header->addStretch();
    auto* closeButton = new HoverButton(this);
    // The object name selects the closeBtn rules. Under the general button rule, 20 pixels of
    // padding on either side would exceed the width of 34 and leave no room for the icon.
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    closeButton->setIcon(QIcon(QStringLiteral(":/icons/close.svg")));
    closeButton->setIconSize(QSize(18, 18));
    closeButton->setFixedSize(34, 32);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setToolTip(QStringLiteral("Schließen"));
    header->addWidget(closeButton);
    layout->addLayout(header);

    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("accountInfo"));
    info->setAttribute(Qt::WA_StyledBackground);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 14, 16, 14);
    infoLayout->setSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Angemeldet als"), info);
    caption->setObjectName(QStringLiteral("muted"));
    infoLayout->addWidget(caption);
    // The user name wins over the address. The choice is made on the raw texts and the fallback on
    // the filtered result, so a text that latinOnly empties also ends as the fallback.
    QString name = latinOnly(session.username.isEmpty() ? session.email : session.username);
    if (name.isEmpty())
        name = QStringLiteral("Unbekanntes Konto");
    auto* nameLabel = plainLabel(name, info);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    infoLayout->addWidget(nameLabel);
    auto* emailLabel = plainLabel(latinOnly(session.email), info);
    emailLabel->setObjectName(QStringLiteral("email"));
    // A hidden label takes no room in the layout, so the panel closes up when the session has no
    // address.
    emailLabel->setVisible(!session.email.isEmpty());
    infoLayout->addWidget(emailLabel);
    layout->addWidget(info);

    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* logoutButton = new HoverButton(QStringLiteral("Abmelden"), this);
    logoutButton->setObjectName(QStringLiteral("logoutBtn"));
    logoutButton->setCursor(Qt::PointingHandCursor);
    logoutButton->setFixedHeight(44);
    buttons->addWidget(logoutButton);
    auto* closeTextButton = new HoverButton(QStringLiteral("Schließen"), this);
    closeTextButton->setCursor(Qt::PointingHandCursor);
    closeTextButton->setFixedHeight(44);
    buttons->addWidget(closeTextButton);
    layout->addLayout(buttons);

    drag = new WindowDrag(this, kDragStripHeight);

    // reject() ends exec() with QDialog::Rejected. Signing out has no such connection: closing is
    // left to whoever receives logoutRequested.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(closeTextButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(logoutButton, &QPushButton::clicked, this, &AccountDialog::logoutRequested);
}

void AccountDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // This is the whole backdrop, since the window itself is translucent; the child widgets paint
    // themselves on top of it.
    Glass::paint(painter, this, glass, accountLook());
}

void AccountDialog::showEvent(QShowEvent* event)
{
    // Size and position were set in the constructor, so they are in force when the capture runs.
    // If the capture yields a null image, the next show tries again.
    QDialog::showEvent(event);
    // Once per dialog: later moves only change which part of it is painted.
    if (glass.isNull())
        glass = Glass::capture(this, accountLook());
}
