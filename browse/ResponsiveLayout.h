#pragma once

#include <QSize>
#include <QString>

// What the main window shows at a given width: the rules alone, without
// widgets, so the thresholds can be checked as a table.
struct ResponsiveLayout
{
    bool titleVisible = true;
    bool aliasVisible = true;
    QString historyText;
    QSize historySize;
    QString modeText;
    int modeWidth = 0;
    int nowWatchingMaxWidth = 0;
    int searchInputMaxWidth = 0;
    int searchResultsMaxWidth = 0; // the results section and its grid
    bool nowWatchingPosterVisible = true;
    bool seasonButtonVisible = true;
    bool episodeVisible = true;

    // The content width at a window width: 32 px less, never below 260.
    static int contentWidth(int windowWidth);
    // seriesMode picks the mode button's text ("Serien"/"S" or "Filme"/"F").
    static ResponsiveLayout forWidth(int windowWidth, bool seriesMode);
};
