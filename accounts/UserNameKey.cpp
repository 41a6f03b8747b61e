#include "accounts/UserNameKey.h"

#include "core/Network.h"

QString usernameKey(const QString& name)
{
    static const QString dropped = QStringLiteral(".#$[]/");
    const QString lowered = name.trimmed().toLower();
    QString key;
    key.reserve(lowered.size());
    bool gap = false;
    for (const QChar c : lowered) {
        if (c.isSpace()) {
            gap = true;
            continue;
        }
        if (gap && !key.isEmpty())
            key += QLatin1Char('-');
        if (!dropped.contains(c))
            key += c;
        gap = false;
    }
    return key;
}

QString usernameKeyPath(const QString& key)
{
    // The key rule drops ".", so a key is never "." or ".."; the escaping
    // still covers every other character that would end or change a path.
    return Net::encodePathSegment(key);
}
