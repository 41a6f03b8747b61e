/*
 * Lets the user pick a season and then an episode of a show in one frameless dialog. A single list
 * serves both views: showSeasons() and showEpisodes() put in a loading row and send a request, and
 * the fill functions swap in the real rows when the answer arrives. Rows match the seasons or
 * episodes list by index, which is how a click finds its entry. A request token drops answers for
 * a view that has been left. The chosen season and episode are stored just before the dialog is
 * accepted.
 */
#include "playback/EpisodePickerDialog.h"

#include "core/Glass.h"
#include "core/HoverButton.h"
#include "core/HoverRow.h"
#include "core/RowHoverTracker.h"
#include "core/TextUtil.h"
#include "core/TmdbApi.h"
#include "core/WindowDrag.h"
#include "playback/RowClickThrough.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fixed colours: the picker keeps its own look whatever the accent setting.
const char* const kDialogStyle =
    "#centralWidget { background: transparent; border: none; }"
    "QLabel { color: #FFFFFF; font-size: 15px; background: transparent; }"
    "#listCard { background-color: rgba(255, 255, 255, 0.045); border-radius: 12px;"
    "    border: 1px solid rgba(255, 255, 255, 0.08); }"
    "QListWidget { color: #FFFFFF; font-size: 15px; background: transparent; border: none; }"
    "QListWidget::item { padding: 0px; background-color: transparent; border: none; }"
    "QListWidget::item:selected, QListWidget::item:hover, QListWidget::item:focus {"
    "    background-color: transparent; border: none; outline: none;}"
    "QScrollBar:vertical { width: 8px; background: rgba(255, 255, 255, 0.06);"
    "    border-radius: 4px; margin: 0px; }"
    // The handle's margin is set here: a parented dialog takes the main
    // window's sheet, whose handles have one.
    "QScrollBar::handle:vertical { background: rgba(138, 138, 255, 0.85);"
    "    border-radius: 4px; min-height: 28px; margin: 0px; }"
    "QScrollBar::handle:vertical:hover { background: #9B9BFF; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
    "    background: transparent; }"
    "QPushButton { background-color: rgba(255, 255, 255, 0.06); color: #FFFFFF;"
    "    border-radius: 8px; padding: 8px 16px; outline: none;"
    "    border: 1px solid rgba(255, 255, 255, 0.10); font-size: 14px; }"
    "QPushButton:hover { background-color: rgba(255, 255, 255, 0.12);"
    "    border-color: rgba(255, 255, 255, 0.18); }"
    "QPushButton:focus { outline: none; }";

// Set on the header label itself, so it takes precedence over the general QLabel rule in the
// dialog's sheet.
const char* const kHeaderStyle =
    "background-color: rgba(255, 255, 255, 0.05); color: #FFFFFF; font-size: 18px;"
    "font-weight: bold; border-radius: 12px; padding: 9px 14px;"
    "border: 1px solid rgba(255, 255, 255, 0.08);";

const char* const kPrimaryLabelStyle = "color: #FFFFFF; background: transparent; font-size: 15px;";
const char* const kSecondaryLabelStyle = "color: #8A8AFF; background: transparent; font-size: 15px;";
// The same two colours as in the label styles above, for code that paints from a QColor or the
// palette. Change both places together.
const QColor kPrimaryText(0xFF, 0xFF, 0xFF);
const QColor kSecondaryText(0x8A, 0x8A, 0xFF);

// Only presses this far from the top edge move the dialog: the header strip.
constexpr int kDragStripHeight = 50;

const Glass::Look& pickerLook()
{
    // Built on the first call and shared from then on, so painting does not set it up again.
    static const Glass::Look look = [] {
        Glass::Look l;
        l.divisor = 16;
        l.minimumSize = QSize(20, 14);
        l.halvingFloors = {QSize(4, 3), QSize(4, 3), QSize(4, 3)};
        l.pathInset = 0;
        l.radius = 16;
        l.fill = QColor(16, 16, 26);
        l.fillAlpha = 185;
        l.fillAlphaWithoutGlass = 235;
        l.outlineInset = 1;
        l.outlineRadius = 15;
        l.outline = QColor(255, 255, 255, 30);
        return l;
    }();
    return look;
}

// Paints the text rows ("Lade Staffeln...", ...); rows with an item widget
// show themselves, and no row gets a selection, hover or focus decoration.
class PlainItemDelegate : public QStyledItemDelegate
{
public:
    explicit PlainItemDelegate(QListWidget* list)
        : QStyledItemDelegate(list)
        , list(list)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (list) {
            QListWidgetItem* item = list->item(index.row());
            if (item && list->itemWidget(item))
                return;
        }
        // The view uses one painter for its rows, so the pen and font are put back afterwards.
        painter->save();
        painter->setPen(kPrimaryText);
        QFont font = painter->font();
        font.setPixelSize(15);
        painter->setFont(font);
        painter->drawText(option.rect.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    // Becomes null when the list is destroyed, which paint() checks before it looks up the item.
    QPointer<QListWidget> list;
};

// A one-line label that ends its text with an ellipsis where it does not
// fit; text() keeps the whole text. Its width never widens the row, so a long
// episode name cannot push the rows past the list's edge.
class ElidingLabel : public QLabel
{
public:
    explicit ElidingLabel(QWidget* parent)
        : QLabel(parent)
    {
        // Ignored lets the layout make the label narrower than its text; the stretch given in
        // addLabel() then hands it the width the other label leaves.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        // The text is shortened anew on every paint, so a change of width needs no handling of its
        // own.
        painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A row that is only information, never a choice.
void addTextRow(QListWidget* list, const QString& text)
{
    // Without an item widget, the text is drawn by PlainItemDelegate. These rows are added only
    // while the current view's seasons or episodes list is empty, so a click on one finds no
    // entry.
    auto* item = new QListWidgetItem(text);
    item->setForeground(QBrush(kPrimaryText));
    list->addItem(item);
}

// Makes an empty row with a horizontal layout. The list is its parent until setItemWidget() moves
// it into the viewport, so the row has an owner throughout.
HoverRow* newRow(QListWidget* list, const QMargins& margins, int spacing)
{
    auto* row = new HoverRow(list);
    row->setBaseColor(Qt::transparent);
    row->setHoverColor(QColor(200, 200, 220, 34));
    row->setRadius(9);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return row;
}

// Texts from the catalogue are shown as they are, never as markup.
void addLabel(HoverRow* row, const QString& text, const char* style, const QColor& colour, int stretch,
              bool elide = false)
{
    QLabel* label = elide ? new ElidingLabel(row) : new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // The cast relies on newRow() having set a QHBoxLayout. A stretch of 0 keeps the label near
    // its own width, while 1 gives it the space left over.
    static_cast<QHBoxLayout*>(row->layout())->addWidget(label, stretch);
}

// A finished row widget and the tooltip for its item, held until appendRows() joins the two.
struct PendingRow
{
    HoverRow* row;
    QString toolTip;
};

// Appends one item per row widget. All items go in before the first widget:
// while item widgets are in a shown list, every insertion moves all of them,
// which made long seasons take seconds.
void appendRows(QListWidget* list, const QList<PendingRow>& rows)
{
    // Widget i belongs to item first + i, so rows already in the list stay untouched: with two
    // present, three new ones become items 2, 3 and 4.
    const int first = list->count();
    for (const PendingRow& pending : rows) {
        auto* item = new QListWidgetItem;
        item->setToolTip(pending.toolTip);
        list->addItem(item);
    }
    for (int i = 0; i < rows.size(); ++i) {
        QListWidgetItem* item = list->item(first + i);
        HoverRow* row = rows.at(i).row;
        makeRowClickThrough(row);
        list->setItemWidget(item, row);
        // The items have no text to measure, so the cell takes its size from the widget. The
        // labels must therefore be in the row before this point.
        item->setSizeHint(row->sizeHint());
    }
}

} // namespace

// Builds the panel and ends with showSeasons(), so the first request goes out before the dialog is
// shown. The header and the list must exist by then, as that call writes to both.
EpisodePickerDialog::EpisodePickerDialog(const MediaItem& item, TmdbApi* api, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , item(item)
    , api(api)
{
    // With no frame and a translucent background, the window shows only what paintEvent() and the
    // child widgets draw.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setWindowTitle(item.title);
    setFixedSize(480, 520);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    Glass::keepContainersClear(this);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    header = new QLabel(central);
    header->setTextFormat(Qt::PlainText);
    header->setText(item.title);
    header->setAlignment(Qt::AlignCenter);
    // A long title takes a second line instead of running past the panel.
    header->setWordWrap(true);
    header->setStyleSheet(QString::fromLatin1(kHeaderStyle));
    column->addWidget(header, 0);

    auto* card = new QWidget(central);
    card->setObjectName(QStringLiteral("listCard"));
    // Makes this plain widget paint the background and border that the #listCard rule gives it.
    card->setAttribute(Qt::WA_StyledBackground);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(4, 6, 4, 6);
    cardLayout->setSpacing(0);

    list = new QListWidget(card);
    list->setSpacing(8);
    list->viewport()->setAutoFillBackground(false);
    list->setCursor(Qt::PointingHandCursor);
    list->viewport()->setCursor(Qt::PointingHandCursor);
    hover = new RowHoverTracker(list);
    // setItemDelegate() does not take ownership; the delegate is a child of the list and is
    // deleted with it.
    list->setItemDelegate(new PlainItemDelegate(list));
    cardLayout->addWidget(list);
    column->addWidget(card, 1);

    auto* buttons = new QHBoxLayout;
    auto* back = new HoverButton(QStringLiteral("Zurück"), central);
    auto* cancel = new HoverButton(QStringLiteral("Abbrechen"), central);
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(central);
    // The header starts 14 pixels down, below the layout margin, so the strip of 50 covers its top
    // 36 pixels. The label ignores presses, which then reach the dialog and the drag filter.
    drag = new WindowDrag(this, kDragStripHeight);

    connect(list, &QListWidget::itemClicked, this, &EpisodePickerDialog::onItemActivated);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // From the episodes this goes back and requests the seasons again; from the seasons it closes
    // the dialog just as cancel does.
    connect(back, &QPushButton::clicked, this, [this] {
        if (view == Episodes)
            showSeasons();
        else
            reject();
    });

    showSeasons();
}

void EpisodePickerDialog::showSeasons()
{
    view = Seasons;
    header->setText(item.title);
    list->clear();
    seasons.clear();
    addTextRow(list, QStringLiteral("Lade Staffeln..."));

    // Only the newest request may fill the list. If the seasons were asked for with token 5,
    // opening one makes it 6 and going back 7; a late episode answer still carries 6 and is
    // dropped. The token is raised before the request, so even an immediate answer matches.
    const int token = ++requestToken;
    // The answer can arrive after the dialog is gone. The pointer is null then, so it is tested
    // before requestToken is read.
    const QPointer<EpisodePickerDialog> self(this);
    api->getShowSeasons(item.id, [self, token](QList<SeasonInfo> answer) {
        if (!self || self->requestToken != token)
            return;
        self->fillSeasons(answer);
    });
}

// Swaps the loading row for one row per season in the order of the answer. onItemActivated() takes
// row n as seasons[n], so rows must not be sorted or left out here.
void EpisodePickerDialog::fillSeasons(const QList<SeasonInfo>& answer)
{
    seasons = answer;
    list->clear();
    if (seasons.isEmpty()) {
        addTextRow(list, QStringLiteral("Keine Staffeln gefunden"));
        return;
    }
    QList<PendingRow> rows;
    rows.reserve(seasons.size());
    for (const SeasonInfo& season : std::as_const(seasons)) {
        HoverRow* row = newRow(list, QMargins(10, 10, 10, 10), 8);
        addLabel(row, QStringLiteral("Staffel %1").arg(season.seasonNumber), kPrimaryLabelStyle, kPrimaryText, 0);
        addLabel(row, QStringLiteral("· %1 Folgen").arg(season.episodeCount), kSecondaryLabelStyle,
                 kSecondaryText, 1);
        // Made of fixed text and two numbers, so unlike an episode's tooltip it needs no escaping.
        rows.append({row, QStringLiteral("Staffel %1 · %2 Folgen").arg(season.seasonNumber).arg(season.episodeCount)});
    }
    appendRows(list, rows);
}

// Switches the list to one season's episodes. episodeCount goes along with the request because
// fillEpisodes() needs it when the answer is empty.
void EpisodePickerDialog::showEpisodes(int season, int episodeCount)
{
    header->setText(QStringLiteral("Staffel %1").arg(season));
    header->setStyleSheet(QString::fromLatin1(kHeaderStyle));
    // A later click on an episode row reports this as its season; selectedSeason stays as it is
    // until then.
    currentSeason = season;
    view = Episodes;
    list->clear();
    episodes.clear();
    addTextRow(list, QStringLiteral("Lade Folgen..."));

    const int token = ++requestToken;
    const QPointer<EpisodePickerDialog> self(this);
    api->getSeasonEpisodes(item.id, season, [self, token, episodeCount](QList<EpisodeInfo> answer) {
        if (!self || self->requestToken != token)
            return;
        self->fillEpisodes(answer, episodeCount);
    });
}

void EpisodePickerDialog::fillEpisodes(const QList<EpisodeInfo>& answer, int episodeCount)
{
    list->clear();
    episodes = answer;
    if (episodes.isEmpty()) {
        // No episode list: number them after the season's count, which comes
        // from the catalogue too and so only up to a sane size.
        const int count = std::clamp(episodeCount, 0, kMaxEpisodeCount);
        // A season listed with 8 episodes gets Folge 1 to Folge 8 without names. A count of 0 or
        // less is clamped to 0, adds nothing and leads to the message below.
        episodes.reserve(count);
        for (int number = 1; number <= count; ++number)
            episodes.append(EpisodeInfo{number, QString()});
    }
    if (episodes.isEmpty()) {
        addTextRow(list, QStringLiteral("Keine Folgen gefunden"));
        return;
    }
    QList<PendingRow> rows;
    rows.reserve(episodes.size());
    for (const EpisodeInfo& episode : std::as_const(episodes)) {
        // Episode 3 named "Pilot" shows as "Folge 3:" and "Pilot" in two labels, with "Folge 3:
        // Pilot" as the tooltip, where a shortened name can be read in full. Without a name it is
        // just "Folge 3", with no colon.
        const bool named = !episode.name.isEmpty();
        const QString text = named ? QStringLiteral("Folge %1:").arg(episode.episodeNumber)
                                   : QStringLiteral("Folge %1").arg(episode.episodeNumber);
        HoverRow* row = newRow(list, QMargins(10, 8, 10, 8), 6);
        addLabel(row, text, kPrimaryLabelStyle, kPrimaryText, 0);
        if (named)
            addLabel(row, episode.name, kSecondaryLabelStyle, kSecondaryText, 1, true);
        const QString toolTip = named ? text + QLatin1Char(' ') + episode.name : text;
        // A tooltip guesses its format; escaped, a name is never read as markup.
        rows.append({row, plainToolTip(toolTip)});
    }
    appendRows(list, rows);
}

// Moves one step on from the clicked row: a season opens its episodes, an episode ends the dialog
// with a result.
void EpisodePickerDialog::onItemActivated(QListWidgetItem* clicked)
{
    if (!clicked)
        return;
    const int row = list->row(clicked);
    if (row < 0)
        return;
    if (view == Episodes) {
        if (row < episodes.size()) {
            // Both values are stored before accept(), since whoever waits for the dialog may read
            // them as soon as it ends.
            selectedSeason = currentSeason;
            selectedEpisode = episodes.at(row).episodeNumber;
            accept();
        }
        // seasons keeps its entries while episodes are shown, so going on from here would take an
        // episode's row number for a season's.
        return;
    }
    if (row < seasons.size()) {
        const SeasonInfo season = seasons.at(row);
        // This clears the list and so deletes the clicked item, which must not be used afterwards.
        showEpisodes(season.seasonNumber, season.episodeCount);
    }
}

// Draws the panel beneath the child widgets. The picture in glass comes from showEvent(), and a
// dialog without a parent never gets one.
void EpisodePickerDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    Glass::paint(painter, this, glass, pickerLook());
}

void EpisodePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once per dialog: later moves only change which part of it is painted.
    if (glass.isNull() && parentWidget())
        glass = Glass::capture(this, pickerLook());
}
