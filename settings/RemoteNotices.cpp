/*
 * Reads JSON about builds and announcements into plain structs, decides which announcements apply,
 * and builds the addresses of the related requests. A body goes through bodyObject() and from
 * there to chooseBuildEntry() or parseAnnouncement(), where a missing key or a value of the wrong
 * type turns into a default instead of an error. Dismissed ids persist in QSettings, whereas
 * runState() holds what has to be remembered only until the program ends.
 */
#include "settings/RemoteNotices.h"

#include "core/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>

namespace RemoteNotices {

QJsonObject bodyObject(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

QString text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

bool flag(const QJsonObject& object, const QString& key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QString shownText(const QString& text)
{
    return capped(text, kMaxShownTextLength);
}

namespace {

QJsonArray array(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

bool isThisPlatform(const QString& platform)
{
    return platform.compare(platformName(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString blockedBuildDefaultMessage()
{
    return QStringLiteral("Diese Version wird nicht mehr unterstützt.");
}

QString BuildEntry::noticeMessage() const
{
    return message.isEmpty() ? blockedBuildDefaultMessage() : message;
}

BuildEntry chooseBuildEntry(const QJsonObject& root, const QString& version)
{
    const QJsonArray builds = array(root, QStringLiteral("builds"));
    const int count = qMin<qsizetype>(builds.size(), kMaxBuildEntries);
    for (int i = 0; i < count; ++i) {
        // An element that is no object becomes an empty one here; its platform is then empty and
        // cannot match.
        const QJsonObject object = builds.at(i).toObject();
        BuildEntry entry;
        entry.platform = text(object, QStringLiteral("platform"));
        entry.version = text(object, QStringLiteral("version")).trimmed();
        // Versions are compared as text: an entry with " 1.2 " matches 1.2, while one with 1.2.0
        // does not.
        if (!isThisPlatform(entry.platform) || entry.version != version)
            continue;
        entry.status = text(object, QStringLiteral("status"));
        entry.message = shownText(text(object, QStringLiteral("message")).trimmed());
        return entry;
    }
    return {};
}

// An announcement without an id, or with once off, ignores the dismissed list and applies whenever
// it is enabled, meant for this platform and has a message.
bool Announcement::applies(const QStringList& dismissed) const
{
    if (!enabled)
        return false;
    if (remembersDismissal() && dismissed.contains(id))
        return false;
    return forThisPlatform && !message.isEmpty();
}

QString Announcement::windowTitle() const
{
    return title.isEmpty() ? QStringLiteral("Tarvelo") : title;
}

Announcement parseAnnouncement(const QJsonObject& object)
{
    Announcement a;
    a.enabled = flag(object, QStringLiteral("enabled"), false);
    a.rawId = text(object, QStringLiteral("id"));
    a.id = a.rawId.trimmed();
    a.once = flag(object, QStringLiteral("once"), true);

    const QJsonArray platforms = array(object, QStringLiteral("platforms"));
    // No list, an empty one or a value that is no array means every platform. A filled list has to
    // name this one: ["linux"] rules it out, ["linux", "Windows"] does not.
    if (!platforms.isEmpty()) {
        a.forThisPlatform = false;
        const int count = qMin<qsizetype>(platforms.size(), kMaxPlatforms);
        for (int i = 0; i < count && !a.forThisPlatform; ++i)
            a.forThisPlatform = platforms.at(i).isString() && isThisPlatform(platforms.at(i).toString());
    }

    a.title = shownText(text(object, QStringLiteral("title")).trimmed());
    a.message = shownText(text(object, QStringLiteral("message")).trimmed());

    const QJsonArray buttons = array(object, QStringLiteral("buttons"));
    for (const QJsonValue& value : buttons) {
        // The limit counts the buttons kept, so entries without a label do not use it up.
        if (a.buttons.size() >= kMaxButtons)
            break;
        const QJsonObject button = value.toObject();
        const QString label = text(button, QStringLiteral("label")).trimmed();
        if (label.isEmpty())
            continue;
        a.buttons.append({label, text(button, QStringLiteral("url")).trimmed()});
    }
    a.dismissible = flag(object, QStringLiteral("dismissible"), true);
    return a;
}

// The label test also finds parts of words, as in "Jetzt aktualisieren". The url has to end in
// .exe, so one with a query after it does not count.
bool buttonRunsUpdate(const QString& label, const QString& url)
{
    const QString lower = label.toLower();
    return lower.contains(QLatin1String("aktualis")) || lower.contains(QLatin1String("update"))
           || url.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

// An id already present keeps its place and does not become the newest. With 40 ids stored, a new
// one makes 41 and the first is dropped.
QStringList withDismissed(QStringList ids, const QString& id)
{
    if (!id.isEmpty() && !ids.contains(id))
        ids.append(id);
    if (ids.size() > kMaxDismissedIds)
        ids.erase(ids.begin(), ids.begin() + (ids.size() - kMaxDismissedIds));
    return ids;
}

QStringList dismissedIds()
{
    return QSettings().value(dismissedIdsKey()).toStringList();
}

void storeDismissed(const QString& id)
{
    QSettings settings;
    settings.setValue(dismissedIdsKey(), withDismissed(settings.value(dismissedIdsKey()).toStringList(), id));
}

QUrl buildListUrl(const QString& projectSiteBase, qint64 secondsSinceEpoch)
{
    QUrl url(projectSiteBase + QStringLiteral("/tarvelo-site/builds.json"));
    // The seconds change the address, so a cache that goes by URL does not answer with an earlier
    // list.
    Net::setQuery(url, {{QStringLiteral("t"), QString::number(secondsSinceEpoch)}});
    return url;
}

QString startPageUrl(const QString& projectSiteBase)
{
    return projectSiteBase + QStringLiteral("/tarvelo-site/");
}

Net::QueryItems clientReportItems(const QString& installId, const QString& version, const QString& account,
                                  const QString& name, bool guest)
{
    return {
        {QStringLiteral("install"), installId},
        {QStringLiteral("platform"), platformName()},
        {QStringLiteral("version"), version},
        {QStringLiteral("code"), QString::number(kBuildCode)},
        {QStringLiteral("account"), account},
        {QStringLiteral("name"), name},
        {QStringLiteral("guest"), guest ? QStringLiteral("1") : QStringLiteral("0")},
    };
}

QUrl clientReportUrl(const QString& adminApiBase, const Net::QueryItems& items)
{
    QUrl url(adminApiBase + QStringLiteral("/api/client"));
    Net::setQuery(url, items);
    return url;
}

// The address carries the report's items plus the id. The list is taken by value, so the caller's
// own items stay without it.
QUrl acknowledgementUrl(const QString& adminApiBase, Net::QueryItems items, const QString& rawId)
{
    items.append({QStringLiteral("seen"), rawId});
    return clientReportUrl(adminApiBase, items);
}

QString buttonText(const QString& label)
{
    QString shown = label;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

// One instance serves the whole process; it is created at the first call, and changes made through
// the reference last until exit.
RunState& runState()
{
    static RunState state;
    return state;
}

// Both containers hold the same values and must change together. A repeated value keeps its age,
// so the oldest is the one inserted first; at 256 values it leaves before the new one comes in.
bool RecentSet::insert(const QString& value)
{
    if (members.contains(value))
        return false;
    if (order.size() >= kMaxRememberedPerRun)
        members.remove(order.dequeue());
    members.insert(value);
    order.enqueue(value);
    return true;
}

bool rememberOnce(RecentSet& set, const QString& value)
{
    return set.insert(value);
}

} // namespace RemoteNotices
