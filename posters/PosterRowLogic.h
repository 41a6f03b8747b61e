#pragma once

#include "core/Types.h"

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

// Measures and rules of the poster rows and the search grid that need no
// widget, kept apart so they can be checked on their own.
namespace PosterRowLogic {

// A press has to travel this far sideways before it scrolls the row; anything
// shorter still ends in a click on the card under the pointer.
constexpr int dragStartDistance = 6;
// Scrolling to within this distance of the row's end asks for the next page.
constexpr int endZone = 200;
// A page leaves the arrow buttons' width on screen, but never moves less
// than about one card.
constexpr int minPageStep = 240;
constexpr int pageStepInset = 188;
constexpr int focusScrollMs = 900;
constexpr int buildIntervalMs = 12;
constexpr int cardsPerTick = 2;
// Room below the poster for the title lines, the rating pill and the hover
// growth of a card.
constexpr int textRoom = 122;
constexpr int bottomRoom = 8;
constexpr int sideMargin = 12;
constexpr int cardSpacing = 8;
// A card at rest is its poster width plus its own margins.
constexpr int cardFrame = 8;

inline bool startsDrag(int dx)
{
    return std::abs(dx) >= dragStartDistance;
}

inline int pageStep(int viewportWidth)
{
    return std::max(minPageStep, viewportWidth - pageStepInset);
}

inline int pageTarget(int value, int direction, int viewportWidth, int minimum, int maximum)
{
    const long long target = static_cast<long long>(value) + static_cast<long long>(direction) * pageStep(viewportWidth);
    return static_cast<int>(std::clamp<long long>(target, minimum, std::max(minimum, maximum)));
}

// A row whose content fits its viewport (maximum 0) never asks for more.
inline bool nearRowEnd(int value, int maximum)
{
    return maximum > 0 && value >= maximum - endZone;
}

// The extra height the auto-focus row keeps free for its enlarged card.
inline int focusRoom(int cardHeight, bool autoFocusRow, double autoFocusScale)
{
    if (!autoFocusRow)
        return 0;
    return qRound(cardHeight * std::max(0.0, autoFocusScale - 1.0));
}

inline int scrollAreaHeight(int cardHeight, bool autoFocusRow, double autoFocusScale)
{
    return cardHeight + textRoom + focusRoom(cardHeight, autoFocusRow, autoFocusScale);
}

inline int gridColumns(int width, int cardWidth)
{
    const int pitch = std::max(1, cardWidth + cardFrame + cardSpacing);
    return std::max(1, (width - 2 * sideMargin) / pitch);
}

// Where a card stands, seen from the row's view, for its poster: within
// loadViews viewport widths of the view it holds (or gets back) its poster,
// so a page scroll finds it ready; beyond releaseViews it gives it up. In
// between it keeps what it has, so a card at the edge does not flip back and
// forth.
enum class PosterResidency { Load, Keep, Release };
constexpr int posterLoadViews = 1;
constexpr int posterReleaseViews = 2;

inline PosterResidency posterResidency(int cardLeft, int cardRight, int viewLeft, int viewWidth)
{
    const long long width = std::max(viewWidth, 1);
    const long long viewRight = static_cast<long long>(viewLeft) + width - 1;
    long long distance = 0;
    if (cardRight < viewLeft)
        distance = static_cast<long long>(viewLeft) - cardRight;
    else if (cardLeft > viewRight)
        distance = cardLeft - viewRight;
    if (distance <= posterLoadViews * width)
        return PosterResidency::Load;
    if (distance > posterReleaseViews * width)
        return PosterResidency::Release;
    return PosterResidency::Keep;
}

// Where the card at `index` of a row starts, at rest; hover growth moves it
// by a few pixels at most, which the residency rule does not care about.
inline long long restingCardLeft(qsizetype index, int cardWidth)
{
    return sideMargin + static_cast<long long>(index) * (cardWidth + cardFrame + cardSpacing);
}

// Two entries count as the same card when id and title agree; ratings and
// poster paths may change without a rebuild.
inline bool sameItem(const MediaItem& a, const MediaItem& b)
{
    return a.id == b.id && a.title == b.title;
}

inline bool sameItems(const QList<MediaItem>& a, const QList<MediaItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameItem(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// True when `list` can stand for cards that already show `shown`, in order:
// it starts with exactly those items and may only add more behind them.
inline bool startsWithItems(const QList<MediaItem>& list, const QList<MediaItem>& shown)
{
    if (list.size() < shown.size())
        return false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!sameItem(list.at(i), shown.at(i)))
            return false;
    }
    return true;
}

} // namespace PosterRowLogic
