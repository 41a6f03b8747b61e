/*
 * Pins down how an account name becomes a database key and how stored name records are read back.
 * Keys from usernameKey also go through usernameKeyPath into a whole QUrl, to see that the
 * characters of a name cannot change the address around it. The lookups work on small JSON texts
 * parsed in the test. Qt Test runs a function once per row of its _data partner, so column names
 * and types must match the QFETCH lines.
 */
#include "accounts/UserNameKey.h"
#include "accounts/UserNameRecords.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

class TestUserNameKey : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void key_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("inner blanks become one dash") << QStringLiteral("Max  Power") << QStringLiteral("max-power");
        QTest::newRow("outer blanks trimmed") << QStringLiteral("  Max Power  ") << QStringLiteral("max-power");
        // Each gap gives its own dash and the dot between them gives nothing, so two dashes stand
        // side by side; only blanks that touch share one dash.
        QTest::newRow("dropped char between gaps") << QStringLiteral("a . b") << QStringLiteral("a--b");
        QTest::newRow("dropped char after gap keeps dash") << QStringLiteral("a .") << QStringLiteral("a-");
        // A gap gives no dash while the key is still empty: the dot goes, the blank after it adds
        // nothing, and "a" remains.
        QTest::newRow("leading dropped char") << QStringLiteral(". a") << QStringLiteral("a");
        QTest::newRow("dot dropped") << QStringLiteral("x.y") << QStringLiteral("xy");
        QTest::newRow("only dropped chars") << QStringLiteral(".#$[]/") << QString();
        QTest::newRow("dropped chars and blanks") << QStringLiteral(" . # ") << QString();
        QTest::newRow("dot dot") << QStringLiteral("..") << QString();
        QTest::newRow("tab and no-break space") << QStringLiteral("a\tb\u00A0c") << QStringLiteral("a-b-c");
        QTest::newRow("em space is space") << QStringLiteral("a\u2003b") << QStringLiteral("a-b");
        QTest::newRow("zero-width space kept") << QStringLiteral("a\u200Bb") << QStringLiteral("a\u200Bb");
        QTest::newRow("umlaut lower-cased") << QStringLiteral("ÄBC") << QStringLiteral("äbc");
        QTest::newRow("cyrillic") << QStringLiteral("Иван") << QStringLiteral("иван");
        QTest::newRow("query and percent kept in key") << QStringLiteral("a?b%c") << QStringLiteral("a?b%c");
        QTest::newRow("slash dropped") << QStringLiteral("bob/history") << QStringLiteral("bobhistory");
        QTest::newRow("escape text kept") << QStringLiteral("a%41") << QStringLiteral("a%41");
    }
    void key()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(usernameKey(name), key);
    }

    // The key inside an address must stay one segment of the record's path:
    // decoded, the path is exactly "/usernames/<key>.json".
    void keyPathStaysOneSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain") << QStringLiteral("tester") << QStringLiteral("tester");
        QTest::newRow("query mark") << QStringLiteral("a?x") << QStringLiteral("a%3Fx");
        QTest::newRow("semicolon and equals") << QStringLiteral("a;b=c") << QStringLiteral("a%3Bb%3Dc");
        // The key is lower-cased, which turns %2F into %2f; the percent sign itself is then
        // escaped as %25, giving bob%252fhistory. Decoded once, that is the key again and still
        // holds no slash.
        QTest::newRow("escaped slash") << QStringLiteral("bob%2Fhistory") << QStringLiteral("bob%252fhistory");
        QTest::newRow("percent letter") << QStringLiteral("a%41") << QStringLiteral("a%2541");
        QTest::newRow("plus and ampersand") << QStringLiteral("a+b&c") << QStringLiteral("a%2Bb%26c");
        // The bytes are those of the lower-cased key, so the first letter is и (D0 B8) and not the
        // capital. Four letters of two bytes each make eight escapes.
        QTest::newRow("non-ascii as utf-8") << QStringLiteral("Иван") << QStringLiteral("%D0%B8%D0%B2%D0%B0%D0%BD");
    }
    void keyPathStaysOneSegment()
    {
        QFETCH(QString, name);
        QFETCH(QString, segment);
        const QString key = usernameKey(name);
        const QString path = usernameKeyPath(key);
        QCOMPARE(path, segment);

        // The address carries a query of its own, so an unescaped ? in the key would show: it
        // would end the path early and push the rest into the query.
        const QUrl url(QStringLiteral("https://db.example/usernames/") + path + QStringLiteral(".json?auth=t"),
                       QUrl::TolerantMode);
        QCOMPARE(url.path(QUrl::FullyDecoded), QStringLiteral("/usernames/") + key + QStringLiteral(".json"));
        QCOMPARE(url.query(), QStringLiteral("auth=t"));
        QVERIFY(!url.hasFragment());
    }

    void mappingEntry_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("uid");
        QTest::newRow("the node itself") << QStringLiteral(R"({"email":"e","uid":"u"})") << "e" << "u";
        QTest::newRow("uid as number is no owner") << QStringLiteral(R"({"uid":5})") << "" << "";
        // QJsonObject keeps its keys sorted, so "a" comes before "z" whatever the order in the
        // text. The uid stays empty because both values come from the same child; "u2" is not
        // borrowed from "z".
        QTest::newRow("first child in key order")
            << QStringLiteral(R"({"z":{"uid":"u2"},"a":{"email":"e1"}})") << "e1" << "";
        QTest::newRow("cloud nodes only: free")
            << QStringLiteral(R"({"history":[{"id":1}],"watchState":{"season":1}})") << "" << "";
        QTest::newRow("record beside cloud nodes")
            << QStringLiteral(R"({"email":"e","uid":"u","history":[]})") << "e" << "u";
        // Empty email and uid do not make the node itself a record, so the search goes on to child
        // x, which has a uid but no email.
        QTest::newRow("empty texts are no record")
            << QStringLiteral(R"({"email":"","uid":"","x":{"uid":"u3"}})") << "" << "u3";
    }
    void mappingEntry()
    {
        QFETCH(QString, node);
        QFETCH(QString, email);
        QFETCH(QString, uid);
        const QJsonObject o = QJsonDocument::fromJson(node.toUtf8()).object();
        // The leading :: is needed: inside the class the plain name means this test function,
        // which hides the free function.
        QCOMPARE(::mappingEntry(o).value(QStringLiteral("email")).toString(), email);
        QCOMPARE(mappingUid(o), uid);
    }

    void usernameForUid_data()
    {
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("key");
        const QString two = QStringLiteral(R"({"zeta":{"uid":"u"},"alpha":{"uid":"u"},"mid":{"uid":"v"}})");
        QTest::newRow("first of two keys") << two << "u" << "alpha";
        QTest::newRow("other uid") << two << "v" << "mid";
        QTest::newRow("unknown uid") << two << "w" << "";
        // A missing uid reads as an empty text too, so a plain comparison would match both a and b
        // here.
        QTest::newRow("empty uid finds nothing") << QStringLiteral(R"({"a":{"uid":""},"b":{"email":"e"}})") << ""
                                                 << "";
        QTest::newRow("non-object child skipped") << QStringLiteral(R"({"a":"u","b":{"uid":"u"}})") << "u" << "b";
        // A user named "error" is data like any other.
        QTest::newRow("key named error") << QStringLiteral(R"({"error":{"uid":"u"}})") << "u" << "error";
    }
    void usernameForUid()
    {
        QFETCH(QString, all);
        QFETCH(QString, uid);
        QFETCH(QString, key);
        QCOMPARE(::usernameForUid(QJsonDocument::fromJson(all.toUtf8()).object(), uid), key);
    }
};

TARVELO_TEST_MAIN(TestUserNameKey)
#include "tst_usernamekey.moc"
