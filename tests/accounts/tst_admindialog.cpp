/*
 * Runs the administrator dialog against a fake identity service and database and checks both what
 * it shows and what it sends. A dialog starts loading the account list when it is constructed;
 * listing tests wait for that, while creation tests go through run(), fill the fields and click.
 * Creating an account is a chain of name lookup, sign-up, record write and a fresh listing, and
 * the tests break it at each of the first three steps and count the requests that still went out.
 * The fake servers, the configuration and the captured log are shared, so init() resets them
 * before each test.
 */
#include "accounts/AdminDialog.h"
#include "core/Config.h"
#include "support/FakeFirebase.h"
#include "support/LogCapture.h"
#include "support/ModalDriver.h"
#include "support/PlaceholderPaint.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <functional>

namespace {

// init() configures this PIN before each test and each data row. The texts below it are what the
// dialog must show, compared in full.
const QString kPin = QStringLiteral("12345678");
const QString kFieldsMissing = QStringLiteral("Name, E-Mail und Passwort (mind. 6 Zeichen) angeben.");
const QString kLookupFailed = QStringLiteral("Benutzername konnte nicht geprüft werden.");
const QString kMappingFailed = QStringLiteral("Konto erstellt, Mapping fehlgeschlagen.");
const QString kNoAccounts = QStringLiteral("Keine Konten vorhanden.");

// Any JSON text, scalars and null included.
QJsonValue jsonValue(const QByteArray& json)
{
    // Wrapped in an array because a JSON document is parsed here from an object or array; a bare
    // null or 5 comes out as element 0.
    return QJsonDocument::fromJson("[" + json + "]").array().at(0);
}

QString at(qint64 secs)
{
    // Formatted in local time, so the expected lists hold in whatever time zone the tests run.
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QLabel* status(QDialog* d)
{
    return d->findChild<QLabel*>(QStringLiteral("status"));
}

QString listText(QDialog* d)
{
    return d->findChild<QPlainTextEdit*>()->toPlainText();
}

QLineEdit* field(QDialog* d, const QString& placeholder)
{
    // Fields are found by what the user sees in them. The result is null when no placeholder
    // matches, and fill() uses it unchecked, so a renamed placeholder has to be changed in the
    // tests too.
    for (QLineEdit* e : d->findChildren<QLineEdit*>())
        if (e->placeholderText() == placeholder)
            return e;
    return nullptr;
}

QPushButton* createButton(QDialog* d)
{
    return ModalDriver::buttonWithText(d, QStringLiteral("Konto anlegen"));
}

bool listingDone(QDialog* d)
{
    // Matches only the success text, a count and a time. Neither "Lade Konten..." nor "Fehler beim
    // Laden" fits, so a wait on this does not end early or on a failed load.
    static const QRegularExpression done(QStringLiteral("^\\d+ Konten geladen \\(\\d\\d:\\d\\d:\\d\\d\\)$"));
    return done.match(status(d)->text()).hasMatch();
}

void fill(QDialog* d, const QString& pin, const QString& name, const QString& email, const QString& password)
{
    field(d, QStringLiteral("PIN"))->setText(pin);
    field(d, QStringLiteral("Benutzername"))->setText(name);
    field(d, QStringLiteral("E-Mail"))->setText(email);
    field(d, QStringLiteral("Passwort"))->setText(password);
}

QJsonObject entry(const QString& title, int season, int episode, qint64 watchedAt)
{
    // One history entry in the form the database holds it; the time is a double like any JSON
    // number, which is exact for seconds of this size.
    return QJsonObject{{QStringLiteral("showTitle"), title},
                       {QStringLiteral("isMovie"), false},
                       {QStringLiteral("season"), season},
                       {QStringLiteral("episode"), episode},
                       {QStringLiteral("watchedAt"), double(watchedAt)}};
}

} // namespace

// The administrator dialog against the fake identity service and database.
class TestAdminDialog : public QObject
{
    Q_OBJECT

    FakeFirebase fake;

    // Points the program's global configuration at the fake servers. Has to run before a dialog is
    // built, since the listing starts in the constructor.
    void configure(const QString& adminPin)
    {
        Config config;
        fake.applyTo(config);
        config.adminPin = adminPin;
        Config::setInstance(config);
    }

    QList<FakeRequest> lookups() const
    {
        QList<FakeRequest> found;
        // The trailing slash keeps the listing out: it asks for "/usernames.json", a lookup for
        // "/usernames/name.json".
        for (const FakeRequest& r : fake.database()->requests())
            if (r.method == "GET" && r.path.startsWith(QLatin1String("/usernames/")))
                found.append(r);
        return found;
    }

    int signUps() const { return fake.identity()->requestCount(QStringLiteral("/v1/accounts:signUp")); }

    int puts() const
    {
        int count = 0;
        // Counts writes to any path, so a zero also rules out a record stored under an unexpected
        // key.
        for (const FakeRequest& r : fake.database()->requests())
            count += r.method == "PUT" ? 1 : 0;
        return count;
    }

    // Runs the dialog's real exec() with act performed inside it, once the
    // first listing has finished.
    void run(const std::function<void(AdminDialog*)>& act, bool waitForListing = true)
    {
        AdminDialog dialog(nullptr);
        auto pending = ModalDriver::whenModal<AdminDialog>([&](AdminDialog* d) {
            // Lets the constructor's listing finish first, so that its requests and status text do
            // not mix with those act brings about.
            if (waitForListing)
                QTRY_VERIFY(listingDone(d));
            act(d);
            // Ends exec() when act has left the dialog open, as most tests do.
            if (d->isVisible())
                d->reject();
        });
        dialog.exec();
        // Fails a test whose act did not run; its checks would otherwise be missing without
        // notice.
        QVERIFY(pending.ran());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fake.listen());
        LogCapture::install();
    }

    void init()
    {
        // Some tests change the configured PIN or a server address, so the configuration is
        // rebuilt each time.
        configure(kPin);
        // Empties the whole database. Accounts at the identity service are not touched here, which
        // is why signUpRefused() asks whether its user exists before adding it.
        fake.setNode(QStringLiteral("/"), QJsonValue());
        fake.database()->resetFaults();
        fake.identity()->resetFaults();
        fake.clearRequests();
        LogCapture::lines().clear();
    }

    void window()
    {
        // Not run with exec(): the size, the fields and the first status text must be there right
        // after construction.
        AdminDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvelo Admin"));
        QCOMPARE(dialog.size(), QSize(760, 640));
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins(20, 20, 20, 20));
        QCOMPARE(dialog.layout()->spacing(), 10);
        auto* pin = dialog.findChild<QLineEdit*>(QStringLiteral("pinInput"));
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("newUserPassword"));
        QVERIFY(pin && password);
        QCOMPARE(pin->echoMode(), QLineEdit::Password);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->placeholderText(), QStringLiteral("Passwort"));
        QVERIFY(field(&dialog, QStringLiteral("Benutzername")));
        QVERIFY(field(&dialog, QStringLiteral("E-Mail")));
        QVERIFY(ModalDriver::buttonWithText(&dialog, QStringLiteral("Neu laden")));
        QVERIFY(dialog.findChild<QPlainTextEdit*>()->isReadOnly());
        QCOMPARE(status(&dialog)->textFormat(), Qt::PlainText);
        // The list starts loading before the dialog is shown.
        QCOMPARE(status(&dialog)->text(), QStringLiteral("Lade Konten..."));
    }

    // Qt reads no placeholder colour from the dialog's style sheet: the
    // fields carry #6E6E88 on their palettes and paint their placeholders in it.
    void placeholdersInTheirColour()
    {
        run([&](AdminDialog* d) {
            const QList<QLineEdit*> fields = d->findChildren<QLineEdit*>();
            QCOMPARE(fields.size(), 4);
            for (QLineEdit* edit : fields)
                QCOMPARE(edit->palette().color(QPalette::PlaceholderText), QColor(0x6E, 0x6E, 0x88));
            QLineEdit* email = field(d, QStringLiteral("E-Mail"));
            // Many styles paint a focused field differently, so the colour is measured on one
            // without focus.
            QVERIFY(!email->hasFocus());
            int strongest = 0;
            const int blueOverRed = placeholderBlueOverRed(email, &strongest);
            // Checked first, because a colour difference says nothing when no placeholder was
            // painted.
            QVERIFY2(strongest > 40, "no placeholder painted");
            // A grey has equal red and blue. In #6E6E88 blue is 136 and red 110, 26 apart, and the
            // limit of 8 leaves room for edges blended with the background.
            QVERIFY2(blueOverRed >= 8, qPrintable(QStringLiteral("placeholder drawn grey (%1)").arg(blueOverRed)));
        });
    }

    // Each row gives the content of the usernames node, the exact list text and the number in the
    // status line. Lines are "name | address | id", then history lines starting with "-" and a
    // "jetzt" line for the watch state.
    void listing_data()
    {
        QTest::addColumn<QByteArray>("collection");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<int>("counted");

        const qint64 t1 = 1700000000;
        const qint64 t2 = 1700090000;
        // A missing node arrives as null and must read the same as an empty collection.
        QTest::newRow("null") << QByteArray("null") << kNoAccounts << 0;
        QTest::newRow("empty") << QByteArray("{}") << kNoAccounts << 0;
        // Stored oldest first, shown newest first. The fraction in 1700090000.7 must neither upset
        // the order nor appear in the time.
        QTest::newRow("history array, watch state")
            << QByteArray(R"({"max":{"email":"m@x.de","uid":"u1","history":[
                   {"showTitle":"A","season":1,"episode":1,"watchedAt":1700000000},
                   {"showTitle":"B","season":1,"episode":2,"watchedAt":1700090000.7}],
                   "watchState":{"showTitle":"T","season":2,"episode":3}}})")
            << QStringLiteral("max | m@x.de | u1\n  - B | S1 E2 | %1\n  - A | S1 E1 | %2\n  jetzt: T | S2 E3\n")
                   .arg(at(t2), at(t1))
            << 1;
        // History may also be an object with arbitrary keys. It is ordered by time just the same,
        // and a value that is no object, like id3, gives no line.
        QTest::newRow("history object in key order, older first")
            << QByteArray(R"({"max":{"uid":"u1","history":{
                   "id1":{"showTitle":"A","season":1,"episode":1,"watchedAt":1700000000},
                   "id2":{"showTitle":"B","season":1,"episode":2,"watchedAt":1700090000},
                   "id3":"no entry"}}})")
            << QStringLiteral("max |  | u1\n  - B | S1 E2 | %1\n  - A | S1 E1 | %2\n").arg(at(t2), at(t1)) << 1;
        // Entries without a usable time show "-" and follow the dated ones, even though they are
        // stored before them; between themselves N and Z keep their stored order.
        QTest::newRow("no time and zero time last")
            << QByteArray(R"({"max":{"uid":"u1","history":[
                   {"showTitle":"N","season":1,"episode":1},
                   {"showTitle":"Z","season":1,"episode":2,"watchedAt":0},
                   {"showTitle":"A","season":1,"episode":3,"watchedAt":1700000000}]}})")
            << QStringLiteral("max |  | u1\n  - A | S1 E3 | %1\n  - N | S1 E1 | -\n  - Z | S1 E2 | -\n").arg(at(t1))
            << 1;
        // A film shows "Film" in place of season and episode. Numbers that are missing, fractional
        // or text become 0, a missing title becomes "-", and only a real JSON true makes a film,
        // not the text "true". The watch state line has no film form, hence "S0 E0".
        QTest::newRow("movie, missing season, empty title, odd numbers")
            << QByteArray(R"({"max":{"uid":"u1","history":[
                   {"showTitle":"Film X","isMovie":true,"season":1,"episode":1,"watchedAt":1700090000},
                   {"showTitle":"Show","episode":5,"watchedAt":1700000000},
                   {"season":2.5,"episode":"3","isMovie":"true","watchedAt":1600000000}],
                   "watchState":{"showTitle":"Film X","season":0,"episode":0}}})")
            << QStringLiteral("max |  | u1\n  - Film X | Film | %1\n  - Show | S0 E5 | %2\n  - - | S0 E0 | %3\n"
                              "  jetzt: Film X | S0 E0\n")
                   .arg(at(t2), at(t1), at(1600000000))
            << 1;
        // "g" has no address or id of its own but holds two records, so it gives two lines under
        // its name. The count goes by top-level keys: g and z make 2, though three lines are
        // listed.
        QTest::newRow("group under its own key, counted once")
            << QByteArray(R"({"g":{"a":{"uid":"ua"},"b":{"email":"b@x.de","uid":"ub"}},"z":{"email":"z@x.de"}})")
            << QStringLiteral("g |  | ua\ng | b@x.de | ub\nz | z@x.de | \n") << 2;
        // With neither address nor id this is expected to list like a group: one blank record for
        // each of its two nodes, without the history below, and counted once.
        QTest::newRow("only the cloud nodes")
            << QByteArray(R"({"h":{"history":[{"showTitle":"A","watchedAt":1}],"watchState":{"showTitle":"T"}}})")
            << QStringLiteral("h |  | \nh |  | \n") << 1;
        // The number 5 and the empty object give no line, yet the status counts all three keys.
        QTest::newRow("member that is no object") << QByteArray(R"({"a":5,"b":{"uid":"u"},"c":{}})")
                                                 << QStringLiteral("b |  | u\n") << 3;
        // An address that is a number shows as blank, and an empty watch state gives no "jetzt"
        // line.
        QTest::newRow("empty watch state, non-text fields")
            << QByteArray(R"({"m":{"email":7,"uid":"u","watchState":{}}})") << QStringLiteral("m |  | u\n") << 1;
        // One arg() per line: a place-holder in outside text stays as typed.
        QTest::newRow("place-holders in outside text")
            << QByteArray(R"({"p%1":{"email":"%2@x.de","uid":"%1","history":[
                   {"showTitle":"%1 %3","season":1,"episode":1,"watchedAt":1700000000}],
                   "watchState":{"showTitle":"%2%1","season":1,"episode":1}}})")
            << QStringLiteral("p%1 | %2@x.de | %1\n  - %1 %3 | S1 E1 | ") + at(t1)
                   + QStringLiteral("\n  jetzt: %2%1 | S1 E1\n")
            << 1;
    }

    void listing()
    {
        QFETCH(QByteArray, collection);
        QFETCH(QString, listed);
        QFETCH(int, counted);

        fake.setNode(QStringLiteral("/usernames"), jsonValue(collection));
        AdminDialog dialog(nullptr);
        // The dialog is never shown here; the load begun in the constructor only needs the event
        // loop that the retrying check keeps running.
        QTRY_VERIFY(listingDone(&dialog));
        QCOMPARE(listText(&dialog), listed);
        // Compared up to the bracket, as the time of loading follows it.
        QVERIFY(status(&dialog)->text().startsWith(QString::number(counted) + QStringLiteral(" Konten geladen (")));
    }

    void listingFailureKeepsTheList_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::newRow("500 with JSON") << FakeResponse::json(R"({"error":"x"})", 500);
        // The body is an empty object, which read as an answer would mean "no accounts" and wipe
        // the list. Neither that nor following the address is allowed.
        QTest::newRow("redirect") << [] {
            FakeResponse r = FakeResponse::json("{}", 307);
            r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere.json")));
            return r;
        }();
        // Larger than any real collection: 16 MiB and counting, no length given.
        QTest::newRow("endless") << FakeResponse::endless("{\"a\":\"");
    }

    void listingFailureKeepsTheList()
    {
        QFETCH(FakeResponse, answer);
        fake.setNode(QStringLiteral("/usernames/max"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("u1")}});
        AdminDialog dialog(nullptr);
        dialog.show();
        QTRY_VERIFY(listingDone(&dialog));
        // Set after the first listing has finished, so the fault meets the reload and there is
        // already a list to lose.
        fake.database()->answerOnce("GET", QStringLiteral("/usernames.json"), answer);
        QVERIFY(ModalDriver::clickButton(&dialog, QStringLiteral("Neu laden")));
        // No waiting here: the click itself must change the status, before any answer can arrive.
        QCOMPARE(status(&dialog)->text(), QStringLiteral("Lade Konten..."));
        // The long limit is for the endless answer, which ends only after many megabytes have been
        // sent.
        QTRY_COMPARE_WITH_TIMEOUT(status(&dialog)->text(), QStringLiteral("Fehler beim Laden"), 20000);
        QCOMPARE(listText(&dialog), QStringLiteral("max |  | u1\n"));
        // The redirect's target must not have been asked; for the other rows this holds anyway.
        QCOMPARE(fake.database()->requestCount(QStringLiteral("/elsewhere.json")), 0);
    }

    // A node of any length lists only the newest entries, newest first.
    void historyIsCapped()
    {
        QJsonArray history;
        for (int i = 1; i <= 5000; ++i) // oldest first, the wrong way round
            history.append(entry(QStringLiteral("T") + QString::number(i), 1, i, 1600000000 + i * 60));
        fake.setNode(QStringLiteral("/usernames/max"),
                     QJsonObject{{QStringLiteral("uid"), QStringLiteral("u1")}, {QStringLiteral("history"), history}});
        AdminDialog dialog(nullptr);
        // Storing, sending and sorting 5000 entries can take longer than the usual waiting time.
        QTRY_VERIFY_WITH_TIMEOUT(listingDone(&dialog), 20000);
        const QStringList lines = listText(&dialog).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One header line and 300 entries. Of 5000 the newest 300 are numbers 5000 down to 4701,
        // which the first and last line confirm. Cutting before sorting would leave T300 to T1
        // instead.
        QCOMPARE(lines.size(), 1 + 300);
        QCOMPARE(lines.at(1), QStringLiteral("  - T5000 | S1 E5000 | ") + at(1600000000 + 5000 * 60));
        QCOMPARE(lines.last(), QStringLiteral("  - T4701 | S1 E4701 | ") + at(1600000000 + 4701 * 60));
    }

    // Every user's history in one answer: larger than a single node may be.
    void largeListingLoads()
    {
        // The 6 MiB sit in a field the list does not show, so the expected text stays one line
        // while the answer as a whole is large.
        fake.setNode(QStringLiteral("/usernames/max"),
                     QJsonObject{{QStringLiteral("uid"), QStringLiteral("u1")},
                                 {QStringLiteral("other"), QString(6 * 1024 * 1024, QLatin1Char('x'))}});
        AdminDialog dialog(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(listingDone(&dialog), 20000);
        QCOMPARE(listText(&dialog), QStringLiteral("max |  | u1\n"));
    }

    void recordsAreCapped()
    {
        QJsonObject records;
        // Padded to five digits because keys are sorted as text: without it "u10" would come
        // before "u2" and the record at the cut would be another one.
        for (int i = 0; i < 2000; ++i)
            records.insert(QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0')),
                           QJsonObject{{QStringLiteral("uid"), QString::number(i)}});
        // A group adds 150 records but counts once.
        QJsonObject group;
        for (int i = 0; i < 150; ++i)
            group.insert(QString::number(i), QJsonObject{{QStringLiteral("uid"), QString::number(i)}});
        // "zz" sorts behind all the "u" keys, so exactly the group falls beyond the limit.
        records.insert(QStringLiteral("zz"), group);
        fake.setNode(QStringLiteral("/usernames"), records);
        AdminDialog dialog(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(listingDone(&dialog), 20000);
        const QStringList lines = listText(&dialog).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // 2000 single records and 150 from the group make 2150. The first 2000 are listed and one
        // line reports the other 150, which gives 2001 lines.
        QCOMPARE(lines.size(), 2001);
        QCOMPARE(lines.at(1999), QStringLiteral("u01999 |  | 1999"));
        QCOMPARE(lines.last(), QStringLiteral("150 weitere Konten nicht angezeigt."));
        // The count is again by top-level keys, 2000 and the group, and ignores the cut.
        QVERIFY(status(&dialog)->text().startsWith(QStringLiteral("2001 Konten geladen (")));
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("configuredPin");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");

        const QString off = QStringLiteral("Kein Admin-PIN eingerichtet: Konten anlegen ist ausgeschaltet.");
        // One row differs from the PIN in its last digit, the next contains it with a digit in
        // front; both must fail, so neither a partial nor a contained match will do.
        QTest::newRow("wrong PIN") << kPin << "12345679" << "max" << "geheim1" << "Falscher Admin-PIN.";
        QTest::newRow("PIN inside other text") << kPin << "112345678" << "max" << "geheim1" << "Falscher Admin-PIN.";
        // With no PIN configured an empty field would equal it, and so would blanks once trimmed.
        // Both rows must find creation switched off instead of a match.
        QTest::newRow("no PIN configured, none typed") << "" << "" << "max" << "geheim1" << off;
        QTest::newRow("no PIN configured, blanks typed") << "" << "  " << "max" << "geheim1" << off;
        // One character below the minimum of six.
        QTest::newRow("password of five") << kPin << kPin << "max" << "12345" << kFieldsMissing;
        QTest::newRow("blank name") << kPin << kPin << "   " << "geheim1" << kFieldsMissing;
        // None of these characters can go into a key, so nothing is left to store the record
        // under.
        QTest::newRow("name without key") << kPin << kPin << " .#$[]/ " << "geheim1"
                                          << "Benutzername ist ungültig.";
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, configuredPin);
        QFETCH(QString, pin);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, shown);

        // Replaces the configuration set by init(), before run() builds the dialog.
        configure(configuredPin);
        run([&](AdminDialog* d) {
            // Drops the first listing's request, so the zero below speaks for the click alone.
            fake.clearRequests();
            fill(d, pin, name, QStringLiteral("m@x.de"), password);
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            // Read directly after the click: these refusals come without waiting for any server.
            QCOMPARE(status(d)->text(), shown);
            QVERIFY(createButton(d)->isEnabled());
            // Gives a request sent by mistake the time to arrive; counting at once could miss it.
            QTest::qWait(100);
            QCOMPARE(fake.allRequests().size(), 0);
        });
    }

    // The PIN is compared trimmed; the password is sent exactly as typed.
    void createsAccount_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("key");

        QTest::newRow("plain") << kPin << "Neo" << "geheim1" << "neo";
        // The six blanks are long enough as a password and must be sent untrimmed, whereas the
        // name is trimmed, put in lower case and its inner blank made a hyphen.
        QTest::newRow("blanks around PIN and name, six blank password")
            << QStringLiteral(" %1 ").arg(kPin) << " Max Power " << "      " << "max-power";
        // The name passes through the key, the address and the list, and "%1" must not be filled
        // in at any of them.
        QTest::newRow("place-holder in the name") << kPin << "%1 x" << "geheim1" << "%1-x";
    }

    void createsAccount()
    {
        QFETCH(QString, pin);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, key);

        const QString email = key + QStringLiteral("@example.com");
        // A record already present shows later that the write replaced only its own node, and it
        // brings the reloaded count to 2.
        fake.setNode(QStringLiteral("/usernames/other"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("o")}});
        run([&](AdminDialog* d) {
            fake.clearRequests();
            // The address is typed with a leading blank and expected without it in the sign-up,
            // the record and the list.
            fill(d, pin, name, QStringLiteral(" ") + email, password);
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            // The cleared field marks the end of the creation. The PIN stays in its field as
            // typed, so that further accounts can follow.
            QTRY_COMPARE(field(d, QStringLiteral("E-Mail"))->text(), QString());
            QVERIFY(createButton(d)->isEnabled());
            QCOMPARE(field(d, QStringLiteral("PIN"))->text(), pin);
            QCOMPARE(field(d, QStringLiteral("Benutzername"))->text(), QString());
            QCOMPARE(field(d, QStringLiteral("Passwort"))->text(), QString());

            // The list is reloaded and shows the new record's header alone.
            const QString uid = fake.uidOf(email);
            const QString header = key + QStringLiteral(" | ") + email + QStringLiteral(" | ") + uid;
            QTRY_VERIFY(listText(d).split(QLatin1Char('\n')).contains(header));
            // A line feed and a blank after the header would be a history or watch state line,
            // which a new record must not have.
            QVERIFY(!listText(d).contains(header + QStringLiteral("\n ")));
            // The reload is the ordinary one, with its own status texts.
            QTRY_VERIFY(listingDone(d));
            QVERIFY2(status(d)->text().startsWith(QStringLiteral("2 Konten geladen (")), qPrintable(status(d)->text()));
        });

        // value(0) gives an empty request when none was sent, so the comparisons below fail with a
        // message instead of reading past the list's end.
        const QJsonObject signUp =
            QJsonDocument::fromJson(fake.identity()->requestsFor(QStringLiteral("/v1/accounts:signUp")).value(0).body)
                .object();
        QCOMPARE(signUp.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(signUp.value(QStringLiteral("password")).toString(), password);
        QCOMPARE(signUp.value(QStringLiteral("returnSecureToken")), QJsonValue(true));
        // Compared as a whole object: any further field, such as the password, would fail the
        // test.
        QCOMPARE(fake.node(QStringLiteral("/usernames/") + key).toObject(),
                 (QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("uid"), fake.uidOf(email)}}));

        // Lookup, then the record write with the token fully encoded, then the listing.
        const QList<FakeRequest> database = fake.database()->requests();
        // run() cleared the first listing's request, so these three belong to the creation, and
        // their order matters: writing before the lookup could replace someone's record.
        QCOMPARE(database.size(), 3);
        QCOMPARE(database.at(0).method, QByteArray("GET"));
        QCOMPARE(database.at(0).path, QStringLiteral("/usernames/") + key + QStringLiteral(".json"));
        // The lookup comes before sign-up, when there is no token yet to send.
        QVERIFY(!database.at(0).hasQueryItem(QStringLiteral("auth")));
        QCOMPARE(database.at(1).method, QByteArray("PUT"));
        QVERIFY(database.at(1).rawQuery.startsWith("auth="));
        // A plain "+" in a query is often decoded as a blank, which would spoil the token, so it
        // has to be percent-encoded.
        QVERIFY(!database.at(1).rawQuery.contains('+'));
        QCOMPARE(database.at(1).headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(database.at(2).path, QStringLiteral("/usernames.json"));
        QVERIFY(fake.node(QStringLiteral("/usernames/other")).isObject());

        // The log must not hold the PIN, the token's query or the password.
        for (const QString& line : LogCapture::lines()) {
            QVERIFY2(!line.contains(kPin) && !line.contains(QLatin1String("auth=")), qPrintable(line));
            // The row with the blank password is left out, since any line containing six blanks
            // would match it.
            QVERIFY2(password.trimmed().isEmpty() || !line.contains(password), qPrintable(line));
        }
    }

    void nameTaken()
    {
        fake.setNode(QStringLiteral("/usernames/taken"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("t")}});
        run([&](AdminDialog* d) {
            // Typed with a capital although the stored key is in lower case: the lookup goes by
            // the key, so "Taken" must meet "taken".
            fill(d, kPin, QStringLiteral("Taken"), QStringLiteral("t@example.com"), QStringLiteral("geheim1"));
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            QTRY_COMPARE(status(d)->text(), QStringLiteral("Benutzername ist bereits vergeben."));
            QVERIFY(createButton(d)->isEnabled());
        });
        // A taken name must end the chain before the identity service is asked.
        QCOMPARE(signUps(), 0);
    }

    // A failed lookup is neither "taken" nor "free", whatever its body says.
    void lookupFails_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        // Judged by its body alone, this object would look like a stored record and the name would
        // be reported as taken.
        QTest::newRow("500 with a JSON body") << FakeResponse::json(R"({"error":"Permission denied"})", 500);
        QTest::newRow("401 with a JSON body") << FakeResponse::json(R"({"error":"Permission denied"})", 401);
        // The opposite trap: null is the body a free name gives, so ignoring the status code would
        // let the sign-up go ahead.
        QTest::newRow("500 with null") << FakeResponse::json("null", 500);
        // Cut inside a compressed body, a read ends without an error.
        QTest::newRow("record cut")
            << FakeFirebase::cutInHalf(FakeResponse::json(R"({"email":"eva@example.com","uid":"evaUid"})"),
                                       FakeFirebase::Cut::Deflate);
        // Here too the body says "free", with a redirect status in place of an error.
        QTest::newRow("redirect with null") << [] {
            FakeResponse r = FakeResponse::json("null", 302);
            r.headers.append(qMakePair(QByteArray("Location"), QByteArray("/usernames/other.json")));
            return r;
        }();
    }

    void lookupFails()
    {
        QFETCH(FakeResponse, answer);
        run([&](AdminDialog* d) {
            // Registered inside run(), after the listing, and only for the path of this one name.
            fake.database()->answerOnce("GET", QStringLiteral("/usernames/free"), answer);
            fill(d, kPin, QStringLiteral("free"), QStringLiteral("free@example.com"), QStringLiteral("geheim1"));
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            QTRY_COMPARE(status(d)->text(), kLookupFailed);
            QVERIFY(createButton(d)->isEnabled());
        });
        // No account and no record may come of a lookup that gave no clear answer.
        QCOMPARE(signUps(), 0);
        QCOMPARE(puts(), 0);
    }

    void signUpRefused_data()
    {
        QTest::addColumn<FakeResponse>("answer"); // empty body: the fake's own answer
        QTest::addColumn<QString>("shown");

        // The default response has an empty body, so signUpRefused() installs no fault and the
        // fake refuses the existing address itself.
        QTest::newRow("address exists") << FakeResponse() << "EMAIL_EXISTS";
        QTest::newRow("markup stays text")
            << FakeResponse::json(R"({"error":{"code":400,"message":"<b>x</b>"}})", 400) << "<b>x</b>";
        // The direction marks and the null character vanish and the line feed becomes a blank.
        // Left in, the marks could make the status line read in another order than it was sent.
        QTest::newRow("bidi and control characters")
            << FakeResponse::json(R"({"error":{"code":400,"message":"\u202eSTSIXE\u202c_LIAME\n\u2067x\u0000"}})", 400)
            << "STSIXE_LIAME x";
        // With no message to pass on, the dialog falls back to its own text.
        QTest::newRow("no message") << FakeResponse::json(R"({"error":{"code":400}})", 400)
                                    << "Konto konnte nicht erstellt werden.";
        // A token alone is no success: without an account id there is nothing to write into the
        // record.
        QTest::newRow("token without account id") << FakeResponse::json(R"({"idToken":"t"})")
                                                   << "Konto konnte nicht erstellt werden.";
        // Cut to 300 characters in all, 297 of the message and three dots.
        QTest::newRow("very long message")
            << FakeResponse::json("{\"error\":{\"message\":\"" + QByteArray(100000, 'E') + "\"}}", 400)
            << QString(297, QLatin1Char('E')) + QStringLiteral("...");
        // The emoji takes two UTF-16 units, positions 297 and 298 of the message. A cut after 297
        // would leave half of it, so the text ends at 296 and the result is 299 long.
        QTest::newRow("emoji across the cut")
            << FakeResponse::json("{\"error\":{\"message\":\"" + QByteArray(296, 'E') + "\xF0\x9F\x98\x80"
                                      + QByteArray(50, 'E') + "\"}}",
                                  400)
            << QString(296, QLatin1Char('E')) + QStringLiteral("...");
        // The password must not follow a redirect to another address.
        QTest::newRow("redirect") << [this] {
            FakeResponse r = FakeResponse::json("{}", 307);
            // The target lies on the fake database, which records what it receives, so a followed
            // redirect would show up under this path.
            r.headers.append(qMakePair(QByteArray("Location"), QByteArray(fake.database()->url(QStringLiteral("/caught.json")).toLatin1())));
            return r;
        }() << "Konto konnte nicht erstellt werden.";
    }

    void signUpRefused()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, shown);

        // This runs once for each row while the fake keeps its users, so the address is added only
        // the first time.
        if (!fake.hasUser(QStringLiteral("exists@example.com")))
            fake.addUser(QStringLiteral("exists@example.com"), QStringLiteral("geheim1"));
        run([&](AdminDialog* d) {
            // Rows with an answer of their own replace the fake's reply for one request; the first
            // row lets the request through to it.
            if (!answer.body.isEmpty() || answer.mode != FakeResponse::Mode::Normal)
                fake.identity()->answerOnce("POST", QStringLiteral("/v1/accounts:signUp"), answer);
            fill(d, kPin, QStringLiteral("newcomer"), QStringLiteral("exists@example.com"), QStringLiteral("geheim1"));
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            QTRY_COMPARE(status(d)->text(), shown);
            QCOMPARE(status(d)->textFormat(), Qt::PlainText);
            QVERIFY(createButton(d)->isEnabled());
        });
        // One attempt and no retry, and after a refusal no record is written.
        QCOMPARE(signUps(), 1);
        QCOMPARE(puts(), 0);
        QCOMPARE(fake.database()->requestCount(QStringLiteral("/caught.json")), 0);
    }

    void recordWriteDenied()
    {
        // The sign-up succeeds and only the record write is refused, so the status has to say that
        // the account exists but its mapping does not.
        run([&](AdminDialog* d) {
            fake.database()->answerOnce("PUT", QStringLiteral("/usernames/"),
                                        FakeResponse::json(R"({"error":"Permission denied"})", 401));
            fill(d, kPin, QStringLiteral("denied"), QStringLiteral("denied@example.com"), QStringLiteral("geheim1"));
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            QTRY_COMPARE(status(d)->text(), kMappingFailed);
            QVERIFY(createButton(d)->isEnabled());
            // The fields stay for another try.
            QCOMPARE(field(d, QStringLiteral("Benutzername"))->text(), QStringLiteral("denied"));
        });
        // The account stays at the identity service while the database has no record, which is the
        // half-finished state the message describes.
        QVERIFY(fake.hasUser(QStringLiteral("denied@example.com")));
        QVERIFY(fake.node(QStringLiteral("/usernames/denied")).isNull());
    }

    // Credentials and tokens go to https or this machine only; the check
    // comes before the first request, so no account is left half made.
    void unsafeAddressSendsNothing_data()
    {
        QTest::addColumn<bool>("identity");
        QTest::newRow("identity service") << true;
        QTest::newRow("database") << false;
    }

    void unsafeAddressSendsNothing()
    {
        QFETCH(bool, identity);
        // Starts from the working configuration of init() and changes one address to plain http on
        // another machine, so either check has to refuse by itself.
        Config config = Config::instance();
        if (identity)
            config.identityUrl = QStringLiteral("http://192.0.2.1/v1/");
        else
            config.cloudDatabaseUrl = QStringLiteral("http://192.0.2.1");
        Config::setInstance(config);
        run(
            [&](AdminDialog* d) {
                fake.clearRequests();
                fill(d, kPin, QStringLiteral("far"), QStringLiteral("far@example.com"), QStringLiteral("geheim1"));
                QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
                // Read directly after the click, as the refusal must come before anything is sent.
                // Only the beginning of the text is compared.
                QVERIFY(status(d)->text().startsWith(QStringLiteral("Unsichere Serveradresse")));
                QVERIFY(createButton(d)->isEnabled());
                QTest::qWait(100);
                // With the database address at fault the identity service is still reachable, so
                // zero requests here mean that both addresses are checked before the sign-up.
                QCOMPARE(fake.allRequests().size(), 0);
            },
            identity);
    }

    // Two quick clicks for one name run one creation: the second could find
    // the name still free and replace the first account's record.
    void oneCreationAtATime()
    {
        run([&](AdminDialog* d) {
            // Holds back the lookup's answer, which stops the first creation half way and leaves
            // time for a second attempt.
            fake.database()->answerOnce("GET", QStringLiteral("/usernames/twice"), FakeResponse::deferred());
            fill(d, kPin, QStringLiteral("twice"), QStringLiteral("twice@example.com"), QStringLiteral("geheim1"));
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            QTRY_COMPARE(fake.database()->heldCount(), 1);
            QVERIFY(!createButton(d)->isEnabled());
            // Reloading stays possible meanwhile; only creating is locked.
            QVERIFY(ModalDriver::buttonWithText(d, QStringLiteral("Neu laden"))->isEnabled());
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Konto anlegen")));
            // Called directly, past the disabled button, so the method itself must turn away a
            // second run as well.
            d->createAccount();
            // Time for a second lookup to reach the server, if one had been sent.
            QTest::qWait(100);
            QCOMPARE(lookups().size(), 1);
            // Lets the held answer go, and the first creation carries on to its write.
            fake.database()->release();
            QTRY_COMPARE(puts(), 1);
            QTRY_VERIFY(createButton(d)->isEnabled());
            // Waits for the listing that follows a creation, so the dialog is not closed while it
            // is still loading.
            QTRY_VERIFY(listingDone(d));
        });
        // Counted again after the dialog has closed: the ignored attempts must not have been
        // queued and run later.
        QCOMPARE(lookups().size(), 1);
        QCOMPARE(signUps(), 1);
        QCOMPARE(puts(), 1);
    }
};

TARVELO_TEST_MAIN(TestAdminDialog)
#include "tst_admindialog.moc"
