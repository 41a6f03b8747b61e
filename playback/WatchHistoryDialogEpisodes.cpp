/*
 * Turns the title chosen in the history dialog into a season box and a list of episodes, and a
 * click or the play button into a resumeRequested signal. The seasons are asked for first, then
 * the episodes of one season; both answers pass through HistoryGrouping together with the stored
 * entries before they are shown. Once the rows are built, one is selected and
 * updateEpisodeSelection derives the buttons from it. These steps share the seasons, the episodes
 * and the current indexes, which have to be reset before a new request, while requestToken decides
 * which answers still count.
 */
#include "playback/WatchHistoryDialog.h"

#include "core/HoverButton.h"
#include "core/HoverRow.h"
#include "core/TextUtil.h"
#include "core/TmdbApi.h"
#include "playback/RowClickThrough.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStyle>

#include <algorithm>

namespace {

// Rules of the episode list's own style sheet: one sheet for every row
// instead of one per row and label, which made long seasons take seconds.
// A row's look follows its "rowState" property.
const char* const kRowStyles =
    "QWidget#episodeRow[rowState=\"current\"] { background-color: rgba(138, 138, 255, 0.20);"
    " border: 1px solid rgba(138, 138, 255, 0.25); border-radius: 9px; }"
    "QWidget#episodeRow[rowState=\"watched\"] { background-color: rgba(255, 255, 255, 0.05);"
    " border: 1px solid rgba(255, 255, 255, 0.06); border-radius: 9px; }"
    "QWidget#episodeRow[rowState=\"plain\"] { background: rgba(255, 255, 255, 0.02); border-radius: 9px; }"
    "QLabel#episodeBadge { background-color: #1E1E2A; color: #8A8AFF; border-radius: 6px;padding: 2px 8px;"
    " font-size: 12px; font-weight: 700; }"
    "QLabel#episodeBadgeWatched { background-color: #232333; color: #7A7A94; border-radius: 6px;padding: 2px 8px;"
    " font-size: 12px; font-weight: 700; }"
    "QLabel#episodeTitle { color: #FFFFFF; font-size: 14px; background: transparent; }"
    "QLabel#episodeTitleWatched { color: #8A8A94; font-size: 14px; background: transparent; }"
    "QLabel#episodeWatched { color: #6E6E88; font-size: 12px; background: transparent; }";

// Widest a title may be drawn, in pixels, before it ends in an ellipsis; the tooltip keeps the
// full text.
constexpr int kEpisodeTitleWidth = 340;
const QColor kWatchedBase(0x16, 0x16, 0x22);

// The object name ties the label to a rule in kRowStyles, so a name without a rule there gives an
// unstyled label. Plain text keeps a title from being read as markup.
QLabel* rowLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The watched flag picks the object names of badge and title once, when the row is built; a later
// change of selection touches only the row's rowState property.
HoverRow* buildEpisodeRow(const EpisodeInfo& episode, bool watched, const QPixmap& playIcon, QWidget* parent)
{
    auto* row = new HoverRow(parent);
    row->setObjectName(QStringLiteral("episodeRow"));
    row->setProperty("rowState", watched ? QStringLiteral("watched") : QStringLiteral("plain"));
    row->setBaseColor(watched ? kWatchedBase : QColor(Qt::transparent));
    row->setHoverColor(QColor(200, 200, 220, 30));
    row->setRadius(9);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(10);

    QLabel* badge = rowLabel(QStringLiteral("E%1").arg(episode.episodeNumber),
                             watched ? "episodeBadgeWatched" : "episodeBadge", row);
    badge->setAlignment(Qt::AlignCenter);
    // E1 and E12 get the same minimum width, so the titles beside them line up as long as the
    // badge text fits.
    badge->setMinimumWidth(42);
    layout->addWidget(badge, 0);

    const QString title = episode.name.isEmpty() ? QStringLiteral("Folge %1").arg(episode.episodeNumber) : episode.name;
    QLabel* name = rowLabel(QString(), watched ? "episodeTitleWatched" : "episodeTitle", row);
    // Measured in the size the label is drawn in, so the elided text fits.
    QFont font = name->font();
    // Repeats the 14px of the title rules in kRowStyles; change both together, or the width
    // measured below is not the width drawn.
    font.setPixelSize(14);
    name->setFont(font);
    name->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, kEpisodeTitleWidth));
    name->setToolTip(plainToolTip(title));
    // A narrow dialog cuts the row's end instead of pushing it past the list.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name, 1);

    if (watched)
        layout->addWidget(rowLabel(QStringLiteral("Gesehen"), "episodeWatched", row), 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(playIcon);
    layout->addWidget(icon, 0);

    makeRowClickThrough(row);
    return row;
}

} // namespace

QString WatchHistoryDialog::episodeRowStyleSheet()
{
    return QString::fromLatin1(kRowStyles);
}

// Searches the entries of the current title only, so loadGroup must have filled groupEntries
// first. Films are skipped, so their season and episode numbers can't match.
bool WatchHistoryDialog::isWatched(int season, int episode) const
{
    return std::any_of(groupEntries.cbegin(), groupEntries.cend(), [&](const HistoryEntry& e) {
        return !e.isMovie && e.season == season && e.episode == episode;
    });
}

qint64 WatchHistoryDialog::watchedAtFor(int season, int episode) const
{
    return HistoryGrouping::watchedAt(groupEntries, season, episode);
}

// Also false when no title is selected; a caller that must tell a series from nothing has to check
// currentGroupRow first, as updateEpisodeSelection does.
bool WatchHistoryDialog::isMovieGroup() const
{
    return currentGroupRow >= 0 && currentGroupRow < groups.size() && groups.at(currentGroupRow).isMovie;
}

// Callers leave episodes empty while this row shows, so a click that reaches onEpisodeClicked with
// row 0 fails the range check there.
void WatchHistoryDialog::showTextRow(const QString& text)
{
    episodesList->clear();
    auto* item = new QListWidgetItem(text);
    // Information only: it is never selected or played.
    item->setFlags(Qt::ItemIsEnabled);
    episodesList->addItem(item);
}

void WatchHistoryDialog::loadSeasonsForGroup(int index)
{
    if (index < 0 || index >= groups.size())
        return;
    const QPointer<WatchHistoryDialog> self(this);
    // Read, not raised, because loadGroup has just raised it. If that gave 5, this request carries
    // 5; loadSeason then makes it 6, and any answer still carrying 5 is dropped.
    const int token = requestToken;
    auto answered = [self, token, index](const QList<SeasonInfo>& answer) {
        // The dialog may be gone, or another title or reload may have come since.
        if (!self || self->requestToken != token || self->currentGroupRow != index)
            return;
        self->onSeasonsLoaded(answer);
    };
    if (!api) {
        // Without a catalogue an empty answer takes the normal path, which leaves
        // seasonsOrFallback only the stored entries to work with.
        answered({});
        return;
    }
    api->getShowSeasons(groups.at(index).showId, answered);
}

void WatchHistoryDialog::onSeasonsLoaded(const QList<SeasonInfo>& answer)
{
    seasons = HistoryGrouping::seasonsOrFallback(answer, groupEntries);
    // The season box then stays as resetDetailPanel left it, empty and disabled.
    if (seasons.isEmpty()) {
        showTextRow(QStringLiteral("Keine Staffeln gefunden"));
        playButton->setEnabled(false);
        return;
    }
    populateSeasonCombo();
    loadSeason(HistoryGrouping::initialSeasonIndex(seasons, groupEntries), FocusMostRecent);
}

void WatchHistoryDialog::populateSeasonCombo()
{
    {
        // The first item added to an empty box becomes current and would signal index 0.
        // currentSeasonIndex is still -1 at that point, so onSeasonChanged could take this for a
        // choice and load the wrong season.
        const QSignalBlocker blocker(seasonCombo);
        seasonCombo->clear();
        for (const SeasonInfo& season : std::as_const(seasons)) {
            QString text = QStringLiteral("Staffel %1").arg(season.seasonNumber);
            if (season.episodeCount > 0)
                text += QStringLiteral(" · %1 Folgen").arg(season.episodeCount);
            seasonCombo->addItem(text);
        }
    }
    seasonCombo->setEnabled(!seasons.isEmpty());
}

// Clears what belongs to the former season, then asks for the new episodes. The focus travels with
// the request and picks the row to select when the answer is in.
void WatchHistoryDialog::loadSeason(int index, EpisodeFocus focus)
{
    if (index < 0 || index >= seasons.size() || currentGroupRow < 0 || currentGroupRow >= groups.size())
        return;
    currentSeasonIndex = index;
    {
        const QSignalBlocker blocker(seasonCombo);
        seasonCombo->setCurrentIndex(index);
    }
    currentEpisodeRow = -1;
    hasPlayTarget = false;
    episodes.clear();
    showTextRow(QStringLiteral("Lade Folgen..."));
    episodePositionLabel->clear();
    playButton->setEnabled(false);
    prevButton->setEnabled(false);
    nextButton->setEnabled(false);
    // Stays usable while episodes load, so seasons can be skipped quickly; each call makes the
    // request before it stale. With three seasons, index 1 enables it (1 < 2) and index 2 does
    // not.
    nextSeasonButton->setEnabled(index < seasons.size() - 1);

    // The request comes after the panel's reset because an answer can arrive within this call, as
    // it does without an api; the loading text would otherwise overwrite the finished list.
    const int token = ++requestToken;
    // A copy for the callback, since seasons may have been replaced by the time the answer comes.
    const SeasonInfo season = seasons.at(index);
    const QPointer<WatchHistoryDialog> self(this);
    auto answered = [self, token, index, season, focus](const QList<EpisodeInfo>& answer) {
        if (!self || self->requestToken != token || self->currentSeasonIndex != index)
            return;
        self->onEpisodesLoaded(answer, season, focus);
    };
    if (!api) {
        answered({});
        return;
    }
    api->getSeasonEpisodes(groups.at(currentGroupRow).showId, season.seasonNumber, answered);
}

void WatchHistoryDialog::onEpisodesLoaded(const QList<EpisodeInfo>& answer, const SeasonInfo& season,
                                          EpisodeFocus focus)
{
    episodes = HistoryGrouping::episodesOrFallback(answer, season, groupEntries);
    if (episodes.isEmpty()) {
        showTextRow(QStringLiteral("Keine Folgen gefunden"));
        playButton->setEnabled(false);
        return;
    }
    rebuildEpisodeList(focus);
}

void WatchHistoryDialog::rebuildEpisodeList(EpisodeFocus focus)
{
    episodesList->clear();
    if (currentSeasonIndex < 0 || currentSeasonIndex >= seasons.size())
        return;
    const int season = seasons.at(currentSeasonIndex).seasonNumber;

    // All items before the first row widget: inserting items while widgets
    // sit in the list moves every one of them.
    QList<bool> watched;
    watched.reserve(episodes.size());
    for (int i = 0; i < episodes.size(); ++i) {
        const int number = episodes.at(i).episodeNumber;
        const bool seen = isWatched(season, number);
        watched.append(seen);
        auto* item = new QListWidgetItem;
        item->setSizeHint(QSize(0, 54));
        item->setData(Qt::UserRole, i);
        // Read back by updateEpisodeSelection to restore the row's look when the selection leaves
        // it.
        item->setData(Qt::UserRole + 1, seen);
        if (seen)
            item->setToolTip(QStringLiteral("Gesehen: %1").arg(formatHistoryTime(watchedAtFor(season, number))));
        episodesList->addItem(item);
    }
    const QPixmap playIcon = QIcon(QStringLiteral(":/icons/play_arrow.svg")).pixmap(16, 16);
    for (int i = 0; i < episodes.size(); ++i)
        episodesList->setItemWidget(episodesList->item(i),
                                    buildEpisodeRow(episodes.at(i), watched.at(i), playIcon, episodesList));

    // With ten episodes FocusLast gives row 9 and FocusFirst row 0. FocusMostRecent uses row 0
    // when mostRecentRow returns a negative number.
    int row = 0;
    if (focus == FocusLast)
        row = int(episodes.size()) - 1;
    else if (focus == FocusMostRecent)
        row = std::max(0, HistoryGrouping::mostRecentRow(episodes, season, groupEntries));
    selectEpisodeRow(row);
}

void WatchHistoryDialog::selectEpisodeRow(int row)
{
    episodesList->setCurrentRow(row);
    // Called directly because setCurrentRow signals nothing when the row is already current, and
    // the buttons would then keep the disabled state from loadSeason.
    updateEpisodeSelection();
    if (QListWidgetItem* item = episodesList->item(row))
        episodesList->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

// Derives the play target, the row looks and the button states from the list's current row. It can
// run again without harm, as it sets states and never toggles them.
void WatchHistoryDialog::updateEpisodeSelection()
{
    if (currentGroupRow < 0 || currentGroupRow >= groups.size()) {
        hasPlayTarget = false;
        currentEpisodeRow = -1;
        return;
    }
    if (isMovieGroup()) {
        hasPlayTarget = true;
        currentEpisodeRow = 0;
        playButton->setText(QStringLiteral("Film abspielen"));
        playButton->setEnabled(true);
        episodePositionLabel->clear();
        prevButton->setEnabled(false);
        nextButton->setEnabled(false);
        nextSeasonButton->setEnabled(false);
        removeEpisodeButton->hide();
        removeEpisodeButton->setEnabled(false);
        removeTitleButton->show();
        removeTitleButton->setEnabled(true);
        removeTitleButton->setText(QStringLiteral("Film entfernen"));
        return;
    }

    const int current = episodesList->currentRow();
    const int count = int(episodes.size());
    // Measured against the episodes and not the list's rows, so a line of text standing in the
    // list is never a play target.
    hasPlayTarget = current >= 0 && current < count;
    for (int i = 0; i < episodesList->count(); ++i) {
        QListWidgetItem* item = episodesList->item(i);
        QWidget* row = episodesList->itemWidget(item);
        if (!row)
            continue;
        const bool seen = item->data(Qt::UserRole + 1).toBool();
        const QString state = i == current ? QStringLiteral("current")
                              : seen       ? QStringLiteral("watched")
                                           : QStringLiteral("plain");
        // Qt does not match style rules again when a property changes, so the row is unpolished
        // and polished by hand. Rows whose state is unchanged are left out: going from row 3 to
        // row 4 restyles just those two.
        if (row->property("rowState").toString() != state) {
            row->setProperty("rowState", state);
            row->style()->unpolish(row);
            row->style()->polish(row);
            row->update();
        }
    }

    const bool seasonValid = currentSeasonIndex >= 0 && currentSeasonIndex < seasons.size();
    const bool laterSeason = seasonValid && currentSeasonIndex < seasons.size() - 1;
    if (hasPlayTarget) {
        currentEpisodeRow = current;
        playButton->setText(QStringLiteral("Folge %1 abspielen").arg(episodes.at(current).episodeNumber));
        episodePositionLabel->setText(QStringLiteral("Folge %1 von %2").arg(current + 1).arg(count));
    } else {
        currentEpisodeRow = -1;
        playButton->setText(QStringLiteral("Folge abspielen"));
        episodePositionLabel->clear();
    }
    playButton->setEnabled(hasPlayTarget);
    // At the edge of a season the buttons lead into the neighbouring one: row 0 of the second
    // season can still go back, while the last row of the last season can't go on.
    prevButton->setEnabled(hasPlayTarget && (current > 0 || currentSeasonIndex > 0));
    nextButton->setEnabled(hasPlayTarget && (current < count - 1 || laterSeason));
    nextSeasonButton->setEnabled(laterSeason);

    removeEpisodeButton->show();
    removeEpisodeButton->setText(QStringLiteral("Folge entfernen"));
    // The order of the tests matters: both at() calls are reached only after hasPlayTarget and
    // seasonValid have proved the indexes. An episode without a stored entry has nothing to
    // remove.
    removeEpisodeButton->setEnabled(hasPlayTarget && seasonValid
                                    && isWatched(seasons.at(currentSeasonIndex).seasonNumber,
                                                 episodes.at(current).episodeNumber));
    removeTitleButton->show();
    removeTitleButton->setText(QStringLiteral("Serie entfernen"));
    removeTitleButton->setEnabled(true);
}

void WatchHistoryDialog::goPrevEpisode()
{
    const int current = episodesList->currentRow();
    if (current > 0 && current - 1 < episodes.size()) {
        selectEpisodeRow(current - 1);
        return;
    }
    // Reached from row 0, and also when no row is current; the earlier season opens on its last
    // episode, so stepping back stays continuous.
    if (currentSeasonIndex > 0)
        loadSeason(currentSeasonIndex - 1, FocusLast);
}

void WatchHistoryDialog::goNextEpisode()
{
    const int current = episodesList->currentRow();
    if (current >= 0 && current < episodes.size() - 1) {
        selectEpisodeRow(current + 1);
        return;
    }
    // After the last episode of a season the next one opens on its first; after the last season
    // nothing happens.
    if (currentSeasonIndex >= 0 && currentSeasonIndex < seasons.size() - 1)
        loadSeason(currentSeasonIndex + 1, FocusFirst);
}

void WatchHistoryDialog::goNextSeason()
{
    if (currentSeasonIndex >= 0 && currentSeasonIndex < seasons.size() - 1)
        loadSeason(currentSeasonIndex + 1, FocusFirst);
}

void WatchHistoryDialog::onSeasonChanged(int index)
{
    // Skips -1, the index of an empty box, and the season that is already loaded.
    if (index >= 0 && index != currentSeasonIndex)
        loadSeason(index, FocusMostRecent);
}

// Builds a new entry from the group and the listed episode instead of looking one up, so an
// episode that was never watched can be played too.
void WatchHistoryDialog::playEpisodeAt(int row)
{
    if (currentGroupRow < 0 || currentGroupRow >= groups.size() || currentSeasonIndex < 0
        || currentSeasonIndex >= seasons.size() || row < 0 || row >= episodes.size())
        return;
    const ShowGroup& group = groups.at(currentGroupRow);
    HistoryEntry entry;
    entry.showTitle = group.title;
    entry.showId = group.showId;
    entry.season = seasons.at(currentSeasonIndex).seasonNumber;
    entry.episode = episodes.at(row).episodeNumber;
    entry.posterPath = group.posterPath;
    entry.isMovie = false;
    entry.watchedAt = QDateTime::currentSecsSinceEpoch();
    // The entry holds its own values by now. The group reference points into groups, which a slot
    // could cause to be reloaded, so it must not be used after the signal.
    Q_EMIT resumeRequested(entry);
}

void WatchHistoryDialog::playSelected()
{
    if (currentGroupRow < 0 || currentGroupRow >= groups.size())
        return;
    const ShowGroup& group = groups.at(currentGroupRow);
    if (!group.isMovie) {
        // updateEpisodeSelection sets hasPlayTarget and currentEpisodeRow together, so the row is
        // valid whenever the flag is true for a series.
        if (hasPlayTarget)
            playEpisodeAt(currentEpisodeRow);
        return;
    }
    HistoryEntry entry;
    // A film reuses its first stored entry with all its fields and gets only a new time; the
    // group's own data serves when there is no entry.
    if (!groupEntries.isEmpty()) {
        entry = groupEntries.first();
    } else {
        entry.showTitle = group.title;
        entry.showId = group.showId;
        entry.posterPath = group.posterPath;
        entry.season = 0;
        entry.episode = 0;
        entry.isMovie = true;
    }
    entry.watchedAt = QDateTime::currentSecsSinceEpoch();
    Q_EMIT resumeRequested(entry);
}

void WatchHistoryDialog::onEpisodeClicked(QListWidgetItem* item)
{
    if (!item || currentGroupRow < 0 || currentGroupRow >= groups.size())
        return;
    // Has to come before the range check: a film's single row has no counterpart in episodes,
    // which is empty, so the check would reject it.
    if (groups.at(currentGroupRow).isMovie) {
        playSelected();
        return;
    }
    const int row = episodesList->row(item);
    if (row < 0 || row >= episodes.size())
        return;
    episodesList->setCurrentRow(row);
    playEpisodeAt(row);
}
