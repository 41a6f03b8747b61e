/*
 * Builds and paints a frameless, translucent window that lists the watched titles on the left and
 * the chosen title's details, seasons and episodes on the right. The constructor sets the window
 * up, lets the build functions create the widgets and store them in members, connects them and
 * finally loads the history. From then on control runs through signals: a row in the title list
 * loads its group, the season box and the episode list report their changes, and the buttons play,
 * step or remove. The background image is taken when the window is first shown and reused for
 * later paints.
 */
#include "playback/WatchHistoryDialog.h"

#include "core/Glass.h"
#include "core/HoverButton.h"
#include "core/RowHoverTracker.h"
#include "core/Theme.h"
#include "core/WindowDrag.h"
#include "posters/HistoryRow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Recoloured with the accent when the dialog is built: every "#8A8AFF"
// becomes the accent, then every "#9B9BFF" its lighter shade.
const char* const kCentralStyle =
    "#centralWidget { background: transparent; border: none; border-radius: 18px; }"
    "QLabel { color: #FFFFFF; background: transparent; border: none; }"
    "QListWidget { background-color: rgba(255, 255, 255, 0.03); color: #FFFFFF;"
    " border: 1px solid rgba(255,255,255,0.06); border-radius: 12px; font-size: 14px; outline: none;"
    " padding: 6px; }"
    "QListWidget::item { padding: 0px; border: none; border-radius: 9px; }"
    "QListWidget::item:selected { background-color: rgba(138, 138, 255, 0.18); }"
    "QListWidget::item:hover { background-color: rgba(255, 255, 255, 0.05); }"
    "QComboBox { background-color: rgba(255, 255, 255, 0.045); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.10); border-radius: 9px; padding: 6px 10px; font-size: 14px; }"
    "QComboBox:hover { border-color: #8A8AFF; }"
    "QComboBox::drop-down { border: none; width: 24px; }"
    "QComboBox::down-arrow { image: url(:/icons/chevron_down.svg); width: 14px; height: 14px; }"
    "QComboBox QAbstractItemView { background-color: #1E1E2A; color: #FFFFFF; border: 1px solid #2A2A3A;"
    " border-radius: 9px; outline: none; selection-background-color: #8A8AFF; selection-color: #0A0A0F;"
    " padding: 4px; font-size: 14px; }"
    "QComboBox QAbstractItemView::item { padding: 6px 10px; min-height: 22px; }"
    "QScrollBar:vertical { width: 10px; background: transparent; margin: 0px; }"
    // The handle's margin and corners are set here: a parented dialog takes
    // the main window's sheet, whose handles have them.
    "QScrollBar::handle:vertical { background: #3A3A5A; min-height: 28px; margin: 0px; border-radius: 0px; }"
    "QScrollBar::handle:vertical:hover { background: #8A8AFF; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
    "QPushButton { background-color: rgba(255, 255, 255, 0.045); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.10); border-radius: 9px; padding: 8px 16px; font-size: 14px;"
    " outline: none; }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 0.09); }"
    "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.13); }"
    "QPushButton:disabled { color: #555570; background-color: rgba(255, 255, 255, 0.02); }"
    "QPushButton#closeBtn { background: transparent; padding: 0px; border-radius: 9px; }"
    "QPushButton#closeBtn:hover { background-color: rgba(255,255,255,0.08); color: #FFFFFF; border: none; }"
    "QPushButton#navBtn { padding: 0px; border-radius: 9px; background-color: rgba(255, 255, 255, 0.045); }"
    "QPushButton#navBtn:hover { background-color: rgba(255, 255, 255, 0.09); border: none; }"
    "QPushButton#navBtn:disabled { background-color: rgba(255, 255, 255, 0.02); }"
    "QPushButton#playBtn { background-color: #8A8AFF; color: #0A0A0F; font-weight: 700; padding: 9px 20px;"
    " border-radius: 9px; }"
    "QPushButton#playBtn:hover { background-color: #9B9BFF; border: none; }"
    "QPushButton#playBtn:disabled { background-color: #2A2A3A; color: #555570; }"
    "QPushButton#deleteBtn { color: #FF8E8E; background-color: #1E1E2A; }"
    "QPushButton#deleteBtn:hover { color: #FFB3B3; background-color: #2A2A3A; }"
    "QPushButton#deleteBtn:disabled { color: #555570; background-color: #171722; }";

// Set on the episode list itself, so it overrides the dialog's list rules: the surrounding card
// already draws the background and border.
const char* const kEpisodeListStyle =
    "QListWidget { background: transparent; border: none; border-radius: 12px; font-size: 14px; outline: none;"
    " padding: 0px; }"
    "QListWidget::item { padding: 0px; border: none; border-radius: 9px; }"
    "QListWidget::item:selected { background-color: rgba(138, 138, 255, 0.18); }"
    "QListWidget::item:hover { background-color: rgba(255, 255, 255, 0.05); }";

// Set on the button itself and so stronger than the dialog's general button rules; the disabled
// look has to be repeated here for the same reason.
const char* const kClearButtonStyle =
    "QPushButton { color: #FF6B6B; background-color: #1E1E2A; border: none; }"
    "QPushButton:hover { color: #FF8E8E; background-color: #2A2A3A; border: none; }"
    "QPushButton:disabled { color: #555570; background-color: #171722; }";

// Presses this close to the top edge move the dialog: the header strip.
constexpr int kDragStripHeight = 60;

// The replacement matches text exactly, so a colour in the style follows the accent only when
// written as one of these two upper-case codes. HexRgb leaves out an alpha value and keeps the
// #RRGGBB form.
QString centralStyleSheet()
{
    QString sheet = QString::fromLatin1(kCentralStyle);
    sheet.replace(QStringLiteral("#8A8AFF"), Theme::accentHexUpper());
    sheet.replace(QStringLiteral("#9B9BFF"), Theme::accent().lighter(110).name(QColor::HexRgb).toUpper());
    return sheet;
}

QLabel* styledLabel(const QString& text, const char* style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text: the default format guesses, and a title such as "<b>X</b>" would be
    // drawn as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

// The object name picks the rules in the style sheet, such as QPushButton#navBtn. Two buttons
// share that name, so a lookup by it would not tell them apart.
HoverButton* iconButton(const char* objectName, const char* icon, int iconSide, const QString& toolTip,
                        QWidget* parent)
{
    auto* button = new HoverButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(36, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    return button;
}

HoverButton* textButton(const QString& text, const char* objectName, const QString& toolTip, QWidget* parent)
{
    auto* button = new HoverButton(text, parent);
    if (objectName)
        button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

RowHoverTracker* setUpList(QListWidget* list)
{
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Per-item scrolling would jump by whole rows, which is coarse for tall row widgets.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSpacing(2);
    list->setCursor(Qt::PointingHandCursor);
    // The viewport covers the rows and is what lies under the mouse, so it needs the cursor too.
    list->viewport()->setCursor(Qt::PointingHandCursor);
    return new RowHoverTracker(list);
}

} // namespace

const Glass::Look& WatchHistoryDialog::glassLook()
{
    // Built on the first call and shared after that, so capture and paint work from the same
    // values.
    static const Glass::Look look = [] {
        Glass::Look l;
        l.divisor = 16;
        l.minimumSize = QSize(20, 14);
        l.halvingFloors = {QSize(10, 8), QSize(6, 5), QSize(4, 3)};
        l.pathInset = 0;
        // Matches the 18 px corners of the central widget and the border overlay. The outline lies
        // 1 px further in, so its radius of 17 keeps the two curves parallel.
        l.radius = 18;
        l.fill = QColor(18, 18, 28);
        // Out of 255: 215 is about 84 percent opaque, 235 about 92.
        l.fillAlpha = 215;
        l.fillAlphaWithoutGlass = 235;
        l.outlineInset = 1;
        l.outlineRadius = 17;
        l.outline = QColor(255, 255, 255, 26);
        return l;
    }();
    return look;
}

// The order matters: the build functions fill the members that connectWidgets() needs, and the
// connections stand before loadHistory(), so signals raised while it loads reach their slots.
WatchHistoryDialog::WatchHistoryDialog(TmdbApi* api, QNetworkAccessManager* nam, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , api(api)
    , nam(nam)
{
    setWindowTitle(QStringLiteral("Verlauf"));
    // The same lower bounds as in initialDialogSize(), so its result is not enlarged afterwards.
    setMinimumSize(920, 640);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the size falls back to 1040 x 760.
    resize(HistoryGrouping::initialDialogSize(screen ? std::optional<QSize>(screen->availableGeometry().size())
                                                     : std::nullopt));
    // Lets the area outside the painted rounded shape stay see-through; an opaque window would
    // fill its corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Its plain containers (the header, the lists' bar containers) show the glass.
    Glass::keepContainersClear(this);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    // Built once: a later accent change does not reach an open dialog.
    central->setStyleSheet(centralStyleSheet());
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(16);

    QWidget* header = buildHeader(central);
    column->addWidget(header, 0);
    // The content and the empty state both get the stretch. A hidden widget takes no room in a
    // layout, so the visible one fills the height between header and footer.
    column->addWidget(buildContent(central), 1);
    column->addWidget(buildEmptyState(central), 1);
    HoverButton* footerClose = buildFooter(central, column);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(central);
    drag = new WindowDrag(this, kDragStripHeight);

    // Draws the border above the content. It must ignore the mouse, or it would take the clicks
    // meant for the widgets below.
    borderOverlay = new QWidget(this);
    borderOverlay->setObjectName(QStringLiteral("historyBorderOverlay"));
    borderOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    borderOverlay->setAttribute(Qt::WA_StyledBackground);
    borderOverlay->setStyleSheet(QStringLiteral(
        "#historyBorderOverlay { background: transparent; border: 1px solid #2A2A3A; border-radius: 18px; }"));
    // The overlay is in no layout; resizeEvent() keeps this size current.
    borderOverlay->setGeometry(rect());
    borderOverlay->raise();

    // Finds the button by the name buildHeader() gave it. A changed name there yields null here,
    // and the header's button would close nothing.
    connectWidgets(header->findChild<HoverButton*>(QStringLiteral("closeBtn")), footerClose);
    loadHistory();
}

WatchHistoryDialog::~WatchHistoryDialog() = default;

// Closes the dialog from outside with a refusal, as if the user had cancelled, together with the
// boxes open above it.
void WatchHistoryDialog::closeUnchanged()
{
    // An open confirmation box answers "no" first: once its exec() returns,
    // the removal behind it finds itself refused and writes nothing.
    const QList<QDialog*> boxes = findChildren<QDialog*>();
    // Boxes already closed may still be children; rejecting them again would repeat their finished
    // signals.
    for (QDialog* box : boxes) {
        if (box->isVisible())
            box->reject();
    }
    if (isVisible())
        reject();
}

QWidget* WatchHistoryDialog::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* icon = new QLabel(header);
    // The column's top margin of 22 and the icon's height of 38 add up to the 60 px of
    // kDragStripHeight: change them together.
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/history.svg")).pixmap(20, 20));
    icon->setStyleSheet(QStringLiteral("background-color: #1E1E2A; border-radius: 11px;"));
    row->addWidget(icon);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(
        styledLabel(QStringLiteral("Verlauf"), "font-size: 21px; font-weight: 700; background: transparent;", header));
    titles->addWidget(styledLabel(QStringLiteral("Deine zuletzt gesehenen Serien und Filme"),
                                  "color: #6E6E88; font-size: 12px; background: transparent;", header));
    row->addLayout(titles);
    row->addStretch();
    row->addWidget(iconButton("closeBtn", ":/icons/close.svg", 18, QStringLiteral("Schließen"), header));
    return header;
}

// Creates the two lists and nests the detail card and the navigation row. The left side keeps its
// width and the right side takes the rest: at the minimum width of 920, margins of 48, the list's
// 320 and the gap of 18 leave 534.
QWidget* WatchHistoryDialog::buildContent(QWidget* parent)
{
    contentWidget = new QWidget(parent);
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    // The id selector limits the rule to this widget; a rule without a selector would reach the
    // children as well.
    contentWidget->setStyleSheet(QStringLiteral("#contentWidget { background: transparent; }"));
    auto* row = new QHBoxLayout(contentWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    auto* left = new QWidget(contentWidget);
    left->setObjectName(QStringLiteral("leftPanel"));
    left->setStyleSheet(QStringLiteral("#leftPanel { background: transparent; }"));
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(8);
    auto* listHeader = new QHBoxLayout;
    listHeader->setContentsMargins(2, 0, 2, 0);
    listHeader->addWidget(styledLabel(QStringLiteral("DEINE TITEL"),
                                      "color: #6E6E88; font-size: 11px; font-weight: 700; background: transparent;",
                                      left));
    listHeader->addStretch();
    countLabel = styledLabel(QString(), "color: #555570; font-size: 11px; background: transparent;", left);
    listHeader->addWidget(countLabel);
    leftColumn->addLayout(listHeader);
    showsList = new QListWidget(left);
    showsList->setFixedWidth(320);
    showsHover = setUpList(showsList);
    leftColumn->addWidget(showsList, 1);
    row->addWidget(left, 0);

    auto* right = new QWidget(contentWidget);
    right->setObjectName(QStringLiteral("rightPanel"));
    right->setStyleSheet(QStringLiteral("#rightPanel { background: transparent; }"));
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(12);
    rightColumn->addWidget(buildDetailCard(right), 0);
    rightColumn->addWidget(buildNavRow(right), 0);

    auto* card = new QWidget(right);
    card->setObjectName(QStringLiteral("episodesCard"));
    // Makes the plain widget draw the background and border its style sheet asks for.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#episodesCard { background-color: rgba(255, 255, 255, 0.03);"
                                       " border: 1px solid rgba(255, 255, 255, 0.06); border-radius: 12px; }"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(4, 6, 4, 6);
    cardColumn->setSpacing(0);
    episodesList = new QListWidget(card);
    episodesHover = setUpList(episodesList);
    // Rows follow the list's width when the dialog is resized.
    episodesList->setResizeMode(QListView::Adjust);
    episodesList->viewport()->setAutoFillBackground(false);
    // Joined into one sheet because a second setStyleSheet() call would replace the first.
    episodesList->setStyleSheet(QString::fromLatin1(kEpisodeListStyle) + episodeRowStyleSheet());
    cardColumn->addWidget(episodesList);
    rightColumn->addWidget(card, 1);
    row->addWidget(right, 1);
    return contentWidget;
}

QWidget* WatchHistoryDialog::buildDetailCard(QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("detailCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#detailCard { background-color: #171722; border-radius: 12px; }"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(16);

    const int percent = historyPosterSizePercent();
    posterLabel = styledLabel(QStringLiteral("..."),
                              "background-color: #1E1E2A; border-radius: 12px; color: #555570; font-size: 12px;", card);
    // Scales a 104 x 156 poster and rounds to whole pixels: 100 percent keeps it, 125 percent
    // gives 130 x 195. Both sides use the same factor, so the 2:3 shape stays.
    posterLabel->setFixedSize(int(std::lround(percent * 104 / 100.0)), int(std::lround(percent * 156 / 100.0)));
    posterLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(posterLabel);

    auto* info = new QVBoxLayout;
    info->setSpacing(6);
    titleLabel = styledLabel(QString(), "font-size: 22px; font-weight: 700; background: transparent;", card);
    metaLabel = styledLabel(QString(), "color: #8A8AFF; font-size: 14px; font-weight: 600; background: transparent;",
                            card);
    hintLabel = styledLabel(QStringLiteral("Klicke eine Folge, um sie direkt abzuspielen."),
                            "color: #6E6E88; font-size: 12px; background: transparent;", card);
    // All three wrap, since their column has just the width the poster leaves.
    for (QLabel* label : {titleLabel, metaLabel, hintLabel}) {
        label->setWordWrap(true);
        // A title without blanks to wrap at must not widen the dialog.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
        info->addWidget(label);
    }
    info->addStretch();
    row->addLayout(info, 1);
    return card;
}

// Creates the controls for stepping through episodes and seasons. They start disabled, because
// nothing is selected yet; the code that fills them has to enable them.
QWidget* WatchHistoryDialog::buildNavRow(QWidget* parent)
{
    navRow = new QWidget(parent);
    navRow->setObjectName(QStringLiteral("navRow"));
    navRow->setStyleSheet(QStringLiteral("#navRow { background: transparent; }"));
    auto* row = new QHBoxLayout(navRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    prevButton = iconButton("navBtn", ":/icons/chevron_left.svg", 20, QStringLiteral("Vorherige Folge auswählen"),
                            navRow);
    prevButton->setEnabled(false);
    row->addWidget(prevButton);
    episodePositionLabel = styledLabel(QString(), "color: #8A8A94; font-size: 12px; background: transparent;", navRow);
    episodePositionLabel->setAlignment(Qt::AlignCenter);
    // Keeps the arrows in place while the text between them changes length within this width.
    episodePositionLabel->setMinimumWidth(104);
    row->addWidget(episodePositionLabel);
    nextButton = iconButton("navBtn", ":/icons/chevron_right.svg", 20, QStringLiteral("Nächste Folge auswählen"),
                            navRow);
    nextButton->setEnabled(false);
    row->addWidget(nextButton);
    row->addStretch();

    seasonCombo = new QComboBox(navRow);
    seasonCombo->setFixedWidth(220);
    seasonCombo->setMinimumHeight(32);
    seasonCombo->setMaxVisibleItems(6);
    seasonCombo->view()->viewport()->setAutoFillBackground(false);
    seasonCombo->view()->viewport()->setCursor(Qt::PointingHandCursor);
    // The popup's own window would show square light corners around the
    // rounded list.
    QWidget* popup = seasonCombo->view()->window();
    // The old flags are kept and extended, since the popup type is among them and a plain set
    // would lose it.
    popup->setWindowFlags(popup->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    // Named so that the rule below hits the popup's window alone and not the list inside it.
    popup->setObjectName(QStringLiteral("seasonPopup"));
    popup->setStyleSheet(QStringLiteral("#seasonPopup { background: transparent; border: none; }"));
    seasonCombo->setCursor(Qt::PointingHandCursor);
    seasonCombo->setEnabled(false);
    row->addWidget(seasonCombo);

    nextSeasonButton = textButton(QStringLiteral("+ Staffel"), nullptr, QStringLiteral("Nächste Staffel anzeigen"),
                                  navRow);
    nextSeasonButton->setEnabled(false);
    row->addWidget(nextSeasonButton);
    return navRow;
}

QWidget* WatchHistoryDialog::buildEmptyState(QWidget* parent)
{
    emptyWidget = new QWidget(parent);
    emptyWidget->setObjectName(QStringLiteral("emptyWidget"));
    emptyWidget->setStyleSheet(QStringLiteral("#emptyWidget { background: transparent; }"));
    auto* column = new QVBoxLayout(emptyWidget);
    // This stretch and the one at the end share the spare height and so centre the block.
    column->addStretch();
    auto* icon = new QLabel(emptyWidget);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/history.svg")).pixmap(42, 42));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    // The effect fades the icon alone, and the label owns it once set.
    auto* fade = new QGraphicsOpacityEffect(icon);
    fade->setOpacity(0.35);
    icon->setGraphicsEffect(fade);
    column->addWidget(icon);
    QLabel* title = styledLabel(QStringLiteral("Noch nichts gesehen"),
                                "color: #FFFFFF; font-size: 17px; font-weight: 600; background: transparent;",
                                emptyWidget);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // The label is plain text, so the \n breaks the line; as rich text it would count as a blank.
    QLabel* hint = styledLabel(QStringLiteral("Sobald du eine Serie oder einen Film startest,\nerscheint er hier."),
                               "color: #6E6E88; font-size: 12px; background: transparent;", emptyWidget);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch();
    // An explicitly hidden child stays hidden when the dialog is shown, so it needs a show of its
    // own.
    emptyWidget->hide();
    return emptyWidget;
}

// Adds the button row to the caller's layout, which takes ownership of it. The plain close button
// has no member, so it is returned for connectWidgets().
HoverButton* WatchHistoryDialog::buildFooter(QWidget* parent, QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    clearButton = textButton(QStringLiteral("Verlauf löschen"), nullptr, QString(), parent);
    clearButton->setStyleSheet(QString::fromLatin1(kClearButtonStyle));
    row->addWidget(clearButton);
    removeTitleButton = textButton(QStringLiteral("Serie entfernen"), "deleteBtn",
                                   QStringLiteral("Diesen Titel mit allen gesehenen Folgen entfernen"), parent);
    // Starts disabled like the other buttons that act on a selection, until there is one.
    removeTitleButton->setEnabled(false);
    row->addWidget(removeTitleButton);
    removeEpisodeButton = textButton(QStringLiteral("Folge entfernen"), "deleteBtn",
                                     QStringLiteral("Nur die ausgewählte gesehene Folge entfernen"), parent);
    removeEpisodeButton->setEnabled(false);
    row->addWidget(removeEpisodeButton);
    row->addStretch();
    HoverButton* close = textButton(QStringLiteral("Schließen"), nullptr, QString(), parent);
    row->addWidget(close);
    playButton = textButton(QStringLiteral("Folge abspielen"), "playBtn", QString(), parent);
    playButton->setIcon(QIcon(QStringLiteral(":/icons/play_arrow_dark.svg")));
    playButton->setIconSize(QSize(20, 20));
    playButton->setMinimumWidth(200);
    playButton->setEnabled(false);
    row->addWidget(playButton);
    layout->addLayout(row, 0);
    return close;
}

// Runs once, after the widgets exist; a second run would connect each button twice. Both close
// buttons go through reject(), the same way as Escape.
void WatchHistoryDialog::connectWidgets(HoverButton* closeButton, HoverButton* footerClose)
{
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(footerClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(clearButton, &QPushButton::clicked, this, &WatchHistoryDialog::clearHistory);
    connect(removeEpisodeButton, &QPushButton::clicked, this, &WatchHistoryDialog::removeSelectedEntry);
    connect(removeTitleButton, &QPushButton::clicked, this, &WatchHistoryDialog::removeCurrentTitle);
    connect(playButton, &QPushButton::clicked, this, &WatchHistoryDialog::playSelected);
    connect(prevButton, &QPushButton::clicked, this, &WatchHistoryDialog::goPrevEpisode);
    connect(nextButton, &QPushButton::clicked, this, &WatchHistoryDialog::goNextEpisode);
    connect(nextSeasonButton, &QPushButton::clicked, this, &WatchHistoryDialog::goNextSeason);
    // Also fires when code changes the box, and with -1 when it is emptied, so filling the box
    // reaches onSeasonChanged() unless signals are blocked.
    connect(seasonCombo, &QComboBox::currentIndexChanged, this, &WatchHistoryDialog::onSeasonChanged);
    // Clearing the list reports row -1, which names no group.
    connect(showsList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            loadGroup(row);
    });
    // The row is dropped, as updateEpisodeSelection() is called without one. This signal covers
    // the arrow keys and changes by code as well as clicks.
    connect(episodesList, &QListWidget::currentRowChanged, this, [this] { updateEpisodeSelection(); });
    // Kept apart from the selection: it also comes for a click on the row that is already current,
    // and not for arrow keys.
    connect(episodesList, &QListWidget::itemClicked, this, &WatchHistoryDialog::onEpisodeClicked);
}

// Draws the rounded background itself and leaves out the base class. The window is translucent, so
// pixels not painted here or by a child stay see-through.
void WatchHistoryDialog::paintEvent(QPaintEvent* event)
{
    event->accept();
    QPainter painter(this);
    Glass::paint(painter, this, glass, glassLook());
}

void WatchHistoryDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Covers a resize that arrives before the constructor has made the overlay.
    if (borderOverlay) {
        borderOverlay->setGeometry(rect());
        // Raised again so that a child added since then does not cover the border.
        borderOverlay->raise();
    }
}

void WatchHistoryDialog::showEvent(QShowEvent* event)
{
    // The base class comes first, as it may still place the dialog, so the capture below sees its
    // final position.
    QDialog::showEvent(event);
    // Once per dialog: later moves only change which part of it is painted.
    if (glass.isNull())
        glass = Glass::capture(this, glassLook());
}
