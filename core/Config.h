#pragma once

#include <QString>

// Values supplied with the installation: service addresses, keys and the
// administrator identity. Read once at start from a JSON file; a missing file
// or key gives the default. An empty address means "service not configured".
struct Config
{
    QString catalogueBaseUrl = QStringLiteral("https://api.themoviedb.org/3/");
    QString catalogueImageBaseUrl = QStringLiteral("https://image.tmdb.org/t/p/");
    QString catalogueApiKey;
    QString identityUrl = QStringLiteral("https://identitytoolkit.googleapis.com/v1/");
    QString tokenUrl = QStringLiteral("https://securetoken.googleapis.com/v1/token");
    QString cloudDatabaseUrl;
    QString cloudApiKey;
    QString adminEmail;
    QString adminName = QStringLiteral("admin");
    QString adminPin;
    QString showSiteUrl;
    QString movieSiteUrl;
    QString embedSiteUrl;
    QString aliasEditorUrl;
    QString projectSiteUrl;
    QString adminApiUrl;

    // The process-wide configuration. Loads on first use from defaultPath().
    static const Config& instance();
    // Replaces the process-wide configuration (start-up and tests).
    static void setInstance(const Config& config);

    // $TARVELO_CONFIG when set, else tarvelo.json beside the executable.
    static QString defaultPath();
    // Reads a configuration file; unreadable files and wrong types give defaults.
    static Config fromFile(const QString& path);
    static Config fromJson(const QByteArray& json);
};
