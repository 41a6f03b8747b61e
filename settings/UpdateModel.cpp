/*
 * Turns the project site's answer into a checked manifest and decides whether its version is later
 * than the installed one. parseVersion() feeds isNewer(); parseManifest() reads the JSON and sets
 * complete, which has to be true before installerPath() is used, as that puts the version into a
 * file name unchecked. The other functions build texts, addresses and percentages from their
 * arguments alone, and nothing here keeps state.
 */
#include "settings/UpdateModel.h"

#include "core/Network.h"
#include "core/TextUtil.h"
#include "platform/Platform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace UpdateModel {
namespace {

// More parts than any real version has; a longer text is not a version.
constexpr int kMaxVersionParts = 64;

int leadingNumber(QStringView part)
{
    qsizetype digits = 0;
    while (digits < part.size() && part.at(digits).isDigit())
        ++digits;
    bool ok = false;
    const int value = part.left(digits).toInt(&ok, 10);
    // toInt() fails without digits and beyond the int range, so "3-beta" gives 3, while "beta" and
    // "99999999999" give 0.
    return ok ? value : 0;
}

bool isFileNameSafe(const QString& version)
{
    if (version.isEmpty() || version.size() > kMaxVersionLength)
        return false;
    // No slash, backslash or colon gets through, so the version stays one part of a file name.
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QString textOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

} // namespace

QList<int> parseVersion(const QString& text)
{
    QStringView rest = QStringView(text).trimmed();
    if (rest.startsWith(u'v') || rest.startsWith(u'V'))
        rest = rest.mid(1);
    QList<int> numbers;
    // "v1..2" gives 1 and 2 here, the empty part being skipped, and the padding below makes it 1,
    // 2, 0.
    while (!rest.isEmpty() && numbers.size() < kMaxVersionParts) {
        const qsizetype dot = rest.indexOf(u'.');
        const QStringView part = dot < 0 ? rest : rest.left(dot);
        rest = dot < 0 ? QStringView() : rest.mid(dot + 1);
        if (!part.isEmpty())
            numbers.append(leadingNumber(part));
    }
    while (numbers.size() < 3)
        numbers.append(0);
    return numbers;
}

bool isNewer(const QString& local, const QString& remote)
{
    const QList<int> a = parseVersion(local);
    const QList<int> b = parseVersion(remote);
    const qsizetype n = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int x = i < a.size() ? a.at(i) : 0;
        const int y = i < b.size() ? b.at(i) : 0;
        // The first difference decides, by number and not by text: 1.9 is older than 1.10, and 1.2
        // equals 1.2.0.0.
        if (x != y)
            return x < y;
    }
    return false;
}

Manifest parseManifest(const QByteArray& body)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    Manifest m;
    m.version = textOf(root, QStringLiteral("version"));
    const QString address = textOf(root, QStringLiteral("download_url"));
    m.downloadUrl = QUrl(address, QUrl::TolerantMode);
    m.sha256 = textOf(root, QStringLiteral("sha256"));
    m.changelog = capped(textOf(root, QStringLiteral("changelog")), kMaxChangelogLength);
    const QJsonValue size = root.value(QStringLiteral("size"));
    // The upper bound lies below 2^53, up to which a double holds whole numbers exactly. A size
    // outside the range counts as not given.
    if (size.isDouble() && size.toDouble() >= 1 && size.toDouble() <= 9.0e15)
        m.size = qint64(size.toDouble());
    // Anything but a web address (file:, data:, qrc:) is never fetched.
    m.complete = isFileNameSafe(m.version) && !address.isEmpty() && Platform::isWebUrl(m.downloadUrl);
    return m;
}

bool digestMatches(const QString& expected, const QString& actualHex)
{
    const QString wanted = expected.trimmed();
    // A missing sha256 would otherwise equal an empty digest.
    if (wanted.isEmpty() || actualHex.isEmpty())
        return false;
    return wanted.compare(actualHex, Qt::CaseInsensitive) == 0;
}

QString escapeHtml(const QString& text)
{
    // Escaped first; the other way round the inserted line breaks would be escaped too and show as
    // text.
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

QString offerText(const QString& remoteVersion, const QString& localVersion, const QString& changelog)
{
    // Joined rather than filled in with arg(), so a %1 in the change log stays as typed.
    return QStringLiteral("<b>Version ") + escapeHtml(remoteVersion) + QStringLiteral(" ist verfügbar.</b><br><br>")
        + QStringLiteral("Installiert: v") + escapeHtml(localVersion) + QStringLiteral("<br><br>")
        + escapeHtml(changelog) + QStringLiteral("<br><br>Möchtest du jetzt aktualisieren?");
}

QString installerPath(const QString& tempDir, const QString& version)
{
    return tempDir + QStringLiteral("/Tarvelo-Setup-") + version + QStringLiteral(".exe");
}

int progressPercent(qint64 received, qint64 total)
{
    if (total <= 0 || received <= 0)
        return 0;
    if (received >= total)
        return 100;
    // From here on received * 100 would overflow. Dividing total first can round the result up to
    // 100, so it is held at 99 until all bytes are in.
    if (received > std::numeric_limits<qint64>::max() / 100)
        return int(qMin<qint64>(99, received / (total / 100)));
    return int(received * 100 / total);
}

QUrl manifestUrl(const QString& projectSiteBase, qint64 epochSeconds)
{
    QUrl url(Net::baseAddress(projectSiteBase) + QStringLiteral("/tarvelo-site/versionWin.json"));
    // The query changes every second, so a cache that goes by the address has no older answer to
    // give.
    url.setQuery(QStringLiteral("t=") + QString::number(epochSeconds));
    return url;
}

} // namespace UpdateModel
