/*
 * Drives the sign-in dialog with mouse clicks, key presses and field texts while its modal loop
 * runs, then checks the status lines, the button states and the requests that reach a loopback
 * server. Small lookup helpers find widgets by object name, placeholder or caption, and run()
 * carries a test's steps into exec() and ends the dialog afterwards. An answer comes either from
 * the server, through the `answers` table, or from the test itself, which emits the AuthService
 * signal while the request stays open. The server and `answers` are shared between tests and
 * emptied before each one; the Config naming the server is installed once, before a test builds
 * its AuthService.
 */
#include "accounts/AuthService.h"
#include "accounts/LoginDialog.h"
#include "core/Config.h"
#include "support/FakeHttpServer.h"
#include "support/ModalDriver.h"
#include "support/PlaceholderPaint.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>

#include <functional>

// QSignalSpy keeps signal arguments as QVariant, and successClosesAndReports() takes the session
// back out with value<AuthSession>(), which needs this declaration. It has to stand at global
// scope, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(AuthSession)

namespace {

// The name must be one the dialog gives to a child: status(), edit() and named() search below the
// result without testing it for null.
QWidget* page(QDialog* dialog, const char* name)
{
    return dialog->findChild<QWidget*>(QLatin1String(name));
}

// Both pages hold a label named "status", so the search starts at the page and not at the dialog.
QLabel* status(QDialog* dialog, const char* pageName)
{
    return page(dialog, pageName)->findChild<QLabel*>(QStringLiteral("status"));
}

// Finds a field by its placeholder, compared exactly, and returns null when none matches. The page
// matters for "E-Mail", which is the placeholder of a field on the account page and of one on the
// reset page.
QLineEdit* edit(QDialog* dialog, const QString& placeholder, const char* pageName = "accountPage")
{
    for (QLineEdit* e : page(dialog, pageName)->findChildren<QLineEdit*>())
        if (e->placeholderText() == placeholder)
            return e;
    return nullptr;
}

// The names "primaryBtn" and "linkBtn" each occur on both pages, so a button is identified by page
// and name together.
QPushButton* named(QDialog* dialog, const char* pageName, const char* objectName)
{
    return page(dialog, pageName)->findChild<QPushButton*>(QLatin1String(objectName));
}

// The tabs share one object name and are told apart by caption. The name filter is needed too: in
// sign-in mode the account page's primary button also reads "Anmelden".
QPushButton* tab(QDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>(QStringLiteral("tabBtn")))
        if (b->text() == text)
            return b;
    return nullptr;
}

// Looked up by object name because the caption changes with the tab, between "Anmelden" and "Konto
// erstellen".
QPushButton* primary(QDialog* d) { return named(d, "accountPage", "primaryBtn"); }
QPushButton* sendLink(QDialog* d) { return named(d, "resetPage", "primaryBtn"); }

// A body that is not a JSON object gives an empty object here, so the comparisons on its values
// fail with a message instead of crashing the test.
QJsonObject bodyOf(const FakeRequest& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

// The sign-in dialog run in its real exec(), over a real account client that
// talks to a fake identity service and database on loopback.
class TestLoginDialog : public QObject
{
    Q_OBJECT

    FakeHttpServer server;
    // Requests whose answer the test gives by emitting the client's signals
    // stay unanswered; these paths are answered.
    QHash<QString, FakeResponse> answers;

    // Compares the end of the path because the configured identity address puts "/v1/" in front:
    // "accounts:signUp" matches "/v1/accounts:signUp". Leaving out other methods keeps the
    // username lookup of a registration from being counted.
    QList<FakeRequest> postsEndingWith(const QString& tail) const
    {
        QList<FakeRequest> found;
        for (const FakeRequest& r : server.requests())
            if (r.method == "POST" && r.path.endsWith(tail))
                found.append(r);
        return found;
    }

    // Runs a dialog over `auth` with `act` performed inside its exec();
    // returns exec()'s result.
    int run(AuthService* auth, const std::function<void(LoginDialog*)>& act, QWidget* parent = nullptr)
    {
        // Constructed here, so connections a test made on `auth` before calling run() are older
        // than the dialog's own. successClosesAndReports() depends on that order.
        LoginDialog dialog(auth, parent);
        // Has to be set up before exec(), which does not return until the dialog is closed. The
        // references captured here stay valid because exec() runs inside this same call.
        auto pending = ModalDriver::whenModal<LoginDialog>([&](LoginDialog* d) {
            // A failing QVERIFY or QCOMPARE inside `act` returns from `act` alone, so control
            // still comes back here and the dialog is still closed below.
            act(d);
            // Ends exec() when `act` left the dialog open; the result is then Rejected. The
            // visibility test protects a dialog that has already accepted itself, since a second
            // reject() would replace its Accepted result.
            if (d->isVisible())
                d->reject();
        });
        const int result = dialog.exec();
        // If `act` never ran, none of its checks did either, and the test would pass without
        // having tested anything. qFail() is called directly because the QFAIL macro contains a
        // plain return, which does not compile in a function returning int.
        if (!pending.ran())
            QTest::qFail("the dialog never became the active modal widget", __FILE__, __LINE__);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<AuthSession>();
        QVERIFY(server.listen());
        // Looks into `answers` when a request arrives, so a test may fill the table at any time
        // before that. Keys are compared with the end of the path. QHash has no fixed order, so
        // two keys of one test must not both match the same path.
        server.setFallback([this](const FakeRequest& r) {
            for (auto it = answers.cbegin(); it != answers.cend(); ++it)
                if (r.path.endsWith(it.key()))
                    return it.value();
            // An open request keeps the dialog in its busy state until the test emits failed(),
            // succeeded() or resetSent() itself.
            return FakeResponse::hang();
        });
        // Sends identity, token and database traffic to the one fake server, so server.requests()
        // shows a lookup and a sign-up in the order they arrived.
        Config config;
        config.identityUrl = server.url(QStringLiteral("/v1/"));
        config.tokenUrl = server.url(QStringLiteral("/v1/token"));
        config.cloudDatabaseUrl = server.baseUrl();
        config.cloudApiKey = QStringLiteral("TESTKEY");
        Config::setInstance(config);
    }

    // QtTest calls this before each test function and again before each data row. Checks on an
    // exact number of requests rely on starting from zero, and an answer set by one row must not
    // reach the next.
    void init()
    {
        server.clearRequests();
        answers.clear();
    }

    void checksFieldsBeforeSending_data()
    {
        // The rows fix the order of the checks as name, address, password. The first row has a
        // blank name and a bad address, and the name is the one reported. The sign-in row with an
        // empty address expects the password message, so the address is not checked when signing
        // in.
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");

        QTest::newRow("blank name beats a bad address") << true << "   " << "x" << "pw" << "Benutzername eingeben.";
        QTest::newRow("empty name, sign-in") << false << "" << "" << "pw" << "Benutzername eingeben.";
        QTest::newRow("address without at sign") << true << "max" << "abc" << "pw" << "Ungueltige E-Mail-Adresse.";
        QTest::newRow("empty password, sign-in") << false << "max" << "" << "" << "Passwort eingeben.";
        QTest::newRow("empty password, register") << true << "max" << "m@x.de" << "" << "Passwort eingeben.";
    }

    void checksFieldsBeforeSending()
    {
        QFETCH(bool, registering);
        QFETCH(QString, identifier);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, shown);

        AuthService auth;
        // The dialog opens in sign-in mode, so only the registering rows click a tab. The address
        // is set in both modes; in sign-in mode its field is hidden and must not influence the
        // result.
        run(&auth, [&](LoginDialog* d) {
            if (registering)
                QTest::mouseClick(tab(d, QStringLiteral("Registrieren")), Qt::LeftButton);
            edit(d, QStringLiteral("Benutzername"))->setText(identifier);
            edit(d, QStringLiteral("E-Mail"))->setText(email);
            edit(d, QStringLiteral("Passwort"))->setText(password);
            QTest::mouseClick(primary(d), Qt::LeftButton);
            // Compared straight after the click, without waiting: a refused field is reported
            // within the click itself, and the button stays enabled because no request was begun.
            QCOMPARE(status(d, "accountPage")->text(), shown);
            QVERIFY(primary(d)->isEnabled());
        });
        // Gives a request sent by mistake time to arrive. Without the wait the count could be zero
        // merely because the event loop had not run yet.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    // What the user typed reaches the service: the name trimmed, the
    // password exactly as typed, blanks included.
    void sendsWhatWasTyped()
    {
        AuthService auth;
        // `answers` is empty here, so the sign-in request has to go out without the answer to any
        // earlier one: a name that is itself an address needs no lookup first. The password of
        // three blanks must also get past the check for an empty password.
        run(&auth, [&](LoginDialog* d) {
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("  a@b.de "));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("   "));
            QTest::mouseClick(primary(d), Qt::LeftButton);
            // The request travels through sockets served by the event loop, so the test polls for
            // it. Only after this check is first() known to have an element.
            QTRY_COMPARE(postsEndingWith(QStringLiteral("accounts:signInWithPassword")).size(), 1);
            const QJsonObject body = bodyOf(postsEndingWith(QStringLiteral("accounts:signInWithPassword")).first());
            QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.de"));
            QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("   "));
        });
    }

    void registersWithTrimmedAddress()
    {
        // Registration asks the database for the name before it posts accounts:signUp. The answer
        // "null" lets it go on; left unanswered, the lookup would hold it up and the sign-up below
        // would never arrive.
        answers.insert(QStringLiteral(".json"), FakeResponse::json("null"));
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            QTest::mouseClick(tab(d, QStringLiteral("Registrieren")), Qt::LeftButton);
            QCOMPARE(primary(d)->text(), QStringLiteral("Konto erstellen"));
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral(" Max Power "));
            edit(d, QStringLiteral("E-Mail"))->setText(QStringLiteral(" max@power.de "));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("geheim1"));
            QTest::mouseClick(primary(d), Qt::LeftButton);
            QTRY_COMPARE(postsEndingWith(QStringLiteral("accounts:signUp")).size(), 1);
            const QJsonObject body = bodyOf(postsEndingWith(QStringLiteral("accounts:signUp")).first());
            QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("max@power.de"));
            QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("geheim1"));
        });
        // The lookup has to be the very first request. Its key is derived from the typed name: "
        // Max Power " loses its outer blanks, becomes lower case and gets a hyphen for the inner
        // blank, giving "max-power".
        QCOMPARE(server.requests().first().path, QStringLiteral("/usernames/max-power.json"));
    }

    void returnSubmitsOnlyFromNameAndPassword_data()
    {
        // "reset" is a marker and not a placeholder: the reset page's field also reads "E-Mail",
        // so the placeholder alone could not tell the last two rows apart.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("submits");
        QTest::newRow("name") << "Benutzername" << true;
        QTest::newRow("password") << "Passwort" << true;
        QTest::newRow("registration address") << "E-Mail" << false;
        QTest::newRow("reset address") << "reset" << false;
    }

    void returnSubmitsOnlyFromNameAndPassword()
    {
        QFETCH(QString, field);
        QFETCH(bool, submits);
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            // Registration mode makes the address field visible, and all fields get acceptable
            // values. If Return did submit from an address field, no field check would stop it and
            // the request would be seen.
            QTest::mouseClick(tab(d, QStringLiteral("Registrieren")), Qt::LeftButton);
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("max"));
            edit(d, QStringLiteral("E-Mail"))->setText(QStringLiteral("m@x.de"));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("pw"));
            edit(d, QStringLiteral("E-Mail"), "resetPage")->setText(QStringLiteral("m@x.de"));
            QLineEdit* target = field == QLatin1String("reset") ? edit(d, QStringLiteral("E-Mail"), "resetPage")
                                                               : edit(d, field);
            QTest::keyClick(target, Qt::Key_Return);
            QCOMPARE(status(d, "accountPage")->text(),
                     submits ? QStringLiteral("Bitte warten ...") : QString());
            // Return must not close the dialog either, whichever field it is pressed in.
            QVERIFY(d->isVisible());
        });
        // The name "max" is first looked up, and that lookup stays unanswered, so one request is
        // already enough to prove the submit. The client outlives the dialog here, which lets the
        // request arrive after run() has returned.
        if (submits)
            QTRY_VERIFY(server.requests().size() >= 1);
        QTest::qWait(50);
        if (!submits)
            QCOMPARE(server.requests().size(), 0);
    }

    // While a request runs only the two action buttons are off, and neither
    // a second click nor Return sends a second request.
    void busyWhileRequestRuns()
    {
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("a@b.de"));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("pw"));
            QTest::mouseClick(primary(d), Qt::LeftButton);
            // The busy state is entered within the click, before the request has reached the
            // server. It covers the buttons of both pages, the hidden reset page included.
            QCOMPARE(status(d, "accountPage")->text(), QStringLiteral("Bitte warten ..."));
            QVERIFY(!primary(d)->isEnabled());
            QVERIFY(!sendLink(d)->isEnabled());
            for (QPushButton* b : {tab(d, QStringLiteral("Anmelden")), tab(d, QStringLiteral("Registrieren")),
                                   named(d, "accountPage", "linkBtn"), d->findChild<QPushButton*>("closeBtn")})
                QVERIFY(b->isEnabled());
            // The first request must have arrived before the repeats are tried; otherwise the
            // later count of one could not tell a late first request from a second one.
            QTRY_COMPARE(server.requests().size(), 1);
            // Called directly because a click on the disabled button would be swallowed before
            // reaching submit(). Return in the password field is the other way in that does not
            // pass through the button.
            d->submit();
            QTest::keyClick(edit(d, QStringLiteral("Passwort")), Qt::Key_Return);
            QTest::qWait(100);
            QCOMPARE(server.requests().size(), 1);

            // Stands in for the answer the server withholds. One failure has to release both
            // action buttons and replace the waiting text.
            Q_EMIT auth.failed(QStringLiteral("Benutzername oder Passwort ist falsch."));
            QVERIFY(primary(d)->isEnabled());
            QVERIFY(sendLink(d)->isEnabled());
            QCOMPARE(status(d, "accountPage")->text(), QStringLiteral("Benutzername oder Passwort ist falsch."));
        });
    }

    void showsServiceRefusal_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("listed code") << QByteArray("INVALID_PASSWORD")
                                     << QStringLiteral("Benutzername oder Passwort ist falsch.");
        // The service's own words, shown as they came, but no longer than a
        // "Serverfehler:" detail (177 characters and "...").
        QByteArray words = "OPERATION_NOT_ALLOWED : ";
        // Grows from 24 characters in steps of 47 and stops at 35885, just past 35 * 1024 = 35840.
        // The text is plain ASCII without quotes or backslashes, so the test can put it into a
        // JSON string unescaped.
        while (words.size() < 35 * 1024)
            words += "Password sign-in is disabled for this project. ";
        QTest::newRow("35 KB as it came") << words << QString::fromLatin1(words.left(177)) + QStringLiteral("...");
    }

    // A refusal of the real service, end to end: its text on the status line,
    // all of it above the button, and the dialog usable again.
    void showsServiceRefusal()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, shown);
        // The row's message is placed in a JSON error body sent with HTTP status 400, so the
        // client's own parsing of a refusal is exercised, unlike in the tests that emit failed()
        // themselves.
        answers.insert(QStringLiteral("accounts:signInWithPassword"),
                       FakeResponse::json("{\"error\":{\"code\":400,\"message\":\"" + message + "\"}}", 400));
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("a@b.de"));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("falsch"));
            QTest::keyClick(edit(d, QStringLiteral("Passwort")), Qt::Key_Return);
            QLabel* line = status(d, "accountPage");
            // Here the answer really comes over the network, so the text is polled for. Once it is
            // there, the button must be enabled again without further waiting.
            QTRY_COMPARE(line->text(), shown);
            QVERIFY(primary(d)->isEnabled());
            // The new text can change the layout. Pending events are handled first so that the
            // sizes measured below are the settled ones.
            QApplication::processEvents();
            // The wrapped text fits the line's own room: none of it runs on
            // under the button, which stays whole inside the dialog.
            const int textHeight = line->heightForWidth(line->width());
            // heightForWidth() gives the height the wrapped text needs at the label's present
            // width; more than the label's own height would mean text cut off or painted beyond
            // it.
            QVERIFY2(textHeight <= line->height(),
                     qPrintable(QStringLiteral("%1 px of text in %2 px").arg(textHeight).arg(line->height())));
            // geometry() is relative to the parent, so this comparison is meaningful only while
            // label and button share one. The next check maps the button into the dialog's
            // coordinates instead.
            QVERIFY(line->geometry().bottom() < primary(d)->geometry().top());
            QVERIFY(d->rect().contains(QRect(primary(d)->mapTo(d, QPoint(0, 0)), primary(d)->size())));
            // Making room for a long text by growing is allowed only up to the size of the screen.
            const QRect screen = d->screen()->availableGeometry();
            QVERIFY(d->width() <= screen.width() && d->height() <= screen.height());
        });
    }

    void answersGoToTheVisiblePage_data()
    {
        QTest::addColumn<bool>("onResetPage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("account page") << false << "Keine Verbindung zum Server." << "Keine Verbindung zum Server.";
        QTest::newRow("reset page") << true << "Ungueltige E-Mail-Adresse." << "Ungueltige E-Mail-Adresse.";
        // A proxy's error page must show as the text it is.
        QTest::newRow("markup stays text") << false << "Serverfehler: HTTP 502: <html><b>Bad</b> gateway"
                                           << "Serverfehler: HTTP 502: <html><b>Bad</b> gateway";
        // The service's code as it came: an override would mirror the line.
        QTest::newRow("bidi and control characters")
            << false << QStringLiteral("\u202EDNUOF_TON_LIAME\u202C\r\nSee\u0007 the log")
            << QStringLiteral("DNUOF_TON_LIAME See the log");
    }

    void answersGoToTheVisiblePage()
    {
        QFETCH(bool, onResetPage);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            if (onResetPage)
                QTest::mouseClick(named(d, "accountPage", "linkBtn"), Qt::LeftButton);
            QCOMPARE(page(d, "resetPage")->isVisible(), onResetPage);
            // The signal is delivered directly, so the labels can be compared on the next lines
            // without waiting.
            Q_EMIT auth.failed(message);
            QLabel* shown = status(d, onResetPage ? "resetPage" : "accountPage");
            QLabel* other = status(d, onResetPage ? "accountPage" : "resetPage");
            QCOMPARE(shown->text(), expected);
            // Checked apart from the text because QLabel::text() returns the string as it was set,
            // even when the label would render its tags as markup.
            QCOMPARE(shown->textFormat(), Qt::PlainText);
            // Guards against a message left on the hidden page, which would turn up later when the
            // user changes pages.
            QVERIFY(other->text().isEmpty());
        });
    }

    void sendsResetLink()
    {
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            // "linkBtn" on the account page leads to the reset page, and the button of the same
            // name there leads back.
            QTest::mouseClick(named(d, "accountPage", "linkBtn"), Qt::LeftButton);
            QVERIFY(!page(d, "accountPage")->isVisible());
            edit(d, QStringLiteral("E-Mail"), "resetPage")->setText(QStringLiteral(" a@b.de "));
            QTest::mouseClick(sendLink(d), Qt::LeftButton);
            QCOMPARE(status(d, "resetPage")->text(), QStringLiteral("Sende Link ..."));
            QVERIFY(!sendLink(d)->isEnabled());
            QTRY_COMPARE(postsEndingWith(QStringLiteral("accounts:sendOobCode")).size(), 1);
            const QJsonObject body = bodyOf(postsEndingWith(QStringLiteral("accounts:sendOobCode")).first());
            QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.de"));

            // Takes the place of the service's answer, as the request itself stays open. The
            // confirmation names the address the signal carries, here the trimmed one.
            Q_EMIT auth.resetSent(QStringLiteral("a@b.de"));
            QCOMPARE(status(d, "resetPage")->text(), QStringLiteral("Link gesendet an a@b.de"));
            QVERIFY(sendLink(d)->isEnabled());

            QTest::mouseClick(named(d, "resetPage", "linkBtn"), Qt::LeftButton);
            QVERIFY(page(d, "accountPage")->isVisible());
            // Going back clears the confirmation, so it is not still there when the reset page is
            // opened again.
            QVERIFY(status(d, "resetPage")->text().isEmpty());
        });
    }

    void tabsResetStatusAndPasswordButKeepFields()
    {
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            QLineEdit* name = edit(d, QStringLiteral("Benutzername"));
            QLineEdit* password = edit(d, QStringLiteral("Passwort"));
            QLineEdit* email = edit(d, QStringLiteral("E-Mail"));
            QPushButton* show = named(d, "accountPage", "showPassBtn");
            name->setText(QStringLiteral("max"));
            password->setText(QStringLiteral("pw"));
            // In sign-in mode the address field exists but is hidden, so edit() finds it before
            // any tab was clicked.
            QVERIFY(!email->isVisible());
            QTest::mouseClick(show, Qt::LeftButton);
            QCOMPARE(password->echoMode(), QLineEdit::Normal);
            QCOMPARE(show->text(), QStringLiteral("Hide"));
            QCOMPARE(show->toolTip(), QStringLiteral("Passwort verbergen"));
            // Puts a text on the status line, so that finding it empty after the tab change shows
            // it was cleared.
            Q_EMIT auth.failed(QStringLiteral("x"));

            QTest::mouseClick(tab(d, QStringLiteral("Registrieren")), Qt::LeftButton);
            QVERIFY(email->isVisible());
            QVERIFY(status(d, "accountPage")->text().isEmpty());
            // What a tab change resets is the password's visibility, along with the button's
            // caption and tooltip; the typed password itself stays, as checked below.
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            QCOMPARE(show->text(), QStringLiteral("Show"));
            QCOMPARE(show->toolTip(), QStringLiteral("Passwort anzeigen"));
            QCOMPARE(name->text(), QStringLiteral("max"));
            QCOMPARE(password->text(), QStringLiteral("pw"));
            QVERIFY(tab(d, QStringLiteral("Registrieren"))->isChecked());
            QVERIFY(!tab(d, QStringLiteral("Anmelden"))->isChecked());

            // A click on the checked tab leaves it checked.
            QTest::mouseClick(tab(d, QStringLiteral("Registrieren")), Qt::LeftButton);
            QVERIFY(tab(d, QStringLiteral("Registrieren"))->isChecked());
            QTest::mouseClick(tab(d, QStringLiteral("Anmelden")), Qt::LeftButton);
            QVERIFY(!email->isVisible());
            QCOMPARE(primary(d)->text(), QStringLiteral("Anmelden"));
        });
    }

    // The window saves the session before the dialog hears of the success
    // (its connection is older); the dialog closes when the session will be
    // there at the next start, and says so when it will not.
    void successClosesAndReports_data()
    {
        QTest::addColumn<bool>("saveable");
        QTest::newRow("session saved") << true;
        QTest::newRow("folder where the session file belongs") << false;
    }
    void successClosesAndReports()
    {
        QFETCH(bool, saveable);
        TestEnv::resetDataFolder();
        // Writing a file below the session path turns that path into a folder, so saveSession()
        // cannot create its file there.
        if (!saveable)
            TestEnv::writeFile(AuthService::sessionPath() + QStringLiteral("/keep"), "x");
        AuthService auth;
        // Qt calls directly connected slots in the order they were connected. This one must
        // therefore be connected before run() builds the dialog; connected later, the dialog would
        // look for a session not yet saved.
        connect(&auth, &AuthService::succeeded, this, [](const AuthSession& s) { AuthService::saveSession(s); });
        AuthSession session;
        session.uid = QStringLiteral("u1");
        session.idToken = QStringLiteral("t");
        // Kept outside the lambda because the spy can be created only once run() has made the
        // dialog. It stays null if the lambda never ran, and deleting null is harmless.
        QSignalSpy* spy = nullptr;
        const int result = run(&auth, [&](LoginDialog* d) {
            spy = new QSignalSpy(d, &LoginDialog::authenticated);
            Q_EMIT auth.succeeded(session);
            // With the session saved, the dialog has closed by the time the emit returns;
            // otherwise it stays open to show its warning. authenticated() is emitted once in both
            // cases, because the sign-in itself succeeded.
            QCOMPARE(d->isVisible(), !saveable);
            QCOMPARE(spy->size(), 1);
            QCOMPARE(spy->first().first().value<AuthSession>().uid, QStringLiteral("u1"));
            QCOMPARE(status(d, "accountPage")->text(),
                     saveable ? QString()
                              : QStringLiteral("Angemeldet. Die Sitzung kann nicht gespeichert werden: nach dem "
                                               "Beenden bitte erneut anmelden."));
            QVERIFY(primary(d)->isEnabled());
        });
        delete spy;
        // Accepted comes from the dialog itself. In the other row the dialog is still open when
        // the lambda ends, and the reject() in run() supplies the result.
        QCOMPARE(result, int(saveable ? QDialog::Accepted : QDialog::Rejected));
        // Leaves no session or blocking folder for later tests. A failed check above returns
        // before reaching this line, which is why the folder is also reset at the start.
        TestEnv::resetDataFolder();
    }

    void closeButtonAndEscapeReject()
    {
        AuthService auth;
        QCOMPARE(run(&auth, [](LoginDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("closeBtn"), Qt::LeftButton); }),
                 int(QDialog::Rejected));
        QCOMPARE(run(&auth, [](LoginDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }), int(QDialog::Rejected));
    }

    void withoutClientNothingIsSent()
    {
        // Without a client a submit must do nothing visible: the waiting text would never be
        // replaced and the disabled buttons would never come back, as no signal could end the busy
        // state.
        run(nullptr, [](LoginDialog* d) {
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("a@b.de"));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("pw"));
            QTest::mouseClick(primary(d), Qt::LeftButton);
            QTest::keyClick(edit(d, QStringLiteral("Passwort")), Qt::Key_Return);
            QVERIFY(status(d, "accountPage")->text().isEmpty());
            QTest::mouseClick(named(d, "accountPage", "linkBtn"), Qt::LeftButton);
            QTest::mouseClick(sendLink(d), Qt::LeftButton);
            QVERIFY(sendLink(d)->isEnabled());
        });
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    // Qt reads no placeholder colour from a style sheet: every field carries
    // it on its palette, and an empty field paints its placeholder in it.
    void placeholdersInTheirColour()
    {
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            const QColor expected(0x6E, 0x6E, 0x88);
            const QList<QLineEdit*> fields = d->findChildren<QLineEdit*>();
            // Three fields on the account page and one on the reset page. A field added to the
            // dialog changes this number and needs the placeholder colour as well.
            QCOMPARE(fields.size(), 4);
            for (QLineEdit* field : fields)
                QCOMPARE(field->palette().color(QPalette::PlaceholderText), expected);

            // Drawn in it: bluer than the field behind it, where Qt's own
            // placeholder is grey.
            QLineEdit* password = edit(d, QStringLiteral("Passwort"));
            // A focused line edit also paints its caret, which would mix into the pixels measured
            // next.
            QVERIFY(!password->hasFocus());
            QApplication::processEvents();
            int strongest = 0;
            // The expected colour has blue 26 above red (0x88 - 0x6E = 136 - 110), while a neutral
            // grey has 0; the test asks for at least 8. `strongest` is checked first so that a
            // placeholder not painted at all is not reported as a grey one.
            const int blueOverRed = placeholderBlueOverRed(password, &strongest);
            QVERIFY2(strongest > 40, "no placeholder painted");
            QVERIFY2(blueOverRed >= 8, qPrintable(QStringLiteral("placeholder drawn grey (%1)").arg(blueOverRed)));

            // A style sheet applied again keeps the colour.
            d->setStyleSheet(d->styleSheet() + QStringLiteral(" "));
            QApplication::processEvents();
            for (QLineEdit* field : fields)
                QCOMPARE(field->palette().color(QPalette::PlaceholderText), expected);
        }, &parent);
    }

    void sizeAndGlass()
    {
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        AuthService auth;
        run(&auth, [&](LoginDialog* d) {
            QCOMPARE(d->minimumSize(), QSize(500, 560));
            // The width may exceed the 500 pixel minimum by up to 30 pixels, which leaves some
            // room for differences in fonts.
            QVERIFY(d->width() >= 500 && d->width() <= 530);
            QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
            QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
        }, &parent);
    }

    // Saves each look of the dialog when TARVELO_SHOTS names a folder.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("TARVELO_SHOTS");
        if (folder.isEmpty())
            QSKIP("TARVELO_SHOTS names no folder");
        QDir().mkpath(folder);
        QWidget parent;
        parent.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                            " stop:0 #2a2050, stop:1 #0c1a30);"));
        parent.resize(1100, 800);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        AuthService auth;
        // Events are handled first so that pending layout and style changes are in the picture.
        // The QVERIFY returns from this lambda alone, so a picture that cannot be saved fails the
        // test but the following ones are still attempted.
        auto shot = [&](LoginDialog* d, const char* name) {
            QApplication::processEvents();
            QVERIFY(d->grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
        };
        run(&auth, [&](LoginDialog* d) {
            shot(d, "login-signin");
            edit(d, QStringLiteral("Benutzername"))->setText(QStringLiteral("max"));
            edit(d, QStringLiteral("Passwort"))->setText(QStringLiteral("x"));
            Q_EMIT auth.failed(QStringLiteral("Benutzername oder Passwort ist falsch."));
            shot(d, "login-error");
            QTest::mouseClick(tab(d, QStringLiteral("Registrieren")), Qt::LeftButton);
            edit(d, QStringLiteral("E-Mail"))->setText(QStringLiteral("max@example.org"));
            shot(d, "login-register");
            QTest::mouseClick(named(d, "accountPage", "linkBtn"), Qt::LeftButton);
            shot(d, "login-reset");
            // Sets the busy look directly, with no request behind it. The dialog remains busy
            // until run() closes it, so a further shot that needs enabled buttons belongs before
            // this line.
            d->setBusy(true);
            shot(d, "login-reset-busy");
        }, &parent);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class definition it refers to.
TARVELO_TEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
