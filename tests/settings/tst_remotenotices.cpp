/*
 * Feeds small JSON texts and plain strings through the rules behind the server's notices and
 * compares what comes out. A body becomes an object first, then either a build verdict or an
 * announcement; further tests cover the texts, buttons, addresses and query items built from such
 * data. Rows in the data functions each pin one rule, so a failing row names the rule that
 * changed. Nearly everything works on values passed in; the list of dismissed ids is the one thing
 * read back from QSettings, so that test has to start from an empty store.
 */
#include "settings/RemoteNotices.h"
#include "settings/UpdateModel.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

using namespace RemoteNotices;

namespace {

// Text that is not a JSON object yields an empty object rather than a failure, so a typo in a
// literal shows up as missing fields in the test using it.
QJsonObject json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.object();
}

// What a form-decoding server reads from a query: "+" is a blank there.
Net::QueryItems formDecoded(const QByteArray& query)
{
    // The swap has to come before the parsing. A plus sent as %2B is still three characters at
    // this point and survives as "+", while a bare one turns into a blank.
    QByteArray forms = query;
    forms.replace('+', ' ');
    return Net::parseQuery(forms);
}

} // namespace

// The pure rules behind the build status, the report and the announcements.
class TestRemoteNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row
    // builds on what an earlier one left behind.
    void init() { TestEnv::resetDataFolder(); }

    void buildEntryChoice_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("message");

        // The platform matches in any case, and version and message are trimmed: " 1.1.25 " equals
        // "1.1.25" and " Weg. " comes out as "Weg.".
        QTest::newRow("any case, padded version")
            << QByteArray(R"({"builds":[{"platform":"WINDOWS","version":" 1.1.25 ","status":"blocked","message":" Weg. "}]})")
            << true << "Weg.";
        // The status is compared exactly, unlike the platform, so "Blocked" does not block. The
        // message is then the standard sentence, which noticeMessage() returns for unblocked
        // builds as well.
        QTest::newRow("status with capital B")
            << QByteArray(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"Blocked"}]})") << false
            << "Diese Version wird nicht mehr unterstützt.";
        // Trimming stops at the version: a platform of "windows " is a different platform.
        QTest::newRow("platform with trailing blank")
            << QByteArray(R"({"builds":[{"platform":"windows ","version":"1.1.25","status":"blocked"}]})") << false
            << "Diese Version wird nicht mehr unterstützt.";
        // The search ends at the first entry whose platform and version both fit. Here that is the
        // "ok" one, and the blocked entry behind it has no say.
        QTest::newRow("first match wins")
            << QByteArray(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"ok"},)"
                          R"({"platform":"windows","version":"1.1.25","status":"blocked"}]})")
            << false << "Diese Version wird nicht mehr unterstützt.";
        // An entry counts only when platform and version both fit: the first fails on the version,
        // the second on the platform, the third decides. Its empty message gives way to the
        // standard sentence.
        QTest::newRow("other versions skipped")
            << QByteArray(R"({"builds":[{"platform":"windows","version":"1.1.24","status":"ok"},)"
                          R"({"platform":"android","version":"1.1.25","status":"ok"},)"
                          R"({"platform":"windows","version":"1.1.25","status":"blocked","message":""}]})")
            << true << "Diese Version wird nicht mehr unterstützt.";
        // A number in the version field must neither match 1.1.25 nor stop the walk over the list.
        QTest::newRow("version as a number")
            << QByteArray(R"({"builds":[{"platform":"windows","version":1.1,"status":"blocked"}]})") << false
            << "Diese Version wird nicht mehr unterstützt.";
        // A value of the wrong type counts as a list without entries, so nothing is blocked.
        QTest::newRow("builds not an array") << QByteArray(R"({"builds":{"platform":"windows"}})") << false
                                             << "Diese Version wird nicht mehr unterstützt.";
        // An error page in place of the JSON must not block the program, even with the word
        // "blocked" in it.
        QTest::newRow("not json") << QByteArray("<html>blocked</html>") << false
                                  << "Diese Version wird nicht mehr unterstützt.";
    }
    void buildEntryChoice()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, blocked);
        QFETCH(QString, message);
        // Going through bodyObject() instead of json() puts the reading of the raw body under test
        // too, which the "not json" row needs.
        const BuildEntry entry = chooseBuildEntry(bodyObject(body), QStringLiteral("1.1.25"));
        QCOMPARE(entry.blocked(), blocked);
        QCOMPARE(entry.noticeMessage(), message);
    }

    // A list far longer than any real one is walked only up to its cap.
    void hugeBuildListIsWalkedOnlyToItsCap()
    {
        QJsonArray builds;
        const QJsonObject other = json(R"({"platform":"windows","version":"0.0.1","status":"blocked"})");
        for (int i = 0; i < kMaxBuildEntries; ++i)
            builds.append(other);
        // This matching entry has index kMaxBuildEntries, the first one past the cap. A walk that
        // went one step too far would find it and report the build as blocked.
        builds.append(json(R"({"platform":"windows","version":"1.1.25","status":"blocked"})"));
        QJsonObject root;
        root.insert(QStringLiteral("builds"), builds);
        QVERIFY(!chooseBuildEntry(root, QStringLiteral("1.1.25")).blocked());
    }

    void announcementApplies_data()
    {
        QTest::addColumn<QByteArray>("announcement");
        // The ids already dismissed, as applies() receives them; the rule itself does not look
        // into the store.
        QTest::addColumn<QStringList>("dismissed");
        QTest::addColumn<bool>("applies");

        const QStringList none;
        // A missing "enabled" counts as off.
        QTest::newRow("not enabled") << QByteArray(R"({"id":"a1","message":"m"})") << none << false;
        // Nothing but a JSON true switches an announcement on; the string "true" does not.
        QTest::newRow("enabled as a string") << QByteArray(R"({"enabled":"true","message":"m"})") << none << false;
        // Neither an id nor a platform list is required.
        QTest::newRow("enabled") << QByteArray(R"({"enabled":true,"message":"m"})") << none << true;
        // The message is trimmed before the test for emptiness, so blanks alone are no message.
        QTest::newRow("no message") << QByteArray(R"({"enabled":true,"message":"  "})") << none << false;
        // "once" is absent and defaults to true, and " a2 " is trimmed to "a2" before the lookup,
        // so the earlier dismissal holds.
        QTest::newRow("dismissed once") << QByteArray(R"({"enabled":true,"id":" a2 ","message":"m"})")
                                        << QStringList{"a2"} << false;
        // With "once" set to false an earlier dismissal does not count and the announcement comes
        // back.
        QTest::newRow("dismissed, once false") << QByteArray(R"({"enabled":true,"id":"a2","once":false,"message":"m"})")
                                               << QStringList{"a2"} << true;
        // Ids are compared with their case, unlike platforms: "A2" was not dismissed by "a2".
        QTest::newRow("dismissed list differs in case")
            << QByteArray(R"({"enabled":true,"id":"A2","message":"m"})") << QStringList{"a2"} << true;
        QTest::newRow("android only")
            << QByteArray(R"({"enabled":true,"platforms":["android"],"message":"m"})") << none << false;
        // One fitting name in the list is enough, in any case.
        QTest::newRow("WINDOWS") << QByteArray(R"({"enabled":true,"platforms":["android","WINDOWS"],"message":"m"})")
                                 << none << true;
        // An empty list means no restriction, not "for nobody".
        QTest::newRow("empty platforms") << QByteArray(R"({"enabled":true,"platforms":[],"message":"m"})") << none
                                         << true;
        // The wrong type is treated like a missing list. Read as a single name, "android" would
        // have hidden the announcement here.
        QTest::newRow("platforms not an array")
            << QByteArray(R"({"enabled":true,"platforms":"android","message":"m"})") << none << true;
        // Platform names are not trimmed here either, the same as in the build list.
        QTest::newRow("padded platform") << QByteArray(R"({"enabled":true,"platforms":[" windows"],"message":"m"})")
                                         << none << false;
    }
    void announcementApplies()
    {
        QFETCH(QByteArray, announcement);
        QFETCH(QStringList, dismissed);
        QFETCH(bool, applies);
        QCOMPARE(parseAnnouncement(bodyObject(announcement)).applies(dismissed), applies);
    }

    void announcementFields()
    {
        const Announcement a = parseAnnouncement(json(
            R"({"enabled":true,"id":" b ","title":"  ","message":" Hallo ","dismissible":"no",)"
            R"("buttons":[{"label":" Mehr ","url":" https://x/news "},{"label":"  ","url":"https://skip"},7,)"
            R"({"label":"Ohne"}]})"));
        // The id is kept twice: as sent, and trimmed for comparing with the dismissed list.
        QCOMPARE(a.rawId, QStringLiteral(" b "));
        QCOMPARE(a.id, QStringLiteral("b"));
        // Not in the JSON, so this is the default that makes a dismissal last.
        QVERIFY(a.once);
        QVERIFY(a.remembersDismissal());
        QVERIFY(a.dismissible); // not a bool: the default
        // A title of nothing but blanks falls back to the program's name.
        QCOMPARE(a.windowTitle(), QStringLiteral("Tarvelo"));
        QCOMPARE(a.message, QStringLiteral("Hallo"));
        // Two of the four entries survive: the one with a blank label and the bare 7 are dropped,
        // while "Ohne" stays although it has no address.
        QCOMPARE(a.buttons.size(), 2);
        QCOMPARE(a.buttons.at(0).label, QStringLiteral("Mehr"));
        QCOMPARE(a.buttons.at(0).url, QStringLiteral("https://x/news"));
        QCOMPARE(a.buttons.at(1).label, QStringLiteral("Ohne"));
        QVERIFY(a.buttons.at(1).url.isEmpty());
    }

    void manyButtonsAreCapped()
    {
        QJsonArray buttons;
        // The labels "0" to "4999" are all non-empty, so no button is dropped for a blank label
        // and the cap alone shortens the list.
        for (int i = 0; i < 5000; ++i)
            buttons.append(QJsonObject{{QStringLiteral("label"), QString::number(i)}});
        QJsonObject object{{QStringLiteral("enabled"), true}, {QStringLiteral("message"), QStringLiteral("m")}};
        object.insert(QStringLiteral("buttons"), buttons);
        QCOMPARE(parseAnnouncement(object).buttons.size(), kMaxButtons);
    }

    void buttonRouting_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("update");

        // The address does not end in .exe, so the label alone decides here and in the next row.
        QTest::newRow("Update") << "Update" << "https://x/y" << true;
        // The word may stand anywhere in the label and in any case.
        QTest::newRow("aktualisieren in capitals") << "Jetzt AKTUALISIEREN" << "https://x/y" << true;
        // Now the address decides: the label "Download" is no trigger, the ending .exe is, in any
        // case.
        QTest::newRow(".EXE url") << "Download" << "https://x/setup.EXE" << true;
        // The scheme plays no part in the check of the ending.
        QTest::newRow("file url to an exe") << "Mehr" << "file:///C:/x.exe" << true;
        QTest::newRow("news") << "Mehr" << "https://x/news" << false;
        // The ending has to close the address; .exe in the middle of a path does not count.
        QTest::newRow("exe inside the path") << "Mehr" << "https://x/setup.exe/notes" << false;
    }
    void buttonRouting()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        QFETCH(bool, update);
        QCOMPARE(buttonRunsUpdate(label, url), update);
    }

    void onceListKeepsNewestForty()
    {
        QStringList ids;
        // One more than the list holds: id1 falls out at the front, and id2 to id41 make up the
        // forty that stay.
        for (int i = 1; i <= 41; ++i)
            ids = withDismissed(ids, QStringLiteral("id%1").arg(i));
        QCOMPARE(ids.size(), kMaxDismissedIds);
        QCOMPARE(ids.first(), QStringLiteral("id2"));
        QCOMPARE(ids.last(), QStringLiteral("id41"));
        // Present ids are not added twice; a stored list grown elsewhere is cut.
        QCOMPARE(withDismissed(ids, QStringLiteral("id20")), ids);
        QStringList grown;
        for (int i = 0; i < 500; ++i)
            grown.append(QString::number(i));
        // 500 stored ids and the new one make 501. Keeping the last forty leaves "461" to "499"
        // and then "new".
        const QStringList cut = withDismissed(grown, QStringLiteral("new"));
        QCOMPARE(cut.size(), kMaxDismissedIds);
        QCOMPARE(cut.last(), QStringLiteral("new"));
        QCOMPARE(cut.first(), QStringLiteral("461"));
    }

    // Storing adds to the list as it is in the store now (another window
    // may have written since); one-element lists round-trip.
    void storingAddsToTheStoredList()
    {
        QVERIFY(dismissedIds().isEmpty());
        storeDismissed(QStringLiteral("one"));
        QCOMPARE(dismissedIds(), QStringList{QStringLiteral("one")});
        QSettings().setValue(dismissedIdsKey(), QStringList{"one", "other"});
        // The list now holds "one" and "other". "two" goes to the end, and storing "one" again
        // afterwards neither doubles nor moves it.
        storeDismissed(QStringLiteral("two"));
        storeDismissed(QStringLiteral("one"));
        QCOMPARE(dismissedIds(), (QStringList{"one", "other", "two"}));
    }

    void reportItems_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QString>("guestValue");

        // Empty account and name are still sent as empty items, and the guest flag travels as "1"
        // or "0".
        QTest::newRow("signed out") << "" << "" << true << "1";
        QTest::newRow("plus in the e-mail") << "u1" << "a+b@x.de" << false << "0";
        // Unescaped, "&" and "=" would split the value into further items, and "%1" would look
        // like a broken escape.
        QTest::newRow("query characters") << "u&2" << "x=y&z %1 ü" << false << "0";
    }
    void reportItems()
    {
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(bool, guest);
        QFETCH(QString, guestValue);
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        const Net::QueryItems items = clientReportItems(id, QStringLiteral("1.1.25"), account, name, guest);
        const QUrl url = clientReportUrl(QStringLiteral("http://127.0.0.1:9"), items);
        QCOMPARE(url.path(), QStringLiteral("/api/client"));
        const Net::QueryItems expected{{"install", id},       {"platform", "windows"}, {"version", "1.1.25"},
                                       {"code", "112500"},     {"account", account},    {"name", name},
                                       {"guest", guestValue}};
        // The fully encoded form is needed here: it still has the escapes that formDecoded()
        // undoes, as a server would. The comparison covers the order of the items as well as their
        // values.
        QCOMPARE(formDecoded(url.query(QUrl::FullyEncoded).toUtf8()), expected);

        const QUrl seen = acknowledgementUrl(QStringLiteral("http://127.0.0.1:9"), items, QStringLiteral(" b+c "));
        // The acknowledgement repeats the report and adds the announcement's id last, with its
        // outer blanks intact.
        Net::QueryItems withSeen = expected;
        withSeen.append({QStringLiteral("seen"), QStringLiteral(" b+c ")});
        QCOMPARE(formDecoded(seen.query(QUrl::FullyEncoded).toUtf8()), withSeen);
    }

    void addresses()
    {
        // The trailing slash goes, so that the addresses below can be joined without a double one.
        QCOMPARE(Net::baseAddress(QStringLiteral("https://site.example/")), QStringLiteral("https://site.example"));
        QCOMPARE(Net::baseAddress(QStringLiteral("https://site.example")), QStringLiteral("https://site.example"));
        QCOMPARE(buildListUrl(QStringLiteral("https://site.example"), 1700000000).toString(),
                 QStringLiteral("https://site.example/tarvelo-site/builds.json?t=1700000000"));
        QCOMPARE(startPageUrl(QStringLiteral("https://site.example")), QStringLiteral("https://site.example/tarvelo-site/"));
    }

    void texts()
    {
        // The "&" has to be replaced ahead of the other characters, or the "&lt;" made from "<"
        // would end up as "&amp;lt;".
        QCOMPARE(UpdateModel::escapeHtml(QStringLiteral("<script>&\"x\"\nzwei")),
                 QStringLiteral("&lt;script&gt;&amp;&quot;x&quot;<br>zwei"));
        // Qt reads a single "&" in a button's text as the mark of a shortcut letter; doubled, it
        // shows as one.
        QCOMPARE(buttonText(QStringLiteral("Tipps & Tricks")), QStringLiteral("Tipps && Tricks"));
    }

    // A server that churns through more ids than the run keeps still gets
    // its newest one through; the oldest is forgotten, recent ones stay.
    void runSetsForgetTheOldest()
    {
        RecentSet set;
        // The result tells whether the id was new, so the second call with the same one returns
        // false.
        QVERIFY(rememberOnce(set, QStringLiteral("a")));
        QVERIFY(!rememberOnce(set, QStringLiteral("a")));
        // "a" and the numbers 1 to 299 make 300 entries. The newest kMaxRememberedPerRun remain,
        // so the oldest survivor is 300 - kMaxRememberedPerRun, the number used below.
        for (int i = 1; i < 300; ++i)
            QVERIFY2(rememberOnce(set, QString::number(i)), qPrintable(QString::number(i)));
        QCOMPARE(set.size(), kMaxRememberedPerRun);
        QVERIFY(!set.contains(QStringLiteral("a")));
        QVERIFY(set.contains(QStringLiteral("299")));
        QVERIFY(!rememberOnce(set, QStringLiteral("299")));
        // Asking for the oldest survivor does not make it recent again: it is still the one pushed
        // out when "a" returns below.
        QVERIFY(!rememberOnce(set, QString::number(300 - kMaxRememberedPerRun)));
        // The forgotten one counts as new again and pushes out the next oldest.
        QVERIFY(rememberOnce(set, QStringLiteral("a")));
        QVERIFY(!set.contains(QString::number(300 - kMaxRememberedPerRun)));
        QCOMPARE(set.size(), kMaxRememberedPerRun);
    }

    void shownTextIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        // The limit counts UTF-16 units, and an emoji takes two of them. Behind one "x" less than
        // the limit, its first half would be the last unit kept and its second half the first one
        // cut.
        const QString full(kMaxShownTextLength, QLatin1Char('x'));
        QTest::newRow("short") << "Neue Folgen" << "Neue Folgen";
        QTest::newRow("at the limit") << full << full;
        QTest::newRow("200 KB") << QString(200 * 1024, QLatin1Char('x')) << full;
        // An emoji across the limit goes whole rather than leaving half of it.
        QTest::newRow("surrogate pair at the limit")
            << full.left(kMaxShownTextLength - 1) + QString::fromUtf8("\xF0\x9F\x8E\xAC") + QStringLiteral("yy")
            << full.left(kMaxShownTextLength - 1);
    }
    void shownTextIsCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(shownText(text), shown);
    }

    // The texts that reach a box are cut where they are read.
    void longServerTextsAreCut()
    {
        const QString longText(200 * 1024, QLatin1Char('w'));
        QJsonObject announcement{{"enabled", true}, {"title", longText}, {"message", longText}};
        const Announcement a = parseAnnouncement(announcement);
        // The size is exactly the limit: the cut adds nothing of its own, such as dots.
        QCOMPARE(a.message.size(), kMaxShownTextLength);
        QCOMPARE(a.title.size(), kMaxShownTextLength);

        QJsonObject entry{{"platform", "windows"}, {"version", "1.1.25"}, {"status", "blocked"},
                          {"message", longText}};
        QJsonObject root{{"builds", QJsonArray{entry}}};
        QCOMPARE(chooseBuildEntry(root, QStringLiteral("1.1.25")).noticeMessage().size(), kMaxShownTextLength);
    }
};

// The .moc include has to follow, since a Q_OBJECT class declared in a .cpp file needs its
// generated code in the same unit.
TARVELO_TEST_MAIN(TestRemoteNotices)
#include "tst_remotenotices.moc"
