#pragma once

#include "core/Types.h"

#include <QDialog>
#include <QImage>
#include <QList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class RowHoverTracker;
class TmdbApi;
class WindowDrag;

// The modal chooser of a season and then an episode of a show. Built on the
// caller's stack for one exec(); after Accepted the two selected fields hold
// the choice. One list switches between the seasons and the episodes of one
// season, both loaded from the catalogue each time they are shown.
class EpisodePickerDialog : public QDialog
{
    Q_OBJECT
public:
    enum View { Seasons = 0, Episodes = 1 };

    // Starts loading the seasons at once.
    EpisodePickerDialog(const MediaItem& item, TmdbApi* api, QWidget* parent);

    // The choice; -1 unless exec() returned Accepted.
    int selectedSeason = -1;
    int selectedEpisode = -1;

    void showSeasons();
    // episodeCount is the season's own count: the rows when the catalogue
    // gives no episodes.
    void showEpisodes(int season, int episodeCount);
    // A click on a row: a season opens its episodes, an episode is the choice.
    void onItemActivated(QListWidgetItem* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct EpisodePickerTestProbe;

    void fillSeasons(const QList<SeasonInfo>& answer);
    void fillEpisodes(const QList<EpisodeInfo>& answer, int episodeCount);

    MediaItem item;
    TmdbApi* api = nullptr; // borrowed
    QListWidget* list = nullptr;
    QLabel* header = nullptr;
    QList<SeasonInfo> seasons;   // row i of the seasons view
    QList<EpisodeInfo> episodes; // row i of the episodes view
    RowHoverTracker* hover = nullptr;
    WindowDrag* drag = nullptr;
    int currentSeason = -1;
    int view = Seasons;
    QImage glass;
    // Numbers the catalogue requests; only the latest one's answer is used.
    int requestToken = 0;
};
