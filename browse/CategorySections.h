#pragma once

#include <QList>
#include <QRect>
#include <QString>

// The fixed table of the browse page's category sections and the small rules
// that decide which of them show, what they are called and which wait to be
// built. Free of widgets, so the rules can be checked on plain values.
namespace CategorySections {

struct Category
{
    QString key;
    QString title;  // the title the section is built with
    bool inShows;   // shown in the shows mode
    bool inMovies;  // shown in the movies mode
};

// All 21 sections, top to bottom.
const QList<Category>& table();

// Which mode shows a key is CategoryKeys::isShownInMode; the flags of the
// table agree with it.

// The title a mode gives a section; empty for a key whose title does not
// follow the mode.
QString modeTitle(const QString& key, bool seriesMode);

// "categorySection_" + key, and back.
inline constexpr int kObjectNamePrefixLength = 16;
QString objectNameFor(const QString& key);
QString keyFromObjectName(const QString& objectName);

// Whether a widget at `geometry` (in page coordinates) is in view of the
// visible page rectangle. The section insertion counts everything as in
// view while the page has no visible rectangle yet; the pending-row pass
// counts nothing.
bool inView(const QRect& geometry, const QRect& visiblePage, bool emptyCountsAsInView);

// What the pending-row pass needs to know of one section.
struct RowState
{
    QString key;
    bool hasRow = false;
    QString pendingKey;   // the row waits for this mode key; empty when built
    bool sectionVisible = false;
    QRect geometry;       // the section's, in page coordinates
};

// Index of the row the pass builds next: the first, in the given order,
// that waits for `modeKey`, belongs to a visible section and is in view.
// -1 when there is none.
int nextPendingRow(const QList<RowState>& states, const QString& modeKey, const QRect& visiblePage);

// Rows that flash the refresh band: at most this many.
inline constexpr int kMaxRefreshRows = 4;

// Timing of the page's spread-out work.
inline constexpr int kSectionInsertMs = 45;
inline constexpr int kFirstPendingRowMs = 30;
inline constexpr int kNextPendingRowMs = 40;
inline constexpr int kShimmerFirstFadeMs = 360;
inline constexpr int kShimmerLastFadeMs = 1200;

} // namespace CategorySections
