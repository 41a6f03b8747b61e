// The session file "auth_session.json": the static part of AuthService.
#include "accounts/AuthService.h"

#include "core/SafeFile.h"
#include "core/TextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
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

QByteArray sessionJson(const AuthSession& session)
{
    QJsonObject o;
    o.insert(QStringLiteral("uid"), session.uid);
    o.insert(QStringLiteral("email"), session.email);
    o.insert(QStringLiteral("username"), session.username);
    o.insert(QStringLiteral("idToken"), session.idToken);
    o.insert(QStringLiteral("refreshToken"), session.refreshToken);
    o.insert(QStringLiteral("expiresAtMs"), QJsonValue(session.expiresAtMs));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace

QString AuthService::sessionPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    SafeFile::makePrivateFolder(folder);
    return folder + QStringLiteral("/auth_session.json");
}

AuthSession AuthService::loadSavedSession()
{
    // A damaged file is read as signed out and left where it is; the next
    // save deletes it.
    const SafeFile::Contents file = SafeFile::read(sessionPath(), SafeFile::kSmallFileMaxBytes);
    if (file.status != SafeFile::Status::Ok)
        return AuthSession();
    const QJsonObject o = QJsonDocument::fromJson(file.bytes).object();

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

bool AuthService::saveSession(const AuthSession& session)
{
    // The file holds the tokens: no other user of the machine may read it,
    // not even the temporary copy before it replaces the old file. Whatever
    // stands there unreadable (a pipe, a link out of the data folder) is
    // deleted first, so the write never goes through it. It is not kept
    // aside the way a damaged history is: a session file holds tokens and
    // nothing worth rescuing.
    const QString path = sessionPath();
    const SafeFile::Contents current = SafeFile::read(path, SafeFile::kSmallFileMaxBytes);
    if (SafeFile::isDamaged(current.status) && !SafeFile::discard(path))
        return false;
    return SafeFile::write(path, sessionJson(session), SafeFile::Access::OwnerOnly);
}

bool AuthService::isSessionSaved(const AuthSession& session)
{
    const AuthSession saved = loadSavedSession();
    return !session.uid.isEmpty() && saved.uid == session.uid && saved.idToken == session.idToken
           && saved.refreshToken == session.refreshToken;
}

void AuthService::clearSession()
{
    const QString path = sessionPath();
    if (QFile::remove(path) || !QFileInfo::exists(path))
        return;
    // A file that cannot be deleted must not sign the old user in again at
    // the next start: it is emptied instead. Replacing it is tried first;
    // where the folder refuses new files, the file itself is overwritten,
    // but only a regular file, never the target of a link.
    const QByteArray empty = sessionJson(AuthSession());
    if (SafeFile::write(path, empty, SafeFile::Access::OwnerOnly))
        return;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly))
        file.write(empty);
}
