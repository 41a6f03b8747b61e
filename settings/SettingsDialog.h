#pragma once

#include "core/Keybindings.h"

#include <QDialog>
#include <QImage>
#include <QString>

class QPaintEvent;
class QShowEvent;

// The modal settings dialog. It works on its own copy of the bindings; after
// exec() returned Accepted the edited copy is `keys`, otherwise the caller
// ignores it. Created on the caller's stack.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(const Keybindings& keys, QWidget* parent = nullptr);

    Keybindings keys;

Q_SIGNALS:
    // While the accent colour is being chosen: "#" and six lower-case hex
    // digits; once more with the previous colour when the choice is cancelled.
    void secondaryColorChanged(const QString& colorName);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_snapshot;
};
