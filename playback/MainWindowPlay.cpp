#include "browse/MainWindow.h"

#include "core/GlassMessageBox.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "playback/WebScraper.h"

#include <QPushButton> // GlassMessageBox.h needs the complete type

QString MainWindow::streamQuery(const WatchState& state)
{
    if (state.isMovie)
        return state.showTitle;
    // The resolver reads the two numbers from the end, so commas in the
    // title itself do no harm.
    return QStringLiteral("%1,%2,%3").arg(state.showTitle).arg(state.season).arg(state.episode);
}

void MainWindow::saveWatchState(const WatchState& state)
{
    watchState = state;
    WatchStateStore::save(state);
    updateNowWatchingCard();
    refreshHistory();
    cloudPush();
}

void MainWindow::startPlay(const WatchState& state)
{
    saveWatchState(state);
    // Armed before the call: the resolver may answer inside it.
    pendingStream = state;
    hasPendingStream = true;
    if (!scraper)
        return;
    if (state.isMovie)
        scraper->scrapeAndPlay(streamQuery(state), false, -1, -1, state.showId, keybindings.cineSrcOnly);
    else
        scraper->scrapeAndPlay(streamQuery(state), true, state.season, state.episode, state.showId,
                               keybindings.cineSrcOnly);
}

void MainWindow::playMovie(const MediaItem& item)
{
    WatchState state;
    state.showTitle = item.title;
    state.showId = item.id;
    state.season = 0;
    state.episode = 0;
    state.urlName = item.title;
    state.posterPath = item.posterPath;
    state.isMovie = true;
    startPlay(state);
}

void MainWindow::playEpisode(const MediaItem& item, int season, int episode)
{
    WatchState state;
    state.showTitle = item.title;
    state.showId = item.id;
    state.season = season;
    state.episode = episode;
    state.urlName = item.title;
    state.posterPath = item.posterPath;
    state.isMovie = false;
    startPlay(state);
}

void MainWindow::openEpisodePicker(const MediaItem& item)
{
    // The season and episode picker is not built yet; without a choice from
    // it nothing is saved and nothing plays.
    Q_UNUSED(item);
}

void MainWindow::recordPendingStreamHistory()
{
    if (!hasPendingStream || pendingStream.isEmpty())
        return;
    hasPendingStream = false;
    WatchHistoryStore::record(HistoryEntry::fromWatchState(pendingStream));
    refreshHistory();
    cloudPush();
}

void MainWindow::onScrapingError(const QString& message)
{
    // The watch state stays saved; only the wait for an answer ends.
    hasPendingStream = false;
    GlassMessageBox::showWarning(this, QStringLiteral("Error"), QStringLiteral("Could not play: ") + message);
}

void MainWindow::onPosterClicked(const MediaItem& item)
{
    if (item.isMovie)
        playMovie(item);
    else
        openEpisodePicker(item);
}

void MainWindow::playCurrentWatchState()
{
    if (watchState.isEmpty())
        return;
    startPlay(watchState);
}

void MainWindow::prevEpisodeAction()
{
    if (watchState.isEmpty() || watchState.isMovie || watchState.episode <= 1)
        return;
    --watchState.episode;
    playCurrentWatchState();
}

void MainWindow::nextEpisodeAction()
{
    if (watchState.isEmpty() || watchState.isMovie)
        return;
    ++watchState.episode;
    playCurrentWatchState();
}

void MainWindow::nextSeasonAction()
{
    if (watchState.isEmpty() || watchState.isMovie)
        return;
    ++watchState.season;
    watchState.episode = 1;
    playCurrentWatchState();
}

void MainWindow::showHistoryDialog(const HistoryEntry* entry)
{
    // The history dialog is not built yet.
    Q_UNUSED(entry);
}

void MainWindow::openHistoryDialog()
{
    showHistoryDialog(nullptr);
}

void MainWindow::openHistoryDialogFor(const HistoryEntry& entry)
{
    showHistoryDialog(&entry);
}
