#pragma once

// How an empty line edit paints its placeholder, for tests of the fields'
// placeholder colour.

#include <QColor>
#include <QImage>
#include <QLineEdit>

#include <cstdlib>

// What the placeholder adds to the field's picture, at its strongest pixel:
// the change of blue minus the change of red. A placeholder drawn in a
// colour bluer than the field's background gives a clear positive value, a
// grey one (Qt's default) none. strongest gets the size of that change (0
// when nothing was painted). The placeholder text is put back afterwards.
inline int placeholderBlueOverRed(QLineEdit* edit, int* strongest)
{
    const QString text = edit->placeholderText();
    const QImage with = edit->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    edit->setPlaceholderText(QString());
    const QImage without = edit->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    edit->setPlaceholderText(text);
    *strongest = 0;
    int blueOverRed = 0;
    if (with.size() != without.size())
        return 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QColor a = with.pixelColor(x, y);
            const QColor b = without.pixelColor(x, y);
            const int dr = a.red() - b.red();
            const int db = a.blue() - b.blue();
            const int change = std::abs(dr) + std::abs(a.green() - b.green()) + std::abs(db);
            if (change > *strongest) {
                *strongest = change;
                blueOverRed = db - dr;
            }
        }
    }
    return blueOverRed;
}
