#pragma once

#include "core/Network.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the project site's build list and the admin service's answers say,
// read without any window: the build entry that speaks about this build,
// announcements, the once-list and the addresses of the requests.
namespace RemoteNotices {

// Sent as the "code" item of the client report.
constexpr int kBuildCode = 112500;
// The platform this build speaks for in the build list and the report.
inline QString platformName() { return QStringLiteral("windows"); }

constexpr int kTransferTimeoutMs = 8000;
// The build list grows by a few lines per release; the report answer is one
// small object. Both must be complete well within a report interval.
constexpr Net::Limits kBuildListLimits{256 * Net::kKiB, 12000, false};
constexpr Net::Limits kReportLimits{64 * Net::kKiB, 12000, false};
constexpr Net::Limits kAcknowledgementLimits{16 * Net::kKiB, 12000, false};

// Only so many elements of an outside list are looked at.
constexpr int kMaxBuildEntries = 1000;
constexpr int kMaxPlatforms = 64;
constexpr int kMaxButtons = 8;
// The once-list in the settings store keeps the newest ids.
constexpr int kMaxDismissedIds = 40;
// Ids and texts remembered for the run; beyond this the oldest are
// forgotten, so a server that churns through more still gets its new ones
// shown and acknowledged.
constexpr int kMaxRememberedPerRun = 256;
// Server texts in a box are cut to this many characters, as long as the
// change log of an update offer: enough for any notice, and the box stays
// quick to lay out.
constexpr int kMaxShownTextLength = 4000;

inline QString dismissedIdsKey() { return QStringLiteral("announcementDismissedIds"); }

// A body that is not a JSON object counts as an object without keys.
QJsonObject bodyObject(const QByteArray& body);
// A JSON string, else empty.
QString text(const QJsonObject& object, const QString& key);
// A JSON bool, else fallback.
bool flag(const QJsonObject& object, const QString& key, bool fallback);

// The text cut to kMaxShownTextLength, never inside a surrogate pair.
QString shownText(const QString& text);

// "Diese Version wird nicht mehr unterstützt." and its kin fill empty messages.
QString blockedBuildDefaultMessage();

struct BuildEntry
{
    QString platform;
    QString version; // trimmed
    QString status;
    QString message; // trimmed, cut to kMaxShownTextLength

    bool blocked() const { return status == QLatin1String("blocked"); }
    // The notice text: the message, or the default when it is empty.
    QString noticeMessage() const;
};

// The first entry of "builds" for windows (any case) and exactly version
// (after trimming the entry's); later entries are not looked at. Empty when
// none matches.
BuildEntry chooseBuildEntry(const QJsonObject& root, const QString& version);

struct AnnouncementButton
{
    QString label; // trimmed, never empty
    QString url;   // trimmed, may be empty
};

struct Announcement
{
    bool enabled = false;
    QString rawId; // as sent
    QString id;    // trimmed, for the once-list
    bool once = true;
    bool forThisPlatform = true;
    QString title;   // trimmed, cut to kMaxShownTextLength
    QString message; // trimmed, cut to kMaxShownTextLength
    QList<AnnouncementButton> buttons;
    bool dismissible = true;

    // Whether the box comes up at all, given the ids already dismissed.
    bool applies(const QStringList& dismissedIds) const;
    bool remembersDismissal() const { return once && !id.isEmpty(); }
    QString windowTitle() const;
};

Announcement parseAnnouncement(const QJsonObject& announcement);

// A button with this label or url hands over to the update check instead of
// the browser.
bool buttonRunsUpdate(const QString& label, const QString& url);

// The once-list after id was stored: appended when absent, oldest dropped
// beyond kMaxDismissedIds.
QStringList withDismissed(QStringList ids, const QString& id);
// The once-list in the settings store; storing re-reads it first, so boxes
// of two windows closing in turn keep both ids.
QStringList dismissedIds();
void storeDismissed(const QString& id);

QUrl buildListUrl(const QString& projectSiteBase, qint64 secondsSinceEpoch);
QString startPageUrl(const QString& projectSiteBase);
Net::QueryItems clientReportItems(const QString& installId, const QString& version, const QString& account,
                                  const QString& name, bool guest);
QUrl clientReportUrl(const QString& adminApiBase, const Net::QueryItems& items);
QUrl acknowledgementUrl(const QString& adminApiBase, Net::QueryItems items, const QString& rawId);

// A label shown as it is: "&" would otherwise become a mnemonic.
QString buttonText(const QString& label);

// A set that keeps the newest kMaxRememberedPerRun values.
class RecentSet
{
public:
    bool contains(const QString& value) const { return members.contains(value); }
    qsizetype size() const { return members.size(); }
    // False when value is there already; else adds it, forgetting the
    // oldest value when the set is full.
    bool insert(const QString& value);

private:
    QSet<QString> members;
    QQueue<QString> order; // oldest first
};

// What the report answers carried in this run.
struct RunState
{
    RecentSet shownThisRun;    // announcement ids as sent
    RecentSet deprecatedShown; // version + message as sent
    bool blockedNoticeOpen = false;
    bool reportAnnouncementOpen = false;
};
RunState& runState();

// Adds value; false when it was there already.
bool rememberOnce(RecentSet& set, const QString& value);

} // namespace RemoteNotices
