/*
 * Pure functions behind the search field: each decides from its arguments alone, and queries are
 * compared in trimmed form.
 */
#include "browse/SearchState.h"

#include <algorithm>

namespace SearchState {

QString queryOf(const QString& text)
{
    return text.trimmed();
}

bool isSearchable(const QString& query)
{
    return query.size() >= kMinQueryLength;
}

bool isCurrent(const Request& request, const QString& fieldText, bool seriesMode)
{
    return request.seriesMode == seriesMode && queryOf(fieldText) == request.query;
}

bool clearButtonVisible(const QString& text)
{
    return !text.isEmpty();
}

QPoint clearButtonPosition(const QSize& field, const QSize& button)
{
    const int x = std::max(0, field.width() - button.width() - kClearButtonInset);
    const int free = field.height() - button.height();
    const int y = free >= 2 ? free / 2 : 0;
    return {x, y};
}

std::optional<int> revealTarget(int fieldTop, int minimum, int maximum, int current)
{
    // The minimum is applied last, so it wins. With fieldTop 300 and a range of 0 to 1000 the
    // target is 204: from 210 the page scrolls, from 209 it stays.
    const int target = std::max(std::min(fieldTop - kRevealOffset, maximum), minimum);
    if (target < current && current - target > kRevealDeadBand)
        return target;
    return std::nullopt;
}

} // namespace SearchState
