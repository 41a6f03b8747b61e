#include "core/TextUtil.h"

#include <QDate>
#include <QTextDocument>
#include <QTime>

QString latinOnly(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool kept = (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0x24F) || (u >= 0x1E00 && u <= 0x1EFF);
        if (kept)
            out.append(ch);
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
            out.append(QLatin1Char(' '));
    }
    return out.trimmed();
}

QString capped(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString formatHistoryTime(qint64 secs)
{
    return formatHistoryTime(secs, QDateTime::currentDateTime());
}

QString formatHistoryTime(qint64 secs, const QDateTime& now)
{
    if (secs <= 0)
        return QString();

    const QDateTime localNow = now.toLocalTime();
    // Unsigned on purpose: a watch in the future wraps to a huge age and is
    // never "recent"; the wrap itself is well defined this way.
    const quint64 age = quint64(localNow.toSecsSinceEpoch()) - quint64(secs);
    if (age < 60)
        return QStringLiteral("gerade eben");
    if (age < 3600)
        return QStringLiteral("vor %1 Min.").arg(age / 60);

    const QDateTime when = QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
    const QDate day = when.date();
    const QDate today = localNow.date();
    if (day == today)
        return QStringLiteral("heute, ") + when.toString(QStringLiteral("HH:mm"));
    if (day == today.addDays(-1))
        return QStringLiteral("gestern, ") + when.toString(QStringLiteral("HH:mm"));
    if (day.year() == today.year())
        return when.toString(QStringLiteral("dd.MM., HH:mm"));
    return when.toString(QStringLiteral("dd.MM.yyyy"));
}

QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
