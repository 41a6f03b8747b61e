#pragma once

#include "core/Types.h"
#include "playback/HistoryGrouping.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

class HoverButton;
class QBoxLayout;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QNetworkAccessManager;
class RowHoverTracker;
class TmdbApi;
class WindowDrag;
namespace Glass {
struct Look;
}

// The modal history browser: the watched titles on the left, the chosen
// title's seasons and episodes on the right, removal and play in the footer.
// Built on the caller's stack for one exec(); it reports a choice through
// resumeRequested and never closes itself on play.
//
// One class over three files: WatchHistoryDialog.cpp (window, widgets,
// glass), WatchHistoryDialogTitles.cpp (title list, detail card,
// removal) and WatchHistoryDialogEpisodes.cpp (seasons, episodes,
// navigation, play).
class WatchHistoryDialog : public QDialog
{
    Q_OBJECT
public:
    using ShowGroup = HistoryGroup;
    enum EpisodeFocus { FocusMostRecent = 0, FocusFirst = 1, FocusLast = 2 };

    // api and nam are borrowed. Shows the stored history at once, its newest
    // title selected.
    WatchHistoryDialog(TmdbApi* api, QNetworkAccessManager* nam, QWidget* parent);
    ~WatchHistoryDialog() override;

    // Makes the entry's title current; an unknown title changes nothing.
    void selectShow(const HistoryEntry& entry);

    // Rejects the dialog, and any box it has open, without removing anything:
    // for a session change, which switches the folder its removals write to.
    void closeUnchanged();

Q_SIGNALS:
    void resumeRequested(const HistoryEntry& entry);
    // The stored history was changed by a removal.
    void historyChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct WatchHistoryDialogTestProbe;

    // --- window and widgets (WatchHistoryDialog.cpp) ------------------------
    static const Glass::Look& glassLook();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildContent(QWidget* parent);
    QWidget* buildDetailCard(QWidget* parent);
    QWidget* buildNavRow(QWidget* parent);
    QWidget* buildEmptyState(QWidget* parent);
    // Returns the footer's close button.
    HoverButton* buildFooter(QWidget* parent, QBoxLayout* layout);
    void connectWidgets(HoverButton* closeButton, HoverButton* footerClose);

    // --- titles and removal (WatchHistoryDialogTitles.cpp) -----------------
    void loadHistory();
    void rebuildShowsList();
    void loadGroup(int index);
    bool confirmRemoval(const QString& text);
    void clearHistory();
    void removeCurrentTitle();
    void removeSelectedEntry();
    void reloadAfterDeletion(int index);
    void showEmptyState();
    void resetDetailPanel();
    void showWriteFailure();

    // --- seasons, episodes, navigation, play (WatchHistoryDialogEpisodes.cpp)
    // The rules for the episode rows, part of the episode list's style sheet.
    static QString episodeRowStyleSheet();
    bool isWatched(int season, int episode) const;
    qint64 watchedAtFor(int season, int episode) const;
    void loadSeasonsForGroup(int index);
    void onSeasonsLoaded(const QList<SeasonInfo>& answer);
    void onEpisodesLoaded(const QList<EpisodeInfo>& answer, const SeasonInfo& season, EpisodeFocus focus);
    void populateSeasonCombo();
    void loadSeason(int index, EpisodeFocus focus);
    void rebuildEpisodeList(EpisodeFocus focus);
    void updateEpisodeSelection();
    void goPrevEpisode();
    void goNextEpisode();
    void goNextSeason();
    void onSeasonChanged(int index);
    void playSelected();
    void onEpisodeClicked(QListWidgetItem* item);
    void playEpisodeAt(int row);
    void showTextRow(const QString& text);
    void selectEpisodeRow(int row);
    bool isMovieGroup() const;

    TmdbApi* api = nullptr;              // borrowed
    QNetworkAccessManager* nam = nullptr; // borrowed
    QList<ShowGroup> groups;
    QList<HistoryEntry> groupEntries;
    QList<SeasonInfo> seasons;
    QList<EpisodeInfo> episodes;
    int currentGroupRow = -1;
    int currentSeasonIndex = -1;
    int currentEpisodeRow = -1;
    // Numbers the loads; a catalogue answer carrying an older number is stale.
    int requestToken = 0;
    QWidget* borderOverlay = nullptr;
    QWidget* contentWidget = nullptr;
    QWidget* emptyWidget = nullptr;
    QListWidget* showsList = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* posterLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* metaLabel = nullptr;
    QLabel* hintLabel = nullptr;
    QWidget* navRow = nullptr;
    HoverButton* prevButton = nullptr;
    HoverButton* nextButton = nullptr;
    QLabel* episodePositionLabel = nullptr;
    QComboBox* seasonCombo = nullptr;
    HoverButton* nextSeasonButton = nullptr;
    QListWidget* episodesList = nullptr;
    HoverButton* playButton = nullptr;
    HoverButton* clearButton = nullptr;
    HoverButton* removeEpisodeButton = nullptr;
    HoverButton* removeTitleButton = nullptr;
    bool hasPlayTarget = false;
    RowHoverTracker* showsHover = nullptr;
    RowHoverTracker* episodesHover = nullptr;
    WindowDrag* drag = nullptr;
    QImage glass;
};
