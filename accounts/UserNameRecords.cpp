#include "accounts/UserNameRecords.h"

#include <QJsonValue>

namespace {

QString text(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

bool isRecord(const QJsonObject& o)
{
    return !text(o, QStringLiteral("uid")).isEmpty() || !text(o, QStringLiteral("email")).isEmpty();
}

} // namespace

QJsonObject mappingEntry(const QJsonObject& node)
{
    if (isRecord(node))
        return node;
    // QJsonObject iterates its keys in ascending order.
    for (auto it = node.constBegin(); it != node.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject child = it.value().toObject();
        if (isRecord(child))
            return child;
    }
    return QJsonObject();
}

QString mappingUid(const QJsonObject& node)
{
    return text(mappingEntry(node), QStringLiteral("uid"));
}

QString usernameForUid(const QJsonObject& all, const QString& uid)
{
    if (uid.isEmpty())
        return QString();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (mappingUid(it.value().toObject()) == uid)
            return it.key();
    }
    return QString();
}
