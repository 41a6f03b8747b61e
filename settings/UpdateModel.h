#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The update check's rules that need neither a window nor the network.
namespace UpdateModel {

// Version numbers of a version text: an optional leading "v", parts split at
// "." (empty parts skipped), each part's leading decimal digits (0 without
// any or out of int range), padded with 0 to at least three numbers. The
// part count is capped, so a hostile text cannot size the list.
QList<int> parseVersion(const QString& text);

// True when remote is a later version than local, position by position,
// missing positions counting as 0.
bool isNewer(const QString& local, const QString& remote);

// The project site's answer "versionWin.json".
struct Manifest
{
    QString version;
    QUrl downloadUrl;
    QString sha256;
    QString changelog;
    qint64 size = 0; // announced installer size in bytes; 0 when not given

    // Version and an http(s) download address present, and a version that
    // can be part of a file name in the temporary folder.
    bool complete = false;
};

// Longest version text accepted; it becomes part of a file name.
constexpr int kMaxVersionLength = 64;
// Longest change log shown in the offer box; the rest is cut.
constexpr int kMaxChangelogLength = 4000;

// Reads a manifest body. Text keys are JSON strings, trimmed; any other type
// or a missing key is empty; a body that is not a JSON object has no keys.
Manifest parseManifest(const QByteArray& body);

// True when the installer's digest (hex, as computed) equals the expected
// text: the whole text, ignoring case and surrounding blanks. An empty
// expected text never matches.
bool digestMatches(const QString& expected, const QString& actualHex);

// HTML-escaped, line feeds as <br>, for server text inside rich text.
QString escapeHtml(const QString& text);

// The offer box's rich text.
QString offerText(const QString& remoteVersion, const QString& localVersion, const QString& changelog);

// "<tempDir>/Tarvelo-Setup-<version>.exe"
QString installerPath(const QString& tempDir, const QString& version);

// Received bytes as a percentage of total, within 0..100; 0 without a total.
int progressPercent(qint64 received, qint64 total);

// Base address (trailing slashes dropped) + "/tarvelo-site/versionWin.json?t=<epochSeconds>".
QUrl manifestUrl(const QString& projectSiteBase, qint64 epochSeconds);

} // namespace UpdateModel
