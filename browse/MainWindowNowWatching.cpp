/*
 * Builds the card for the title being watched and the strip of recently watched titles, and
 * refills both from their stores. The build methods create hidden widgets, keep the ones that
 * change later in members and return the outer widget for the caller to place. The load and
 * refresh methods then fill those members and decide whether each panel is visible. The card is
 * drawn from watchState, which loadWatchState() replaces and the title elision reads again one
 * event loop turn later. The refill methods check their widget pointers first, so they do nothing
 * to a panel that has not been built yet.
 */
#include "browse/MainWindow.h"

#include "core/HoverButton.h"
#include "core/WatchHistoryStore.h"
#include "core/TextUtil.h"
#include "core/WatchStateStore.h"
#include "core/Icons.h"
#include "posters/HistoryRow.h"
#include "posters/PosterWidget.h"

#include <QColor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Counts titles after repeats are dropped, not watched episodes.
constexpr int kHistoryStripMax = 20;
// Both the label's fixed size and the size asked of the poster loader, so the two stay equal when
// it is changed.
const QSize kPosterSize(84, 118);

// The tooltips name shortcuts: refillShortcutTooltips() writes them.
HoverButton* makeCardButton(QWidget* parent, const QString& objectName)
{
    // The object name is more than a label: cardStyleSheet() selects the buttons by it, so a name
    // missing there leaves its button without the card's look.
    auto* button = new HoverButton(parent);
    button->setObjectName(objectName);
    button->setRadius(12);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void setIcon(HoverButton* button, const QString& path, int size)
{
    button->setIcon(Icons::resource(path));
    button->setIconSize(QSize(size, size));
}

QString cardStyleSheet(const QString& border)
{
    // These names must match the ones buildNowWatchingCard() gives its buttons. The hover list
    // below repeats them, because each selector in a comma list needs its own :hover.
    const QString buttons = QStringLiteral(
        "QPushButton#nowWatchingPrevBtn, QPushButton#nowWatchingPlayBtn, "
        "QPushButton#nowWatchingNextBtn, QPushButton#nowWatchingSeasonBtn");
    const QString hovered = QStringLiteral(
        "QPushButton#nowWatchingPrevBtn:hover, QPushButton#nowWatchingPlayBtn:hover, "
        "QPushButton#nowWatchingNextBtn:hover, QPushButton#nowWatchingSeasonBtn:hover");
    // Each arg() binds to the literal right before it and runs before the pieces are joined, so
    // every piece with a %1 needs its own call. The season button's rule comes last and adds only
    // padding and font to the shared one.
    return QStringLiteral("QWidget#nowWatchingCard { background-color: rgba(18, 18, 26, 140); "
                          "border-radius: 16px; border: 1px solid %1; }")
               .arg(border)
        + buttons
        + QStringLiteral(" { background-color: rgba(255, 255, 255, 0.06); color: #F2F2F8; "
                         "border: 1px solid %1; border-radius: 12px; }")
              .arg(border)
        + hovered + QStringLiteral(" { background-color: rgba(255, 255, 255, 0.12); border-radius: 12px; }")
        + QStringLiteral("QPushButton#nowWatchingSeasonBtn { padding: 10px 18px; font-size: 14px; "
                         "font-weight: 700; }");
}

// One card per title: the newest watch of each show or movie.
QList<HistoryEntry> latestPerTitle(const QList<HistoryEntry>& history, int max)
{
    // Keeps the first entry met for each title and the order of the input, so the result holds the
    // newest watches only when the history is passed newest first.
    QList<HistoryEntry> result;
    QSet<QString> seen;
    for (const HistoryEntry& entry : history) {
        if (result.size() >= max)
            break;
        // The prefix keeps a movie and a show with the same number apart: id 42 gives "m:42" for
        // one and "t:42" for the other. An entry with id 0 has no usable number and is told apart
        // by its title instead.
        const QString key = (entry.isMovie ? QStringLiteral("m:") : QStringLiteral("t:"))
            + (entry.showId != 0 ? QString::number(entry.showId) : entry.showTitle);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(entry);
    }
    return result;
}

} // namespace

// Returns the wrapper, while the card inside it stays hidden until updateNowWatchingCard() finds a
// watch state. The wrapper keeps the margins and the centring out of the card, whose own border
// has to enclose just its content.
QWidget* MainWindow::buildNowWatchingCard()
{
    auto* wrapper = new QWidget(this);
    wrapper->setObjectName(QStringLiteral("nowWatchingWrapper"));
    auto* wrapperLayout = new QHBoxLayout(wrapper);
    wrapperLayout->setContentsMargins(16, 0, 16, 16);

    // The window is its parent only for now: adding it to the wrapper's layout further down makes
    // it a child of the wrapper.
    nowWatchingCard = new QWidget(this);
    nowWatchingCard->setObjectName(QStringLiteral("nowWatchingCard"));
    nowWatchingCard->hide();
    nowWatchingCard->setMaximumWidth(760);
    nowWatchingCard->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* cardLayout = new QHBoxLayout(nowWatchingCard);
    cardLayout->setContentsMargins(14, 10, 14, 10);
    cardLayout->setSpacing(12);

    nowWatchingPoster = new QLabel(nowWatchingCard);
    nowWatchingPoster->setFixedSize(kPosterSize);
    nowWatchingPoster->setStyleSheet(QStringLiteral("background-color: rgba(30, 30, 42, 130); border-radius: 8px;"));
    nowWatchingPoster->setAlignment(Qt::AlignCenter);
    nowWatchingPoster->setTextFormat(Qt::PlainText);
    cardLayout->addWidget(nowWatchingPoster, 0, Qt::AlignVCenter);

    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    auto* dot = new QLabel(nowWatchingCard);
    dot->setFixedSize(8, 8);
    dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dot->setStyleSheet(QStringLiteral("background-color: #4CD964; border-radius: 4px;"));
    titleRow->addWidget(dot, 0, Qt::AlignVCenter);

    nowWatchingTitle = new ShadowLabel(QStringLiteral("-"), nowWatchingCard);
    // Titles are data, so one containing something like a tag is shown letter for letter instead
    // of being read as rich text.
    nowWatchingTitle->setTextFormat(Qt::PlainText);
    nowWatchingTitle->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    // Ignored drops the text's own width from the layout, so a long title cannot widen the card.
    // The label gets what the dot and the episode text leave over, and
    // updateNowWatchingTitleElide() cuts the title to that.
    nowWatchingTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(nowWatchingTitle, 1);

    nowWatchingEpisode = new QLabel(QStringLiteral("S1 E1"), nowWatchingCard);
    nowWatchingEpisode->setTextFormat(Qt::PlainText);
    nowWatchingEpisode->setStyleSheet(QStringLiteral("color: #8A8AFF; font-size: 15px; font-weight: 700;"));
    titleRow->addWidget(nowWatchingEpisode);
    textColumn->addLayout(titleRow);

    auto* buttonRow = new QHBoxLayout;
    nowWatchingPrevBtn = makeCardButton(nowWatchingCard, QStringLiteral("nowWatchingPrevBtn"));
    setIcon(nowWatchingPrevBtn, QStringLiteral(":/icons/chevron_left.svg"), 24);
    nowWatchingPrevBtn->setFixedSize(40, 40);

    nowWatchingPlayBtn = makeCardButton(nowWatchingCard, QStringLiteral("nowWatchingPlayBtn"));
    setIcon(nowWatchingPlayBtn, QStringLiteral(":/icons/play_round.svg"), 22);
    nowWatchingPlayBtn->setFixedSize(64, 40);

    nowWatchingNextBtn = makeCardButton(nowWatchingCard, QStringLiteral("nowWatchingNextBtn"));
    setIcon(nowWatchingNextBtn, QStringLiteral(":/icons/chevron_right.svg"), 24);
    nowWatchingNextBtn->setFixedSize(40, 40);

    nowWatchingSeasonBtn = makeCardButton(nowWatchingCard, QStringLiteral("nowWatchingSeasonBtn"));
    nowWatchingSeasonBtn->setText(QStringLiteral("+SeEp"));
    nowWatchingSeasonBtn->setMinimumHeight(40);

    buttonRow->addWidget(nowWatchingPrevBtn);
    buttonRow->addWidget(nowWatchingPlayBtn);
    buttonRow->addWidget(nowWatchingNextBtn);
    buttonRow->addWidget(nowWatchingSeasonBtn);
    // Keeps the buttons together at the left of a wide card.
    buttonRow->addStretch(1);
    textColumn->addLayout(buttonRow);
    cardLayout->addLayout(textColumn, 1);

    // The card takes the width up to its maximum, so a long title has room;
    // the stretches centre it once the maximum is reached.
    wrapperLayout->addStretch();
    wrapperLayout->addWidget(nowWatchingCard, 1);
    wrapperLayout->addStretch();

    // The empty string selects the configured secondary colour. The call has to follow the
    // creation of the card, since the method returns early without one.
    applyNowWatchingCardStyle(QString());

    connect(nowWatchingPrevBtn, &QPushButton::clicked, this, &MainWindow::prevEpisodeAction);
    connect(nowWatchingNextBtn, &QPushButton::clicked, this, &MainWindow::nextEpisodeAction);
    connect(nowWatchingPlayBtn, &QPushButton::clicked, this, &MainWindow::playCurrentWatchState);
    connect(nowWatchingSeasonBtn, &QPushButton::clicked, this, &MainWindow::nextSeasonAction);
    return wrapper;
}

// An empty colour means the one from the settings, and text that does not parse as a colour falls
// back to a fixed violet, so the style sheet always receives a valid border.
void MainWindow::applyNowWatchingCardStyle(const QString& color)
{
    if (!nowWatchingCard)
        return;
    QColor border = QColor::fromString(color.isEmpty() ? keybindings.secondaryColor : color);
    if (!border.isValid())
        border = QColor(0x8A, 0x8A, 0xFF);
    // Replaces any alpha the colour came with. For #8A8AFF the alpha 150 is hex 96, and HexArgb
    // puts it in front: the style sheet gets #968A8AFF.
    border.setAlpha(150);
    nowWatchingCard->setStyleSheet(cardStyleSheet(border.name(QColor::HexArgb).toUpper()));
}

// Shows whatever watchState holds at the moment, so it has to be called again after each change to
// it. An empty state hides the card and leaves its old texts in place, unseen.
void MainWindow::updateNowWatchingCard()
{
    if (!nowWatchingCard)
        return;
    if (watchState.isEmpty()) {
        nowWatchingCard->hide();
        return;
    }
    nowWatchingCard->show();

    if (nowWatchingTitle) {
        // The whole title goes in first and is shortened by the timer below. The zero delay runs
        // it once control is back in the event loop.
        nowWatchingTitle->setText(watchState.showTitle);
        nowWatchingTitle->setToolTip(plainToolTip(watchState.showTitle));
        // The label learns its width in the coming layout pass.
        QTimer::singleShot(0, this, &MainWindow::updateNowWatchingTitleElide);
    }
    if (nowWatchingEpisode) {
        // Season 2, episode 5 reads "S2 E5"; a movie has neither, so its numbers are not shown.
        nowWatchingEpisode->setText(watchState.isMovie
                                        ? QStringLiteral("Film")
                                        : QStringLiteral("S%1 E%2").arg(watchState.season).arg(watchState.episode));
    }
    if (nowWatchingPoster) {
        // The label remembers the path it asked for, so a slower answer for
        // an earlier title is dropped rather than shown on this one.
        loadPosterIntoLabel(nowWatchingPoster, watchState.posterPath, nam, kPosterSize, 8,
                            QStringLiteral("Kein Bild"));
    }
}

void MainWindow::loadWatchState()
{
    watchState = WatchStateStore::load();
    updateNowWatchingCard();
}

// Cuts from watchState.showTitle, never from the label's present text. It can therefore run
// repeatedly, and a label that became wider gets back the letters cut earlier. The state is
// checked again because it may have been emptied since the timer was set.
void MainWindow::updateNowWatchingTitleElide()
{
    if (!nowWatchingTitle || watchState.isEmpty())
        return;
    // Applies the style sheet's bold 16px font now; otherwise the metrics below could measure with
    // the default font and cut at the wrong place.
    nowWatchingTitle->ensurePolished();
    int width = nowWatchingTitle->width();
    // A width this small is taken as a label not laid out yet: 0 or 39 becomes 180, while 40 is
    // used as it is.
    if (width < 40)
        width = 180;
    const QFontMetrics metrics(nowWatchingTitle->font());
    nowWatchingTitle->setText(metrics.elidedText(watchState.showTitle, Qt::ElideRight, width));
    nowWatchingTitle->setToolTip(plainToolTip(watchState.showTitle));
}

// The section starts hidden and refreshHistory() shows it once there are entries, so no heading
// stands over an empty strip.
QWidget* MainWindow::buildHistorySection()
{
    historySection = new QWidget(this);
    historySection->setObjectName(QStringLiteral("historySection"));
    historySection->hide();
    auto* layout = new QVBoxLayout(historySection);
    layout->setContentsMargins(0, 16, 0, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(0);

    auto* icon = new QLabel(historySection);
    icon->setPixmap(Icons::resource(QStringLiteral(":/icons/history.svg")).pixmap(20, 20));
    icon->setFixedSize(20, 20);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addSpacing(10);

    auto* title = new ShadowLabel(QStringLiteral("Zuletzt gesehen"), historySection);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 21px; font-weight: 700;"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    // Takes up the free width, which pushes the button to the right edge.
    header->addStretch();

    auto* showAll = new HoverButton(QStringLiteral("Alle ansehen"), historySection);
    showAll->setObjectName(QStringLiteral("showAllBtn"));
    showAll->setCursor(Qt::PointingHandCursor);
    showAll->setFixedHeight(36);
    showAll->setStyleSheet(QStringLiteral(
        "QPushButton#showAllBtn { font-size: 14px; padding: 6px 16px; border-radius: 9px; }"
        "QPushButton#showAllBtn:hover { background-color: #2A2A3A; border: 1px solid #8A8AFF; }"
        "QPushButton#showAllBtn:pressed { background-color: #3A3A4A; }"));
    connect(showAll, &QPushButton::clicked, this, &MainWindow::openHistoryDialog);
    header->addWidget(showAll);
    layout->addLayout(header);

    historyRow = new HistoryRow(nam, historySection);
    // Queued: the dialog it opens can refresh the strip and so delete the
    // clicked card; by then the card's click handler has returned.
    connect(historyRow, &HistoryRow::entryClicked, this, &MainWindow::openHistoryDialogFor,
            Qt::QueuedConnection);
    layout->addWidget(historyRow);
    return historySection;
}

// Reads the store anew on each call, so it has to run after a history change for the strip to
// follow.
void MainWindow::refreshHistory()
{
    // Thirty episodes of one show followed by one movie give two cards, not twenty of the same
    // show.
    const QList<HistoryEntry> entries = latestPerTitle(WatchHistoryStore::load(), kHistoryStripMax);
    if (historyRow)
        historyRow->setEntries(entries);
    if (historySection)
        historySection->setVisible(!entries.isEmpty());
}
