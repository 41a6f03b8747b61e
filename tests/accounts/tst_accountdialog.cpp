/*
 * Checks the account dialog while its own exec() is running: what it shows of a session, how it
 * closes, where it stands and how it is dragged. Each test hands run() a session and a function;
 * run() opens the dialog, lets the function act on it once it is the active modal widget, and
 * returns the result of exec(). Mouse drags are built from press(), moveTo() and release(), which
 * send events directly to a widget. No state passes from one test to the next.
 */
#include "accounts/AccountDialog.h"
#include "support/ModalDriver.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>

#include <functional>

namespace {

AuthSession sessionOf(const QString& username, const QString& email)
{
    AuthSession s;
    s.uid = QStringLiteral("u1");
    s.username = username;
    s.email = email;
    // A recognisable text: showsWhoIsSignedIn() searches the labels for part of it.
    s.idToken = QStringLiteral("secret-token");
    return s;
}

QLabel* label(QDialog* d, const char* name)
{
    return d->findChild<QLabel*>(QLatin1String(name));
}

// exec() blocks, so act is registered beforehand and runs from inside it. The returned value is
// the dialog's result code, which tells a test whether the dialog was accepted or rejected.
int run(const AuthSession& session, const std::function<void(AccountDialog*)>& act, QWidget* parent = nullptr)
{
    AccountDialog dialog(session, parent);
    auto pending = ModalDriver::whenModal<AccountDialog>([&](AccountDialog* d) {
        act(d);
        // A check that fails in act leaves only act, so a dialog still open is closed here;
        // otherwise exec() would not return.
        if (d->isVisible())
            d->reject();
    });
    const int result = dialog.exec();
    // Without this a test whose checks were never reached would pass.
    if (!pending.ran())
        QTest::qFail("the dialog never became the active modal widget", __FILE__, __LINE__);
    return result;
}

void press(QWidget* target, const QPoint& at)
{
    // Sent straight to the widget, so the dialog gets the event itself and no child under the
    // point takes it. The global position goes along because moving a window is usually worked out
    // from it.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void moveTo(QWidget* target, const QPoint& at)
{
    // A move names no button as its cause but reports the left one as held, which is how a drag
    // looks to a widget.
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void release(QWidget* target, const QPoint& at)
{
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// The account dialog run in its real exec().
class TestAccountDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsWhoIsSignedIn_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("emailLine"); // empty: hidden

        QTest::newRow("user name") << "Max Power" << "max@power.de" << "Max Power" << "max@power.de";
        // Without a user name the address moves up into the name line and is still shown below it.
        QTest::newRow("no name: the address") << "" << "a@b.c" << "a@b.c" << "a@b.c";
        QTest::newRow("nothing") << "" << "" << "Unbekanntes Konto" << "";
        // Cleaning leaves nothing of this name, so it has to end like a missing one and not as an
        // empty line.
        QTest::newRow("only characters outside the kept ranges")
            << QString::fromUtf8("Иван") << "" << "Unbekanntes Konto" << "";
        // The six Cyrillic letters become a single blank, not six.
        QTest::newRow("address cleaned") << "max" << QString::fromUtf8("max@пример.de")
                                         << "max" << "max@ .de";
        // Names come from users: markup must show as typed.
        QTest::newRow("markup stays text") << "<b>bold</b>" << "" << "<b>bold</b>" << "";
    }

    void showsWhoIsSignedIn()
    {
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(QString, emailLine);
        run(sessionOf(username, email), [&](AccountDialog* d) {
            QCOMPARE(label(d, "name")->text(), name);
            QCOMPARE(label(d, "name")->textFormat(), Qt::PlainText);
            // isVisible() is true only within a shown dialog, so this check depends on the running
            // exec().
            QCOMPARE(label(d, "email")->isVisible(), !emailLine.isEmpty());
            if (!emailLine.isEmpty())
                QCOMPARE(label(d, "email")->text(), emailLine);
            QCOMPARE(label(d, "email")->textFormat(), Qt::PlainText);
            QVERIFY(ModalDriver::buttonWithText(d, QStringLiteral("Abmelden")));
            // Nothing of the session but its name and address is shown.
            for (QLabel* l : d->findChildren<QLabel*>())
                QVERIFY(!l->text().contains(QStringLiteral("secret")));
        });
    }

    // "Abmelden" only signals, once per click; the receiver decides.
    void logoutOnlySignals()
    {
        const int result = run(sessionOf(QStringLiteral("max"), QString()), [](AccountDialog* d) {
            QSignalSpy spy(d, &AccountDialog::logoutRequested);
            // Two clicks show that the first neither closes the dialog nor disables the button.
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Abmelden")));
            QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Abmelden")));
            QCOMPARE(spy.size(), 2);
            QVERIFY(d->isVisible());
            // Accepted here because run() would reject: the result below then proves that the
            // dialog was still open at this point.
            d->accept();
        });
        QCOMPARE(result, int(QDialog::Accepted));
    }

    void closePathsReject_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Schließen") << "text";
        QTest::newRow("close button") << "cross";
        QTest::newRow("Escape") << "escape";
    }

    void closePathsReject()
    {
        QFETCH(QString, how);
        bool logout = false;
        const int result = run(sessionOf(QStringLiteral("max"), QString()), [&](AccountDialog* d) {
            connect(d, &AccountDialog::logoutRequested, d, [&] { logout = true; });
            if (how == QLatin1String("text"))
                QVERIFY(ModalDriver::clickButton(d, QStringLiteral("Schließen")));
            else if (how == QLatin1String("cross"))
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("closeBtn")), Qt::LeftButton);
            else
                QTest::keyClick(d, Qt::Key_Escape);
            // Checked inside act, since run() rejects a dialog that is still open and the result
            // alone could not tell the two apart.
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!logout);
    }

    void fixedSizeCentredOnScreen()
    {
        run(sessionOf(QStringLiteral("max"), QString()), [](AccountDialog* d) {
            QCOMPARE(d->size(), QSize(460, 300));
            QCOMPARE(d->minimumSize(), d->maximumSize());
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // QRect::center() rounds down: for 460 x 300 at the origin it is (459 / 2, 299 / 2) =
            // (229, 149), so the dialog's centre lies on the screen area's centre.
            QCOMPARE(d->pos(), area.center() - QPoint(229, 149));
        });
    }

    // The title drags the dialog; the close button never starts a drag.
    void dragsByTheHeader()
    {
        run(sessionOf(QStringLiteral("max"), QString()), [](AccountDialog* d) {
            QLabel* title = nullptr;
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text() == QLatin1String("Konto"))
                    title = l;
            QVERIFY(title);
            const QPoint start = d->pos();
            // The grip is the title's middle, but the events go to the dialog, which does the
            // moving.
            const QPoint grip = title->geometry().center();
            press(d, grip);
            moveTo(d, grip + QPoint(40, 25));
            release(d, grip + QPoint(40, 25));
            // The dialog must follow by exactly the pointer's 40 and 25 pixels; retried because a
            // window system may apply a move late.
            QTRY_COMPARE(d->pos(), start + QPoint(40, 25));

            QPushButton* cross = d->findChild<QPushButton*>(QStringLiteral("closeBtn"));
            const QPoint onCross = cross->geometry().center();
            const QPoint before = d->pos();
            // The press goes to the button and the move to the dialog, as when the pointer slides
            // off with the button held. The dialog must stay where it is.
            QTest::mousePress(cross, Qt::LeftButton);
            moveTo(d, onCross + QPoint(30, 30));
            QCOMPARE(d->pos(), before);
        });
    }

    void screenshot()
    {
        const QString folder = qEnvironmentVariable("TARVELO_SHOTS");
        // Makes a picture for people to look at, so ordinary runs without the variable skip it.
        if (folder.isEmpty())
            QSKIP("TARVELO_SHOTS names no folder");
        QDir().mkpath(folder);
        QWidget parent;
        parent.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                            " stop:0 #2a2050, stop:1 #0c1a30);"));
        parent.resize(1100, 800);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        run(sessionOf(QStringLiteral("Max Power"), QStringLiteral("max@power.de")), [&](AccountDialog* d) {
            // Lets pending layout and paint events run, so the picture shows the finished dialog.
            QApplication::processEvents();
            QVERIFY(d->grab().save(folder + QStringLiteral("/account.png")));
        }, &parent);
    }
};

TARVELO_TEST_MAIN(TestAccountDialog)
#include "tst_accountdialog.moc"
