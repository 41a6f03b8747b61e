/*
 * Checks the rules behind an update offer as plain function calls on UpdateModel, without network
 * or files. They follow the path of an update: the manifest is parsed, its version compared with
 * the installed one, the offer text built, the progress computed and the digest compared. Most
 * tests are pairs in which a _data function fills a table and the function of the same name runs
 * once per row. The expected values in those tables are the contract for malformed server input.
 */
#include "settings/UpdateModel.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>

using IntList = QList<int>;

class TestUpdateModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Blanks around the text and a single leading v are dropped, then each part between dots gives
    // its leading digits, or 0 if it has none. Empty parts are skipped, not counted as 0: " v1..2
    // " gives 1, 2 and is then padded to 1, 2, 0. Padding stops at three parts, and longer
    // versions keep theirs.
    void parseVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<IntList>("numbers");
        QTest::newRow("plain") << "1.1.25" << IntList{1, 1, 25};
        QTest::newRow("prefix and padding") << "V1.2" << IntList{1, 2, 0};
        QTest::newRow("empty") << "" << IntList{0, 0, 0};
        QTest::newRow("four parts stay") << "2.0.0.1" << IntList{2, 0, 0, 1};
        QTest::newRow("suffix ignored") << "1.1.25-beta" << IntList{1, 1, 25};
        QTest::newRow("blanks and empty part") << " v1..2 " << IntList{1, 2, 0};
        QTest::newRow("leading digits only") << "25rc1" << IntList{25, 0, 0};
        QTest::newRow("no digits") << "a.b" << IntList{0, 0, 0};
        // The last part is above 2147483647, the largest int, and becomes 0 instead of wrapping
        // round.
        QTest::newRow("out of int range") << "1.1.99999999999" << IntList{1, 1, 0};
        // These are Arabic-Indic digits. Only 0 to 9 count, although Unicode classes both as
        // digits.
        QTest::newRow("other digits") << QString::fromUtf8("1.1.\u0662\u0665") << IntList{1, 1, 0};
        // After one v is dropped the part reads "v2", which has no leading digit.
        QTest::newRow("only one v dropped") << "vv2" << IntList{0, 0, 0};
    }

    void parseVersion()
    {
        QFETCH(QString, text);
        QFETCH(IntList, numbers);
        QCOMPARE(UpdateModel::parseVersion(text), numbers);
    }

    // A hostile version text cannot size the list.
    void parseVersionCapsParts()
    {
        // 400000 characters holding 200000 parts, far more than the 64 numbers allowed below.
        const QString huge = QStringLiteral("1.").repeated(200000);
        const QList<int> numbers = UpdateModel::parseVersion(huge);
        QVERIFY(numbers.size() <= 64);
        QCOMPARE(numbers.first(), 1);
    }

    void isNewer_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("newer");
        for (const char* same : {"1.1.25", "1.1.25.0", "V1.1.25", "1.1.25-beta"})
            QTest::newRow(same) << QString::fromLatin1(same) << false;
        for (const char* later : {"1.1.26", "1.2", "1.1.25.1", "2", "v1.1.26"})
            QTest::newRow(later) << QString::fromLatin1(later) << true;
        // Numbers, not text.
        for (const char* older : {"1.1.3", "0.9.99", "1.1.24.9"})
            QTest::newRow(older) << QString::fromLatin1(older) << false;
    }

    void isNewer()
    {
        QFETCH(QString, remote);
        QFETCH(bool, newer);
        // The installed version comes first and the offered one second. Swapping them would turn
        // the answer round.
        QCOMPARE(UpdateModel::isNewer(QStringLiteral("1.1.25"), remote), newer);
    }

    // A manifest body with these values; a null value leaves its key out.
    static QByteArray body(const QJsonValue& version, const QJsonValue& url)
    {
        QJsonObject o;
        // An empty QString becomes a JSON string and not a null, so the rows "no url" and "empty
        // url" really build different bodies: one without the key, one with "".
        if (!version.isNull())
            o.insert(QStringLiteral("version"), version);
        if (!url.isNull())
            o.insert(QStringLiteral("download_url"), url);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    // The version column is checked for incomplete manifests too: a version given as a string is
    // handed back even when it or the address is refused, while a version of another type gives an
    // empty text.
    void manifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("version");
        const QString url = QStringLiteral("https://example.org/Setup.exe");
        QTest::newRow("complete") << body(QStringLiteral("1.1.26"), url) << true << "1.1.26";
        QTest::newRow("trimmed") << body(QStringLiteral(" 1.1.26 "), url) << true << "1.1.26";
        QTest::newRow("letter prefix") << body(QStringLiteral("V1.1.26"), url) << true << "V1.1.26";
        QTest::newRow("not json") << QByteArray("<html>") << false << "";
        QTest::newRow("array") << QByteArray("[1,2]") << false << "";
        QTest::newRow("number version") << body(1.126, url) << false << "";
        QTest::newRow("no url") << body(QStringLiteral("1.1.26"), QJsonValue()) << false << "1.1.26";
        QTest::newRow("empty url") << body(QStringLiteral("1.1.26"), QString()) << false << "1.1.26";
        // The version becomes part of the installer's file name, see addresses(), so separators,
        // drive colons, blanks and percent signs make the manifest incomplete.
        const QStringList unsafe = {QStringLiteral("1.1.26/x"), QStringLiteral("..\\x"), QStringLiteral("C:1"),
                                    QStringLiteral("1 1"), QStringLiteral("1.1.26%2F")};
        for (const QString& bad : unsafe)
            QTest::newRow(qPrintable(bad)) << body(bad, url) << false << bad;
        // A well-formed address is not enough: the file and data schemes are refused even with a
        // valid version.
        QTest::newRow("file address") << body(QStringLiteral("1.1.26"), QStringLiteral("file:///etc/passwd")) << false
                                      << "1.1.26";
        QTest::newRow("data address")
            << body(QStringLiteral("1.1.26"), QStringLiteral("data:application/octet-stream,MZ")) << false << "1.1.26";
        // Digits alone are allowed characters, so only the length of 200 can make this row fail.
        const QString longVersion(200, QLatin1Char('1'));
        QTest::newRow("overlong version") << body(longVersion, url) << false << longVersion;
    }

    void manifest()
    {
        // The fetched column hides the static body() helper inside this function.
        QFETCH(QByteArray, body);
        QFETCH(bool, complete);
        QFETCH(QString, version);
        const UpdateModel::Manifest m = UpdateModel::parseManifest(body);
        QCOMPARE(m.complete, complete);
        QCOMPARE(m.version, version);
    }

    void manifestOptionalKeys()
    {
        QJsonObject o;
        o.insert(QStringLiteral("version"), QStringLiteral("1.1.26"));
        o.insert(QStringLiteral("download_url"), QStringLiteral("https://example.org/a.exe"));
        // Only the blanks go and the case stays, since digestMatches() accepts either case.
        o.insert(QStringLiteral("sha256"), QStringLiteral("  ABCDEF  "));
        o.insert(QStringLiteral("changelog"), QString(10000, QLatin1Char('x')));
        o.insert(QStringLiteral("size"), 12345);
        UpdateModel::Manifest m = UpdateModel::parseManifest(QJsonDocument(o).toJson());
        QCOMPARE(m.sha256, QStringLiteral("ABCDEF"));
        QCOMPARE(m.changelog.size(), UpdateModel::kMaxChangelogLength);
        QCOMPARE(m.size, 12345);

        // An emoji across the cut goes whole, not in half.
        const QString beforeCut(UpdateModel::kMaxChangelogLength - 1, QLatin1Char('x'));
        // The emoji takes two UTF-16 units, and the text before it is one unit short of the limit,
        // so a plain cut would keep half of the pair. The result is therefore one unit shorter
        // than the limit.
        o.insert(QStringLiteral("changelog"), QString(beforeCut + QStringLiteral("\U0001F600 und mehr")));
        QCOMPARE(UpdateModel::parseManifest(QJsonDocument(o).toJson()).changelog, beforeCut);

        // A negative number, a fraction, a string and a number beyond the range of qint64 each
        // give size 0. The size is optional, so the manifest stays complete.
        for (const QJsonValue& odd : {QJsonValue(-5), QJsonValue(0.5), QJsonValue(QStringLiteral("100")), QJsonValue(1e300)}) {
            o.insert(QStringLiteral("size"), odd);
            m = UpdateModel::parseManifest(QJsonDocument(o).toJson());
            QCOMPARE(m.size, 0);
            QVERIFY(m.complete);
        }
    }

    void digest_data()
    {
        // Nothing is hashed in this test; the value only serves as a 64-digit text to compare.
        const QString actual = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower case") << actual << actual << true;
        QTest::newRow("upper case") << actual.toUpper() << actual << true;
        QTest::newRow("surrounding blanks") << (QStringLiteral(" ") + actual + QStringLiteral("\n")) << actual << true;
        // An absent digest must count as a mismatch, or a manifest without one would pass as
        // verified. The last row asks the same for the computed side.
        QTest::newRow("empty") << QString() << actual << false;
        QTest::newRow("blank") << QStringLiteral("   ") << actual << false;
        QString changed = actual;
        // The digit at index 10 is a 4, so writing 0 really changes the text.
        changed[10] = QLatin1Char('0');
        QTest::newRow("one digit changed") << changed << actual << false;
        // Half of the digits are right, so a comparison that stopped at the shorter text would
        // wrongly accept it.
        QTest::newRow("prefix only") << actual.left(32) << actual << false;
        QTest::newRow("longer") << (actual + QStringLiteral("00")) << actual << false;
        QTest::newRow("nothing computed") << actual << QString() << false;
    }

    void digest()
    {
        QFETCH(QString, expected);
        QFETCH(QString, actual);
        QFETCH(bool, matches);
        QCOMPARE(UpdateModel::digestMatches(expected, actual), matches);
    }

    void offerTextEscapesServerText()
    {
        const QString text = UpdateModel::offerText(QStringLiteral("V1.1.26"), QStringLiteral("1.1.25"),
                                                    QStringLiteral("<b>&\nx\"y"));
        // The text is HTML, so escaping has to come before line ends are turned into <br>; the
        // other way round the new tags would be escaped as well. The offered version is shown as
        // given, while the installed one gets a v in front.
        QCOMPARE(text, QStringLiteral("<b>Version V1.1.26 ist verfügbar.</b><br><br>Installiert: v1.1.25<br><br>"
                                      "&lt;b&gt;&amp;<br>x&quot;y<br><br>Möchtest du jetzt aktualisieren?"));
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << qint64(50) << qint64(100) << 50;
        // 200 / 3 is 66.67 and is cut to 66, not rounded up.
        QTest::newRow("truncated") << qint64(2) << qint64(3) << 66;
        // Qt reports a total of -1 when the length is unknown. Like 0 it gives 0 percent, which
        // also avoids a division by zero.
        QTest::newRow("no total") << qint64(500) << qint64(-1) << 0;
        QTest::newRow("zero total") << qint64(500) << qint64(0) << 0;
        QTest::newRow("more than total") << qint64(150) << qint64(100) << 100;
        // Multiplying this value by 100 would overflow qint64, and a double would round the ratio
        // to 1 and give 100. One byte is still to come, so 99 is right.
        QTest::newRow("huge") << (std::numeric_limits<qint64>::max() - 1) << std::numeric_limits<qint64>::max() << 99;
    }

    void progress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(UpdateModel::progressPercent(received, total), percent);
    }

    void addresses()
    {
        // Both trailing slashes of the base address are dropped before the path is added, and the
        // number passed in becomes the query value t.
        QCOMPARE(UpdateModel::manifestUrl(QStringLiteral("https://example.org//"), 1700000000).toString(),
                 QStringLiteral("https://example.org/tarvelo-site/versionWin.json?t=1700000000"));
        // The version goes into the file name unchanged, which is why parseManifest() restricts
        // its characters.
        QCOMPARE(UpdateModel::installerPath(QStringLiteral("/tmp/x"), QStringLiteral("1.1.26")),
                 QStringLiteral("/tmp/x/Tarvelo-Setup-1.1.26.exe"));
    }
};

TARVELO_TEST_MAIN(TestUpdateModel)
#include "tst_updatemodel.moc"
