#pragma once

class QColor;
class QLineEdit;

// Gives a line edit's placeholder text a colour that lasts. Qt reads no
// placeholder rule from a style sheet, and a style sheet that sets "color"
// puts its own half-transparent placeholder colour into the palette on every
// polish; so the colour is put back whenever the palette changes.
void setPlaceholderColor(QLineEdit* edit, const QColor& color);
