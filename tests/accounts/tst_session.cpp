/*
 * Drives the main window through its real dialogs and checks the resulting session in the window,
 * in UserScope, on disk and in the fake service. A test sets Config first, makes a window, wraps
 * it in a probe, and then signs in by clicking through LoginDialog, by calling applySession() or
 * by emitting the client's own signal. A modal dialog holds up the call that opens it, so its
 * handler is registered with ModalDriver before the click, and ran() is checked afterwards. All
 * tests share one fixture and one fake service, which init() resets before each of them.
 */
#include "accounts/AccountDialog.h"
#include "accounts/AdminDialog.h"
#include "accounts/CloudSync.h"
#include "accounts/LoginDialog.h"
#include "browse/MainWindowTestProbe.h"
#include "core/GlassMessageBox.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "playback/WatchHistoryDialog.h"
#include "support/FakeFirebase.h"
#include "support/HistoryEntries.h"
#include "support/ModalDriver.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace MainWindowTest;

namespace {

// Hidden fields with the same placeholder are passed over, so the field on the page now showing is
// the one found. The text is compared exactly: a placeholder changed in the dialog needs the same
// change in the tests.
QLineEdit* editWithPlaceholder(QWidget* root, const QString& placeholder)
{
    for (QLineEdit* e : root->findChildren<QLineEdit*>())
        if (e->isVisible() && e->placeholderText() == placeholder)
            return e;
    return nullptr;
}

// The shape of an entry under /usernames: the key is the name, the value ties that name to an
// e-mail address and a uid.
QJsonObject record(const QString& email, const QString& uid)
{
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("uid"), uid}};
}

// Keeps the order of the entries, so comparing with a list checks the order and the number of
// titles as well.
QStringList titles(const QList<HistoryEntry>& entries)
{
    QStringList out;
    for (const HistoryEntry& e : entries)
        out << e.showTitle;
    return out;
}

// Matches the whole path, with the ".json" ending that REST requests to the database carry.
// Reading a parent node therefore does not count as a read of the child.
int requestsFor(const FakeFirebase& firebase, const QString& path)
{
    int count = 0;
    for (const FakeRequest& r : firebase.allRequests())
        if (r.path == path)
            ++count;
    return count;
}

} // namespace

// The window's session code with the real account client against the fake
// identity service and database: sign-in and sign-out through the dialogs,
// and the administrator check.
class TestSession : public QObject
{
    Q_OBJECT

    MainWindowFixture fixture;
    FakeFirebase firebase;

    // Starts from a fresh copy of baseConfig each time, so an administrator address set by one
    // test does not carry over to the next. Without an argument no address is configured and only
    // the administrator's name can match.
    void useFirebase(const QString& adminEmail = QString())
    {
        Config c = fixture.baseConfig;
        firebase.applyTo(c);
        c.adminEmail = adminEmail;
        Config::setInstance(c);
    }

private Q_SLOTS:
    // If either step fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(fixture.start());
        QVERIFY(firebase.listen());
    }
    void cleanupTestCase() { fixture.finish(); }

    // Qt Test calls this before each test function and again before each data row, so the rows do
    // not see each other's requests or records.
    void init()
    {
        fixture.beginTest();
        firebase.clearRequests();
        // A null value at the root empties the whole database.
        firebase.setNode(QStringLiteral("/"), QJsonValue());
        // One row of syncStopIsSaidOnce() turns this on; left on, it would spoil the reads of the
        // tests that follow.
        firebase.setCollectionOversized(false);
    }

    // The whole road: account button, sign-in dialog, the session in the
    // window and on disk; account button again, "Abmelden", signed out.
    void signInAndOutThroughTheDialogs()
    {
        useFirebase();
        const QString uid = firebase.addUser(QStringLiteral("max@power.de"), QStringLiteral("geheim1"));
        // The name typed below, " Max Power ", has to lead to the key "max-power". This record
        // supplies the e-mail address the password belongs to, while the session keeps the name as
        // "Max Power".
        firebase.setNode(QStringLiteral("/usernames/max-power"), record(QStringLiteral("max@power.de"), uid));
        // Switches to the account's scope just long enough to store a watch state there, then back
        // to signed out. If the window shows "Dark" later, it must have loaded the state again
        // from the account's scope after the sign-in.
        UserScope::mutableId() = uid;
        WatchStateStore::save(makeState(QStringLiteral("Dark"), 7, 2, 3, false));
        UserScope::mutableId().clear();

        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        QCOMPARE(p.accountBtn()->toolTip(), QStringLiteral("Anmelden / Registrieren"));

        // Registered before the click: mouseClick() returns only once the dialog has closed, so
        // nothing written after it could fill in the fields.
        auto login = ModalDriver::whenModal<LoginDialog>([](LoginDialog* d) {
            editWithPlaceholder(d, QStringLiteral("Benutzername"))->setText(QStringLiteral(" Max Power "));
            QLineEdit* password = editWithPlaceholder(d, QStringLiteral("Passwort"));
            password->setText(QStringLiteral("geheim1"));
            // Return in the password field submits the form, so this path needs no click on the
            // button.
            QTest::keyClick(password, Qt::Key_Return);
        });
        QTest::mouseClick(p.accountBtn(), Qt::LeftButton);
        // The handler may never have been called, for instance if no dialog opened; without this
        // check the failure would only show up in the comparisons below.
        QVERIFY(login.ran());

        QCOMPARE(p.session().uid, uid);
        QCOMPARE(p.session().username, QStringLiteral("Max Power"));
        // The window's session and the global scope are separate values and have to change
        // together, as the scope decides which stored data is loaded.
        QCOMPARE(UserScope::mutableId(), uid);
        QCOMPARE(p.watchState().showTitle, QStringLiteral("Dark"));
        QCOMPARE(p.accountBtn()->toolTip(), QStringLiteral("Angemeldet als Max Power - Konto / Abmelden"));
        QCOMPARE(p.accountBtn()->accessibleName(), QStringLiteral("Konto: Max Power"));
        QCOMPARE(AuthService::loadSavedSession().uid, uid);
        // Qt reports the owner's rights a second time as those of the current user, so mode 0600
        // comes back as these four flags. Any group or other right would make the values differ.
        QCOMPARE(QFile::permissions(sessionFile()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        bool shownName = false;
        auto account = ModalDriver::whenModal<AccountDialog>([&](AccountDialog* d) {
            // Looked up before the click below closes the dialog, and carried out in a variable so
            // that the test itself can check it. A failed QVERIFY inside a handler leaves only the
            // handler, not the test function.
            shownName = ModalDriver::buttonWithText(d, QStringLiteral("Abmelden")) != nullptr
                        && labelWithText(d, QStringLiteral("Max Power")) != nullptr;
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Abmelden")));
        });
        QTest::mouseClick(p.accountBtn(), Qt::LeftButton);
        QVERIFY(account.ran());
        QVERIFY(shownName);

        // Signing out has to undo each part of the sign-in: session, scope, file, watch state and
        // button texts. "Dark" was saved in the account's scope alone, so the signed-out window
        // has no title to show.
        QVERIFY(p.session().uid.isEmpty());
        QVERIFY(UserScope::mutableId().isEmpty());
        QVERIFY(!QFile::exists(sessionFile()));
        QVERIFY(p.watchState().showTitle.isEmpty());
        QCOMPARE(p.accountBtn()->toolTip(), QStringLiteral("Anmelden / Registrieren"));
        QCOMPARE(p.accountBtn()->accessibleName(), QStringLiteral("Anmelden / Registrieren"));
        QVERIFY(p.adminBtn()->isHidden());
    }

    // A refused sign-in leaves the window signed out and the dialog open
    // with the service's German text.
    void refusedSignInChangesNothing()
    {
        // Here an e-mail address is typed in the name field, and no record exists under
        // /usernames, so the refusal comes from the wrong password and not from a failed name
        // lookup.
        useFirebase();
        firebase.addUser(QStringLiteral("a@b.de"), QStringLiteral("richtig"));
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        auto login = ModalDriver::whenModal<LoginDialog>([](LoginDialog* d) {
            editWithPlaceholder(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("a@b.de"));
            editWithPlaceholder(d, QStringLiteral("Passwort"))->setText(QStringLiteral("falsch"));
            // The search is limited to the account page, so a widget elsewhere in the dialog with
            // the same text cannot be clicked by mistake.
            QVERIFY(ModalDriver::clickButton(d->findChild<QWidget*>(QStringLiteral("accountPage")),
                                             QStringLiteral("Anmelden")));
            // The answer arrives through the event loop, so the text is waited for rather than
            // checked once.
            QTRY_VERIFY(labelWithText(d, QStringLiteral("Benutzername oder Passwort ist falsch.")));
            QVERIFY(d->isVisible());
            // A refused sign-in does not close the dialog, so the handler has to, or openAccount()
            // below would not return.
            d->reject();
        });
        w->openAccount();
        QVERIFY(login.ran());
        QVERIFY(p.session().uid.isEmpty());
        QVERIFY(!QFile::exists(sessionFile()));
    }

    // The administrator entry: the configured e-mail address, or the
    // configured name only when its record names this very account. It
    // appears when the check's answer arrives, never before.
    void administratorCheck_data()
    {
        // Each row gives the configuration, the session and the stored record, then the expected
        // verdict and its cost in database reads. The read count shows which path the check took,
        // even where two rows end in the same verdict.
        QTest::addColumn<QString>("adminEmail");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("recordUid"); // "self", another uid, or empty: no record
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("reads");         // reads of the administrator's record

        QTest::newRow("name, own record") << "" << "a@b.c" << "admin" << "self" << true << 1;
        QTest::newRow("name in any case, own record") << "" << "a@b.c" << "  ADMIN " << "self" << true << 1;
        // The same name and e-mail address as in the first row; only the uid in the record
        // differs, and that is enough to refuse.
        QTest::newRow("name, someone else's record") << "" << "a@b.c" << "admin" << "other" << false << 1;
        // A name alone proves nothing: one read finds no record, and the answer is no.
        QTest::newRow("name without record") << "" << "admin@evil.test" << "admin" << "" << false << 1;
        QTest::newRow("configured e-mail") << "boss@x.org" << " Boss@X.org " << "max" << "" << true << 0;
        // Neither the address nor the name matches, so there is nothing to look up, although an
        // administrator record is stored for this very uid.
        QTest::newRow("anyone else") << "boss@x.org" << "a@b.c" << "max" << "self" << false << 0;
    }

    // Stores the record, applies the session and looks twice: right after the call, when nothing
    // may be granted yet, and after the answer.
    void administratorCheck()
    {
        QFETCH(QString, adminEmail);
        QFETCH(QString, email);
        QFETCH(QString, username);
        QFETCH(QString, recordUid);
        QFETCH(bool, admin);
        QFETCH(int, reads);
        useFirebase(adminEmail);
        const QString uid = QStringLiteral("uid-self");
        // "self" is replaced by the session's uid, and any other text is stored as it stands. The
        // record's e-mail address is the same in both cases, so it cannot be what tells the rows
        // apart.
        if (!recordUid.isEmpty())
            firebase.setNode(QStringLiteral("/usernames/admin"),
                             record(QStringLiteral("a@b.c"), recordUid == QLatin1String("self") ? uid : recordUid));

        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        // The spy has to exist before applySession(), or it could miss the answer.
        QSignalSpy answered(p.auth(), &AuthService::administratorChecked);
        // Without a token the cloud sync stays idle and reads no record.
        w->applySession(makeSession(uid, email, username, QString()), false);
        // This holds for the e-mail row too: even an answer that needs no database read must not
        // take effect before applySession() has returned.
        QVERIFY(!w->isAdminSession());
        QVERIFY(p.adminBtn()->isHidden());

        // A refusal is also announced by the signal, so rows that expect false wait for a real
        // answer instead of passing too early.
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(w->isAdminSession(), admin);
        QCOMPARE(!p.adminBtn()->isHidden(), admin);
        QCOMPARE(requestsFor(firebase, QStringLiteral("/usernames/admin.json")), reads);
    }

    // An answer that arrives after the session changed belongs to nobody.
    void lateAdministratorAnswerIsDropped()
    {
        // The first session would pass the check, since its record names its own uid. Only the
        // change of session can therefore explain why the window grants nothing.
        useFirebase();
        const QString uid = QStringLiteral("uid-self");
        firebase.setNode(QStringLiteral("/usernames/admin"), record(QStringLiteral("a@b.c"), uid));
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        QSignalSpy answered(p.auth(), &AuthService::administratorChecked);

        // No event loop runs between the two calls, so the answer for the first session can only
        // arrive once the second one is in place.
        w->applySession(makeSession(uid, QStringLiteral("a@b.c"), QStringLiteral("admin"), QString()), false);
        w->applySession(
            makeSession(QStringLiteral("uid-other"), QStringLiteral("o@b.c"), QStringLiteral("otto"), QString()),
            false);
        // Two answers have to arrive, one for each session. This shows that the late one really
        // was delivered and had no effect on the window.
        QTRY_COMPARE(answered.size(), 2);
        QVERIFY(!w->isAdminSession());
        QVERIFY(p.adminBtn()->isHidden());

        // Signing out while the check runs: the answer finds nobody signed in.
        w->applySession(makeSession(uid, QStringLiteral("a@b.c"), QStringLiteral("admin"), QString()), false);
        w->applySession(AuthSession(), false);
        // The spy already holds 2 answers; the third belongs to the check started just before
        // signing out.
        QTRY_COMPARE(answered.size(), 3);
        QVERIFY(!w->isAdminSession());
        QVERIFY(p.adminBtn()->isHidden());
    }

    // Tokens the services never issued: the database refuses the first read
    // and the token service the renewal. The sync stops for the session and
    // the window says so once, not on every poll.
    void refusedRenewalIsSaidOnce()
    {
        useFirebase();
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        // Only the difference matters, so the test does not depend on how many renewals the
        // service has counted already.
        const int before = firebase.refreshCount();
        // The box is opened by an answer from the network and not by a click, so both the handler
        // and the wait below get 20 seconds.
        auto pending = ModalDriver::whenModal<GlassMessageBox>(
            [](GlassMessageBox* box) {
                QCOMPARE(box->windowTitle(), QStringLiteral("Anmeldung abgelaufen"));
                ModalDriver::clickButton(box, QStringLiteral("OK"));
            },
            20000);
        w->applySession(makeSession(QStringLiteral("uid-x"), QStringLiteral("x@y.z"), QStringLiteral("xena")), false);
        QTRY_VERIFY_WITH_TIMEOUT(pending.ran(), 20000);
        QVERIFY(!p.cloudSync()->isRunning());
        // Exactly one renewal was tried; the refusal was not answered with another attempt.
        QCOMPARE(firebase.refreshCount(), before + 1);
        // There is no signal for a box that does not appear, so each poll gets a fixed 100 ms in
        // which a wrong one could open.
        for (int i = 0; i < 3; ++i) {
            p.cloudSync()->poll();
            QTest::qWait(100);
            QVERIFY(!QApplication::activeModalWidget());
        }
        // The three polls asked for no new token either, so the stop holds for requests as well as
        // for messages.
        QCOMPARE(firebase.refreshCount(), before + 1);
    }

    // A sign-in that finishes while the history dialog asks to clear the
    // history: the box and the dialog close unanswered before the folder
    // switches, so neither account's history loses anything.
    void sessionChangeClosesTheHistoryDialog()
    {
        // The plain base configuration is enough, because the sign-in is only signalled and never
        // sent to a service.
        Config::setInstance(fixture.baseConfig);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Each scope gets one title of its own, "Heat" signed out and "Alien" for uid-new, so an
        // emptied or mixed-up history shows at once.
        writeHistory({movieEntry(QStringLiteral("Heat"), 949, now - 100)});
        UserScope::mutableId() = QStringLiteral("uid-new");
        writeHistory({movieEntry(QStringLiteral("Alien"), 348, now - 50)});
        UserScope::mutableId().clear();

        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        bool stillOpen = false;
        // The handlers are nested like the dialogs: the outer one works in the history dialog, and
        // its click opens the confirmation that the inner one deals with.
        auto pending = ModalDriver::whenModal<WatchHistoryDialog>([&](WatchHistoryDialog* dialog) {
            auto box = ModalDriver::whenModal<GlassMessageBox>([&](GlassMessageBox* confirmation) {
                // Emitting the signal by hand puts the end of the sign-in at the exact moment the
                // confirmation is open, which real requests could not promise.
                Q_EMIT p.auth()->succeeded(
                    makeSession(QStringLiteral("uid-new"), QStringLiteral("n@x.de"), QStringLiteral("neu"), QString()));
                // Confirming now would empty the new account's history.
                if (confirmation->isVisible())
                    ModalDriver::clickButton(confirmation, QStringLiteral("Entfernen"));
            });
            QVERIFY(ModalDriver::clickButton(dialog, QStringLiteral("Verlauf löschen")));
            QVERIFY(box.ran());
            // Recorded here because the dialog may no longer exist once the handler is done. If it
            // is still open it is closed, so that a failure does not leave the test hanging.
            stillOpen = dialog->isVisible();
            if (stillOpen)
                dialog->reject();
        });
        QTest::mouseClick(p.topHistoryBtn(), Qt::LeftButton);
        // The wait ends as soon as the state is no longer Waiting, whatever the reason; ran() on
        // the next line tells whether the handler was really carried out.
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());
        QVERIFY(!stillOpen);
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QCOMPARE(p.session().uid, QStringLiteral("uid-new"));
        // load() reads the history of the current scope, so the same call gives the new account's
        // list here and, once the scope is cleared, the signed-out one.
        QCOMPARE(titles(WatchHistoryStore::load()), QStringList{QStringLiteral("Alien")});
        UserScope::mutableId().clear();
        QCOMPARE(titles(WatchHistoryStore::load()), QStringList{QStringLiteral("Heat")});
    }

    // A removal in the history dialog reaches the account's cloud copy at
    // once; left to the next poll, the cloud would bring the title back.
    void historyRemovalWritesTheCloudNode()
    {
        // The local history and the cloud node start out equal, so the removal is the only
        // difference that can ever be written.
        useFirebase();
        const QString uid = firebase.addUser(QStringLiteral("max@power.de"), QStringLiteral("geheim1"));
        firebase.setNode(QStringLiteral("/usernames/max"), record(QStringLiteral("max@power.de"), uid));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QList<HistoryEntry> both{showEntry(QStringLiteral("Dark"), 70523, 1, 2, now - 100),
                                       movieEntry(QStringLiteral("Heat"), 949, now - 200)};
        UserScope::mutableId() = uid;
        writeHistory(both);
        UserScope::mutableId().clear();
        firebase.setNode(QStringLiteral("/usernames/max/history"), QJsonDocument::fromJson(historyJson(both)).array());

        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        // A session with tokens the fake service has issued itself, unlike the made-up ones in
        // other tests, so the sync can really read and write.
        AuthSession session = makeSession(uid, QStringLiteral("max@power.de"), QStringLiteral("max"),
                                          firebase.issueIdToken(uid));
        session.refreshToken = firebase.issueRefreshToken(uid);
        // 3600 * 1000 ms is one hour ahead, so the token does not expire while the test runs.
        session.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        w->applySession(session, false);
        // The key is known only after the sync has found the account's record; until then a
        // removal would have no node to go to.
        QTRY_VERIFY(!p.cloudSync()->cloudKey().isEmpty() && !p.cloudSync()->isBusy());
        // No poll in between: a poll would carry the removal over as well.
        p.cloudSync()->timer()->stop();

        auto pending = ModalDriver::whenModal<WatchHistoryDialog>([&](WatchHistoryDialog* dialog) {
            auto box = ModalDriver::whenModal<GlassMessageBox>([](GlassMessageBox* confirmation) {
                QVERIFY(ModalDriver::clickButton(confirmation, QStringLiteral("Entfernen")));
            });
            // Of the two entries only "Dark" is a series, so this button can only mean that one.
            QVERIFY(ModalDriver::clickButton(dialog, QStringLiteral("Serie entfernen")));
            QVERIFY(box.ran());
            // The dialog stays open after a removal and has to be closed for the test to go on.
            QVERIFY(ModalDriver::clickButton(dialog, QStringLiteral("Schließen")));
        });
        QTest::mouseClick(p.topHistoryBtn(), Qt::LeftButton);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());

        // Reads the node from the fake service itself, so the result does not depend on what the
        // client believes it has written.
        const auto remoteTitles = [&] {
            QStringList out;
            for (const QJsonValue& v : firebase.node(QStringLiteral("/usernames/max/history")).toArray())
                out << v.toObject().value(QStringLiteral("showTitle")).toString();
            return out;
        };
        // The write is still on its way when the dialog closes, so the list is waited for.
        QTRY_COMPARE(remoteTitles(), QStringList{QStringLiteral("Heat")});
        // The next poll does not bring the title back.
        QTRY_VERIFY(!p.cloudSync()->isBusy());
        // The pending write is finished first; then one full poll runs, after which the cloud and
        // the local history must both still hold "Heat" alone.
        p.cloudSync()->poll();
        QTRY_VERIFY(!p.cloudSync()->isBusy());
        QCOMPARE(remoteTitles(), QStringList{QStringLiteral("Heat")});
        QCOMPARE(titles(WatchHistoryStore::load()), QStringList{QStringLiteral("Heat")});
    }

    // A stop that a new sign-in does not mend is said once, with its reason
    // as plain text: the service's own words may hold markup.
    void syncStopIsSaidOnce_data()
    {
        QTest::addColumn<QString>("cause");
        // This is JSON source text: the doubled backslashes leave escapes that the receiver
        // decodes. In the second row the direction marks and the control character at the end
        // vanish and the line break becomes a space, which gives "DNUOF_TON CONFIGURATION".
        QTest::addColumn<QByteArray>("refusal"); // the token service's message, for the cause "service"
        QTest::addColumn<QString>("text");
        QTest::newRow("token service refuses")
            << "service" << QByteArray("<b>CONFIGURATION_NOT_FOUND</b>")
            << QStringLiteral("Synchronisierung gestoppt: <b>CONFIGURATION_NOT_FOUND</b>");
        // An override would mirror the rest of the box.
        QTest::newRow("refusal with bidi and control characters")
            << "service" << QByteArray("\\u202EDNUOF_TON\\u202C\\u2066\\nCONFIGURATION\\u0007")
            << QStringLiteral("Synchronisierung gestoppt: DNUOF_TON CONFIGURATION");
        QTest::newRow("no record to write under")
            << "record" << QByteArray()
            << QStringLiteral("Synchronisierung gestoppt: Kein Eintrag in der Datenbank, in den dieses Konto "
                              "schreiben darf.");
        QTest::newRow("names past the cap without the index rule")
            << "index" << QByteArray()
            << QStringLiteral("Synchronisierung gestoppt: Die Liste der Benutzernamen ist zu groß, um sie ganz zu "
                              "lesen. In den Regeln der Datenbank fehlt \".indexOn\": [\"uid\"] für /usernames.");
    }

    // Each cause sets up one reason to stop, then the same session is applied, and the same checks
    // on the box and the later polls follow.
    void syncStopIsSaidOnce()
    {
        QFETCH(QString, cause);
        QFETCH(QByteArray, refusal);
        QFETCH(QString, text);
        useFirebase();
        QString token = QStringLiteral("tok");
        if (cause == QLatin1String("service")) {
            const QByteArray answer = "{\"error\":{\"code\":400,\"message\":\"" + refusal + "\"}}";
            // "tok" was never issued, so the client turns to the token service, and this prepared
            // answer gives the reason that has to appear in the box.
            firebase.token()->answerOnce("POST", QString(), FakeResponse::json(answer, 400));
        } else if (cause == QLatin1String("index")) {
            // The token is valid here, so the sync gets past authentication and fails only on the
            // size of the name list.
            token = firebase.issueIdToken(QStringLiteral("uid-x"));
            firebase.setCollectionOversized(true);
        } else {
            token = firebase.issueIdToken(QStringLiteral("uid-x"));
            // Both keys that could belong to this session, its name and its uid, are held by
            // uid-o. The first record even carries the session's own e-mail address, which does
            // not make up for the foreign uid.
            firebase.setNode(QStringLiteral("/usernames/xena"), record(QStringLiteral("x@y.z"), QStringLiteral("uid-o")));
            firebase.setNode(QStringLiteral("/usernames/uid-x"), record(QStringLiteral("o@y.z"), QStringLiteral("uid-o")));
        }
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        QString shown;
        bool plain = false;
        auto pending = ModalDriver::whenModal<GlassMessageBox>(
            [&](GlassMessageBox* box) {
                QCOMPARE(box->windowTitle(), QStringLiteral("Synchronisierung"));
                const auto* label = box->findChild<QLabel*>(QStringLiteral("glassText"));
                QVERIFY(label);
                // Text and format are copied out while the box exists and compared after it has
                // closed.
                shown = label->text();
                plain = label->textFormat() == Qt::PlainText;
                ModalDriver::clickButton(box, QStringLiteral("OK"));
            },
            20000);
        w->applySession(makeSession(QStringLiteral("uid-x"), QStringLiteral("x@y.z"), QStringLiteral("xena"), token),
                        false);
        QTRY_VERIFY_WITH_TIMEOUT(pending.ran(), 20000);
        QCOMPARE(shown, text);
        QVERIFY(plain);
        QVERIFY(!p.cloudSync()->isRunning());
        for (int i = 0; i < 3; ++i) {
            p.cloudSync()->poll();
            QTest::qWait(100);
            QVERIFY(!QApplication::activeModalWidget());
        }
    }

    // The administrator button opens the administrator dialog; for anyone
    // else the entry point does nothing.
    void administratorOpensTheDialog()
    {
        useFirebase(QStringLiteral("boss@x.org"));
        auto w = MainWindowFixture::makeWindow();
        MainWindowTestProbe p{*w};
        // Nobody is signed in yet, so the call has to return without a dialog; the short wait
        // would also catch one that opens later.
        w->openAdmin();
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());

        QSignalSpy answered(p.auth(), &AuthService::administratorChecked);
        w->applySession(makeSession(QStringLiteral("uid-b"), QStringLiteral("boss@x.org"), QStringLiteral("boss"),
                                    QString()),
                        false);
        // The button appears only with the answer, so clicking it any earlier would test nothing.
        QTRY_COMPARE(answered.size(), 1);
        QVERIFY(!p.adminBtn()->isHidden());
        auto pending = ModalDriver::whenModal<AdminDialog>([](AdminDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Tarvelo Admin"));
            dialog->reject();
        });
        // click() returns once the handler has rejected the dialog, so ran() can be checked
        // directly.
        p.adminBtn()->click();
        QVERIFY(pending.ran());
    }
};

TARVELO_TEST_MAIN(TestSession)
#include "tst_session.moc"
