#pragma once

#include <QDialog>
#include <QImage>

class QLabel;
class QProgressBar;
class QPushButton;

// A long download's progress in the glass look: title, message, a 0..100
// bar and a cancel button. The caller decides modality and visibility.
// Escape and closing cancel as the button does: a progress that only hid
// would leave its work running unseen.
class GlassProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GlassProgressDialog(QWidget* parent = nullptr);

    void setLabelText(const QString& text);
    void setCancelButtonText(const QString& text);
    void setRange(int minimum, int maximum);
    void setValue(int value);

    // Emits canceled(), then hides as rejected (unless a receiver deleted it).
    void reject() override;

Q_SIGNALS:
    // The cancel button, Escape or a close; the dialog hides right after.
    void canceled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage glass;
    QLabel* titleLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* cancelButton = nullptr;
};
