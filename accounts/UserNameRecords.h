#pragma once

#include <QJsonObject>
#include <QString>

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
