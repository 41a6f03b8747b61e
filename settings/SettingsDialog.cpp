#include "settings/SettingsDialog.h"

#include "core/Glass.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Fixed colours, like the other glass dialogs: the dialog does not follow
// the accent it edits.
const char* const kDialogStyle =
    "QLabel { background: transparent; }"
    "QPushButton { background-color: rgba(255, 255, 255, 0.07); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 9px; padding: 8px 18px;"
    " min-width: 96px; }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 0.13); }"
    "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.18); }"
    "QPushButton:focus { border: 1px solid rgba(138, 138, 255, 0.8); }"
    "QPushButton:default { background-color: #8A8AFF; color: #0A0A0F; border: none; font-weight: 700; }"
    "QPushButton:default:hover { background-color: #9B9BFF; }";

} // namespace

SettingsDialog::SettingsDialog(const Keybindings& bindings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , keys(bindings)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setModal(true);
    setWindowTitle(QStringLiteral("Einstellungen"));
    setMinimumWidth(560);
    setStyleSheet(QString::fromLatin1(kDialogStyle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Einstellungen"), this);
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setFont(Glass::appFont(3, 600));
    title->setStyleSheet(QStringLiteral("color: #B9B2FF;"));
    layout->addWidget(title);

    auto* note = new QLabel(
        QStringLiteral("Die vollständigen Einstellungen folgen in einer späteren Version."), this);
    note->setObjectName(QStringLiteral("settingsNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral(
        "color: #D8D8E6; font-size: 14px; background: rgba(255, 255, 255, 0.04);"
        " border: 1px solid rgba(255, 255, 255, 0.07); border-radius: 12px; padding: 12px 14px;"));
    layout->addWidget(note);
    layout->addSpacing(4);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("settingsCancelBtn"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setAutoDefault(false);
    auto* apply = new QPushButton(QStringLiteral("Übernehmen"), this);
    apply->setObjectName(QStringLiteral("settingsApplyBtn"));
    apply->setCursor(Qt::PointingHandCursor);
    apply->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    // The window behind is grabbed once, before the dialog covers any of it.
    if (m_snapshot.isNull())
        m_snapshot = Glass::capture(this);
    QDialog::showEvent(event);
}

void SettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Glass::paint(painter, this, m_snapshot);
}
