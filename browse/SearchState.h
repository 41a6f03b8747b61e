#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

// The rules of the search field, free of widgets: when a text is searched,
// when an answer still belongs to what the user sees, and where the field's
// clear button and the page scroll go.
namespace SearchState {

// The debounce after the last edit, in ms.
inline constexpr int kDebounceMs = 300;
// Fewer characters than this (after trimming) are not searched.
inline constexpr int kMinQueryLength = 2;
// The field's top lands this far below the top of the view when revealed.
inline constexpr int kRevealOffset = 96;
// Smaller scroll distances are not worth an animation.
inline constexpr int kRevealDeadBand = 5;
// Gap between the clear button and the field's right edge.
inline constexpr int kClearButtonInset = 8;

// The query an edit leaves: the text without leading and trailing blanks.
QString queryOf(const QString& text);
bool isSearchable(const QString& query);

// What a search request was made for, captured with its completion.
struct Request
{
    QString query;
    bool seriesMode = true;
};

// An answer is shown only while the field still holds the requested text and
// the catalogue mode is still the one it was asked in.
bool isCurrent(const Request& request, const QString& fieldText, bool seriesMode);

// Blanks count: a field holding only blanks still has something to clear.
bool clearButtonVisible(const QString& text);

// Top-left corner of the clear button inside the field: at the right edge
// with the inset, vertically centred.
QPoint clearButtonPosition(const QSize& field, const QSize& button);

// The scroll value that brings the field back into view, or nothing when the
// page is already higher or within the dead band of it. Never scrolls down.
std::optional<int> revealTarget(int fieldTop, int minimum, int maximum, int current);

} // namespace SearchState
