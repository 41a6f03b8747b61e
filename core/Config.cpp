/*
 * Loads the installation's settings from a JSON file and holds them for the whole process. The
 * first instance() call runs defaultPath(), fromFile() and fromJson() in turn and stores the
 * result; later calls return the stored object. Each failure on the way falls back to the defaults
 * of the struct.
 */
#include "core/Config.h"

#include "core/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {

// The empty optional means "not loaded yet", which a default Config could not express.
std::optional<Config>& storage()
{
    static std::optional<Config> config;
    return config;
}

// A missing key or a value that is not a string keeps the default, but an empty string replaces
// it.
void readString(const QJsonObject& obj, const char* key, QString& target)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isString())
        target = v.toString().trimmed();
}

} // namespace

const Config& Config::instance()
{
    auto& config = storage();
    if (!config)
        config = fromFile(defaultPath());
    return *config;
}

// Called before the first instance(), this keeps the file from being read at all.
void Config::setInstance(const Config& config)
{
    storage() = config;
}

QString Config::defaultPath()
{
    const QString env = qEnvironmentVariable("TARVELO_CONFIG");
    if (!env.isEmpty())
        return env;
    // applicationDirPath() needs an application object; without one the current folder is used.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return dir + QStringLiteral("/tarvelo.json");
}

Config Config::fromFile(const QString& path)
{
    // A regular file only (a pipe would hold the start), and a bounded one.
    const SafeFile::Contents file =
        SafeFile::read(path, SafeFile::kSmallFileMaxBytes, SafeFile::Links::ToAnyRegularFile);
    if (file.status != SafeFile::Status::Ok)
        return Config();
    return fromJson(file.bytes);
}

Config Config::fromJson(const QByteArray& json)
{
    Config c;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Covers both text that does not parse and valid JSON whose root is an array.
    if (!doc.isObject())
        return c;
    const QJsonObject o = doc.object();
    readString(o, "catalogueBaseUrl", c.catalogueBaseUrl);
    readString(o, "catalogueImageBaseUrl", c.catalogueImageBaseUrl);
    readString(o, "catalogueApiKey", c.catalogueApiKey);
    readString(o, "identityUrl", c.identityUrl);
    readString(o, "tokenUrl", c.tokenUrl);
    readString(o, "cloudDatabaseUrl", c.cloudDatabaseUrl);
    readString(o, "cloudApiKey", c.cloudApiKey);
    readString(o, "adminEmail", c.adminEmail);
    readString(o, "adminName", c.adminName);
    readString(o, "adminPin", c.adminPin);
    readString(o, "showSiteUrl", c.showSiteUrl);
    readString(o, "movieSiteUrl", c.movieSiteUrl);
    readString(o, "embedSiteUrl", c.embedSiteUrl);
    readString(o, "aliasEditorUrl", c.aliasEditorUrl);
    readString(o, "projectSiteUrl", c.projectSiteUrl);
    readString(o, "adminApiUrl", c.adminApiUrl);
    return c;
}
