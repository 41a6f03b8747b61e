#include "accounts/AuthService.h"

#include "core/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

QString textField(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

qint64 millisField(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = std::trunc(v.toDouble());
    // Out-of-range numbers would be undefined to convert; they count as absent.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return 0;
    return qint64(d);
}

} // namespace

AuthService::AuthService(QObject* parent)
    : QObject(parent)
{
}

QString AuthService::sessionPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/auth_session.json");
}

AuthSession AuthService::loadSavedSession()
{
    QFile file(sessionPath());
    if (!file.open(QIODevice::ReadOnly))
        return AuthSession();
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();

    AuthSession s;
    s.uid = textField(o, "uid");
    if (s.uid.isEmpty())
        return AuthSession();
    s.email = textField(o, "email");
    s.username = latinOnly(textField(o, "username"));
    s.idToken = textField(o, "idToken");
    s.refreshToken = textField(o, "refreshToken");
    s.expiresAtMs = millisField(o, "expiresAtMs");
    return s;
}

void AuthService::saveSession(const AuthSession& session)
{
    QJsonObject o;
    o.insert(QStringLiteral("uid"), session.uid);
    o.insert(QStringLiteral("email"), session.email);
    o.insert(QStringLiteral("username"), session.username);
    o.insert(QStringLiteral("idToken"), session.idToken);
    o.insert(QStringLiteral("refreshToken"), session.refreshToken);
    o.insert(QStringLiteral("expiresAtMs"), QJsonValue(session.expiresAtMs));

    QSaveFile file(sessionPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The file holds the tokens: no other user of the machine may read it,
    // not even the temporary copy before it replaces the old file.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return;
    }
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void AuthService::clearSession()
{
    QFile::remove(sessionPath());
}
