/*
 * Computes visibility, texts and sizes afresh from the window width and the mode, keeping no
 * state. The thresholds compare the full window width, the maximum widths the smaller content
 * width.
 */
#include "browse/ResponsiveLayout.h"

#include <algorithm>

int ResponsiveLayout::contentWidth(int windowWidth)
{
    return std::max(260, windowWidth - 32);
}

ResponsiveLayout ResponsiveLayout::forWidth(int w, bool seriesMode)
{
    const int c = contentWidth(w);
    ResponsiveLayout l;
    l.titleVisible = w >= 480;
    l.aliasVisible = w >= 700;
    if (w >= 600) {
        l.historyText = QStringLiteral("  Verlauf");
        l.historySize = QSize(108, 34);
    } else {
        l.historySize = QSize(42, 34);
    }
    if (w >= 460) {
        l.modeText = seriesMode ? QStringLiteral("Serien") : QStringLiteral("Filme");
        l.modeWidth = 80;
    } else {
        l.modeText = seriesMode ? QStringLiteral("S") : QStringLiteral("F");
        l.modeWidth = 40;
    }
    // A 500 px window gives 468 for both; the caps take over above 792 and 982 px.
    l.nowWatchingMaxWidth = std::min(c, 760);
    l.searchInputMaxWidth = std::min(c, 950);
    l.searchResultsMaxWidth = c;
    l.nowWatchingPosterVisible = w >= 430;
    l.seasonButtonVisible = w >= 560;
    l.episodeVisible = w >= 360;
    return l;
}
