#pragma once

#include "core/Network.h"

#include <QJsonObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QObject;

// Reading the user-name records of the database. A record is a node under
// "/usernames/<key>" with the text fields "email" and "uid"; the same node
// also holds the user's cloud data, which these rules ignore.

// The record of a node: the node itself when it has a non-empty "uid" or
// "email" text, else its first such child object in key order, else empty.
QJsonObject mappingEntry(const QJsonObject& node);

// The owner of a node: its record's "uid" text, empty when none.
QString mappingUid(const QJsonObject& node);

// The first key of the collection, in key order, whose record names uid;
// empty when none does or uid is empty.
QString usernameForUid(const QJsonObject& all, const QString& uid);

// What one read of the whole collection may cost (the lookup's fallback and
// the administrator's listing): it holds every account's history (300
// entries, about 40 KB each).
inline constexpr Net::Limits kCollectionLimits{16 * Net::kMiB, 45000, false};

// The name an account owns, looked up in the database: the records naming
// uid by the database's query; only when the database has no index for it
// (400), the whole collection. An empty answer to the query is the answer:
// no record names the account. usernameForUid picks the key from whichever
// answer came. done(result, key) runs once from the event loop, unless
// context goes first; key is empty unless result is Answered and a record
// names uid. The reads carry no credentials.
enum class UsernameLookup {
    Answered,
    NoAnswer,   // the database could not tell (not configured, no answer, an error)
    NeedsIndex, // no index rule and the collection is past kCollectionLimits:
                // no later read can tell either
};
using UsernameFound = std::function<void(UsernameLookup result, const QString& key)>;
void lookUpUsername(QNetworkAccessManager* manager, const QString& uid, int deadlineMs, QObject* context,
                    UsernameFound done);
