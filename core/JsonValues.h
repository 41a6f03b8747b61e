#pragma once

// Reading values of outside JSON: a value of the wrong type counts as
// missing, never as a converted guess.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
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

// Whether bytes are one whole JSON value ("null" and bare values included),
// spacing aside. An answer cut short, or an empty one, is not: it must not
// be read as "nothing there".
inline bool isWholeValue(const QByteArray& bytes)
{
    const QByteArray trimmed = bytes.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Wrapped in a list, so that a bare value parses too; more than one
    // value, or a cut one, does not give a list of exactly one.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]", &error);
    return error.error == QJsonParseError::NoError && doc.array().size() == 1;
}

} // namespace JsonValues
