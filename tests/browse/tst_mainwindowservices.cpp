/*
 * Builds main windows over prepared files and checks what they do with the saved session, the
 * watch state, the history and the account and administrator buttons. The tests reach into a
 * window through MainWindowTestProbe and often stand in for its services, emitting the signals of
 * the account service and the resolver so that the window's slots run before the next line. A play
 * shows in two places, the pending-stream flag and watch_state.txt; the history follows only when
 * the resolver reports a URL. The user id in UserScope is shared by the whole process and picks
 * the folder the stores use.
 */
#include "browse/MainWindowTestProbe.h"
#include "core/GlassMessageBox.h"
#include "core/WatchHistoryStore.h"
#include "core/WatchStateStore.h"
#include "support/RecordingPlatform.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QElapsedTimer>

#include <limits>

using namespace MainWindowTest;

// Makes WatchState known to Qt's metatype system, through which stepActions_data() hands whole
// states to stepActions() as a column.
Q_DECLARE_METATYPE(WatchState)

// What the window does with its services: the saved session, sign-in, the
// administrator rule, the play actions and the resolver's answers.
class TestMainWindowServices : public QObject
{
    Q_OBJECT

    MainWindowFixture fixture;
    RecordingPlatform platform; // plays open their pages here

    // Gives the test a window of its own, destroyed at the end of its scope. Files, scope and
    // configuration have to be prepared before this call, since the window reads the session and
    // the watch state while it is being made.
    std::unique_ptr<MainWindow> makeWindow(const QSize& size = QSize(1000, 800))
    {
        return MainWindowFixture::makeWindow(size);
    }

private Q_SLOTS:
    // When this check fails, QTest runs none of the tests.
    void initTestCase() { QVERIFY(fixture.start()); }
    void cleanupTestCase() { fixture.finish(); }

    // QTest calls this before each data row too, not just once per test function. The rows count
    // on it: "missing" expects no session file although the row before it wrote one.
    void init() { fixture.beginTest(); }

    // --- session file and restore -----------------------------------------

    void sessionRestore_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<qint64>("expiresAtMs");

        // The time is stored with a fraction and must be cut, not rounded: 1700000000123.9 becomes
        // 1700000000123.
        QTest::newRow("signed in")
            << sessionJson({{"uid", "u1"}, {"email", "a@b.c"}, {"username", "Anna"}, {"idToken", "id"},
                            {"refreshToken", "r"}, {"expiresAtMs", 1700000000123.9}})
            << "u1" << "Anna" << "id" << qint64(1700000000123);
        QTest::newRow("missing") << QByteArray() << QString() << QString() << QString() << qint64(0);
        // The text stops after the first member, so it does not parse, and the uid that can
        // already be read in it must not be used.
        QTest::newRow("corrupt") << QByteArray("{\"uid\": \"u1\", ") << QString() << QString() << QString()
                                 << qint64(0);
        QTest::newRow("not an object") << QByteArray("[\"u1\"]") << QString() << QString() << QString() << qint64(0);
        // Tokens without a user id make no session. The idToken is expected to be empty too,
        // although the file holds "id".
        QTest::newRow("empty uid with tokens")
            << sessionJson({{"uid", ""}, {"idToken", "id"}, {"refreshToken", "r"}}) << QString() << QString()
            << QString() << qint64(0);
        // A member of the wrong type counts as absent, without spoiling the rest: the number 5
        // gives an empty token and the text "12" gives time 0, while uid u2 stays signed in. The
        // name loses its Japanese characters and the blank before them.
        QTest::newRow("wrong types, foreign name")
            << sessionJson({{"uid", "u2"}, {"idToken", 5}, {"username", QString::fromUtf8("Zoë 日本")},
                            {"expiresAtMs", "12"}})
            << "u2" << QString::fromUtf8("Zoë") << QString() << qint64(0);
    }

    void sessionRestore()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, uid);
        if (!file.isEmpty())
            TestEnv::writeFile(sessionFile(), file);
        // The user's own watch state, to see that the right folder is used.
        UserScope::mutableId() = uid;
        // Lands in the folder of the user the window should end up with, under a title such as
        // "Own of u1" or "Own of guest", so loading from another folder would show in the title.
        const WatchState own = makeState(QStringLiteral("Own of ") + (uid.isEmpty() ? QStringLiteral("guest") : uid), 42, 2, 3, false);
        WatchStateStore::save(own);
        // The window has to set the scope itself, before it loads the watch state. If the id
        // stayed set here, the checks of scope and title would pass even if it did not.
        UserScope::mutableId().clear();

        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        QCOMPARE(p.session().uid, uid);
        QTEST(p.session().username, "username");
        QTEST(p.session().idToken, "idToken");
        QTEST(p.session().expiresAtMs, "expiresAtMs");
        QCOMPARE(UserScope::mutableId(), uid);
        QCOMPARE(p.watchState().showTitle, own.showTitle);
        // Restoring never rewrites or removes the file.
        if (file.isEmpty())
            QVERIFY(!QFile::exists(sessionFile()));
        else
            QCOMPARE(TestEnv::readFile(sessionFile()), file);

        QVERIFY(p.accountBtn());
        if (uid.isEmpty()) {
            QCOMPARE(p.accountBtn()->toolTip(), QStringLiteral("Anmelden / Registrieren"));
            QCOMPARE(p.accountBtn()->accessibleName(), QStringLiteral("Anmelden / Registrieren"));
        } else {
            QVERIFY(p.accountBtn()->accessibleName().startsWith(QStringLiteral("Konto: ")));
        }
        QVERIFY(p.adminBtn());
        // isHidden() asks for the button's own state; isVisible() would also be false just because
        // a parent is not shown.
        QVERIFY(p.adminBtn()->isHidden());
    }

    void sessionSaveRoundTripOwnerOnly()
    {
        const AuthSession s = makeSession(QStringLiteral("u9"), QStringLiteral("x@y.z"), QStringLiteral("Xena"));
        AuthService::saveSession(s);
        const QFileInfo info(sessionFile());
        QVERIFY(info.exists());
        const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                          | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // The file holds tokens, so no bit for the group or for others may be set. Only those bits
        // are compared; what the owner may do is checked on the next line.
        QCOMPARE(info.permissions() & others, QFile::Permissions());
        QVERIFY(info.permissions() & QFileDevice::ReadOwner);

        const QJsonObject o = QJsonDocument::fromJson(TestEnv::readFile(sessionFile())).object();
        QVERIFY(o.value(QStringLiteral("expiresAtMs")).isDouble());
        // The raw text is checked because a parsed value cannot tell 1700000000000 from 1.7e+12:
        // the time must be written out in whole digits.
        QVERIFY(TestEnv::readFile(sessionFile()).contains("\"expiresAtMs\": 1700000000000"));

        const AuthSession back = AuthService::loadSavedSession();
        QCOMPARE(back.uid, s.uid);
        QCOMPARE(back.email, s.email);
        QCOMPARE(back.username, s.username);
        QCOMPARE(back.idToken, s.idToken);
        QCOMPARE(back.refreshToken, s.refreshToken);
        QCOMPARE(back.expiresAtMs, s.expiresAtMs);

        AuthService::clearSession();
        QVERIFY(!QFile::exists(sessionFile()));
        AuthService::clearSession(); // nothing to delete: silent
    }

    // A folder where the file belongs: the save gives up without a word and
    // nothing stored is lost.
    void sessionSaveFailureIsSilent()
    {
        // mkpath() makes a folder with the very name of the session file, so opening that path for
        // writing fails.
        QVERIFY(QDir().mkpath(sessionFile()));
        // With a file inside, a plain remove of the folder fails too, and the file's content shows
        // afterwards that nothing was cleared away to make room.
        TestEnv::writeFile(sessionFile() + QStringLiteral("/keep"), "x");
        AuthService::saveSession(makeSession(QStringLiteral("u1"), QString(), QString()));
        QVERIFY(QFileInfo(sessionFile()).isDir());
        QCOMPARE(TestEnv::readFile(sessionFile() + QStringLiteral("/keep")), QByteArray("x"));
        // A path that cannot be read as a file loads as signed out, just like a missing file.
        QCOMPARE(AuthService::loadSavedSession().uid, QString());
    }

    // A sign-in is saved and applied before any later receiver of the
    // signal runs.
    void signInSavedBeforeLaterReceivers()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        const int generation = p.cloudGeneration();
        // Armed by hand, to see that a change of user drops a play that still waits for the
        // resolver.
        p.hasPendingStream() = true;
        QByteArray seenByLater;
        QString scopeSeenByLater;
        // Slots connected directly run in the order of connection. The window made its connection
        // while it was built, so this one comes after it and sees what the window has already
        // done.
        connect(p.auth(), &AuthService::succeeded, this, [&] {
            seenByLater = TestEnv::readFile(sessionFile());
            scopeSeenByLater = UserScope::mutableId();
        });
        Q_EMIT p.auth()->succeeded(makeSession(QStringLiteral("u5"), QStringLiteral("e@f.g"), QString()));
        QVERIFY(seenByLater.contains("\"u5\""));
        QCOMPARE(scopeSeenByLater, QStringLiteral("u5"));
        QCOMPARE(p.session().uid, QStringLiteral("u5"));
        QVERIFY(!p.hasPendingStream());
        // Asks only that the number has grown, so a sign-in may raise it by more than one.
        QVERIFY(p.cloudGeneration() > generation);
        // The session has no user name, so the e-mail takes its place in both texts.
        QCOMPARE(p.accountBtn()->toolTip(), QStringLiteral("Angemeldet als e@f.g - Konto / Abmelden"));
        QCOMPARE(p.accountBtn()->accessibleName(), QStringLiteral("Konto: e@f.g"));
    }

    // A user name with markup stays text in the tooltip.
    void accountTooltipIsPlainText()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        w->applySession(makeSession(QStringLiteral("u6"), QString(), QStringLiteral("<b>Eve</b>")), false);
        const QString tip = p.accountBtn()->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;Eve&lt;/b&gt;")), qPrintable(tip));
        // Escaping belongs to the tooltip alone, which may be shown as rich text. An accessible
        // name is plain text, and entities in it would be read out as they stand.
        QCOMPARE(p.accountBtn()->accessibleName(), QStringLiteral("Konto: <b>Eve</b>"));
    }

    void adminSession_data()
    {
        QTest::addColumn<QString>("configuredEmail");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("admin");
        const QString boss = QStringLiteral("boss@example.org");
        // Name and e-mail both fit here, but without a uid nobody is signed in and neither counts.
        QTest::newRow("signed out, name admin") << boss << QString() << boss << "admin" << false;
        // No record confirms the name here: a name alone proves nothing.
        QTest::newRow("name admin, any case, blanks") << boss << "u1" << "x@y.z" << "  ADMIN " << false;
        QTest::newRow("configured e-mail, other case") << boss << "u1" << " Boss@Example.ORG " << "max" << true;
        QTest::newRow("someone else") << boss << "u1" << "x@y.z" << "max" << false;
        // Two empty addresses are equal as text, so an unset administrator address must be ruled
        // out before comparing; otherwise a session without e-mail would match.
        QTest::newRow("nothing configured, no e-mail") << QString() << "u1" << QString() << "max" << false;
    }

    void adminSession()
    {
        QFETCH(QString, configuredEmail);
        QFETCH(QString, uid);
        QFETCH(QString, email);
        QFETCH(QString, username);
        // Changes a copy, so that the next row starts again from the fixture's own configuration.
        Config c = fixture.baseConfig;
        c.adminEmail = configuredEmail;
        Config::setInstance(c);

        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        // Set up before applySession(), so that the answer is counted however soon it comes.
        QSignalSpy answered(p.auth(), &AuthService::administratorChecked);
        w->applySession(makeSession(uid, email, username), false);
        // The account client answers the check later, for signed-in sessions.
        if (!uid.isEmpty())
            QTRY_COMPARE(answered.size(), 1);
        QTEST(w->isAdminSession(), "admin");
        QTEST(!p.adminBtn()->isHidden(), "admin");
    }

    // --- play actions and the resolver's answers ---------------------------

    void streamQuery_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<QString>("query");
        // A movie is asked for by its title alone; the season 2 and episode 10 that streamQuery()
        // puts into the state are left out.
        QTest::newRow("movie") << "Heat, Part 1" << true << "Heat, Part 1";
        QTest::newRow("episode") << "Dark" << false << "Dark,2,10";
        QTest::newRow("commas in the title") << "Love, Death, Robots" << false << "Love, Death, Robots,2,10";
        // Chained arg() calls would fill the title's own place-holders. With "%1,%2,%3", once the
        // title is in, arg(2) turns its %1 into 2 and arg(10) its %2 into 10, giving "Top 510 Show
        // 2,10,%3".
        QTest::newRow("place-holders in the title") << "Top 5%2 Show %1" << false << "Top 5%2 Show %1,2,10";
        QTest::newRow("percent signs") << "100% %%" << false << "100% %%,2,10";
    }

    void streamQuery()
    {
        QFETCH(QString, title);
        QFETCH(bool, movie);
        QTEST(MainWindowTestProbe::streamQuery(makeState(title, 1, 2, 10, movie)), "query");
    }

    void stepActions_data()
    {
        QTest::addColumn<WatchState>("start");
        QTest::addColumn<int>("action"); // 0 play, 1 prev, 2 next, 3 next season
        QTest::addColumn<bool>("plays");
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");

        // In the rows below, the expected numbers equal the start's whenever nothing plays: a
        // refused step must leave the state as it was.
        const WatchState show = makeState(QStringLiteral("Dark"), 70523, 2, 5, false);
        const WatchState first = makeState(QStringLiteral("Dark"), 70523, 2, 1, false);
        const WatchState movie = makeState(QStringLiteral("Heat"), 949, 0, 0, true);
        const WatchState titleOnly = makeState(QStringLiteral("Unlisted"), 0, 1, 4, false);
        const WatchState empty;
        QTest::newRow("play show") << show << 0 << true << 2 << 5;
        QTest::newRow("prev") << show << 1 << true << 2 << 4;
        // Episode 1 is the lowest; the step back does not cross into the season before.
        QTest::newRow("prev at episode 1") << first << 1 << false << 2 << 1;
        QTest::newRow("next") << show << 2 << true << 2 << 6;
        // A new season begins at its first episode, so season 2 episode 5 becomes season 3 episode
        // 1.
        QTest::newRow("next season") << show << 3 << true << 3 << 1;
        // A title is enough to play; the id may be 0.
        QTest::newRow("title without id") << titleOnly << 2 << true << 1 << 5;
        QTest::newRow("play movie") << movie << 0 << true << 0 << 0;
        QTest::newRow("movie prev") << movie << 1 << false << 0 << 0;
        QTest::newRow("movie next") << movie << 2 << false << 0 << 0;
        QTest::newRow("movie next season") << movie << 3 << false << 0 << 0;
        // A default WatchState stands at season 1, episode 1, but has neither title nor id and so
        // counts as nothing to play.
        QTest::newRow("empty play") << empty << 0 << false << 1 << 1;
        QTest::newRow("empty next") << empty << 2 << false << 1 << 1;
        // A state from outside may carry the largest number: no overflow.
        const int most = std::numeric_limits<int>::max();
        const WatchState lastEpisode = makeState(QStringLiteral("Dark"), 70523, 2, most, false);
        const WatchState lastSeason = makeState(QStringLiteral("Dark"), 70523, most, 3, false);
        QTest::newRow("next at largest episode") << lastEpisode << 2 << false << 2 << most;
        QTest::newRow("next season at largest season") << lastSeason << 3 << false << most << 3;
        // Only the number being stepped is limited: the largest season does not stop episode 3
        // from becoming 4.
        QTest::newRow("next episode in largest season") << lastSeason << 2 << true << most << 4;
    }

    void stepActions()
    {
        QFETCH(WatchState, start);
        QFETCH(int, action);
        QFETCH(bool, plays);
        QFETCH(int, season);
        QFETCH(int, episode);

        // The window is shared between the rows, so state and flag are set anew here; a play from
        // the row before would leave the flag armed.
        MainWindow* w = &fixture.sharedWindow();
        MainWindowTestProbe p{*w};
        p.watchState() = start;
        p.hasPendingStream() = false;
        const QString stateFile = UserScope::userFolder() + QStringLiteral("/watch_state.txt");
        // Removed so that a file found after the action can only come from that action.
        QFile::remove(stateFile);

        switch (action) {
        case 0: w->playCurrentWatchState(); break;
        case 1: w->prevEpisodeAction(); break;
        case 2: w->nextEpisodeAction(); break;
        default: w->nextSeasonAction(); break;
        }

        QCOMPARE(p.watchState().season, season);
        QCOMPARE(p.watchState().episode, episode);
        QCOMPARE(p.hasPendingStream(), plays);
        QCOMPARE(QFile::exists(stateFile), plays);
        if (plays) {
            // The pending stream has to be the state after the step, since it is what the history
            // records later.
            QVERIFY(sameState(p.pendingStream(), p.watchState()));
            const WatchState saved = WatchStateStore::load();
            QCOMPARE(saved.showTitle, start.showTitle);
            QCOMPARE(saved.showId, start.showId);
            QCOMPARE(saved.isMovie, start.isMovie);
            // The file keeps no numbers for a movie, so there is nothing to compare.
            if (!start.isMovie) {
                QCOMPARE(saved.season, season);
                QCOMPARE(saved.episode, episode);
            }
        }
    }

    void posterClickPlaysMovieAtOnce()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        MediaItem item;
        item.id = 949;
        item.title = QStringLiteral("Heat");
        item.posterPath = QStringLiteral("/heat.jpg");
        item.isMovie = true;
        // The click alone must store the state, save it and arm the pending stream, with no
        // further press of play. The item carries no season or episode, so both become 0, and its
        // title also serves as urlName.
        w->onPosterClicked(item);
        QVERIFY(p.hasPendingStream());
        const WatchState& s = p.watchState();
        QCOMPARE(s.showTitle, QStringLiteral("Heat"));
        QCOMPARE(s.urlName, QStringLiteral("Heat"));
        QCOMPARE(s.showId, 949);
        QCOMPARE(s.season, 0);
        QCOMPARE(s.episode, 0);
        QCOMPARE(s.posterPath, QStringLiteral("/heat.jpg"));
        QVERIFY(s.isMovie);
        QCOMPARE(WatchStateStore::load().showTitle, QStringLiteral("Heat"));
        QVERIFY(WatchHistoryStore::load().isEmpty()); // history only after the resolver's success
    }

    // Only an armed, valid pending stream is recorded, and only once.
    void recordPendingStreamHistory()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        // Nothing was played, so the flag is not armed and the answer leaves no trace in the
        // history.
        Q_EMIT p.scraper()->urlReady(QUrl(QStringLiteral("https://example.org/x")));
        QVERIFY(WatchHistoryStore::load().isEmpty());

        // Armed, but with an empty state: the flag alone is not enough for an entry.
        p.pendingStream() = WatchState();
        p.hasPendingStream() = true;
        Q_EMIT p.scraper()->urlReady(QUrl());
        QVERIFY(WatchHistoryStore::load().isEmpty());

        p.watchState() = makeState(QStringLiteral("Dark"), 70523, 1, 2, false);
        w->playCurrentWatchState();
        // The first answer records Dark and clears the flag; the second finds it cleared and adds
        // nothing. The URL plays no part in this, so an empty one will do.
        Q_EMIT p.scraper()->urlReady(QUrl());
        Q_EMIT p.scraper()->urlReady(QUrl());
        const QList<HistoryEntry> history = WatchHistoryStore::load();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].showTitle, QStringLiteral("Dark"));
        QCOMPARE(history[0].season, 1);
        QCOMPARE(history[0].episode, 2);
        QVERIFY(!p.hasPendingStream());
    }

    // A failure ends the wait, tells the user, and keeps what was saved.
    void scrapingErrorShowsBoxAndKeepsState()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        p.watchState() = makeState(QStringLiteral("Dark"), 70523, 1, 2, false);
        w->playCurrentWatchState();
        QVERIFY(p.hasPendingStream());
        const QString stateFile = UserScope::userFolder() + QStringLiteral("/watch_state.txt");
        const QByteArray savedBefore = TestEnv::readFile(stateFile);
        // Guards the comparison at the end, where two missing files would count as equal.
        QVERIFY(!savedBefore.isEmpty());

        QString title;
        bool textShown = false;
        bool boxSeen = false;
        // Has to be started before the signal: the box runs its own event loop inside the emit,
        // and only a timer firing in that loop can look at it and close it.
        QTimer::singleShot(50, this, [&] {
            auto* box = qobject_cast<GlassMessageBox*>(QApplication::activeModalWidget());
            // Without a box, boxSeen stays false and the test fails on that check instead of using
            // a null pointer.
            if (!box)
                return;
            title = box->windowTitle();
            textShown = labelWithText(box, QStringLiteral("Could not play: No stream for this one")) != nullptr;
            boxSeen = true;
            box->reject();
        });
        QElapsedTimer clock;
        clock.start();
        Q_EMIT p.scraper()->scrapingError(QStringLiteral("No stream for this one"));
        // The box is closed after about 50 ms, and 40 leaves room for a timer that is slightly
        // early. A box that did not block would let the emit return at once, near 0.
        QVERIFY(clock.elapsed() >= 40); // the box was modal until closed
        QVERIFY(boxSeen);
        QCOMPARE(title, QStringLiteral("Error"));
        QVERIFY(textShown);
        QVERIFY(!p.hasPendingStream());
        QCOMPARE(p.watchState().showTitle, QStringLiteral("Dark"));
        QCOMPARE(p.watchState().episode, 2);
        QCOMPARE(TestEnv::readFile(stateFile), savedBefore);
        QVERIFY(WatchHistoryStore::load().isEmpty());
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file,
// not a header, needs its generated code in the same unit.
TARVELO_TEST_MAIN(TestMainWindowServices)
#include "tst_mainwindowservices.moc"
