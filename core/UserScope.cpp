/*
 * Turns the id held in one process-wide string into that account's data folder, reading it anew on
 * each call.
 */
#include "core/UserScope.h"

#include <QStandardPaths>

QString& UserScope::mutableId()
{
    static QString id;
    return id;
}

QString UserScope::folderName(const QString& id)
{
    QString name;
    name.reserve(id.size());
    // Goes by UTF-16 unit: "a/b" becomes "a_b", and a character stored as a surrogate pair becomes
    // two underscores, as neither half counts as a letter.
    for (const QChar ch : id) {
        const char16_t u = ch.unicode();
        bool kept;
        if (u < 128)
            kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        else
            kept = ch.isLetterOrNumber();
        name.append(kept ? ch : QLatin1Char('_'));
    }
    return name;
}

QString UserScope::userFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString& id = mutableId();
    if (id.isEmpty())
        return data;
    return data + QStringLiteral("/users/") + folderName(id);
}
