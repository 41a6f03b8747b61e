/*
 * Runs the program's remote notices, which are the build list, the client report and the
 * announcements inside either, against a local fake site and checks the boxes, requests and stored
 * ids that result. Each test sets a route's answer, triggers a request through the recording
 * network manager and waits until the reply has finished. Meanwhile a polling watcher notes every
 * modal message box it finds and closes it by a scripted click or by Escape. The box runs its own
 * event loop inside the wait, so scripted actions have to be queued before the request goes out.
 * Run memory, the blocked flag and the configuration are process-wide, so they are reset or
 * restored between tests.
 */
#include "core/Config.h"
#include "core/GlassMessageBox.h"
#include "settings/RemoteNotices.h"
#include "settings/UpdateChecker.h"
#include "settings/UpdateCheckerState_p.h"
#include "support/FakeProjectSite.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// Logs every request as the program built it, and every finished reply.
class RecordingNam : public QNetworkAccessManager
{
public:
    explicit RecordingNam(QObject* parent)
        : QNetworkAccessManager(parent)
    {
        // The path is logged when the reply finishes, which can be while a box from an earlier
        // reply is still open. Tests use this to tell that a second answer has arrived.
        connect(this, &QNetworkAccessManager::finished, this,
                [this](QNetworkReply* reply) { finishedPaths.append(reply->request().url().path()); });
    }
    QList<QNetworkRequest> requests;
    QStringList finishedPaths;

    // Compares the path alone, without the query. A report and an acknowledgement sent through
    // this manager share the client path and therefore count alike.
    int finishedFor(const QString& path) const { return int(finishedPaths.count(path)); }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        // Stored before the base class handles the request, so timeout and attributes can be
        // checked as the caller set them. A request answered from the cache is listed here as
        // well, though the server never sees it.
        requests.append(request);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// A copy of what a box showed, taken while it was open. The assertions run after the box has
// closed, when the widget itself may be gone.
struct BoxSeen
{
    QString title;
    QString text;
    bool critical = false;
    // True when the title label treats its text as plain, so that markup in a server's title shows
    // literally.
    bool plainTitle = false;
    QStringList buttons;
    // True if at least one of the listed buttons is the default one.
    bool anyDefault = false;
    // One cursor shape per entry in buttons, in the same order.
    QList<Qt::CursorShape> cursors;
    QRect frame;     // where the box stands
    QRect available; // the usable part of its screen
};

// Finds the parts by their object names, so renaming a label in the box leaves the matching field
// at its initial value instead of failing here.
BoxSeen describe(GlassMessageBox* box)
{
    BoxSeen seen;
    seen.title = box->windowTitle();
    if (auto* text = box->findChild<QLabel*>(QStringLiteral("glassText")))
        seen.text = text->text();
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("glassTitle")))
        seen.plainTitle = title->textFormat() == Qt::PlainText;
    if (auto* icon = box->findChild<QLabel*>(QStringLiteral("glassIcon"))) {
        // The critical icon's ring is red, the others violet.
        const QImage image = icon->pixmap().toImage();
        // The point is given in image pixels, so a change to the icon's size or drawing can move
        // it off the ring. A null image counts as not critical.
        seen.critical = !image.isNull() && image.pixelColor(6, 17).red() > 200;
    }
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        // The title bar's close button is left out, as are buttons that were hidden explicitly;
        // the tests compare only the choices offered to the user.
        if (button->objectName() == QLatin1String("glassCloseBtn") || button->isHidden())
            continue;
        // The order is the one in which findChildren walks the object tree, not the position on
        // screen. Tests compare the whole list, so that order matters.
        seen.buttons.append(button->text());
        seen.anyDefault = seen.anyDefault || button->isDefault();
        seen.cursors.append(button->cursor().shape());
    }
    seen.frame = box->frameGeometry();
    if (const QScreen* screen = box->screen())
        seen.available = screen->availableGeometry();
    return seen;
}

using BoxAction = std::function<void(GlassMessageBox*)>;

void pressEscape(GlassMessageBox* box)
{
    // The key goes straight to the box widget, whichever child has the focus.
    QTest::keyClick(box, Qt::Key_Escape);
}

// Escape as the window system delivers it: to the box's window, from there to
// whatever has the focus.
void pressEscapeOnWindow(GlassMessageBox* box)
{
    QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
}

// Returns an action that looks for the button only when it runs, since the box does not exist yet
// when the test queues it. The text must match the button's exactly, including a doubled ampersand
// as in "Tipps && Tricks".
BoxAction click(const QString& text)
{
    return [text](GlassMessageBox* box) {
        const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        for (QPushButton* button : buttons) {
            if (button->text() == text && !button->isHidden()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QTest::qFail(qPrintable(QStringLiteral("no button ") + text), __FILE__, __LINE__);
        // qFail only records the failure. The box still has to be closed, or its event loop would
        // keep the test waiting.
        box->reject();
    };
}

// Closes the box once condition holds (polled), so a test can act while
// the box's own event loop runs.
void closeWhen(GlassMessageBox* box, std::function<bool()> condition, BoxAction close = pressEscape)
{
    // Guards against the box being deleted between two ticks.
    QPointer<GlassMessageBox> guard(box);
    // Being a child of the box, the timer ends with it.
    auto* timer = new QTimer(box);
    timer->setInterval(5);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, box, [guard, timer, condition, close, clock] {
        if (!guard)
            return;
        // After 15 seconds the box is closed even if the condition never held. The test then goes
        // on to its assertions instead of hanging.
        if (condition() || clock.elapsed() > 15000) {
            // Stopped before closing, because closing may process events and a further tick would
            // run the close action a second time.
            timer->stop();
            close(guard);
        }
    });
    timer->start();
}

// Watches for message boxes for the whole test: records each and runs the
// next scripted action on it, or presses Escape when none is left, so no
// box can hang a test.
class BoxWatch : public QObject
{
public:
    // The timer also fires inside the nested event loop of an open box. That is how a box gets
    // closed while the code that opened it is still waiting for it.
    BoxWatch()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }
    // In the order in which the boxes were found; a box opened on top of another gets its own
    // entry.
    QList<BoxSeen> seen;
    // Taken from the front, one per box: the first action goes to the first box found, the second
    // to the next. Boxes after that get Escape.
    QList<BoxAction> actions;
    int open = 0;

    QStringList titles() const
    {
        QStringList list;
        for (const BoxSeen& box : seen)
            list.append(box.title);
        return list;
    }

private:
    void poll()
    {
        auto* box = qobject_cast<GlassMessageBox*>(QApplication::activeModalWidget());
        // A box can stay open over many ticks, so one that was handled already is skipped. Without
        // this each tick would record it again and use up another action.
        if (!box || !box->isVisible() || handled.contains(box))
            return;
        // Marked and described before the action runs, since the action may close or delete the
        // box, or let another tick in.
        handled.append(box);
        seen.append(describe(box));
        const BoxAction action = actions.isEmpty() ? BoxAction(pressEscape) : actions.takeFirst();
        // With this variable unset the action runs at once. If set, it names the folder for the
        // screenshots, and the action waits until the picture has been taken.
        const QString shots = qEnvironmentVariable("TARVELO_SHOTS");
        if (shots.isEmpty()) {
            action(box);
            return;
        }
        // For looking at by eye (under Xvfb): the screen once the box is painted.
        QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                       + QString::fromLatin1(QTest::currentDataTag()) + QLatin1Char('-')
                       + QString::number(seen.size());
        // Makes the data tag usable in a file name. Row "blocked, Escape" of buildStatus gives
        // "buildStatus-blocked_Escape-1", as the comma and the space together become one
        // underscore.
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]+")), QStringLiteral("_"));
        QPointer<GlassMessageBox> guard(box);
        // The box is the timer's context, so if it goes away within the 400 ms neither the picture
        // nor the action follows.
        QTimer::singleShot(400, box, [guard, action, shots, name] {
            if (!guard)
                return;
            // Window id 0 stands for the whole screen, so the picture also shows where the box is
            // placed.
            guard->screen()->grabWindow(0).save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
            action(guard);
        });
    }

    QTimer timer;
    // The pointers are guarded: an entry turns null when its box is deleted, so a later box
    // allocated at the same address is not taken for one already handled.
    QList<QPointer<GlassMessageBox>> handled;
};

// Text that is not a JSON object gives an empty object and no error, so a typing mistake in a
// test's literal shows up only as a missing notice.
QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// The build list, the client report and the announcements against a fake
// project site and admin service, with the boxes driven as a user would.
class TestRemoteNoticeBoxes : public QObject
{
    Q_OBJECT

    FakeProjectSite site;
    // One folder for the whole run. The disk cache made in each init uses it, so answers cached by
    // one test are still there for the next.
    QTemporaryDir cacheFolder;
    std::unique_ptr<RecordingPlatform> platform;
    std::unique_ptr<QWidget> window;
    // Owned by the window, so it is valid only from init until cleanup resets the window.
    RecordingNam* nam = nullptr;
    std::unique_ptr<BoxWatch> boxes;

    static inline const QString installId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

    QString clientPath() const { return FakeProjectSite::clientPath; }

    // Reports as a signed-out guest: account and name are empty and the guest flag is set.
    void report() { UpdateChecker::checkRemote(window.get(), nam, installId, QString(), QString(), true); }

    // The client requests without a "seen" item. Acknowledgements go to the same path and are told
    // apart by that item alone.
    QList<FakeRequest> reports()
    {
        QList<FakeRequest> list;
        const QList<FakeRequest> all = site.server().requestsFor(clientPath());
        for (const FakeRequest& request : all) {
            if (!request.hasQueryItem(QStringLiteral("seen")))
                list.append(request);
        }
        return list;
    }
    // The ids in order of arrival with duplicates kept, so that a test can notice one sent twice.
    QStringList acknowledged()
    {
        QStringList ids;
        const QList<FakeRequest> all = site.server().requestsFor(clientPath());
        for (const FakeRequest& request : all) {
            if (request.hasQueryItem(QStringLiteral("seen")))
                ids.append(request.queryValue(QStringLiteral("seen")));
        }
        return ids;
    }

    // The next start: the run's memory is gone, the settings store stays.
    static void nextStart()
    {
        // Both values outlive a single test, so init calls this too; otherwise ids shown or a
        // block set by one test would change the next.
        RemoteNotices::runState() = RemoteNotices::RunState();
        UpdateCheckerState::blocked() = false;
    }

    // Sends one report and waits until its answer was handled.
    bool reportAndWait()
    {
        // Read before sending, so replies that finished earlier do not satisfy the wait.
        const int before = nam->finishedFor(clientPath());
        report();
        // If the answer opens a box, the box's event loop runs inside this wait. The condition is
        // looked at again only after that loop has ended, so on return the box is closed and its
        // result can be checked.
        return QTest::qWaitFor([&] { return nam->finishedFor(clientPath()) > before; }, 15000);
    }
    // The counterpart of reportAndWait for the build list, with a longer limit; it too returns
    // only once a box opened by the answer is closed.
    bool buildStatusAndWait()
    {
        const QString path = FakeProjectSite::buildsPath;
        const int before = nam->finishedFor(path);
        UpdateChecker::checkBuildStatus(window.get(), nam);
        return QTest::qWaitFor([&] { return nam->finishedFor(path) > before; }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps a proxy set on the machine from standing between the tests and the local server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY(cacheFolder.isValid());
        QVERIFY(site.listen());
        Config config;
        config.projectSiteUrl = site.baseUrl();
        // The base ends in a slash on purpose: reportRequest expects exactly "/api/client", so a
        // doubled slash from joining the two parts would be noticed.
        config.adminApiUrl = site.baseUrl() + QStringLiteral("/");
        Config::setInstance(config);
    }

    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with its own window, manager and watcher.
    void init()
    {
        TestEnv::resetDataFolder();
        nextStart();
        site.server().resetFaults();
        // Routes set by the previous test are dropped, so a test sees only the answers it has set
        // itself.
        site.server().removeRoute("GET", FakeProjectSite::buildsPath);
        site.server().removeRoute("GET", FakeProjectSite::clientPath);
        site.server().removeRoute("GET", FakeProjectSite::manifestPath);
        platform = std::make_unique<RecordingPlatform>();
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        window->setStyleSheet(QStringLiteral("background: #0A0A0F;"));
        window->show();
        nam = new RecordingNam(window.get());
        auto* cache = new QNetworkDiskCache(nam);
        cache->setCacheDirectory(cacheFolder.path());
        // With a cache in place, a request that allows cached answers might never reach the
        // server. The tests on request counts and cache attributes depend on this.
        nam->setCache(cache);
        boxes = std::make_unique<BoxWatch>();
    }

    void cleanup()
    {
        // The watcher goes first so that it no longer polls, then the window together with its
        // manager. The platform goes last, so it is still there for anything that runs while the
        // window is torn down.
        boxes.reset();
        window.reset();
        platform.reset();
    }

    // Rows for one build list answer each. The text column holds the exact rich text, so wording,
    // escaping and line breaks are all part of the check.
    void buildStatus_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("press"); // empty: Escape
        QTest::addColumn<QString>("title"); // empty: no box
        QTest::addColumn<QString>("text");  // %BASE% stands for the site's address
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("toWebsite");

        // Written with an upper-case platform and with spaces around version and message. The
        // expected text has "v1.1.25" and "Bitte neu laden." without them, so matching ignores the
        // platform's case and trims the other two.
        const QByteArray blocked =
            R"({"builds":[{"platform":"WINDOWS","version":" 1.1.25 ","status":"blocked","message":" Bitte neu laden. "}]})";
        const QString blockedText = QStringLiteral(
            "<b>Diese Version (v1.1.25) ist nicht mehr verfügbar.</b><br><br>Bitte neu laden.<br><br>"
            "Die aktuelle Version gibt es unter:<br>%BASE%/tarvelo-site/");
        QTest::newRow("blocked, to the website") << FakeResponse::json(blocked) << "Zur Website"
                                                 << "Tarvelo wurde eingestellt" << blockedText << true << true;
        QTest::newRow("blocked, closed") << FakeResponse::json(blocked) << "Schließen" << "Tarvelo wurde eingestellt"
                                         << blockedText << true << false;
        QTest::newRow("blocked, Escape") << FakeResponse::json(blocked) << "" << "Tarvelo wurde eingestellt"
                                         << blockedText << true << false;
        // Server text goes into a rich text label, so "<i>x</i>" has to arrive as
        // "&lt;i&gt;x&lt;/i&gt;", while its line break becomes a <br>.
        QTest::newRow("blocked, markup in the message")
            << FakeResponse::json(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"blocked",)"
                                  R"("message":"<i>x</i>\ny"}]})")
            << "" << "Tarvelo wurde eingestellt"
            << "<b>Diese Version (v1.1.25) ist nicht mehr verfügbar.</b><br><br>&lt;i&gt;x&lt;/i&gt;<br>y<br><br>"
               "Die aktuelle Version gibt es unter:<br>%BASE%/tarvelo-site/"
            << true << false;
        QTest::newRow("blocked, no message")
            << FakeResponse::json(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"blocked"}]})")
            << "" << "Tarvelo wurde eingestellt"
            << "<b>Diese Version (v1.1.25) ist nicht mehr verfügbar.</b><br><br>Diese Version wird nicht mehr "
               "unterstützt.<br><br>Die aktuelle Version gibt es unter:<br>%BASE%/tarvelo-site/"
            << true << false;
        // Unlike the platform, the status is compared with its case: "Blocked" blocks nothing.
        QTest::newRow("status Blocked")
            << FakeResponse::json(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"Blocked"}]})")
            << "" << "" << "" << false << false;
        // The first entry for this platform and version decides. Its "ok" wins even though a later
        // entry for the same build says blocked.
        QTest::newRow("first match not blocked")
            << FakeResponse::json(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"ok"},)"
                                  R"({"platform":"windows","version":"1.1.25","status":"blocked"}]})")
            << "" << "" << "" << false << false;
        QTest::newRow("no match, announcement")
            << FakeResponse::json(R"({"builds":[],"announcement":{"enabled":true,"id":"n1","title":"Neu",)"
                                  R"("message":"Neue Folgen"}})")
            << "" << "Neu" << "Neue Folgen" << false << false;
        // Only one box may come from this answer: the blocked notice takes the place of the
        // announcement.
        QTest::newRow("blocked hides the announcement")
            << FakeResponse::json(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"blocked"}],)"
                                  R"("announcement":{"enabled":true,"message":"Neue Folgen"}})")
            << "" << "Tarvelo wurde eingestellt"
            << "<b>Diese Version (v1.1.25) ist nicht mehr verfügbar.</b><br><br>Diese Version wird nicht mehr "
               "unterstützt.<br><br>Die aktuelle Version gibt es unter:<br>%BASE%/tarvelo-site/"
            << true << false;
        QTest::newRow("not json") << FakeResponse::text("<html>blocked</html>") << "" << "" << "" << false << false;
        // The body alone would block the build, but with status 500 it must not be acted on.
        QTest::newRow("server error")
            << FakeResponse::json(blocked, 500) << "" << "" << "" << false << false;
        // Starts with the first 30 characters of the blocked answer, which end at
        // {"builds":[{"platform":"WINDOW, and then never completes. The request has to end without
        // a box.
        QTest::newRow("endless answer")
            << FakeResponse::endless(blocked.left(30), -1, -1, "application/json") << "" << "" << "" << false << false;
    }
    void buildStatus()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, press);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, blocked);
        QFETCH(bool, toWebsite);
        site.server().route("GET", FakeProjectSite::buildsPath, answer);
        // When press is empty nothing is queued, and the watcher's default Escape closes the box.
        if (!press.isEmpty())
            boxes->actions.append(click(press));

        QVERIFY(buildStatusAndWait());

        const QString startPage = site.baseUrl() + QStringLiteral("/tarvelo-site/");
        if (title.isEmpty()) {
            QVERIFY(boxes->seen.isEmpty());
        } else {
            QCOMPARE(boxes->titles(), QStringList{title});
            QCOMPARE(boxes->seen.first().text, QString(text).replace(QStringLiteral("%BASE%"), site.baseUrl()));
            if (blocked) {
                QVERIFY(boxes->seen.first().critical);
                QCOMPARE(boxes->seen.first().buttons, (QStringList{"Schließen", "Zur Website"}));
            }
        }
        QCOMPARE(UpdateCheckerState::blocked(), blocked);
        // The program quits exactly once for a blocked build, whichever way the notice was closed.
        QCOMPARE(platform->quitCodes.size(), blocked ? 1 : 0);
        QCOMPARE(platform->openedUrls, toWebsite ? QList<QUrl>{QUrl(startPage)} : QList<QUrl>{});
        // The build list is never acknowledged.
        QCOMPARE(site.server().requestCount(clientPath()), 0);

        // A blocked build asks for no update.
        if (blocked) {
            UpdateChecker::check(window.get(), nam);
            // A request that must not happen cannot be waited for, so an unwanted one gets 100 ms
            // to arrive before the count is checked.
            QTest::qWait(100);
            QCOMPARE(site.manifestRequests(), 0);
        }
    }

    void buildListRequest()
    {
        // An empty list matches no build and holds no announcement, so the request can be looked
        // at without a box.
        site.setBuilds(QJsonObject());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(buildStatusAndWait());
        const QList<FakeRequest> requests = site.server().requestsFor(FakeProjectSite::buildsPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().headers.value("user-agent"), QByteArray("Tarvelo-Updater"));
        // A missing item would convert to 0 and fail the lower bound. The value has to lie between
        // the seconds read before the request and those read after it.
        const qint64 t = requests.first().queryValue(QStringLiteral("t")).toLongLong();
        QVERIFY(t >= before && t <= QDateTime::currentSecsSinceEpoch());

        QCOMPARE(nam->requests.size(), 1);
        const QNetworkRequest& sent = nam->requests.first();
        QCOMPARE(sent.transferTimeout(), 8000);
        QCOMPARE(sent.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
        // The manager has a disk cache, so the request itself must demand the network; otherwise a
        // stored list could hide a newly blocked build.
        QCOMPARE(sent.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                 int(QNetworkRequest::AlwaysNetwork));
    }

    void reportRequest_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("guest");
        QTest::addColumn<QString>("guestValue");

        QTest::newRow("signed out") << "" << "" << true << "1";
        // In form encoding a bare plus means a space, so this address reaches the service intact
        // only if its plus is sent percent-encoded.
        QTest::newRow("plus in the e-mail") << "u1" << "a+b@x.de" << false << "0";
    }
    // The service sees every report, even when it allows caching, with the
    // items a form-decoding server reads correctly.
    void reportRequest()
    {
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(bool, guest);
        QFETCH(QString, guestValue);
        // The answer may be kept for an hour. If reports were served from the cache, the server
        // would see one request instead of the three expected below.
        FakeResponse cacheable = FakeResponse::json("{}");
        cacheable.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=3600")));
        site.server().route("GET", clientPath(), cacheable);

        for (int i = 0; i < 3; ++i) {
            const int before = nam->finishedFor(clientPath());
            UpdateChecker::checkRemote(window.get(), nam, installId, account, name, guest);
            QVERIFY(QTest::qWaitFor([&] { return nam->finishedFor(clientPath()) > before; }, 15000));
        }
        const QList<FakeRequest> sent = reports();
        QCOMPARE(sent.size(), 3);
        QByteArray formQuery = sent.first().rawQuery;
        formQuery.replace('+', ' ');
        // Names, values and order are all compared, and account and name are expected even when
        // they are empty.
        const Net::QueryItems expected{{"install", installId}, {"platform", "windows"}, {"version", "1.1.25"},
                                       {"code", "112500"},     {"account", account},    {"name", name},
                                       {"guest", guestValue}};
        QCOMPARE(Net::parseQuery(formQuery), expected);
        QCOMPARE(sent.first().path, QStringLiteral("/api/client"));
        QCOMPARE(sent.first().headers.value("user-agent"), QByteArray("Tarvelo-Client"));
        QCOMPARE(nam->requests.first().transferTimeout(), 8000);
        QCOMPARE(nam->requests.first().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::NoLessSafeRedirectPolicy));
        QVERIFY(boxes->seen.isEmpty());
    }

    // Rows for one answer to the client report each: blocked and deprecated are the two flags, and
    // updateCheck tells whether the manifest is fetched afterwards.
    void reportAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("updateCheck");

        // With both flags set only the blocked notice appears. The message is trimmed and then
        // escaped, so " Konto <gesperrt> " is shown as bold "Konto &lt;gesperrt&gt;".
        QTest::newRow("blocked before deprecated")
            << QByteArray(R"({"blocked":true,"deprecated":true,"message":" Konto <gesperrt> "})") << ""
            << "Zugriff gesperrt" << "<b>Konto &lt;gesperrt&gt;</b>" << true << false;
        // An empty message counts as a missing one and is replaced by the default sentence.
        QTest::newRow("blocked without message")
            << QByteArray(R"({"blocked":true,"message":""})") << "Schließen" << "Zugriff gesperrt"
            << "<b>Zugriff gesperrt.</b>" << true << false;
        // Only a JSON boolean blocks; the string "true" has no effect.
        QTest::newRow("blocked as a string") << QByteArray(R"({"blocked":"true","message":"x"})") << "" << "" << ""
                                             << false << false;
        // Accepting starts an update check, seen as one manifest request, whereas "Später" in the
        // next row only closes the box.
        QTest::newRow("deprecated, update now")
            << QByteArray(R"({"deprecated":true,"message":"Neu: 1.2\n<schneller>"})") << "Jetzt aktualisieren"
            << "Update empfohlen" << "<b>Diese Version (v1.1.25) ist veraltet.</b><br><br>Neu: 1.2<br>&lt;schneller&gt;"
            << false << true;
        QTest::newRow("deprecated, later")
            << QByteArray(R"({"deprecated":true})") << "Später" << "Update empfohlen"
            << "<b>Diese Version (v1.1.25) ist veraltet.</b><br><br>Bitte aktualisiere auf die neueste Version."
            << false << false;
        QTest::newRow("not json") << QByteArray("blocked") << "" << "" << "" << false << false;
    }
    void reportAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, press);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, blocked);
        QFETCH(bool, updateCheck);
        site.server().route("GET", clientPath(), FakeResponse::json(answer));
        if (!press.isEmpty())
            boxes->actions.append(click(press));

        QVERIFY(reportAndWait());

        if (title.isEmpty()) {
            QVERIFY(boxes->seen.isEmpty());
        } else {
            QCOMPARE(boxes->titles(), QStringList{title});
            const BoxSeen& box = boxes->seen.first();
            QCOMPARE(box.text, text);
            QCOMPARE(box.critical, blocked);
            if (blocked) {
                QCOMPARE(box.buttons, QStringList{"Schließen"});
            } else {
                QCOMPARE(box.buttons, (QStringList{"Jetzt aktualisieren", "Später"}));
                // No button is preselected in the deprecation notice, so neither choice is marked
                // as the default.
                QVERIFY(!box.anyDefault);
                // Comparing the full list also checks that there are exactly two cursors, one for
                // each button.
                QCOMPARE(box.cursors, (QList<Qt::CursorShape>{Qt::ArrowCursor, Qt::ArrowCursor}));
            }
        }
        QCOMPARE(UpdateCheckerState::blocked(), blocked);
        QCOMPARE(platform->quitCodes.size(), blocked ? 1 : 0);
        // The update check sends its own request after the report has finished, so its arrival is
        // waited for rather than read at once.
        if (updateCheck)
            QTRY_COMPARE(site.manifestRequests(), 1);
        else
            QCOMPARE(site.manifestRequests(), 0);
        QVERIFY(acknowledged().isEmpty());
    }

    // An answer without end is cut off at its cap and counts as a failure.
    void endlessReportAnswerIsDropped()
    {
        // The beginning already says blocked. Reacting to a partly received answer would show a
        // notice and end the program, which the checks below rule out.
        site.server().route("GET", clientPath(),
                            FakeResponse::endless("{\"blocked\":true,\"message\":\"", -1, -1, "application/json"));
        QVERIFY(reportAndWait());
        QVERIFY(boxes->seen.isEmpty());
        QVERIFY(!UpdateCheckerState::blocked());
        QCOMPARE(platform->quitCodes.size(), 0);
    }

    // One notice per message and run, even when the next report comes while
    // it is open; a changed message gives a new one.
    void deprecationOncePerMessage()
    {
        site.setClientReply(json(R"({"deprecated":true,"message":"m1"})"));
        // The first box sends the second report itself and stays open until that reply has
        // finished. The repeated "m1" therefore arrives at the moment when a second box could
        // stack on the first.
        boxes->actions.append([this](GlassMessageBox* box) {
            const int before = nam->finishedFor(clientPath());
            report();
            closeWhen(box, [this, before] { return nam->finishedFor(clientPath()) > before; });
        });
        QVERIFY(reportAndWait());
        QTRY_COMPARE(reports().size(), 2);
        // A third report after the box was closed: "m1" is remembered for the run, so there is
        // still one title in the list.
        QVERIFY(reportAndWait());
        QCOMPARE(boxes->titles(), QStringList{"Update empfohlen"});

        site.setClientReply(json(R"({"deprecated":true,"message":"m2"})"));
        QVERIFY(reportAndWait());
        // The second report with "m2" must stay quiet, which leaves two boxes in all, one for each
        // message.
        QVERIFY(reportAndWait());
        QCOMPARE(boxes->seen.size(), 2);
        QVERIFY(boxes->seen.last().text.endsWith(QStringLiteral("m2")));
    }

    // A second blocked answer while the notice is open opens no second box;
    // the run ends once.
    void repeatedBlockedAnswerShowsOneNotice()
    {
        site.setClientReply(json(R"({"blocked":true})"));
        site.setBuilds(json(R"({"builds":[{"platform":"windows","version":"1.1.25","status":"blocked"}]})"));
        // While the first notice is open, a blocked report and a blocked build list both come in,
        // so either kind of answer could try to open another box.
        boxes->actions.append([this](GlassMessageBox* box) {
            const int reportsBefore = nam->finishedFor(clientPath());
            const int listsBefore = nam->finishedFor(FakeProjectSite::buildsPath);
            report();
            UpdateChecker::checkBuildStatus(window.get(), nam);
            // The counts are captured by value, because the enclosing action returns long before
            // the condition is polled for the last time.
            closeWhen(box, [=, this] {
                return nam->finishedFor(clientPath()) > reportsBefore
                       && nam->finishedFor(FakeProjectSite::buildsPath) > listsBefore;
            });
        });
        QVERIFY(reportAndWait());
        // Shows that the build list was really fetched; otherwise the single title below would
        // prove nothing about it.
        QTRY_COMPARE(nam->finishedFor(FakeProjectSite::buildsPath), 1);
        QCOMPARE(boxes->titles(), QStringList{"Zugriff gesperrt"});
        QCOMPARE(platform->quitCodes.size(), 1);
        QVERIFY(UpdateCheckerState::blocked());
    }

    // Not enabled: no box, yet the id is acknowledged, once per run.
    void disabledAnnouncementIsAcknowledgedOnce()
    {
        // There is no "enabled" key at all, which counts the same as not enabled.
        site.setClientReply(json(R"({"announcement":{"id":"a1","message":"m"}})"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(reportAndWait());
        QTRY_COMPARE(acknowledged(), QStringList{"a1"});
        // Leaves time for a surplus acknowledgement from the second or third report to arrive
        // before the list is compared again.
        QTest::qWait(100);
        QCOMPARE(acknowledged(), QStringList{"a1"});
        QVERIFY(boxes->seen.isEmpty());
        FakeRequest ack;
        const QList<FakeRequest> all = site.server().requestsFor(clientPath());
        for (const FakeRequest& request : all) {
            if (request.hasQueryItem(QStringLiteral("seen")))
                ack = request;
        }
        QCOMPARE(ack.headers.value("user-agent"), QByteArray("Tarvelo-Client"));
        // An acknowledgement repeats the report's seven items in the same order and adds "seen" as
        // the eighth.
        QCOMPARE(ack.query.size(), 8);
        QCOMPARE(ack.query.mid(0, 7), reports().first().query);
    }

    // The columns hold the boxes seen in the first run, the further ones after the next start, the
    // acknowledgements from both runs together and the ids left in the settings.
    void announcementRepeats_data()
    {
        QTest::addColumn<QByteArray>("announcement");
        QTest::addColumn<int>("boxesThisRun");
        QTest::addColumn<int>("boxesNextStart");
        QTest::addColumn<QStringList>("acknowledged");
        QTest::addColumn<QStringList>("stored");

        // The id is stored trimmed as "b" but acknowledged exactly as the server sent it. It is
        // acknowledged in both runs, although the second run shows no box for it.
        QTest::newRow("once by default")
            << QByteArray(R"({"enabled":true,"id":" b ","message":"m"})") << 1 << 0
            << QStringList{" b ", " b "} << QStringList{"b"};
        // With once set to false nothing is stored, so the next start shows the box again. Within
        // a run it still appears only once.
        QTest::newRow("once false") << QByteArray(R"({"enabled":true,"id":"a3","once":false,"message":"m"})") << 1
                                    << 1 << QStringList{"a3", "a3"} << QStringList{};
        // Without an id there is nothing to remember or acknowledge, so each of the three reports
        // per run opens a box.
        QTest::newRow("without id") << QByteArray(R"({"enabled":true,"message":"m"})") << 3 << 3 << QStringList{}
                                    << QStringList{};
    }
    // Three reports in a run, then three after the next start.
    void announcementRepeats()
    {
        QFETCH(QByteArray, announcement);
        QFETCH(int, boxesThisRun);
        QFETCH(int, boxesNextStart);
        QFETCH(QStringList, acknowledged);
        QFETCH(QStringList, stored);
        QJsonObject reply;
        reply.insert(QStringLiteral("announcement"), json(announcement));
        site.setClientReply(reply);

        for (int i = 0; i < 3; ++i)
            QVERIFY(reportAndWait());
        QCOMPARE(boxes->seen.size(), boxesThisRun);
        nextStart();
        for (int i = 0; i < 3; ++i)
            QVERIFY(reportAndWait());
        QCOMPARE(boxes->seen.size(), boxesThisRun + boxesNextStart);
        // The fetched column has the same name as the member function and hides it, hence the
        // explicit this.
        QTRY_COMPARE(this->acknowledged(), acknowledged);
        QCOMPARE(RemoteNotices::dismissedIds(), stored);
    }

    // The same id in a report that arrives while its box is open: no second
    // box, one acknowledgement, sent after the box closed. Without an id the
    // repeat waits for a later report instead of stacking a box.
    void announcementRepeatedWhileOpen_data()
    {
        QTest::addColumn<QByteArray>("announcement");
        QTest::addColumn<int>("boxesAfterLaterReport");
        QTest::addColumn<QStringList>("acknowledged");

        QTest::newRow("with id") << QByteArray(R"({"enabled":true,"id":"r1","once":false,"message":"m"})") << 1
                                 << QStringList{"r1"};
        // The repeat that arrives while the box is open is dropped, and the later report shows it
        // again, which makes two boxes in total.
        QTest::newRow("without id") << QByteArray(R"({"enabled":true,"message":"m"})") << 2 << QStringList{};
    }
    void announcementRepeatedWhileOpen()
    {
        QFETCH(QByteArray, announcement);
        QFETCH(int, boxesAfterLaterReport);
        QFETCH(QStringList, acknowledged);
        QJsonObject reply;
        reply.insert(QStringLiteral("announcement"), json(announcement));
        site.setClientReply(reply);
        // Starts at -1 so that a condition that never came true can be told from a count of zero.
        int acksWhileOpen = -1;
        boxes->actions.append([&, this](GlassMessageBox* box) {
            const int before = nam->finishedFor(clientPath());
            report();
            // The count is copied since the action has returned by the time this runs. The
            // variable captured by reference belongs to the test function, which is still waiting
            // in reportAndWait.
            closeWhen(box, [&, this, before] {
                if (nam->finishedFor(clientPath()) <= before)
                    return false;
                acksWhileOpen = int(this->acknowledged().size());
                return true;
            });
        });
        QVERIFY(reportAndWait());
        QTRY_COMPARE(reports().size(), 2);
        // No acknowledgement had been sent while the box was open, even though the second report
        // had been answered by then.
        QCOMPARE(acksWhileOpen, 0);
        QCOMPARE(boxes->seen.size(), 1);
        QVERIFY(reportAndWait());
        QCOMPARE(boxes->seen.size(), boxesAfterLaterReport);
        QTRY_COMPARE(this->acknowledged(), acknowledged);
    }

    // Rows for one announcement each. Opened is the address handed to the platform, and
    // updateCheck marks the buttons that start an update check instead.
    void announcementBox_data()
    {
        QTest::addColumn<QByteArray>("announcement");
        QTest::addColumn<QString>("press"); // empty: Escape
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("updateCheck");
        QTest::addColumn<QStringList>("stored");

        const QStringList close{"Schließen"};
        // Escaping differs by place: the title label is plain text and keeps "<b>T</b>" after
        // trimming, while the message is rich text and has to be escaped.
        QTest::newRow("markup shown literally")
            << QByteArray(R"({"enabled":true,"id":"m1","title":" <b>T</b> ","message":"<script>&\nzwei"})") << ""
            << "<b>T</b>" << "&lt;script&gt;&amp;<br>zwei" << close << "" << false << QStringList{"m1"};
        // Even a box that is not dismissible needs a way out, so without buttons of its own it
        // gets "Schließen". A missing title becomes "Tarvelo".
        QTest::newRow("not dismissible, no buttons")
            << QByteArray(R"({"enabled":true,"dismissible":false,"message":"m"})") << "Schließen" << "Tarvelo" << "m"
            << close << "" << false << QStringList{};
        // Here the announcement's own button is the only one offered. Escape still closes the box,
        // opens no page and stores the id as dismissed.
        QTest::newRow("not dismissible, Escape stores the id")
            << QByteArray(R"({"enabled":true,"id":"e1","dismissible":false,"message":"m",)"
                          "\"buttons\":[{\"label\":\"Mehr\",\"url\":\"https://x.example/news\"}]}")
            << "" << "Tarvelo" << "m" << QStringList{"Mehr"} << "" << false << QStringList{"e1"};
        // Label and address are both trimmed, and the second button is dropped because its label
        // is blank after trimming.
        QTest::newRow("web page")
            << QByteArray("{\"enabled\":true,\"message\":\"m\",\"buttons\":[{\"label\":\" Mehr \",\"url\":\" https://x.example/news \"},"
                          "{\"label\":\" \",\"url\":\"https://x.example/skipped\"}]}")
            << "Mehr" << "Tarvelo" << "m" << QStringList{"Mehr", "Schließen"} << "https://x.example/news" << false
            << QStringList{};
        // Qt reads a single ampersand in a button text as the mark of a shortcut key. The label is
        // therefore doubled, and both the click and the expected list use the doubled form.
        QTest::newRow("ampersand in a label")
            << QByteArray("{\"enabled\":true,\"message\":\"m\",\"buttons\":[{\"label\":\"Tipps & Tricks\",\"url\":\"https://x.example/t\"}]}")
            << "Tipps && Tricks" << "Tarvelo" << "m" << QStringList{"Tipps && Tricks", "Schließen"}
            << "https://x.example/t" << false << QStringList{};
        QTest::newRow("empty url only closes")
            << QByteArray(R"({"enabled":true,"message":"m","buttons":[{"label":"Mehr","url":""}]})") << "Mehr"
            << "Tarvelo" << "m" << QStringList{"Mehr", "Schließen"} << "" << false << QStringList{};
        // The button is shown and closes the box, but an address with the file scheme is not
        // passed on to the platform.
        QTest::newRow("file url not opened")
            << QByteArray("{\"enabled\":true,\"message\":\"m\",\"buttons\":[{\"label\":\"Mehr\",\"url\":\"file:///C:/x.txt\"}]}")
            << "Mehr" << "Tarvelo" << "m" << QStringList{"Mehr", "Schließen"} << "" << false << QStringList{};
        // The label "Update" decides here: an update check runs and the button's web address is
        // not opened.
        QTest::newRow("update label")
            << QByteArray("{\"enabled\":true,\"message\":\"m\",\"buttons\":[{\"label\":\"Update\",\"url\":\"https://x.example/y\"}]}")
            << "Update" << "Tarvelo" << "m" << QStringList{"Update", "Schließen"} << "" << true << QStringList{};
        // The address decides here. It ends in .EXE, matched without regard to case, so an update
        // check takes the place of opening it.
        QTest::newRow("installer url")
            << QByteArray("{\"enabled\":true,\"message\":\"m\",\"buttons\":[{\"label\":\"Download\",\"url\":\"https://x.example/s.EXE\"}]}")
            << "Download" << "Tarvelo" << "m" << QStringList{"Download", "Schließen"} << "" << true << QStringList{};
    }
    // Through the build list: no acknowledgement there.
    void announcementBox()
    {
        QFETCH(QByteArray, announcement);
        QFETCH(QString, press);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        QFETCH(QString, opened);
        QFETCH(bool, updateCheck);
        QFETCH(QStringList, stored);
        QJsonObject list;
        list.insert(QStringLiteral("announcement"), json(announcement));
        site.setBuilds(list);
        if (!press.isEmpty())
            boxes->actions.append(click(press));

        QVERIFY(buildStatusAndWait());

        QCOMPARE(boxes->titles(), QStringList{title});
        const BoxSeen& box = boxes->seen.first();
        QCOMPARE(box.text, text);
        QCOMPARE(box.buttons, buttons);
        QVERIFY(box.plainTitle);
        QVERIFY(!box.critical);
        QCOMPARE(platform->openedUrls, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        if (updateCheck)
            QTRY_COMPARE(site.manifestRequests(), 1);
        else
            QCOMPARE(site.manifestRequests(), 0);
        // Empty for rows without an id, since a dismissal can be stored only under an id.
        QCOMPARE(RemoteNotices::dismissedIds(), stored);
        QCOMPARE(site.server().requestCount(clientPath()), 0);
    }

    // Two "once" boxes open at the same time, the inner one closing first:
    // both ids stay stored.
    void twoBoxesKeepBothDismissals()
    {
        site.setBuilds(json(R"({"announcement":{"enabled":true,"id":"outer","message":"aus der Liste"}})"));
        site.setClientReply(json(R"({"announcement":{"enabled":true,"id":"inner","message":"aus dem Bericht"}})"));
        // Sends a report while the list's box is open, so the report's announcement opens on top
        // of it. No further action is queued, so the watcher closes that inner box with Escape.
        boxes->actions.append([this](GlassMessageBox* box) {
            report();
            // The inner id is acknowledged only after the inner box has closed, so at this point
            // the outer box is the one left to close.
            closeWhen(box, [this] { return acknowledged().contains(QStringLiteral("inner")); });
        });
        QVERIFY(buildStatusAndWait());
        QCOMPARE(boxes->seen.size(), 2);
        // Inner closes first and is stored first. If the outer box wrote back a list it had read
        // before the inner one opened, "inner" would be lost here.
        QCOMPARE(RemoteNotices::dismissedIds(), (QStringList{"inner", "outer"}));
        // Neither shows again on this installation.
        nextStart();
        QVERIFY(buildStatusAndWait());
        QVERIFY(reportAndWait());
        // Still two: both stored ids keep their announcements quiet after the restart, whichever
        // of the two sources sends them.
        QCOMPARE(boxes->seen.size(), 2);
    }

    // After more ids or messages than the run remembers, a new one still
    // shows (and its id is acknowledged); the most recent ones stay quiet.
    void runMemoryForgetsTheOldest_data()
    {
        QTest::addColumn<bool>("announcements");
        QTest::newRow("announcement ids") << true;
        QTest::newRow("deprecation messages") << false;
    }
    void runMemoryForgetsTheOldest()
    {
        QFETCH(bool, announcements);
        // Builds the i-th answer. Announcements use once set to false so that nothing reaches the
        // settings and only the run's memory decides whether a box appears.
        const auto reply = [announcements](int i) {
            const QString key = QStringLiteral("n-") + QString::number(i);
            const QString message = QStringLiteral("Nachricht ") + key;
            if (announcements)
                return QJsonObject{{"announcement", QJsonObject{{"enabled", true}, {"id", key}, {"once", false},
                                                                {"message", message}}}};
            return QJsonObject{{"deprecated", true}, {"message", key}};
        };
        // 299 answers earlier in this run, handled as the report does.
        RemoteNotices::RunState& state = RemoteNotices::runState();
        // Enters n-0 to n-298 directly, without 299 round trips. A deprecation key is the current
        // version followed by the message, such as "1.1.25n-0", and has to be formed just as the
        // program forms it or the last check would find nothing remembered.
        for (int i = 0; i < 299; ++i) {
            const QString key = QStringLiteral("n-") + QString::number(i);
            if (announcements)
                RemoteNotices::rememberOnce(state.shownThisRun, key);
            else
                RemoteNotices::rememberOnce(state.deprecatedShown, UpdateChecker::currentVersion() + key);
        }

        site.setClientReply(reply(299));
        QVERIFY(reportAndWait());
        QCOMPARE(boxes->seen.size(), 1);
        // Holds for both rows: the announcement's message ends in the key, and the deprecation's
        // message is the key.
        QVERIFY(boxes->seen.first().text.endsWith(QStringLiteral("n-299")));
        if (announcements)
            QTRY_VERIFY(acknowledged().contains(QStringLiteral("n-299")));

        // The 300th again, and one of the last few before it: no box.
        QVERIFY(reportAndWait());
        // n-298 was the last key entered by hand. It stays quiet only if forgetting starts with
        // the oldest keys.
        site.setClientReply(reply(298));
        QVERIFY(reportAndWait());
        QCOMPARE(boxes->seen.size(), 1);
        QCOMPARE(acknowledged().count(QStringLiteral("n-299")), announcements ? 1 : 0);
        // Being remembered also suppresses the acknowledgement, not just the box.
        QVERIFY(!acknowledged().contains(QStringLiteral("n-298")));
    }

    // A huge server text gives a box that fits the screen, shows a few
    // thousand characters and closes with Escape.
    void longTextFitsTheScreen_data()
    {
        QTest::addColumn<bool>("fromReport");
        QTest::addColumn<QJsonObject>("answer");

        // Words, so the text wraps as prose does; the report's answer is capped
        // well below the build list's.
        const auto words = [](int bytes) {
            // Appends 12 characters at a time until the size is reached: 60 * 1024 gives exactly
            // 61440, and 200 * 1024 is passed at 204804. The text is plain ASCII, so characters
            // and bytes are the same.
            QString text;
            while (text.size() < bytes)
                text += QStringLiteral("Neuigkeiten ");
            return text;
        };
        const QString huge = words(200 * 1024);
        // Used wherever the answer is a report, and also for the long title, where title and
        // message together make up the answer.
        const QString large = words(60 * 1024);
        QTest::newRow("announcement")
            << false
            << QJsonObject{{"announcement", QJsonObject{{"enabled", true}, {"title", "Neu"}, {"message", huge}}}};
        QTest::newRow("announcement with a long title")
            << false
            << QJsonObject{{"announcement", QJsonObject{{"enabled", true}, {"title", large}, {"message", large}}}};
        // Every space becomes a line break, which gives about 17000 very short lines. This tests
        // the height of the box rather than the wrapping of its text.
        const QString lines = QString(huge).replace(QLatin1Char(' '), QLatin1Char('\n'));
        QTest::newRow("announcement, one word a line")
            << false << QJsonObject{{"announcement", QJsonObject{{"enabled", true}, {"message", lines}}}};
        QTest::newRow("blocked build")
            << false
            << QJsonObject{{"builds", QJsonArray{QJsonObject{{"platform", "windows"}, {"version", "1.1.25"},
                                                             {"status", "blocked"}, {"message", huge}}}}};
        QTest::newRow("deprecation") << true << QJsonObject{{"deprecated", true}, {"message", large}};
        QTest::newRow("access blocked") << true << QJsonObject{{"blocked", true}, {"message", large}};
    }
    void longTextFitsTheScreen()
    {
        QFETCH(bool, fromReport);
        QFETCH(QJsonObject, answer);
        bool closedByEscape = false;
        boxes->actions.append([&closedByEscape](GlassMessageBox* box) {
            QPointer<GlassMessageBox> guard(box);
            // Sent to the window so that it passes through whichever child has the focus; a text
            // area that kept the key for itself would be noticed here.
            pressEscapeOnWindow(box);
            // A deleted box counts as closed too, so the guard is checked before it is used.
            closedByEscape = !guard || !guard->isVisible();
            // If Escape did not work the box is closed anyway, so the test fails at its last check
            // instead of hanging.
            if (!closedByEscape)
                box->reject();
        });
        if (fromReport) {
            site.setClientReply(answer);
            QVERIFY(reportAndWait());
        } else {
            site.setBuilds(answer);
            QVERIFY(buildStatusAndWait());
        }

        QCOMPARE(boxes->seen.size(), 1);
        const BoxSeen& box = boxes->seen.first();
        // The lower bound makes sure that a long text is shortened and not simply left out.
        QVERIFY(box.text.size() > 3000);
        // Room for the notice's own words and the escaped line breaks.
        QVERIFY2(box.text.size() < 2 * RemoteNotices::kMaxShownTextLength,
                 qPrintable(QString::number(box.text.size())));
        // The frame was recorded while the box was open and includes the window's border, so the
        // whole window has to lie inside the usable area.
        QVERIFY2(box.available.contains(box.frame),
                 qPrintable(QStringLiteral("box %1,%2 %3x%4 on %5x%6")
                                .arg(box.frame.x()).arg(box.frame.y()).arg(box.frame.width()).arg(box.frame.height())
                                .arg(box.available.width()).arg(box.available.height())));
        QVERIFY(closedByEscape);
    }

    // Nothing is asked of an unconfigured service, nor for a missing window.
    void unconfiguredOrNoWindowSendsNothing()
    {
        // A missing window and a missing manager are tried while the configuration is still valid,
        // so these two arguments alone have to stop the request.
        UpdateChecker::checkBuildStatus(nullptr, nam);
        UpdateChecker::checkRemote(window.get(), nullptr, installId, QString(), QString(), true);
        const Config saved = Config::instance();
        Config empty = saved;
        empty.projectSiteUrl.clear();
        empty.adminApiUrl.clear();
        Config::setInstance(empty);
        UpdateChecker::checkBuildStatus(window.get(), nam);
        report();
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and the following tests would then run without any addresses.
        Config::setInstance(saved);
        // Requests are logged as soon as they are created, so there is no need to wait for the
        // server before counting them.
        QCOMPARE(nam->requests.size(), 0);
    }
};

// The .moc include after this is needed because the test class has Q_OBJECT and is defined in a
// source file instead of a header.
TARVELO_TEST_MAIN(TestRemoteNoticeBoxes)
#include "tst_remotenoticeboxes.moc"
