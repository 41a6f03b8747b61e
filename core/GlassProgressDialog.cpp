/*
 * Stacks a title, a message, a progress bar and a cancel button in a frameless window and draws a
 * captured image behind them. The constructor builds and styles the widgets; the setters pass
 * their values straight on to them. Showing the dialog fills glass, which paintEvent then draws
 * from. Cancelling runs through reject(), which tells the receivers before the dialog hides.
 */
#include "core/GlassProgressDialog.h"

#include "core/Glass.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

GlassProgressDialog::GlassProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    // Pixels that paintEvent leaves untouched stay see-through, as Qt fills no background beneath
    // them.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setModal(true);
    setMinimumWidth(480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(14);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("glassTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont titleFont = QApplication::font();
    // A font sized in pixels reports a point size of -1; adding 1.5 would set a barely visible
    // 0.5, so such a font keeps its size.
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() + 1.5);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    titleLabel->setStyleSheet(QStringLiteral("color: #B9B2FF; background: transparent;"));
    titleLabel->hide();
    layout->addWidget(titleLabel);

    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("glassText"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    messageLabel->setFont(QApplication::font());
    messageLabel->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(messageLabel);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    progressBar->setFixedHeight(22);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { background-color: rgba(255, 255, 255, 0.08); border: none;"
        " border-radius: 8px; color: #FFFFFF; font-size: 11px; font-weight: 600;"
        " text-align: center; }"
        "QProgressBar::chunk { background-color: #8A8AFF; border-radius: 8px; }"));
    layout->addWidget(progressBar);

    auto* row = new QHBoxLayout;
    row->addStretch();
    cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancelButton->setCursor(Qt::PointingHandCursor);
    cancelButton->setMinimumHeight(38);
    cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(255, 255, 255, 0.07); color: #FFFFFF;"
        " border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 9px; padding: 9px 20px;"
        " min-width: 96px; font-size: 14px; }"
        "QPushButton:hover { background-color: rgba(255, 255, 255, 0.13); }"
        "QPushButton:focus { border: 1px solid rgba(138, 138, 255, 0.8); }"
        "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.18); }"));
    connect(cancelButton, &QPushButton::clicked, this, &GlassProgressDialog::reject);
    row->addWidget(cancelButton);
    layout->addLayout(row);
}

void GlassProgressDialog::setLabelText(const QString& text)
{
    messageLabel->setText(text);
}

void GlassProgressDialog::setCancelButtonText(const QString& text)
{
    cancelButton->setText(text);
}

void GlassProgressDialog::setRange(int minimum, int maximum)
{
    // The percentage follows the range: at 0 to 200 a value of 50 reads 25%. With both ends at 0
    // Qt shows a busy bar.
    progressBar->setRange(minimum, maximum);
}

void GlassProgressDialog::setValue(int value)
{
    // Qt ignores a value outside the range: at 0 to 100, passing 150 leaves the bar where it was.
    progressBar->setValue(value);
}

void GlassProgressDialog::reject()
{
    // A receiver of canceled() may delete the dialog.
    const QPointer<GlassProgressDialog> self(this);
    // Directly connected receivers run to their end here, while the dialog is still open; only
    // then does the base class hide it.
    Q_EMIT canceled();
    if (self)
        QDialog::reject();
}

void GlassProgressDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    Glass::paint(painter, this, glass);
}

void GlassProgressDialog::showEvent(QShowEvent* event)
{
    // Read at each showing, so a title changed while the dialog is open reaches the label the next
    // time. Showing or hiding the label changes the height needed, hence adjustSize() after it.
    const QString title = windowTitle();
    titleLabel->setText(title);
    titleLabel->setVisible(!title.isEmpty());
    adjustSize();
    QDialog::showEvent(event);
    // Later showings reuse the first image; only a null one is captured again.
    if (glass.isNull())
        glass = Glass::capture(this);
}
