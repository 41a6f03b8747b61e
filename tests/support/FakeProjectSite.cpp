/*
 * Turns test data into GET routes on one fake HTTP server, whose fallback answers 404. A later
 * call for the same path replaces the earlier answer, so a test can change it midway. Manifests
 * built here take their address from the server's port and their digest from the stored installer
 * bytes, so listen() and setInstaller() come first.
 */
#include "support/FakeProjectSite.h"

#include <QCryptographicHash>
#include <QJsonDocument>

FakeProjectSite::FakeProjectSite()
{
    http.setFallback([](const FakeRequest&) { return FakeResponse::error(404); });
}

bool FakeProjectSite::listen()
{
    return http.listen();
}

// Address and digest are taken at the time of the call; a manifest built before a later
// setInstaller() keeps the old digest.
QJsonObject FakeProjectSite::manifestFor(const QString& version) const
{
    QJsonObject manifest;
    manifest.insert(QStringLiteral("version"), version);
    manifest.insert(QStringLiteral("download_url"), installerUrl());
    manifest.insert(QStringLiteral("sha256"), installerDigest());
    manifest.insert(QStringLiteral("changelog"), QStringLiteral("Fehlerbehebungen"));
    return manifest;
}

void FakeProjectSite::setManifest(const QJsonObject& manifest)
{
    setManifest(FakeResponse::json(QJsonDocument(manifest).toJson(QJsonDocument::Compact)));
}

void FakeProjectSite::setManifest(const FakeResponse& response)
{
    http.route("GET", manifestPath, response);
}

void FakeProjectSite::setInstaller(const QByteArray& bytes)
{
    installerBytes = bytes;
    FakeResponse response = FakeResponse::text(bytes, 200, "application/octet-stream");
    http.route("GET", installerPath, response);
}

// Leaves installerBytes alone, so installerDigest() still describes the bytes last set by the
// other overload.
void FakeProjectSite::setInstaller(const FakeResponse& response)
{
    http.route("GET", installerPath, response);
}

QString FakeProjectSite::installerDigest() const
{
    return QString::fromLatin1(QCryptographicHash::hash(installerBytes, QCryptographicHash::Sha256).toHex());
}

void FakeProjectSite::setBuilds(const QJsonObject& builds)
{
    http.route("GET", buildsPath, FakeResponse::json(QJsonDocument(builds).toJson(QJsonDocument::Compact)));
}

void FakeProjectSite::setClientReply(const QJsonObject& reply)
{
    http.route("GET", clientPath, FakeResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}
