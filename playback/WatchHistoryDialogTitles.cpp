/*
 * Reads the stored history into groups, lists them on the left, fills the right panel for one of
 * them and carries out removals. A load resets the selection state, rebuilds the list and selects
 * its first row; loadGroup fills the panel, at once for a film and through loadSeasonsForGroup for
 * a series. Rows of showsList match the indexes of groups one to one, and currentGroupRow relies
 * on that. A removal asks first, writes to the store, signals the change and then reloads, so the
 * lists are not edited in place.
 */
#include "playback/WatchHistoryDialog.h"

#include "core/GlassMessageBox.h"
#include "core/HoverButton.h"
#include "core/HoverRow.h"
#include "core/TextUtil.h"
#include "core/WatchHistoryStore.h"
#include "playback/RowClickThrough.h"
#include "posters/HistoryRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest whole pixel: scaled(85, 48) works out at 40.8 and gives 41.
int scaled(int percent, int base)
{
    return int(std::lround(percent * base / 100.0));
}

// Takes a style sheet of its own for each label, where the episode rows use object names and one
// shared sheet. Plain text keeps a title from being read as markup.
QLabel* rowLabel(const QString& text, const char* style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

// The row builders below cast row->layout() to QHBoxLayout without a check, so the kind of layout
// can't be changed here alone.
HoverRow* newRow(const char* objectName, QWidget* parent, const QMargins& margins)
{
    auto* row = new HoverRow(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    row->setBaseColor(Qt::transparent);
    row->setHoverColor(QColor(200, 200, 220, 30));
    row->setRadius(9);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(10);
    return row;
}

// The poster loader empties the label before it asks for the poster. A
// poster that never comes must leave the waiting mark, so it goes back;
// only a title without a poster path shows the placeholder.
void loadPosterKeepingMark(QLabel* label, const QString& posterPath, QNetworkAccessManager* nam, const QSize& size,
                           int radius, const QString& placeholder)
{
    loadPosterIntoLabel(label, posterPath, nam, size, radius, placeholder);
    // Tested after the loader has run, since a picture or the placeholder may be in the label
    // already; only a label left with neither gets the mark.
    if (!posterPath.isEmpty() && label->pixmap().isNull() && label->text().isEmpty())
        label->setText(QStringLiteral("..."));
}

// The title list's fixed width less its padding, border, scroll bar, the
// row's margins, the poster and the spacing: what a title may take at most.
int titleRoom(int posterWidth)
{
    // A poster 48 wide leaves 218. The 16 is the row's side margins of 8 each and the 10 after the
    // poster is the spacing from newRow, so a change to either has to be repeated here.
    return 320 - 2 * 6 - 2 - 10 - 16 - posterWidth - 10 - 4;
}

HoverRow* buildShowRow(const HistoryGroup& group, int percent, QNetworkAccessManager* nam, QWidget* parent)
{
    HoverRow* row = newRow("showRow", parent, QMargins(8, 5, 8, 5));
    auto* layout = static_cast<QHBoxLayout*>(row->layout());

    QLabel* poster = rowLabel(QStringLiteral("..."),
                              "background-color: #1E1E2A; border-radius: 7px; color: #555570; font-size: 11px;", row);
    // The poster is loaded in this same size below; a fixed size can be read back before any
    // layout has run.
    poster->setFixedSize(scaled(percent, 48), scaled(percent, 72));
    poster->setAlignment(Qt::AlignCenter);
    layout->addWidget(poster);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = rowLabel(QString(), "color: #FFFFFF; font-size: 14px; background: transparent;", row);
    // Measured with the font the label is drawn in, so the elided text fits.
    QFont font = title->font();
    // Repeats the 14px of the label's style, so change both together.
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    // With a poster 48 wide the limit of 200 wins over 218; with one 72 wide only 194 is left and
    // decides.
    const int room = std::min(200, titleRoom(poster->width()));
    title->setText(QFontMetrics(font).elidedText(group.title, Qt::ElideRight, room));
    title->setToolTip(plainToolTip(group.title));
    texts->addWidget(title);

    // value(0) yields a default entry for a group without entries, where at(0) would be out of
    // range.
    QString meta = group.isMovie ? QStringLiteral("Film") : group.entries.value(0).episodeLabel();
    if (group.entries.size() > 1)
        meta += QStringLiteral(" · %1 Folgen").arg(group.entries.size());
    texts->addWidget(
        rowLabel(meta, "color: #8A8AFF; font-size: 12px; font-weight: 600; background: transparent;", row));
    texts->addWidget(rowLabel(formatHistoryTime(group.lastWatchedAt),
                              "color: #6E6E88; font-size: 11px; background: transparent;", row));
    layout->addLayout(texts, 1);

    makeRowClickThrough(row);
    loadPosterKeepingMark(poster, group.posterPath, nam, poster->size(), 7, QString());
    return row;
}

// The only row in a film's detail list. It stands for no element of episodes, so onEpisodeClicked
// sends a click on it to playSelected.
HoverRow* buildMovieRow(qint64 lastWatchedAt, QWidget* parent)
{
    HoverRow* row = newRow("movieRow", parent, QMargins(10, 7, 10, 7));
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    layout->addWidget(rowLabel(QStringLiteral("Film"),
                               "background-color: #232333; color: #8A8A94; border-radius: 6px;padding: 2px 8px;"
                               " font-size: 12px; font-weight: 700;",
                               row));
    layout->addWidget(
        rowLabel(QStringLiteral("Gesehen"), "color: #6E6E88; font-size: 12px; background: transparent;", row));
    layout->addWidget(
        rowLabel(formatHistoryTime(lastWatchedAt), "color: #6E6E88; font-size: 12px; background: transparent;", row));
    layout->addStretch();
    auto* icon = new QLabel(row);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/play_arrow.svg")).pixmap(16, 16));
    layout->addWidget(icon);
    makeRowClickThrough(row);
    return row;
}

} // namespace

void WatchHistoryDialog::loadHistory()
{
    groups.clear();
    groupEntries.clear();
    seasons.clear();
    episodes.clear();
    // Answers requested before the reload now carry an old number and can't fill the new panel.
    ++requestToken;
    currentGroupRow = -1;
    currentSeasonIndex = -1;
    currentEpisodeRow = -1;
    hasPlayTarget = false;

    groups = HistoryGrouping::group(WatchHistoryStore::load());

    const bool any = !groups.isEmpty();
    // Exactly one of the two pages is visible after a load.
    contentWidget->setVisible(any);
    emptyWidget->setVisible(!any);
    clearButton->setEnabled(any);
    if (any) {
        countLabel->setText(QStringLiteral("%1 Titel").arg(groups.size()));
        rebuildShowsList();
    } else {
        showEmptyState();
    }
}

void WatchHistoryDialog::showEmptyState()
{
    countLabel->setText(QStringLiteral("0 Titel"));
    showsList->clear();
    resetDetailPanel();
    // Also forgets a poster still on its way.
    loadPosterIntoLabel(posterLabel, QString(), nam, posterLabel->size(), 12, QStringLiteral("..."));
    titleLabel->clear();
    metaLabel->clear();
    hintLabel->setText(QStringLiteral("Klicke eine Folge, um sie direkt abzuspielen."));
    playButton->setText(QStringLiteral("Folge abspielen"));
    // resetDetailPanel has just shown and enabled this button, so hiding it has to come
    // afterwards.
    removeTitleButton->hide();
    removeTitleButton->setEnabled(false);
    // A film shown earlier may have hidden this row.
    navRow->show();
}

// The right panel as it is before a title's content arrives.
void WatchHistoryDialog::resetDetailPanel()
{
    episodesList->clear();
    {
        const QSignalBlocker blocker(seasonCombo);
        seasonCombo->clear();
    }
    seasonCombo->setEnabled(false);
    episodePositionLabel->clear();
    for (HoverButton* button : {playButton, prevButton, nextButton, nextSeasonButton})
        button->setEnabled(false);
    removeEpisodeButton->hide();
    removeEpisodeButton->setEnabled(false);
    removeTitleButton->show();
    removeTitleButton->setText(QStringLiteral("Serie entfernen"));
    removeTitleButton->setEnabled(true);
}

void WatchHistoryDialog::rebuildShowsList()
{
    showsList->clear();
    countLabel->setText(QStringLiteral("%1 Titel").arg(groups.size()));
    // All items go in before the first row widget: inserting items while
    // widgets sit in the list moves every one of them.
    for (int i = 0; i < groups.size(); ++i) {
        auto* item = new QListWidgetItem;
        // At 100 percent the row is 84 high: 72 for the poster, 5 above and 5 below, with 2 to
        // spare.
        item->setSizeHint(QSize(0, scaled(historyPosterSizePercent(), 84)));
        item->setData(Qt::UserRole, i);
        showsList->addItem(item);
    }
    for (int i = 0; i < groups.size(); ++i)
        showsList->setItemWidget(showsList->item(i),
                                 buildShowRow(groups.at(i), historyPosterSizePercent(), nam, showsList));
    // Comes last so that each item has its widget by the time a change of the current row is acted
    // on.
    if (!groups.isEmpty())
        showsList->setCurrentRow(0);
}

void WatchHistoryDialog::loadGroup(int index)
{
    // Also turns away -1, the row of a list with nothing selected.
    if (index < 0 || index >= groups.size())
        return;
    currentGroupRow = index;
    const ShowGroup& group = groups.at(index);
    groupEntries = group.entries;
    currentSeasonIndex = -1;
    currentEpisodeRow = -1;
    seasons.clear();
    episodes.clear();
    // Makes answers for the former title stale. loadSeasonsForGroup reads the new number for its
    // own request, so the raise has to come before that call.
    ++requestToken;
    hasPlayTarget = false;

    titleLabel->setText(group.title);
    posterLabel->setText(QStringLiteral("..."));
    const int percent = historyPosterSizePercent();
    loadPosterKeepingMark(posterLabel, group.posterPath, nam, QSize(scaled(percent, 104), scaled(percent, 156)), 12,
                          QStringLiteral("Kein Bild"));
    // Disables the play button and sets the wording for a series, so it must run before the film
    // branch below changes both.
    resetDetailPanel();

    // A film needs nothing from the catalogue: its row, play button and target are set right here,
    // and the return keeps the series setup from running.
    if (group.isMovie) {
        navRow->hide();
        removeTitleButton->setText(QStringLiteral("Film entfernen"));
        removeTitleButton->setToolTip(QStringLiteral("Diesen Film aus dem Verlauf entfernen"));
        metaLabel->setText(QStringLiteral("Film · zuletzt %1").arg(formatHistoryTime(group.lastWatchedAt)));
        hintLabel->setText(QStringLiteral("Klicke, um den Film erneut abzuspielen."));
        auto* item = new QListWidgetItem;
        item->setSizeHint(QSize(0, 54));
        episodesList->addItem(item);
        episodesList->setItemWidget(item, buildMovieRow(group.lastWatchedAt, episodesList));
        episodesList->setCurrentRow(0);
        playButton->setText(QStringLiteral("Film abspielen"));
        playButton->setEnabled(true);
        hasPlayTarget = true;
        return;
    }

    navRow->show();
    removeEpisodeButton->show();
    removeEpisodeButton->setText(QStringLiteral("Folge entfernen"));
    removeEpisodeButton->setToolTip(QStringLiteral("Nur die ausgewählte gesehene Folge entfernen"));
    removeTitleButton->setText(QStringLiteral("Serie entfernen"));
    removeTitleButton->setToolTip(QStringLiteral("Diese Serie mit allen gesehenen Folgen entfernen"));
    hintLabel->setText(QStringLiteral("Klicke eine Folge, um sie direkt abzuspielen."));
    const QString count = group.entries.size() == 1 ? QStringLiteral("1 Folge gesehen")
                                                    : QStringLiteral("%1 Folgen gesehen").arg(group.entries.size());
    metaLabel->setText(QStringLiteral("%1 · zuletzt %2").arg(count, formatHistoryTime(group.lastWatchedAt)));
    playButton->setText(QStringLiteral("Folge abspielen"));
    showTextRow(QStringLiteral("Lade Staffeln..."));
    // Has to stay the last step: without an api the answer comes within this call and replaces the
    // loading text, so a later write to the list or play button would undo the result.
    loadSeasonsForGroup(index);
}

void WatchHistoryDialog::selectShow(const HistoryEntry& entry)
{
    const QString key = HistoryGrouping::mediaKey(entry);
    for (int i = 0; i < groups.size(); ++i) {
        // Compares the keys HistoryGrouping makes for entry and group; the index found is also the
        // list row.
        if (HistoryGrouping::mediaKey(groups.at(i)) == key) {
            showsList->setCurrentRow(i);
            return;
        }
    }
}

bool WatchHistoryDialog::confirmRemoval(const QString& text)
{
    GlassMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Aus Verlauf entfernen"));
    // The text can carry a title from outside: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(GlassMessageBox::Question);
    QPushButton* remove = box.addButton(QStringLiteral("Entfernen"), GlassMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), GlassMessageBox::RejectRole);
    remove->setCursor(Qt::PointingHandCursor);
    cancel->setCursor(Qt::PointingHandCursor);
    // Events go on running while the box is open, so the dialog's lists may change before this
    // returns. Callers copy what they need afterwards.
    box.exec();
    // Just the remove button counts as a yes; cancelling or closing the box leaves the history
    // alone.
    return box.clickedButton() == remove;
}

// The text says that nothing was removed, so callers show it only after a failed write and then
// return without a signal or a reload.
void WatchHistoryDialog::showWriteFailure()
{
    GlassMessageBox::showWarning(this, QStringLiteral("Fehler"),
                                 QStringLiteral("Der Verlauf konnte nicht gespeichert werden. Es wurde nichts "
                                                "entfernt."));
}

void WatchHistoryDialog::clearHistory()
{
    if (!confirmRemoval(QStringLiteral("Möchtest du den gesamten Verlauf löschen?")))
        return;
    if (!WatchHistoryStore::clear()) {
        showWriteFailure();
        return;
    }
    // Sent once the store is written but before the reload, so a listener runs while this dialog
    // still holds its old lists.
    Q_EMIT historyChanged();
    loadHistory();
}

void WatchHistoryDialog::removeCurrentTitle()
{
    if (currentGroupRow < 0 || currentGroupRow >= groups.size())
        return;
    // A copy and not a reference, because it is used again after the question, when groups may
    // have been replaced.
    const ShowGroup group = groups.at(currentGroupRow);
    const QString text = group.isMovie
        ? QStringLiteral("Diesen Film aus dem Verlauf entfernen?")
        : QStringLiteral("„") + group.title + QStringLiteral("“ mit allen gesehenen Folgen aus dem Verlauf entfernen?");
    if (!confirmRemoval(text))
        return;
    if (!WatchHistoryStore::removeTitle(group.isMovie, group.showId, group.title)) {
        showWriteFailure();
        return;
    }
    Q_EMIT historyChanged();
    reloadAfterDeletion(currentGroupRow);
}

void WatchHistoryDialog::removeSelectedEntry()
{
    if (currentGroupRow < 0 || currentGroupRow >= groups.size())
        return;
    // A film has no single episode to take out, so the whole title goes, with that method's own
    // question.
    if (groups.at(currentGroupRow).isMovie) {
        removeCurrentTitle();
        return;
    }
    const int row = episodesList->currentRow();
    if (currentSeasonIndex < 0 || currentSeasonIndex >= seasons.size() || row < 0 || row >= episodes.size())
        return;
    const int season = seasons.at(currentSeasonIndex).seasonNumber;
    const int episode = episodes.at(row).episodeNumber;
    // Applies the same test as isWatched: an episode that is listed but not in the history isn't
    // found, and no question is asked.
    const auto found = std::find_if(groupEntries.cbegin(), groupEntries.cend(), [&](const HistoryEntry& e) {
        return !e.isMovie && e.season == season && e.episode == episode;
    });
    if (found == groupEntries.cend())
        return;
    // Copied before the box opens; the iterator would dangle if groupEntries were replaced
    // meanwhile.
    const HistoryEntry entry = *found;
    if (!confirmRemoval(QStringLiteral("Folge %1 aus dem Verlauf entfernen?").arg(episode)))
        return;
    if (!WatchHistoryStore::remove(entry)) {
        showWriteFailure();
        return;
    }
    Q_EMIT historyChanged();
    reloadAfterDeletion(currentGroupRow);
}

// The row keeps its place after any removal, even when the title it showed
// moved down the list (its newest episode gone) or went altogether.
void WatchHistoryDialog::reloadAfterDeletion(int index)
{
    // Sets currentGroupRow to -1 and selects row 0, but index was passed by value and still holds
    // the old place.
    loadHistory();
    // After the last of five titles is removed, index 4 is clamped to the range 0 to 3 and gives
    // 3. The check for an empty list is needed because std::clamp is undefined when its upper
    // bound, here -1, lies below the lower one.
    if (!groups.isEmpty())
        showsList->setCurrentRow(std::clamp(index, 0, int(groups.size()) - 1));
}
