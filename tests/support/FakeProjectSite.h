#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The project site and the admin API on one fake server: the update
// manifest, the installer file, the build list and the client report.
// Unset routes answer 404.
class FakeProjectSite
{
public:
    static inline const QString manifestPath = QStringLiteral("/tarvelo-site/versionWin.json");
    static inline const QString buildsPath = QStringLiteral("/tarvelo-site/builds.json");
    static inline const QString installerPath = QStringLiteral("/files/Tarvelo-Setup.exe");
    static inline const QString clientPath = QStringLiteral("/api/client");

    FakeProjectSite();

    // Listens on 127.0.0.1; false when that failed.
    bool listen();
    FakeHttpServer& server() { return http; }
    // "http://127.0.0.1:<port>", for projectSiteUrl and adminApiUrl.
    QString baseUrl() const { return http.baseUrl(); }
    QString installerUrl() const { return http.url(installerPath); }

    // A manifest offering version with the installer route of this site and
    // the digest of the installer bytes set by setInstaller().
    QJsonObject manifestFor(const QString& version) const;
    void setManifest(const QJsonObject& manifest);
    void setManifest(const FakeResponse& response);

    // The installer bytes, served with their length.
    void setInstaller(const QByteArray& bytes);
    void setInstaller(const FakeResponse& response);
    QByteArray installer() const { return installerBytes; }
    // Lower-case hex SHA-256 of the installer bytes.
    QString installerDigest() const;

    void setBuilds(const QJsonObject& builds);
    // The answer to every client report (and acknowledgement).
    void setClientReply(const QJsonObject& reply);

    int manifestRequests() const { return http.requestCount(manifestPath); }
    int installerRequests() const { return http.requestCount(installerPath); }

private:
    FakeHttpServer http;
    QByteArray installerBytes;
};
