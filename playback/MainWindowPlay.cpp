/*
 * Starts playback of movies and episodes and keeps the watch state, the history and the cloud in
 * step with it. Poster clicks, history entries and the previous, next and season steps lead to
 * startPlay(), which saves the state first and then asks the scraper for a stream. The request
 * waits in pendingStream until recordPendingStreamHistory() writes it to the history or
 * onScrapingError() drops it, so a title that could not be resolved changes the watch state but
 * adds no history entry.
 */
#include "browse/MainWindow.h"

#include "core/GlassMessageBox.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "playback/EpisodePickerDialog.h"
#include "playback/WebScraper.h"

#include <QPushButton> // GlassMessageBox.h needs the complete type

#include <limits>

// A show titled "A, B" at season 2, episode 5 gives "A, B,2,5"; a movie gives its bare title.
QString MainWindow::streamQuery(const WatchState& state)
{
    if (state.isMovie)
        return state.showTitle;
    // The resolver reads the two numbers from the end, so commas in the
    // title itself do no harm. One arg() call: a "%2" inside the title must
    // not be taken for a place-holder.
    return QStringLiteral("%1,%2,%3")
        .arg(state.showTitle, QString::number(state.season), QString::number(state.episode));
}

void MainWindow::saveWatchState(const WatchState& state)
{
    // playCurrentWatchState() passes watchState itself, so this can be a self-assignment, which
    // changes nothing.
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
    // A movie's numbers go out as -1, although playMovie() saves 0 for both.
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
    EpisodePickerDialog picker(item, tmdb, this);
    if (picker.exec() != QDialog::Accepted)
        return;
    playEpisode(item, picker.selectedSeason, picker.selectedEpisode);
}

void MainWindow::recordPendingStreamHistory()
{
    if (!hasPendingStream || pendingStream.isEmpty())
        return;
    // Cleared before the write, so a further call for the same stream adds no second entry.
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
    // Episode 1 is the lower end: the step does not go back into the previous season.
    if (watchState.isEmpty() || watchState.isMovie || watchState.episode <= 1)
        return;
    // Changed in place, because playCurrentWatchState() reads the member; startPlay() then saves
    // the new number.
    --watchState.episode;
    playCurrentWatchState();
}

void MainWindow::nextEpisodeAction()
{
    // A state from outside may already hold the largest number: the step
    // stops there instead of overflowing.
    if (watchState.isEmpty() || watchState.isMovie || watchState.episode == std::numeric_limits<int>::max())
        return;
    ++watchState.episode;
    playCurrentWatchState();
}

void MainWindow::nextSeasonAction()
{
    if (watchState.isEmpty() || watchState.isMovie || watchState.season == std::numeric_limits<int>::max())
        return;
    // The episode restarts at 1, so season 2, episode 9 leads to season 3, episode 1.
    ++watchState.season;
    watchState.episode = 1;
    playCurrentWatchState();
}

void MainWindow::resumeHistoryEntry(const HistoryEntry& entry)
{
    // An entry needs an id or a title, since without both there is nothing to search for.
    if (entry.showId == 0 && entry.showTitle.isEmpty())
        return;
    MediaItem item;
    item.id = entry.showId;
    item.title = entry.showTitle;
    item.posterPath = entry.posterPath;
    item.isMovie = entry.isMovie;
    if (item.isMovie)
        playMovie(item);
    else
        playEpisode(item, entry.season, entry.episode);
}
