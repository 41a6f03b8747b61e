#pragma once

#include <QByteArray>
#include <QNetworkRequest>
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
// The records of the collection whose "uid" is uid, by the database's own
// query: "/usernames.json?orderBy=%22uid%22&equalTo=<uid as a JSON string>",
// both values percent-encoded. The database answers it only with an index
// on "uid" for "/usernames" in its rules, and with 400 without one.
QString recordsOfUid(const QString& uid);

// Credentials and tokens travel over https only; plain http is allowed to
// this machine alone (tests, the local emulator).
bool isSafe(const QUrl& url);

// A request to one of these services: never from or into the disk cache,
// and no redirect followed (it could carry a password or a token
// elsewhere). contentType, when given, is the body's.
QNetworkRequest request(const QUrl& url, const QByteArray& contentType = QByteArray());

} // namespace ServiceAddresses
