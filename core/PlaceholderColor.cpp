#include "core/PlaceholderColor.h"

#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPalette>

namespace {

void applyColor(QLineEdit* edit, const QColor& color)
{
    const QPalette current = edit->palette();
    if (current.color(QPalette::Active, QPalette::PlaceholderText) == color
        && current.color(QPalette::Inactive, QPalette::PlaceholderText) == color
        && current.color(QPalette::Disabled, QPalette::PlaceholderText) == color)
        return;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, color);
    edit->setPalette(palette);
}

// Lives as the edit's child, so it goes with it.
class PlaceholderKeeper : public QObject
{
public:
    PlaceholderKeeper(QLineEdit* edit, const QColor& color)
        : QObject(edit)
        , edit(edit)
        , color(color)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A style sheet hands the edit its palette on polish and on every
        // style change, at times after the Polish event: whatever brought a
        // new palette, the colour goes back on (setting the same one again
        // does nothing, so this never loops).
        const QEvent::Type type = event->type();
        if (watched == edit
            && (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::PaletteChange))
            applyColor(edit, color);
        return false;
    }

private:
    QLineEdit* edit;
    QColor color;
};

} // namespace

void setPlaceholderColor(QLineEdit* edit, const QColor& color)
{
    if (!edit)
        return;
    auto* keeper = new PlaceholderKeeper(edit, color);
    edit->installEventFilter(keeper);
    applyColor(edit, color);
}
