#pragma once

#include <QString>

class QUrl;

// Addresses of the identity service, the token service and the realtime
// database, built from the configuration. Each is empty when its service is
// not configured; a request to an empty address is not sent.
namespace ServiceAddresses {

// "<identity>/accounts:<method>?key=<api key>"
QString identity(const QString& method);
// "<token service>?key=<api key>"
QString token();
// The database address followed by path ("/usernames.json").
QString database(const QString& path);
// The user-name record of a key ("/usernames/<key>.json"), the key encoded
// as one path segment.
QString record(const QString& key);
// The whole user-name collection.
QString collection();

// Credentials and tokens travel over https only; plain http is allowed to
// this machine alone (tests, the local emulator).
bool isSafe(const QUrl& url);

} // namespace ServiceAddresses
