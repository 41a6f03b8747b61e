/*
 * Builds the Qt style sheet of the dark look from one constant text and recolours it for a given
 * accent. styleSheet takes its copy from templateText and swaps two spellings of the default
 * accent, the hex form and the start of the rgba form, for the new colour. The swap is plain text
 * replacement that knows nothing of selectors or properties, so the way a colour is written in the
 * template decides whether it follows the accent.
 */
#include "browse/DarkTheme.h"

namespace DarkTheme {

namespace {

// Order matters between rules of equal specificity, where Qt lets the later one win. The first
// rule gives all widgets a dark background, as the type selector QWidget also matches subclasses,
// so the transparent rules for labels and poster classes must come after it. Likewise
// QPushButton:pressed stands below QPushButton:hover, so that a pressed button under the pointer
// shows the pressed colour. Selectors with #name match a widget's objectName and outrank plain
// type rules; [trSection="true"] matches a property. Renaming an object or class elsewhere drops
// its styling here without any error.
const char* const kTemplate =
    "QMainWindow, QWidget { background-color: #0A0A0F; font-family: 'Poppins'; }"
    "QWidget#trCentral, QWidget#trPage, QWidget#trViewport, QScrollArea#trScroll { background: transparent; }"
    "QWidget#topBar, QWidget#historySection, QWidget#nowWatchingWrapper, [trSection=\"true\"]"
    " { background: transparent; }"
    "QLabel { color: #FFFFFF; background: transparent; }"
    "QLabel#posterArea { color: #555570; }"
    // The section bar's colour is fixed: spelt in lower case so the accent
    // replacement below (which matches the upper-case spelling) leaves it.
    "QFrame#sectionAccent { background-color: #8a8aff; border-radius: 1px; }"
    "QLabel#sectionTitle { font-size: 24px; font-weight: 700; color: #FFFFFF; }"
    "QLabel#ratingLabel { color: #8A8AFF; font-size: 13px; background-color: rgba(255, 255, 255, 0.06);"
    " border-radius: 7px; padding: 2px 8px; }"
    "QLabel#historyTimeLabel { color: #8A8AFF; font-size: 12px; }"
    "QLabel#historyBadge { background-color: #8A8AFF; color: #0A0A0F; border-radius: 8px; font-size: 12px;"
    " font-weight: 700; }"
    "QWidget#searchWrapper, QWidget#searchResultsSection { background: transparent; }"
    "PosterRow, PosterWidget, PosterPlaceholder, PosterGrid, HistoryRow { background: transparent; }"
    "HistoryCard { background-color: rgba(20, 20, 30, 180); border-radius: 14px;"
    " border: 1px solid rgba(255, 255, 255, 0.08); }"
    "PosterRow QScrollArea, PosterRow QScrollArea > QWidget > QWidget { background: transparent; }"
    "HistoryRow QScrollArea, HistoryRow QScrollArea > QWidget > QWidget { background: transparent; }"
    "QLineEdit { background-color: #181822; color: #FFFFFF; border-radius: 10px; padding: 11px 15px;"
    " font-size: 14px; border: 1px solid #2A2A3A; }"
    "QLineEdit::placeholder { color: #6E6E88; }"
    "QLineEdit:focus { border: 1px solid #8A8AFF; background-color: #1C1C28; }"
    "QLineEdit#searchInput { background-color: rgba(24, 24, 36, 95); border: 1px solid rgba(255, 255, 255, 0.16);"
    " border-radius: 14px; padding: 13px 48px 13px 16px; font-size: 16px; color: #FFFFFF;"
    " selection-background-color: rgba(138, 138, 255, 0.45); }"
    "QLineEdit#searchInput:hover { border: 1px solid rgba(255, 255, 255, 0.24);"
    " background-color: rgba(24, 24, 36, 115); }"
    "QLineEdit#searchInput:focus { border: 1px solid rgba(138, 138, 255, 0.85);"
    " background-color: rgba(30, 30, 44, 130); }"
    "QPushButton { color: #F2F2F8; border-radius: 10px; padding: 9px 15px; font-size: 14px;"
    " background-color: rgba(255, 255, 255, 0.045); border: 1px solid rgba(255, 255, 255, 0.10); }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 0.09); border: 1px solid rgba(255, 255, 255, 0.18); }"
    "QPushButton:focus { border: 1px solid rgba(138, 138, 255, 0.75); }"
    "* { outline: none; }"
    "QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus,QKeySequenceEdit:focus,"
    " QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid rgba(138, 138, 255, 0.75); }"
    "QCheckBox:focus, QRadioButton:focus { color: #B9B2FF; }"
    "QSlider:focus::handle:horizontal { background: #FFFFFF; }"
    "QListWidget:focus { border: 1px solid rgba(138, 138, 255, 0.55); }"
    "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.13); }"
    "QPushButton:checkable:checked { background-color: rgba(138, 138, 255, 0.30); color: #FFFFFF;"
    " border: 1px solid rgba(138, 138, 255, 0.65); }"
    "QPushButton#modeToggleBtn { border-radius: 10px; padding: 11px 14px; }"
    "QPushButton#modeToggleBtn:checked { background-color: rgba(87, 76, 158, 0.55); color: #FFFFFF;"
    " border: 1px solid rgba(138, 138, 255, 0.55); border-radius: 10px; }"
    "QPushButton#modeToggleBtn:hover { border-radius: 10px; }"
    "QPushButton#iconButton { padding: 0px; font-size: 17px; color: #B8B8D8;"
    " background-color: rgba(255, 255, 255, 0.045); border: 1px solid rgba(255, 255, 255, 0.09); }"
    "QPushButton#iconButton:hover { color: #FFFFFF; background-color: rgba(255, 255, 255, 0.09); }"
    "QPushButton#rowArrow { padding: 0px; background-color: rgba(255, 255, 255, 0.045);"
    " border: 1px solid rgba(255, 255, 255, 0.09); border-radius: 11px; }"
    "QPushButton#rowArrow:hover { background-color: rgba(255, 255, 255, 0.09); border-radius: 13px; }"
    "QPushButton#rowArrow:disabled { background-color: rgba(255, 255, 255, 0.02); }"
    "QPushButton#topHistoryBtn { padding: 8px 14px; }"
    "QPushButton#scrollTopBtn { background-color: rgba(20, 20, 30, 160); color: #FFFFFF;"
    " border: 1px solid rgba(138, 138, 255, 0.55); border-radius: 23px; font-size: 20px; padding: 0px; }"
    "QPushButton#scrollTopBtn:hover { background-color: rgba(42, 42, 58, 200); }"
    "QToolTip { background-color: #1E1E2A; color: #FFFFFF; border: 1px solid #2A2A3A; padding: 5px 8px;"
    " border-radius: 6px; }"
    "QScrollBar:horizontal { height: 14px; background: #14141F; margin: 0px; }"
    "QScrollBar::handle:horizontal { background: #45456A; min-width: 48px; margin: 2px; }"
    "QScrollBar::handle:horizontal:hover { background: #8A8AFF; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { height: 0px; }"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"
    "QScrollBar:vertical { width: 16px; background: transparent; margin: 0px; }"
    "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.16); min-height: 40px; margin: 3px;"
    " border-radius: 5px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(138, 138, 255, 0.65); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
    "QListWidget::item:hover { background-color: #1E1E2A; border-radius: 8px; }";

} // namespace

QString templateText()
{
    // fromLatin1 reads one byte per character, so the template must stay within Latin-1; a
    // character outside it, saved as UTF-8, would come out as several wrong ones.
    return QString::fromLatin1(kTemplate);
}

QString styleSheet(const QColor& accent)
{
    QString sheet = templateText();
    // An invalid colour, such as a default-constructed QColor, keeps the default accent; without
    // this check its name and channels would turn the accent black.
    if (!accent.isValid())
        return sheet;
    // HexRgb gives #RRGGBB without alpha, so a translucent accent appears opaque in these rules.
    // Related tints written as other values, such as #B9B2FF for a focused check box or rgba(87,
    // 76, 158, 0.55) for the checked mode button, do not change with the accent.
    sheet.replace(QStringLiteral("#8A8AFF"), accent.name(QColor::HexRgb).toUpper());
    // The search text stops before the alpha, so each rule keeps its own opacity: with accent
    // #FF8800, rgba(138, 138, 255, 0.75) becomes rgba(255, 136, 0, 0.75). The match needs exactly
    // this spacing, so a new rule written as rgba(138,138,255,0.5) would keep the default colour.
    sheet.replace(QStringLiteral("rgba(138, 138, 255"),
                  QStringLiteral("rgba(%1, %2, %3").arg(accent.red()).arg(accent.green()).arg(accent.blue()));
    return sheet;
}

} // namespace DarkTheme
