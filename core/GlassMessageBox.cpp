#include "core/GlassMessageBox.h"

#include "core/Glass.h"
#include "core/Icons.h"
#include "core/TextUtil.h"
#include "core/WindowPlacement.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Fixed colours: the box does not follow the user's accent.
const char* const kBoxStyle =
    "QLabel { background: transparent; }"
    "QPushButton { background-color: rgba(255, 255, 255, 0.07); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 9px; padding: 8px 18px;"
    " min-width: 84px; }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 0.13); }"
    "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.18); }"
    "QPushButton:focus { border: 1px solid rgba(138, 138, 255, 0.8); }"
    "QPushButton:default { background-color: #8A8AFF; color: #0A0A0F; border: none;"
    " font-weight: 700; }"
    "QPushButton:default:hover { background-color: #9B9BFF; }"
    "QPushButton#glassCloseBtn { background: transparent; border: none; padding: 0px;"
    " min-width: 0px; border-radius: 8px; }"
    "QPushButton#glassCloseBtn:hover { background-color: rgba(255, 255, 255, 0.10); }"
    "QPushButton#glassDestructiveBtn { color: #FF8A9B; border-color: rgba(255, 107, 129, 0.45); }"
    "QPushButton#glassDestructiveBtn:hover { background-color: rgba(255, 107, 129, 0.16); }"
    "QScrollArea#glassTextScroll { background: transparent; border: none; }"
    "QScrollBar:vertical { width: 8px; background: transparent; margin: 0px; }"
    // The handle's margin is set here: a parented dialog takes the main
    // window's sheet, whose handles have one.
    "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.18); border-radius: 4px;"
    " min-height: 30px; margin: 0px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(138, 138, 255, 0.8); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

// The least of the text a box that had to shrink to its screen still shows.
constexpr int kMinTextHeight = 60;

// Holds the message text. It asks the layout for exactly what the text label
// would ask for on its own, so an ordinary box looks the same as without it;
// only a maximum height set by the box makes the text scroll.
class TextScroll : public QScrollArea
{
public:
    explicit TextScroll(QWidget* parent)
        : QScrollArea(parent)
    {
    }

    QSize sizeHint() const override { return text() ? text()->sizeHint() : QScrollArea::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return text() ? text()->minimumSizeHint() : QScrollArea::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return text() && text()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return text() ? text()->heightForWidth(width) : -1; }

private:
    const QWidget* text() const { return widget(); }
};

} // namespace

GlassMessageBox::GlassMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setModal(true);
    setMinimumWidth(460);
    setMaximumWidth(700);
    setStyleSheet(QString::fromLatin1(kBoxStyle));
    Glass::keepContainersClear(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);

    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("glassIcon"));
    iconLabel->setFixedSize(34, 34);
    iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    iconLabel->hide();
    header->addWidget(iconLabel, 0, Qt::AlignVCenter);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("glassTitle"));
    titleLabel->setFont(Glass::appFont(1.5, 600));
    titleLabel->setStyleSheet(QStringLiteral("color: #B9B2FF; background: transparent;"));
    titleLabel->hide();
    header->addWidget(titleLabel, 1, Qt::AlignVCenter);

    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("glassCloseBtn"));
    closeButton->setIcon(Icons::resource(QStringLiteral(":/icons/close.svg")));
    closeButton->setIconSize(QSize(14, 14));
    closeButton->setFixedSize(28, 28);
    // The box's "min-width: 0px" for the cross would otherwise undo the fixed
    // width when the style sheet is applied, shrinking its hover square.
    closeButton->setStyleSheet(QStringLiteral("min-width: 28px;"));
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setToolTip(QStringLiteral("Schließen"));
    connect(closeButton, &QPushButton::clicked, this, &GlassMessageBox::reject);
    // Right as well as top: with neither icon nor title the cross would
    // otherwise sit in the middle of the header.
    header->addWidget(closeButton, 0, Qt::AlignTop | Qt::AlignRight);
    layout->addLayout(header);

    textScroll = new TextScroll(this);
    textScroll->setObjectName(QStringLiteral("glassTextScroll"));
    textScroll->setFrameShape(QFrame::NoFrame);
    textScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textScroll->setWidgetResizable(true);
    textScroll->viewport()->setAutoFillBackground(false);

    textLabel = new QLabel;
    textLabel->setObjectName(QStringLiteral("glassText"));
    textLabel->setWordWrap(true);
    textLabel->setTextFormat(Qt::AutoText);
    textLabel->setFont(QApplication::font());
    textLabel->setStyleSheet(QStringLiteral(
        "color: #FFFFFF; background: rgba(255, 255, 255, 0.04);"
        " border: 1px solid rgba(255, 255, 255, 0.07); border-radius: 12px; padding: 12px 14px;"));
    textLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    textLabel->setMinimumWidth(0);
    textScroll->setWidget(textLabel);
    // The box lays the text out at the label's own hints through the scroll
    // area; inside it, the label only needs the height its width wraps to
    // (its own sizeHint is taken at another width and would add a scroll bar).
    textScroll->setSizePolicy(textLabel->sizePolicy());
    QSizePolicy inside(QSizePolicy::Preferred, QSizePolicy::Preferred);
    inside.setHeightForWidth(true);
    textLabel->setSizePolicy(inside);
    layout->addWidget(textScroll);

    informativeLabel = new QLabel(this);
    informativeLabel->setObjectName(QStringLiteral("glassInformative"));
    informativeLabel->setWordWrap(true);
    informativeLabel->setTextFormat(Qt::PlainText);
    informativeLabel->setFont(Glass::appFont(-0.5, 400));
    informativeLabel->setStyleSheet(
        QStringLiteral("color: #9A9AB0; background: transparent; padding-left: 2px;"));
    informativeLabel->hide();
    layout->addWidget(informativeLabel);

    // Presses on the texts reach the box, so the whole surface drags it.
    for (QLabel* label : {iconLabel, titleLabel, textLabel, informativeLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    textScroll->setAttribute(Qt::WA_TransparentForMouseEvents);

    buttonLayout = new QHBoxLayout;
    buttonLayout->setSpacing(10);
    buttonLayout->addStretch();
    layout->addLayout(buttonLayout);
}

void GlassMessageBox::setText(const QString& value)
{
    text = value;
    showTexts(maximumWidth(), 0);
    textScroll->setVisible(!value.isEmpty());
    adjustSize();
}

void GlassMessageBox::setInformativeText(const QString& value)
{
    informativeText = value;
    showTexts(maximumWidth(), 0);
    informativeLabel->setVisible(!value.isEmpty());
    adjustSize();
}

void GlassMessageBox::setTextFormat(Qt::TextFormat format)
{
    textFormat = format;
    const bool explicitFormat = format == Qt::PlainText || format == Qt::RichText;
    textLabel->setTextFormat(explicitFormat ? format : Qt::AutoText);
    // Markup is never broken up: whether there is any may have changed.
    showTexts(maximumWidth(), 0);
}

void GlassMessageBox::showTexts(int boxWidth, int scrollBarWidth)
{
    ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    const int view = boxWidth - margins.left() - margins.right();
    // Padding and border, as the style sheet gives them.
    const auto lineWidth = [view](const QLabel* label) {
        return view - (label->width() - label->contentsRect().width());
    };

    const Qt::TextFormat format = textLabel->textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    QFont font = textLabel->font();
    // Rich text may set words in bold, which is wider.
    if (rich)
        font.setBold(true);
    textLabel->setText(breakLongWords(text, rich, QFontMetrics(font), lineWidth(textLabel) - scrollBarWidth));
    informativeLabel->setText(
        breakLongWords(informativeText, false, informativeLabel->fontMetrics(), lineWidth(informativeLabel)));
}

void GlassMessageBox::setIcon(Icon value)
{
    icon = value;
    rebuildIcon();
}

QPushButton* GlassMessageBox::addButton(const QString& buttonText, ButtonRole role)
{
    return addButtonInternal(buttonText, role, NoButton);
}

QPushButton* GlassMessageBox::addButtonInternal(const QString& buttonText, ButtonRole role,
                                                StandardButton standardValue)
{
    auto* button = new QPushButton(buttonText, this);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    if (role == DestructiveRole)
        button->setObjectName(QStringLiteral("glassDestructiveBtn"));
    buttonLayout->addWidget(button);
    connect(button, &QPushButton::clicked, this,
            [this, button, role, standardValue] { buttonClicked(button, role, standardValue); });
    return button;
}

void GlassMessageBox::buttonClicked(QPushButton* button, ButtonRole role, StandardButton standardValue)
{
    clicked = button;
    if (standardValue != NoButton) {
        resultValue = standardValue;
    } else {
        switch (role) {
        case AcceptRole:
        case ActionRole:
            resultValue = Ok;
            break;
        case RejectRole:
            resultValue = Cancel;
            break;
        case DestructiveRole:
            resultValue = Yes;
            break;
        default:
            resultValue = 0;
            break;
        }
    }
    // Even a reject-role button accepts: the result already says what happened.
    accept();
}

void GlassMessageBox::setStandardButtons(StandardButtons buttons)
{
    standardButtons = buttons;
    for (const auto& entry : std::as_const(standardButtonList)) {
        QPushButton* old = entry.second;
        // Out of the row and hidden at once: a running exec() loop may not
        // get to the deferred deletion while the box is on screen.
        buttonLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    standardButtonList.clear();

    static const struct
    {
        StandardButton value;
        const char* text;
        ButtonRole role;
    } kOrder[] = {
        {Yes, "Ja", AcceptRole},
        {Ok, "OK", AcceptRole},
        {Cancel, "Abbrechen", RejectRole},
        {Close, "Schließen", RejectRole},
    };
    for (const auto& entry : kOrder) {
        if (!buttons.testFlag(entry.value))
            continue;
        QPushButton* button = addButtonInternal(QString::fromUtf8(entry.text), entry.role, entry.value);
        standardButtonList.append({entry.value, button});
    }
    adjustSize();
}

void GlassMessageBox::setDefaultButton(QPushButton* button)
{
    if (!button)
        return;
    const QList<QPushButton*> buttons = findChildren<QPushButton*>();
    for (QPushButton* other : buttons) {
        if (other == button)
            continue;
        if (other->isDefault())
            other->setFont(QFont());
        other->setDefault(false);
    }
    button->setDefault(true);
    // The default look's bold text is not in the size hint: give the button
    // that font itself, so that its text fits.
    QFont bold = button->font();
    bold.setWeight(QFont::Bold);
    button->setFont(bold);
}

void GlassMessageBox::setDefaultButton(StandardButton value)
{
    for (const auto& entry : std::as_const(standardButtonList)) {
        if (entry.first == value) {
            setDefaultButton(entry.second);
            return;
        }
    }
}

int GlassMessageBox::exec()
{
    clicked = nullptr;
    resultValue = 0;
    // The parent may take the box with it while it is open.
    const QPointer<GlassMessageBox> self(this);
    QDialog::exec();
    return self ? resultValue : 0;
}

void GlassMessageBox::reject()
{
    if (standardButtons.testFlag(Cancel))
        resultValue = Cancel;
    else if (standardButtons.testFlag(Close))
        resultValue = Close;
    else if (standardButtons.testFlag(Ok))
        resultValue = Ok;
    else
        resultValue = 0;
    clicked = nullptr;
    QDialog::reject();
}

void GlassMessageBox::setVisible(bool visible)
{
    if (visible && !isVisible())
        fitToScreen();
    QDialog::setVisible(visible);
    if (placedByFit) {
        // Not the caller's placement: the next showing centres again.
        setAttribute(Qt::WA_Moved, false);
        placedByFit = false;
    }
}

void GlassMessageBox::fitToScreen()
{
    // Over the window that opened the box, on that window's screen; the
    // dialog's own placement guesses a frame and misses frameless windows.
    const QWidget* opener = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = WindowPlacement::availableArea(opener ? opener : this);
    if (area.isNull())
        return;

    // The title line as showing will set it, so that its height counts.
    showTitleLine();
    ensurePolished();
    showTexts(qMin(maximumWidth(), area.width()), 0);
    // A scroll bar only where the text is cut short: an "as needed" one can
    // stay on for a text that fits just, once it narrowed the text to wrap.
    textScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textScroll->setAttribute(Qt::WA_TransparentForMouseEvents);
    textScroll->setMaximumHeight(QWIDGETSIZE_MAX);
    layout()->invalidate();
    layout()->activate();
    const int width = qMin(qBound(minimumWidth(), sizeHint().width(), maximumWidth()), area.width());
    const auto heightAt = [this](int w) {
        const int h = heightForWidth(w);
        return h >= 0 ? h : sizeHint().height();
    };
    int height = heightAt(width);
    if (height > area.height() && !textScroll->isHidden()) {
        const QMargins margins = layout()->contentsMargins();
        const int textHeight = textScroll->heightForWidth(width - margins.left() - margins.right());
        textScroll->setMaximumHeight(qMax(kMinTextHeight, textHeight - (height - area.height())));
        textScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The bar takes its width from the text's lines.
        showTexts(width, textScroll->verticalScrollBar()->sizeHint().width());
        // The wheel and the bar scroll it; the rest of the box still drags.
        textScroll->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        layout()->invalidate();
        layout()->activate();
        height = heightAt(width);
    }
    resize(width, qMin(height, area.height()));

    if (testAttribute(Qt::WA_Moved))
        return;
    move(WindowPlacement::centredCorner(opener ? opener->frameGeometry() : area, size(), area));
    placedByFit = true;
}

void GlassMessageBox::showTitleLine()
{
    // A title wider than the box could be is elided: unwrapped, it would
    // otherwise widen the box's layout beyond the box.
    const int room = maximumWidth() - 2 * 28 - 34 - 28 - 2 * 12;
    const QString title = titleLabel->fontMetrics().elidedText(windowTitle(), Qt::ElideRight, room);
    titleLabel->setText(title);
    titleLabel->setVisible(!title.isEmpty());
}

void GlassMessageBox::showWarning(QWidget* parent, const QString& title, const QString& text)
{
    GlassMessageBox box(parent);
    box.setWindowTitle(title);
    box.setIcon(Warning);
    box.setText(text);
    box.setStandardButtons(Ok);
    box.exec();
}

void GlassMessageBox::rebuildIcon()
{
    if (icon == NoIcon) {
        iconLabel->clear();
        iconLabel->hide();
        return;
    }
    const QColor colour = icon == Critical ? QColor(0xFF, 0x6B, 0x81) : QColor(0x8A, 0x8A, 0xFF);
    QString glyph = QStringLiteral("i");
    if (icon == Question)
        glyph = QStringLiteral("?");
    else if (icon == Warning || icon == Critical)
        glyph = QStringLiteral("!");

    QPixmap pixmap(34, 34);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor circle = colour;
    circle.setAlpha(42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(QRectF(0, 0, 34, 34));
    QFont font = QApplication::font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, 34, 34), Qt::AlignCenter, glyph);
    painter.end();

    iconLabel->setPixmap(pixmap);
    iconLabel->show();
}

void GlassMessageBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void GlassMessageBox::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void GlassMessageBox::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void GlassMessageBox::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    Glass::paint(painter, this, glass);
}

void GlassMessageBox::showEvent(QShowEvent* event)
{
    showTitleLine();
    QDialog::showEvent(event);
    // Once per box: later moves only shift which part of it is painted.
    if (glass.isNull())
        glass = Glass::capture(this);
}
