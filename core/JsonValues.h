#pragma once

// Reading values of outside JSON: a value of the wrong type counts as
// missing, never as a converted guess.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <limits>
#include <optional>

namespace JsonValues {

// A number that is a whole qint64, or nothing (a fraction, an out-of-range
// value, a string).
inline std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives the fallback both for a real 0 and for a fraction or an
    // out-of-range value; the double tells them apart.
    const qint64 n = value.toInteger(0);
    if (n == 0 && value.toDouble() != 0.0)
        return std::nullopt;
    return n;
}

// A whole number that fits an int, else fallback.
inline int wholeInt(const QJsonValue& value, int fallback)
{
    const std::optional<qint64> n = wholeNumber(value);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return fallback;
    return int(*n);
}

// The member's text, empty when it is missing or no string.
inline QString text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace JsonValues
