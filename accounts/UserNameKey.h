#pragma once

#include <QString>

// The database key of a user name: trimmed, lower-cased, every run of white
// space one "-", the characters ".#$[]/" dropped. May come out empty; every
// caller tests for that. The key is still raw text: it goes into an address
// only through usernameKeyPath().
QString usernameKey(const QString& name);

// The key as one percent-encoded path segment, so no name ("?", "#", "%",
// "..") can reach another node or end the path early.
QString usernameKeyPath(const QString& key);
