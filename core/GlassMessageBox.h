#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

// The program's only message box: modal, frameless and rounded, painted over
// a blurred snapshot of the window behind it. Lives on its caller's stack for
// one exec(). It opens centred over the window of its parent and never
// reaches past the usable part of that window's screen: a text too long for
// it scrolls.
class GlassMessageBox : public QDialog
{
    Q_OBJECT
public:
    enum Icon {
        NoIcon = 0,
        Information = 1,
        Warning = 2,
        Critical = 3,
        Question = 4,
    };

    enum StandardButton {
        NoButton = 0,
        Ok = 0x400,
        Yes = 0x4000,
        Close = 0x200000,
        Cancel = 0x400000,
    };
    Q_DECLARE_FLAGS(StandardButtons, StandardButton)

    enum ButtonRole {
        AcceptRole = 0,
        RejectRole = 1,
        DestructiveRole = 2,
        ActionRole = 3,
    };

    explicit GlassMessageBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setInformativeText(const QString& text);
    // Plain or rich text as given; any other format means automatic.
    void setTextFormat(Qt::TextFormat format);
    void setIcon(Icon icon);

    // A custom button; its role decides what a click on it returns.
    QPushButton* addButton(const QString& text, ButtonRole role);
    // Replaces the standard buttons of an earlier call; custom buttons stay.
    void setStandardButtons(StandardButtons buttons);
    // Nothing changes for none or for a standard value without a button.
    void setDefaultButton(QPushButton* button);
    void setDefaultButton(StandardButton button);

    // The chosen StandardButton value, 0 when nothing chose one.
    int exec() override;
    // The button whose click closed the box; none after closing it otherwise.
    QPushButton* clickedButton() const { return clicked; }

    static void showWarning(QWidget* parent, const QString& title, const QString& text);

public Q_SLOTS:
    void reject() override;
    // Sizes and places the box before it shows (see fitToScreen).
    void setVisible(bool visible) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* addButtonInternal(const QString& text, ButtonRole role, StandardButton standardValue);
    void buttonClicked(QPushButton* button, ButtonRole role, StandardButton standardValue);
    void rebuildIcon();
    // The texts into their labels, for a box boxWidth wide whose text has a
    // scroll bar that wide beside it (0: none): a word too wide for a line
    // is broken up for display.
    void showTexts(int boxWidth, int scrollBarWidth);
    // The window title in the title line, hidden when there is none.
    void showTitleLine();
    // The box's size for its content, within the screen; centred over the
    // opener's window unless the caller placed the box itself.
    void fitToScreen();

    int icon = NoIcon;
    QString text;
    QString informativeText;
    int textFormat = Qt::AutoText;
    StandardButtons standardButtons;
    // Guarded: a replaced standard button may be gone while the box lives on.
    QPointer<QPushButton> clicked;
    int resultValue = 0;
    QImage glass;
    QPoint dragOffset;
    bool dragging = false;

    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QScrollArea* textScroll = nullptr; // holds textLabel
    QLabel* textLabel = nullptr;
    QLabel* informativeLabel = nullptr;
    QHBoxLayout* buttonLayout = nullptr;
    QPushButton* closeButton = nullptr;
    QList<QPair<StandardButton, QPushButton*>> standardButtonList;
    // fitToScreen moved the box; that is no placement of the caller's.
    bool placedByFit = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(GlassMessageBox::StandardButtons)
