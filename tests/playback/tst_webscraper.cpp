/*
 * Runs whole resolutions of WebScraper against local fake sites and compares two things: the
 * answer it gives and the exact list of requests the sites received. Most tests are tables whose
 * rows carry a Play, the arguments of one call, and a Setup, which changes the fake world and the
 * Config; the test function then goes through configure(), start() and result(). The configuration
 * is a global instance, so it has to be in place before start(). Answers arrive through two signal
 * spies and a recording platform, which answers() folds into one string. The last tests call the
 * scraper's static page and text functions directly.
 */
#include "core/Config.h"
#include "playback/WebScraper.h"
#include "support/FakeStreamWorld.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#if defined(Q_OS_UNIX)
#include <time.h>
#endif

namespace {

// Prepares the fake world and the configuration before a resolution.
using Setup = std::function<void(FakeStreamWorld&, Config&)>;

// One call of scrapeAndPlay.
struct Play
{
    // For an episode this is one string of the form "Name,Season,Episode", for a movie the bare
    // title. The address of the show page is built from the numbers in this string, not from the
    // two fields below.
    QString query;
    bool isShow = false;
    // Season and episode feed only the embed address in these tests. Values below 1 are raised to
    // 1 there, so season 0 becomes s=1; the -1 defaults are what a movie passes along.
    int season = -1;
    int episode = -1;
    // An id of 0 or less means there is no embed page to fall back to, so a resolution that gets
    // that far ends in an error.
    int tmdbId = 0;
    // When set, the answer is the embed address straight away: no page, alias list or hoster is
    // asked, and an episode's query is not even checked for its format.
    bool cineSrcOnly = false;
};

// The query and the two numbers are handed over separately and nothing keeps them in step. Rows
// use this to show which of them counts: "Dark,x,99999999999" with 1 and 1 asks for season 0,
// episode 0, because the page address follows the query.
Play episodeOf(const QString& query, int season, int episode, int tmdbId, bool cineSrcOnly = false)
{
    return Play{query, true, season, episode, tmdbId, cineSrcOnly};
}

// Season and episode stay at -1, as a movie has neither.
Play movieOf(const QString& title, int tmdbId, bool cineSrcOnly = false)
{
    return Play{title, false, -1, -1, tmdbId, cineSrcOnly};
}

// userAgents() compares this byte for byte with the header of each movie site and hoster request,
// and checks its length of 60 as well, so that shortening or extending the string here is noticed.
const QByteArray kBrowserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// This is what Qt's network classes send by themselves when a request sets no agent. The show site
// and the realtime database are expected to see it.
const QByteArray kQtAgent = "Mozilla/5.0";

// Time for a second answer or a further request to show up once the first
// answer has arrived.
constexpr int kSettleMs = 60;

// Works on a copy, so the response passed in keeps its mode. The world counts a held answer in
// heldCount() and sends it once releaseAll() is called, which lets a test act while a request is
// under way.
FakeResponse held(const FakeResponse& response)
{
    FakeResponse r = response;
    r.mode = FakeResponse::Mode::Hold;
    return r;
}

FakeResponse htmlPage(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status);
}

// A 302 with an empty body: only the Location header can lead on. Callers pass absolute addresses
// of the fake sites.
FakeResponse redirect(const QString& location)
{
    FakeResponse r = FakeResponse::text(QByteArray(), 302);
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

// The title must not read like a missing page. "Folge" keeps this an ordinary page without a
// player, which leads to the alias list; a not-found title would go straight to the embed page.
FakeResponse noFramePage()
{
    return htmlPage(FakeStreamWorld::titledPage(QStringLiteral("Folge"), "<p>Kein Player</p>"));
}

// An alias entry as JSON text.
QByteArray alias(const char* key, const char* kind, const char* from, const char* to)
{
    // The text is put together without any escaping, so the arguments must not contain quotes or
    // backslashes. A null kind or from leaves the key out altogether, which is a different case
    // from an empty string: alias("-a1", nullptr, "Foo", "Bar") gives an entry with from and to
    // only.
    QByteArray entry = "\"" + QByteArray(key) + "\": {";
    if (kind)
        entry += "\"kind\": \"" + QByteArray(kind) + "\", ";
    if (from)
        entry += "\"from\": \"" + QByteArray(from) + "\", ";
    // The target is written unconditionally and last, so the comma after each optional key is
    // followed by something and the entry stays valid JSON.
    entry += "\"to\": \"" + QByteArray(to) + "\"}";
    return entry;
}

// An empty list gives an empty object. The order of the entries in this text does not decide which
// alias wins; the scraper goes by the order of the keys.
QByteArray aliases(const QList<QByteArray>& entries)
{
    return "{" + entries.join(", ") + "}";
}

// A page that keeps sending a byte now and then and never ends.
FakeResponse trickling()
{
    // The title is left open on purpose. Whatever part has arrived holds no player frame, no
    // hoster link and no complete title, so the content cannot settle the step and only a deadline
    // can end it.
    return FakeResponse::trickle("<html><head><title>Seite", 50);
}

// start followed by "a"s up to length characters, so that a long run of them
// in the log is a link written out beyond its beginning.
QString padded(const QString& start, qsizetype length)
{
    // When start is already longer than length, the count is held at 0 and start comes back
    // unchanged rather than cut. For "/redirect/" and 4096 the result is those 10 characters and
    // 4086 "a"s.
    return start + QString(qMax<qsizetype>(0, length - start.size()), QLatin1Char('a'));
}

// A host name of about 3,600 characters: labels of 63 characters (the most a
// label may have, so Qt takes it for a host name and looks it up), each one
// different, under the reserved ".invalid". Far over the 255 characters a
// name may have, its look-up fails at once, without asking any server.
QString overlongHost()
{
    QStringList labels;
    // The number at the front makes the labels differ, from "l0-" to "l55-", and the padding
    // brings each to 63 characters. With a dot after each of them that is 56 * 64 = 3584
    // characters, and "invalid" adds 7, which makes the 3591 named in the row that uses this host.
    for (int n = 0; n < 56; ++n)
        labels << padded(QStringLiteral("l%1-").arg(n), 63);
    labels << QStringLiteral("invalid");
    return labels.join(QLatin1Char('.'));
}

// The messages logged while a test runs.
QStringList* capturedLog = nullptr;

// Qt takes a plain function as message handler, which cannot carry state of its own; that is why
// the target list is a global pointer. While this handler is installed the messages go to the list
// alone and are not printed.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedLog)
        capturedLog->append(message);
}

// fragment repeated up to size bytes; a "{n}" in it counts up.
QByteArray repeated(const QByteArray& fragment, qint64 size)
{
    // Only whole fragments are added, so the page may end a little below size: 8 bytes repeated up
    // to 20 give 16. The fragment must not be empty, because growing past size is the only way out
    // of the loop.
    QByteArray page;
    page.reserve(size);
    for (int n = 0;; ++n) {
        QByteArray piece = fragment;
        piece.replace("{n}", QByteArray::number(n));
        if (page.size() + piece.size() > size)
            return page;
        page += piece;
    }
}

// Sanitizers slow plain loops down several times.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kScanBoundMs = 10000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The second check is
// nested because a preprocessor that does not know __has_feature could not parse it as part of a
// single condition.
constexpr qint64 kScanBoundMs = 10000;
#else
// The bound holds for each of the three scans by itself, not for their sum.
constexpr qint64 kScanBoundMs = 2000;
#endif
#else
constexpr qint64 kScanBoundMs = 2000;
#endif

// CPU time spent by the calling thread, where the system tells it; wall-clock
// time elsewhere.
qint64 threadCpuMs()
{
#if defined(Q_OS_UNIX)
    // The value is an absolute reading with an arbitrary beginning. Only the difference between
    // two calls on the same thread means anything.
    timespec ts{};
    // If the clock cannot be read, control falls through to the wall clock below. The nanoseconds
    // are cut down to whole milliseconds.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    // Static, so that all calls measure from the same beginning, which is the first call. A timer
    // made anew in each call would report about 0 every time and let any scan pass.
    static QElapsedTimer wall;
    if (!wall.isValid())
        wall.start();
    return wall.elapsed();
}

} // namespace

// QFETCH and addColumn carry the values of a row in a QVariant, which needs both types to be
// declared as metatypes. The macro has to stand at global scope, outside the unnamed namespace,
// and after the full definition of the types.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Play)

class TestWebScraper : public QObject
{
    Q_OBJECT

    FakeStreamWorld* world = nullptr;
    // Records the addresses handed to the browser instead of opening one. Its openUrlResult
    // decides whether opening counts as successful, which browserRefuses() uses.
    RecordingPlatform* platform = nullptr;
    // Made new for every row, so no state of an earlier resolution can leak in. A test may delete
    // it early, but must then set the pointer to null, because cleanup() deletes it again.
    WebScraper* scraper = nullptr;
    // The spies hold everything signalled since init(). A second play in the same test adds to
    // them, so such tests have to count up to 2 rather than wait for the first entry.
    QSignalSpy* ready = nullptr;
    QSignalSpy* errors = nullptr;

    // The addresses of the fakes go in first and the row's Setup runs afterwards, so a row can
    // clear or replace any of them. The Config is built from scratch on each call, whereas the
    // world keeps what was set before: a test may define a default page first and let the Setup
    // override it. A null Setup leaves the plain configuration.
    void configure(const Setup& setup)
    {
        Config config;
        world->applyTo(config);
        if (setup)
            setup(*world, config);
        Config::setInstance(config);
    }

    // Returns as soon as the call does. Some answers are already in the spies by then, others need
    // the event loop, which result() runs.
    void start(const Play& p)
    {
        scraper->scrapeAndPlay(p.query, p.isShow, p.season, p.episode, p.tmdbId, p.cineSrcOnly);
    }

    // "{SHOW}/x" and the like with the fakes' addresses.
    QString expand(QString text) const
    {
        // Plain replacement rather than arg(), since the expected texts may contain percent signs
        // of their own. Texts without a placeholder, such as the error messages, pass through
        // unchanged, so callers can expand every expected value without a distinction.
        text.replace(QLatin1String("{SHOW}"), world->show()->baseUrl());
        text.replace(QLatin1String("{MOVIE}"), world->movie()->baseUrl());
        text.replace(QLatin1String("{HOSTER}"), world->hoster()->baseUrl());
        text.replace(QLatin1String("{EMBED}"), world->embed()->baseUrl());
        return text;
    }

    // The answers so far: each reported address, each error as "error: ...".
    // The browser must have been handed exactly the reported addresses;
    // anything else it saw is added as "browser: ...".
    QString answers() const
    {
        // One string for everything observed makes a single comparison enough: an address too
        // many, an error after an address or a missing signal each change the text. Addresses come
        // before errors here, whatever the order in which they were signalled.
        QStringList parts;
        QStringList reported;
        for (const QList<QVariant>& args : *ready)
            reported << args.at(0).toUrl().toString(QUrl::FullyEncoded);
        parts << reported;
        for (const QList<QVariant>& args : *errors)
            parts << QStringLiteral("error: ") + args.at(0).toString();
        QStringList opened;
        for (const QUrl& url : platform->openedUrls)
            opened << url.toString(QUrl::FullyEncoded);
        // Count and order matter too, so a page opened twice but reported once shows up. An
        // address that was opened but refused is not reported either and would be listed here,
        // which is why browserRefuses() looks at the spies itself.
        if (opened != reported)
            parts << QStringLiteral("browser: ") + opened.join(QLatin1Char(' '));
        // "no answer" stands for no signal and no opened page alike.
        return parts.isEmpty() ? QStringLiteral("no answer") : parts.join(QStringLiteral(" | "));
    }

    // Waits for the resolution to end, then a little longer, so that a
    // second answer would be seen too.
    QString result(int timeoutMs = 10000)
    {
        // The condition counts all signals since init(), not new ones. Called after a second play
        // it would be true at once, so tests with two plays wait for a count of 2 themselves. When
        // the time runs out nothing fails here; the caller's comparison does, against "no answer".
        if (QTest::qWaitFor([this] { return ready->count() + errors->count() > 0; }, timeoutMs))
            QTest::qWait(kSettleMs);
        return answers();
    }

    // Starts p and returns its result(), with what was logged meanwhile in log.
    QString loggedResult(const Play& p, QStringList& log)
    {
        // The list and the handler are set before the play begins, because messages can be logged
        // inside the call already. Both are undone before returning, as the list belongs to the
        // caller and the global pointer must not outlive it.
        capturedLog = &log;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        start(p);
        const QString answer = result();
        qInstallMessageHandler(previous);
        capturedLog = nullptr;
        return answer;
    }

    // The beginning of the first log line that holds more than
    // kLoggedLinkLength characters in a row of outside; empty when none does.
    static QString overlongLogLine(const QStringList& log, const QString& outside)
    {
        // One character more than the log may show. Any longer run contains a run of exactly this
        // length, so sliding a single window over outside finds every excess. If outside is
        // shorter than the window, nothing is compared and the result is empty.
        const qsizetype window = WebScraper::kLoggedLinkLength + 1;
        for (const QString& line : log)
            for (qsizetype at = 0; at + window <= outside.size(); ++at)
                if (line.contains(QStringView(outside).mid(at, window)))
                    return line.left(300);
        return QString();
    }

    // The same for the "a"s of a padded() link or of any other text made of
    // them.
    static QString overlongLogLine(const QStringList& log)
    {
        // All windows over a run of "a"s are the same, so a text of just one window length does
        // for links of any size.
        return overlongLogLine(log, QString(WebScraper::kLoggedLinkLength + 1, QLatin1Char('a')));
    }

    // The numbers expected here are the ones after raising values below 1 to 1. They are filled in
    // before expand() puts the address in, so nothing in the address can be taken for a
    // placeholder.
    QString embedTv(int id, int s, int e) const
    {
        return expand(QStringLiteral("{EMBED}/embed/tv/%1?s=%2&e=%3&autoplay=true").arg(id).arg(s).arg(e));
    }

    QString embedMovie(int id) const
    {
        return expand(QStringLiteral("{EMBED}/embed/movie/%1?autoplay=true").arg(id));
    }

    // One row of a table with the columns play, setup, expected and
    // requests: the answer and every request the sites saw, in order.
    void runPlayTable()
    {
        // QFETCH reads the row of the test function that is running, so the four columns must
        // exist there under these names. A failed comparison returns from this helper only and not
        // from its caller, which is why the callers have it as their last statement.
        QFETCH(Play, play);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        configure(setup);
        start(play);
        QCOMPARE(result(), expand(expected));
        QCOMPARE(world->requestLog(), requests);
    }

private Q_SLOTS:
    // Runs before each row. The plain configuration is set before the scraper is made, and the
    // spies come last because they connect to it. If listen() fails, the remaining pointers stay
    // null, which cleanup() can delete all the same.
    void init()
    {
        world = new FakeStreamWorld(this);
        QVERIFY(world->listen());
        configure(Setup());
        platform = new RecordingPlatform;
        scraper = new WebScraper;
        ready = new QSignalSpy(scraper, &WebScraper::urlReady);
        errors = new QSignalSpy(scraper, &WebScraper::scrapingError);
    }

    // Goes backwards through what init() made: the spies, the scraper they watch, then the
    // platform and the sites it works with. Deleting the scraper first among those three keeps it
    // from outliving what it talks to.
    void cleanup()
    {
        delete ready;
        delete errors;
        delete scraper;
        delete platform;
        delete world;
        ready = errors = nullptr;
        scraper = nullptr;
        platform = nullptr;
        world = nullptr;
        // These limits are static and the Config instance is global, so they outlast the scraper.
        // Without the reset, a cap of 4096 bytes or a deadline of one second would carry over into
        // the rows that follow.
        WebScraper::setTransferTimeoutForTesting(0);
        WebScraper::setBodyCapForTesting(0);
        WebScraper::setRequestDeadlineForTesting(0);
        WebScraper::setResolutionDeadlineForTesting(0);
        Config::setInstance(Config());
    }

    // ---- episodes: show page, alias list, embed fallback --------------------

    void showResolution_data()
    {
        QTest::addColumn<QString>("query"); // season 1, episode 2 throughout
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        const QString embed = QStringLiteral("{EMBED}/embed/tv/456?s=1&e=2&autoplay=true");
        const QString page = QStringLiteral("SHOW /serie/stream/foo-bar/staffel-1/episode-2");
        const QString aliasPage = QStringLiteral("SHOW /serie/stream/foo-bar-reloaded/staffel-1/episode-2");
        // Whether this request appears in a row tells two failures apart: a page that is missing
        // leads straight to the embed address, a page that could not be read or has no player
        // leads to the alias list first.
        const QString rtdb = QStringLiteral("RTDB /aliases.json");
        const QByteArray hit = aliases({alias("-a1", "show", "Foo: Bar", "Foo Bar Reloaded")});

        // The source on the page is a path and the answer is the show site's address with that
        // path behind it. The redirect itself is not requested, so the log holds the page alone.
        QTest::newRow("player frame")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowFrame("foo-bar", 1, 2, "/redirect/42");
               })
            << "{SHOW}/redirect/42" << QStringList{page};
        // Attributes without quotes, attributes in between and single quotes are all accepted, and
        // the closing tag may be missing. The page has no title either, which does not make it a
        // missing page.
        QTest::newRow("player frame, other attributes and quotes")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text("<iframe class=x id=\"player-iframe\" width=1 src='/redirect/42'>"));
               })
            << "{SHOW}/redirect/42" << QStringList{page};
        QTest::newRow("frame tag in upper case is no player frame")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text("<IFRAME id=\"player-iframe\" src=\"/redirect/42\"></IFRAME>"));
               })
            << embed << QStringList{page, rtdb};
        // If the address were filled in by arg() calls one after another, the "%2" from the title
        // would be taken for a placeholder and replaced by the season: "top-5%2-show" would turn
        // into "top-51-show". The second page exists to catch exactly that, with a source of its
        // own. On the wire the percent sign is written %25, hence "%252".
        QTest::newRow("title with %2 in it")
            << "Top 5%2 Show,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowFrame("top-5%2-show", 1, 2, "/redirect/5");
                   w.setShowFrame("top-51-show", 1, 2, "/redirect/51");
               })
            << "{SHOW}/redirect/5" << QStringList{"SHOW /serie/stream/top-5%252-show/staffel-1/episode-2"};
        // The scan looks for the id and then for a source behind it in the same tag, so the
        // reverse order counts as a page without a player.
        QTest::newRow("frame whose src comes before its id")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text("<iframe src=\"/redirect/42\" id=\"player-iframe\">"));
               })
            << embed << QStringList{page, rtdb};

        // The status decides before the content does. The page holds a frame and the list has a
        // fitting alias, but neither is used.
        QTest::newRow("status 404: embed without alias lookup")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, FakeResponse::text(FakeStreamWorld::framePage("/x"), 404));
                   w.setAliases(aliases({alias("-a1", "show", "Foo: Bar", "Foo Bar Reloaded")}));
               })
            << embed << QStringList{page};
        QTest::newRow("title Fehler 404")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, FakeResponse::text(FakeStreamWorld::titledPage("Fehler 404")));
               })
            << embed << QStringList{page};
        // A not-found title outweighs a frame on the same page.
        QTest::newRow("title Seite nicht gefunden, frame in the body")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text(FakeStreamWorld::titledPage(
                                     "Seite nicht gefunden", FakeStreamWorld::framePage("/redirect/42"))));
               })
            << embed << QStringList{page};
        // The title is matched in any case, tag included, with attributes on the tag and blanks
        // around the text. The frame tag is treated differently and has to be in lower case.
        QTest::newRow("title NICHT GEFUNDEN in upper case")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text("<html><TITLE lang=de>\n Seite NICHT GEFUNDEN </TITLE></html>"));
               })
            << embed << QStringList{page};
        // The two words have to stand on one line with white space between them. With a line break
        // there the title no longer counts as not found, and the frame is used as on any other
        // page.
        QTest::newRow("title with nicht and gefunden on two lines is an ordinary page")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text("<html><title>\n Seite nicht\n   gefunden </title>"
                                                    "<iframe id='player-iframe' src='/redirect/42'></html>"));
               })
            << "{SHOW}/redirect/42" << QStringList{page};
        QTest::newRow("404 only in the body is an ordinary page")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2,
                                 FakeResponse::text(FakeStreamWorld::titledPage("Folge", "<h1>404</h1>")));
               })
            << embed << QStringList{page, rtdb};

        // Unlike 404, a server error says nothing about the title, so the alias list is asked. The
        // hit then brings one more page request, made with the name of the alias.
        QTest::newRow("status 500: alias hit with a frame")
            << "Foo: Bar,1,2" << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, FakeResponse::error(500));
                   w.setAliases(hit);
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};
        // Nothing listens at that address, so the failed page request leaves no entry in the log.
        // The alias is found, but its page lies on the same address and fails in the same way; the
        // embed address is all that is left.
        QTest::newRow("refused connection: alias list asked")
            << "Foo: Bar,1,2" << Setup([hit](FakeStreamWorld& w, Config& c) {
                   c.showSiteUrl = FakeStreamWorld::closedAddress();
                   w.setAliases(hit);
               })
            << embed << QStringList{rtdb};
        QTest::newRow("no frame: alias hit with a frame")
            << "Foo: Bar,1,2" << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, noFramePage());
                   w.setAliases(hit);
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};

        // After an alias hit the list is not asked again.
        QTest::newRow("alias page without frame")
            << "Foo: Bar,1,2" << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, FakeResponse::error(500));
                   w.setAliases(hit);
                   w.setShowPage("foo-bar-reloaded", 1, 2, noFramePage());
               })
            << embed << QStringList{page, rtdb, aliasPage};
        // The same status on the first page would lead to the alias list. Here the list has
        // already been used, so the step after it is the embed page.
        QTest::newRow("alias page 500")
            << "Foo: Bar,1,2" << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, noFramePage());
                   w.setAliases(hit);
                   w.setShowPage("foo-bar-reloaded", 1, 2, FakeResponse::error(500));
               })
            << embed << QStringList{page, rtdb, aliasPage};
        // Following both entries would go round in circles. The resolution makes one hop only,
        // which bounds it to three requests.
        QTest::newRow("aliases pointing at each other")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo-bar", 1, 2, noFramePage());
                   w.setShowPage("foo-bar-reloaded", 1, 2, noFramePage());
                   w.setAliases(aliases({alias("-a1", "show", "Foo: Bar", "Foo Bar Reloaded"),
                                         alias("-a2", "show", "Foo Bar Reloaded", "Foo: Bar")}));
               })
            << embed << QStringList{page, rtdb, aliasPage};

        // Which entry decides.
        QTest::newRow("kind Movie (capital M) is a show alias")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a1", "Movie", "Foo: Bar", "Foo Bar Reloaded")}));
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};
        QTest::newRow("entry without kind is a show alias")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a1", nullptr, "Foo: Bar", "Foo Bar Reloaded")}));
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};
        QTest::newRow("movie alias is not used for a show")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a1", "movie", "Foo: Bar", "Foo Bar Reloaded")}));
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << embed << QStringList{page, rtdb};
        // Both sides are normalised before they are compared: "foo  -  BAR" and "Foo: Bar" both
        // come out as "foo bar".
        QTest::newRow("Foo - Bar matches Foo: Bar")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a1", "show", "foo  -  BAR", "Foo Bar Reloaded")}));
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};
        // Both entries match, as "Foo Bar" and "Foo: Bar" normalise to the same text. "-a1" comes
        // first by key although it is written second, and its empty target ends the search; the
        // usable entry behind it is not tried.
        QTest::newRow("first match with an empty to decides")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a2", "show", "Foo Bar", "Foo Bar Reloaded"),
                                         alias("-a1", "show", "Foo: Bar", "")}));
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << embed << QStringList{page, rtdb};
        // Keys are ordered by character code, where "A" lies before "a" and "b". The entry written
        // last is therefore the first one examined, and the two others, which match as well, stay
        // unused.
        QTest::newRow("entries in key order, upper case first")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("b", "show", "Foo: Bar", "Wrong"),
                                         alias("a", "show", "Foo: Bar", "Wrong Too"),
                                         alias("A", "show", "Foo: Bar", "Foo Bar Reloaded")}));
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};
        QTest::newRow("entry that is not an object is skipped")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases("{\"-a0\": \"Foo: Bar\", " + alias("-a1", "show", "Foo: Bar", "Foo Bar Reloaded") + "}");
                   w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
               })
            << "{SHOW}/redirect/7" << QStringList{page, rtdb, aliasPage};
        // The entry matches, but nothing remains of the target after trimming, so there is no page
        // to ask and no third request.
        QTest::newRow("alias to blanks only")
            << "Foo: Bar,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a1", "show", "Foo: Bar", "   ")}));
               })
            << embed << QStringList{page, rtdb};
        // The name "-" normalises to an empty text, and so does an entry whose from is missing or
        // empty. Without a check for this, such an entry would match every title of that sort. The
        // page itself is still asked, because "-" is a valid page name.
        QTest::newRow("empty normalised name matches no entry")
            << "-,1,2" << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("-", 1, 2, noFramePage());
                   w.setAliases(aliases({alias("-a1", "show", nullptr, "Wrong"), alias("-a2", "show", "", "Wrong")}));
                   w.setShowFrame("wrong", 1, 2, "/redirect/7");
               })
            << embed << QStringList{"SHOW /serie/stream/-/staffel-1/episode-2", rtdb};

        // Alias lists that give nothing.
        const QList<QPair<const char*, FakeResponse>> badLists = {
            {"alias list null", FakeResponse::json("null")},
            {"alias list array", FakeResponse::json("[{\"from\": \"Foo: Bar\", \"to\": \"Foo Bar Reloaded\"}]")},
            {"alias list not JSON", FakeResponse::text("garbage {\"-a1\"")},
            {"alias list 500", FakeResponse::json(hit, 500)},
            {"alias list 404", FakeResponse::json(hit, 404)},
        };
        // The page of the alias exists and has a frame. Should one of these lists be used after
        // all, the answer would be its address instead of the embed page. The two lists with an
        // error status have a perfectly good body, which must be ignored.
        for (const auto& bad : badLists) {
            // A copy of its own for the lambda to capture: the Setup runs when the row is tested,
            // long after badLists has gone.
            const FakeResponse response = bad.second;
            QTest::newRow(bad.first) << "Foo: Bar,1,2" << Setup([response](FakeStreamWorld& w, Config&) {
                w.setAliasesResponse(response);
                w.setShowFrame("foo-bar-reloaded", 1, 2, "/redirect/7");
            }) << embed << QStringList{page, rtdb};
        }
    }

    // All rows share season 1, episode 2 and id 456, the numbers their expected addresses are
    // built on. The default page is set before configure(), so that a row's own page for the same
    // name replaces it.
    void showResolution()
    {
        QFETCH(QString, query);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        // Unless a row says otherwise, the page exists but has no frame.
        world->setShowPage(QStringLiteral("foo-bar"), 1, 2, noFramePage());
        configure(setup);
        start(episodeOf(query, 1, 2, 456));
        QCOMPARE(result(), expand(expected));
        QCOMPARE(world->requestLog(), requests);
    }

    // Page names as they go out on the wire.
    void pageNames_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<QString>("request");

        // Traced through the rules: lower case, dots and colons dropped, "ü" written as "ue" and
        // blanks turned into hyphens make "dr-stone-ueber-alles".
        QTest::newRow("show rules") << episodeOf("Dr. Stone: Über Alles,1,1", 1, 1, 5)
                                    << "SHOW /serie/stream/dr-stone-ueber-alles/staffel-1/episode-1";
        // The order of the steps matters. The capital letters have to become small before the
        // umlauts are written out, or "Ö" and "Ä" would be missed.
        QTest::newRow("umlauts after lower-casing") << episodeOf("ÖL UND ÄRGER,1,1", 1, 1, 5)
                                                    << "SHOW /serie/stream/oel-und-aerger/staffel-1/episode-1";
        // The string is split at its last two commas, so the name may contain more of them: "A,
        // B,2,5" is the name "A, B" with season 2 and episode 5.
        QTest::newRow("commas in the name") << episodeOf("A, B,2,5", 2, 5, 5)
                                            << "SHOW /serie/stream/a,-b/staffel-2/episode-5";
        QTest::newRow("blanks around the parts") << episodeOf("  Dark , 3 , 4 ", 3, 4, 5)
                                                 << "SHOW /serie/stream/dark/staffel-3/episode-4";
        // "x" is no number and 99999999999 is beyond the 2147483647 a 32-bit int can hold. Both
        // read as 0 and the request goes out all the same; only missing commas make a query
        // invalid.
        QTest::newRow("numbers that are none read as 0") << episodeOf("Dark,x,99999999999", 1, 1, 5)
                                                         << "SHOW /serie/stream/dark/staffel-0/episode-0";
        // Written as is, the question mark would end the path and begin a query, and the site
        // would be asked for another page.
        QTest::newRow("question mark stays in the path") << episodeOf("Was ist: Das?,1,1", 1, 1, 5)
                                                         << "SHOW /serie/stream/was-ist-das%3F/staffel-1/episode-1";
        // A bare slash would split the name into two segments and a bare hash would cut off the
        // rest of the address, so both are encoded, as is the percent sign itself.
        QTest::newRow("slash, hash and percent stay in the segment")
            << episodeOf("AC/DC #1 100%,1,1", 1, 1, 5) << "SHOW /serie/stream/ac%2Fdc-%231-100%25/staffel-1/episode-1";
        QTest::newRow("percent and a digit") << episodeOf("Top 5%2 Show,1,3", 1, 3, 5)
                                             << "SHOW /serie/stream/top-5%252-show/staffel-1/episode-3";
        // Filled in by arg() calls one after another, the "%1" of this name would be the lowest
        // placeholder left and swallow the season, giving "1002" as page name and leaving the
        // season's own place open.
        QTest::newRow("percent one at the end") << episodeOf("100%1,2,4", 2, 4, 5)
                                                << "SHOW /serie/stream/100%251/staffel-2/episode-4";
        QTest::newRow("percent signs only") << episodeOf("%%,1,1", 1, 1, 5)
                                            << "SHOW /serie/stream/%25%25/staffel-1/episode-1";
        // Shows know no rule for the en dash: it stays between the two hyphens made from the
        // blanks and goes out as its three UTF-8 bytes.
        QTest::newRow("no dash rules for shows") << episodeOf("Foo – Bar,1,1", 1, 1, 5)
                                                 << "SHOW /serie/stream/foo-%E2%80%93-bar/staffel-1/episode-1";

        // For movies a dash with blanks around it becomes a single hyphen, where the rules for
        // shows would leave three characters.
        QTest::newRow("movie dash rules") << movieOf("Mission: Impossible – Dead Reckoning", 5)
                                          << "MOVIE /stream/mission-impossible-dead-reckoning";
        // A hyphen inside a word stays as it is, while the spaced hyphen and the spaced em dash
        // each shrink to one. The movie rules therefore go by the blanks around a dash as well as
        // by the dash.
        QTest::newRow("movie hyphen and em dash") << movieOf("Spider-Man - No Way — Home", 5)
                                                  << "MOVIE /stream/spider-man-no-way-home";
        QTest::newRow("movie ampersand unchanged") << movieOf("Fast & Furious 7", 5) << "MOVIE /stream/fast-&-furious-7";
        QTest::newRow("movie umlaut") << movieOf("Ärger im Paradies", 5) << "MOVIE /stream/aerger-im-paradies";
        // Dots are dropped without anything in their place, so "2.0" becomes "20". The blanks at
        // both ends are trimmed before hyphens are made, so none appears at the ends.
        QTest::newRow("movie dots removed") << movieOf(" Mr. Smith: 2.0 ", 5) << "MOVIE /stream/mr-smith-20";
        QTest::newRow("movie question mark") << movieOf("Was ist: Das?", 5) << "MOVIE /stream/was-ist-das%3F";
        QTest::newRow("movie percent and a digit") << movieOf("Top 5%2 Film", 5) << "MOVIE /stream/top-5%252-film";
        QTest::newRow("movie percent signs only") << movieOf("%%", 5) << "MOVIE /stream/%25%25";
    }

    // Only the first request is compared, as the steps after it depend on what the fakes answer
    // for a page nobody has set up. Waiting for an answer before looking makes sure that request
    // has reached the log.
    void pageNames()
    {
        QFETCH(Play, play);
        QFETCH(QString, request);

        start(play);
        QVERIFY(result() != QLatin1String("no answer"));
        QVERIFY(!world->requestLog().isEmpty());
        QCOMPARE(world->requestLog().first(), request);
    }

    // Embed-only mode, malformed queries and empty titles are answered inside
    // the call, without asking any site.
    void answeredInsideCall_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<QString>("expected");

        // The text speaks of a movie for episodes too. It is the one message for every resolution
        // that runs out of steps, and the tables below compare it word for word.
        const QString noLinks = QStringLiteral("error: Could not find any stream links for this movie");
        const QString format = QStringLiteral("error: Invalid format. Use: ShowName,Season,Episode");

        QTest::newRow("embed-only movie") << movieOf("Film X", 42, true) << "{EMBED}/embed/movie/42?autoplay=true";
        // The embed address counts from 1, so season 0 is raised to 1 while episode 3 stays.
        QTest::newRow("embed-only episode, season 0") << episodeOf("Foo,0,3", 0, 3, 456, true)
                                                      << "{EMBED}/embed/tv/456?s=1&e=3&autoplay=true";
        QTest::newRow("embed-only episode, episode -1") << episodeOf("Foo,2,-1", 2, -1, 456, true)
                                                        << "{EMBED}/embed/tv/456?s=2&e=1&autoplay=true";
        QTest::newRow("embed-only, id 0") << episodeOf("Foo,1,3", 1, 3, 0, true) << noLinks;
        QTest::newRow("embed-only movie, negative id") << movieOf("Film X", -7, true) << noLinks;
        // Embed-only is handled before the query is split, and the numbers come from the separate
        // arguments, so the missing commas do not matter.
        QTest::newRow("embed-only with a malformed query") << episodeOf("Foo", 1, 3, 456, true)
                                                           << "{EMBED}/embed/tv/456?s=1&e=3&autoplay=true";

        // A malformed query ends in an error even though season, episode and id are all given and
        // an embed address could be built from them.
        QTest::newRow("one comma") << episodeOf("Title,1", 1, 1, 456) << format;
        QTest::newRow("no comma") << episodeOf("Title", 1, 1, 456) << format;
        QTest::newRow("leading comma only") << episodeOf(",5", 1, 5, 456) << format;
        QTest::newRow("empty query") << episodeOf("", 1, 1, 456) << format;

        // Without a name there is no page to ask and nothing to look up, so the show site and the
        // alias list are both passed over.
        QTest::newRow("empty show name") << episodeOf(" ,1,2", 1, 2, 456) << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true";
        // The name is not blank, but colon and dot are dropped from page names and nothing is
        // left. The result is the same as for an empty name.
        QTest::newRow("show name without page name") << episodeOf(":.,1,2", 1, 2, 456)
                                                     << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true";
        QTest::newRow("empty show name, id 0") << episodeOf(",1,2", 1, 2, 0) << noLinks;
        QTest::newRow("empty movie title") << movieOf("   ", 42) << "{EMBED}/embed/movie/42?autoplay=true";
        QTest::newRow("empty movie title, id 0") << movieOf("", 0) << noLinks;
    }

    // The first comparison comes right after start(), without the event loop having run in
    // between: the answer must have been signalled inside the call. The second, after a pause,
    // shows that nothing is added later.
    void answeredInsideCall()
    {
        QFETCH(Play, play);
        QFETCH(QString, expected);

        start(play);
        QCOMPARE(answers(), expand(expected));
        QTest::qWait(kSettleMs);
        QCOMPARE(answers(), expand(expected));
        QCOMPARE(world->requestLog(), QStringList());
    }

    // Every step failed and the embed site needs a catalogue id.
    void noIdAfterEveryStepFailed_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<QStringList>("requests");

        // The missing id does not shorten the way. Each step is tried as usual, and only the last
        // one, which needs the id, turns into the error.
        QTest::newRow("episode") << episodeOf("Foo,1,2", 1, 2, 0)
                                 << QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2", "RTDB /aliases.json"};
        QTest::newRow("movie") << movieOf("Film X", 0)
                               << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a", "RTDB /aliases.json"};
    }

    // One world serves both rows: the show page answers 500, and the hoster path behind the
    // movie's link is not routed, so its probe gets a 404.
    void noIdAfterEveryStepFailed()
    {
        QFETCH(Play, play);
        QFETCH(QStringList, requests);

        configure([](FakeStreamWorld& w, Config&) {
            w.setShowPage("foo", 1, 2, FakeResponse::error(500));
            w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")});
        });
        start(play);
        QCOMPARE(result(), QStringLiteral("error: Could not find any stream links for this movie"));
        QCOMPARE(world->requestLog(), requests);
    }

    // An address left empty in the configuration.
    void unconfiguredAddresses_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        // The lookup goes on without a show site and even finds an entry, but there is no address
        // to ask for the alias's page. The log therefore ends with the list.
        QTest::newRow("no show site: alias lookup, then embed")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config& c) {
                   c.showSiteUrl.clear();
                   w.setAliases(aliases({alias("-a1", "show", "Foo", "Bar")}));
               })
            << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true" << QStringList{"RTDB /aliases.json"};
        QTest::newRow("no movie site: alias lookup, then embed")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld&, Config& c) { c.movieSiteUrl.clear(); })
            << "{EMBED}/embed/movie/42?autoplay=true" << QStringList{"RTDB /aliases.json"};
        // With no database address the lookup is passed over without a request, and the step after
        // it follows at once.
        QTest::newRow("no realtime database: embed")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config& c) {
                   c.cloudDatabaseUrl.clear();
                   w.setShowPage("foo", 1, 2, noFramePage());
               })
            << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true" << QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2"};
        // The 404 sends the resolution directly to the embed step, which has no address to build
        // on, so the id alone is of no use.
        QTest::newRow("no embed site")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld& w, Config& c) {
                   c.embedSiteUrl.clear();
                   w.setMoviePage("film-x", FakeResponse::error(404));
               })
            << "error: Could not find any stream links for this movie" << QStringList{"MOVIE /stream/film-x"};
        // Even here nothing else is tried: embed-only does not go back to the movie page when the
        // embed site is missing.
        QTest::newRow("no embed site, embed-only")
            << movieOf("Film X", 42, true) << Setup([](FakeStreamWorld&, Config& c) { c.embedSiteUrl.clear(); })
            << "error: Could not find any stream links for this movie" << QStringList();
    }

    void unconfiguredAddresses()
    {
        runPlayTable();
    }

    // ---- movies: movie page, hoster links, probes ---------------------------

    void movieResolution_data()
    {
        QTest::addColumn<Setup>("setup"); // for "Film X", id 42
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        const QString embed = QStringLiteral("{EMBED}/embed/movie/42?autoplay=true");
        const QString page = QStringLiteral("MOVIE /stream/film-x");
        const QString aliasPage = QStringLiteral("MOVIE /stream/film-x-2023");
        const QString rtdb = QStringLiteral("RTDB /aliases.json");
        const QByteArray hit = aliases({alias("-a1", "movie", "Film X", "Film X 2023")});

        // Follows the links through the collection. The two equal voe links are probed once, with
        // "/e" added behind ".sx". Of the two veev players only the first is used, so "/veev/2"
        // appears nowhere in the log. Both probes before streamtape fail with 404, and the first
        // hoster that answers is the one opened.
        QTest::newRow("hoster order, repeats and the .sx rewrite")
            << Setup([](FakeStreamWorld& w, Config&) {
                   const QString voe = w.hosterLink("/voe.sx/abc");
                   w.setMoviePage("film-x",
                                  htmlPage("<html><head><title>Film X</title></head><body>\n"
                                       "<a class=\"w\" href=\"" + voe.toUtf8() + "\">VOE</a>\n"
                                       "<a href='" + voe.toUtf8() + "'>same again</a>\n"
                                       "<div data-player-url=\"" + w.hosterLink("/veev/1").toUtf8() + "\"></div>\n"
                                       "<div data-player-url=\"" + w.hosterLink("/veev/2").toUtf8() + "\"></div>\n"
                                       "<div data-player-url='" + w.hosterLink("/streamtape/1").toUtf8() + "'></div>\n"
                                       "</body></html>"));
                   w.setHoster("/voe.sx/e/abc", FakeResponse::error(404));
                   w.setHoster("/veev/1", FakeResponse::error(404));
                   w.setHoster("/streamtape/1", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/streamtape/1"
            << QStringList{page, "HOSTER /voe.sx/e/abc", "HOSTER /veev/1", "HOSTER /streamtape/1"};
        // The rewrite does not look at what follows ".sx": the second link already has its "/e"
        // and gets another one, ending as "/voe.sx/e/e/abc". The first link becomes
        // "/voe.sx/e/abc", which is not routed and fails.
        QTest::newRow("voe links in page order, every .sx rewritten")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/abc"), w.hosterLink("/voe.sx/e/abc")});
                   w.setHoster("/voe.sx/e/e/abc", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/voe.sx/e/e/abc" << QStringList{page, "HOSTER /voe.sx/e/abc", "HOSTER /voe.sx/e/e/abc"};
        // The refused link was tried, too, but nothing listens there to log it. Both sorts of
        // failure lead to the next link.
        QTest::newRow("voe 404, voe refused, veev opened third")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a"), FakeStreamWorld::closedAddress() + "/voe.sx/b"},
                                   {w.hosterLink("/veev/1")});
                   w.setHoster("/voe.sx/e/a", FakeResponse::error(404));
                   w.setHoster("/veev/1", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/veev/1" << QStringList{page, "HOSTER /voe.sx/e/a", "HOSTER /veev/1"};
        // Known limitation of the voe pattern: any link with "voe" in it counts.
        QTest::newRow("another movie page with voe in its name is opened")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.movie()->url("/stream/voegel-der-nacht")});
                   w.setMoviePage("voegel-der-nacht", htmlPage("<title>Vögel der Nacht</title>"));
               })
            << "{MOVIE}/stream/voegel-der-nacht" << QStringList{page, "MOVIE /stream/voegel-der-nacht"};

        // The page lists a hoster link, but a page answered with 404 is not searched for links,
        // and the alias is not looked up either.
        QTest::newRow("movie page 404: embed without alias lookup")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", FakeResponse::text(FakeStreamWorld::moviePage({w.hosterLink("/voe.sx/a")}), 404));
                   w.setAliases(hit);
               })
            << embed << QStringList{page};
        QTest::newRow("movie page with a not-found title")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", htmlPage(FakeStreamWorld::titledPage("Film nicht gefunden")));
                   w.setAliases(hit);
               })
            << embed << QStringList{page};
        QTest::newRow("movie page refused: alias list asked")
            << Setup([](FakeStreamWorld&, Config& c) { c.movieSiteUrl = FakeStreamWorld::closedAddress(); })
            << embed << QStringList{rtdb};
        // The second resolution step works on the alias's movie page exactly as on the first one:
        // links are collected, rewritten and probed.
        QTest::newRow("movie page 500: alias hit with an available hoster")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", FakeResponse::error(500));
                   w.setAliases(hit);
                   w.setMovieLinks("film-x-2023", {w.hosterLink("/voe.sx/new")});
                   w.setHoster("/voe.sx/e/new", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/voe.sx/e/new" << QStringList{page, rtdb, aliasPage, "HOSTER /voe.sx/e/new"};
        QTest::newRow("no hoster links: alias lookup")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {});
                   w.setAliases(hit);
                   w.setMovieLinks("film-x-2023", {w.hosterLink("/voe.sx/new")});
                   w.setHoster("/voe.sx/e/new", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/voe.sx/e/new" << QStringList{page, rtdb, aliasPage, "HOSTER /voe.sx/e/new"};
        // The path of the old link is not routed and answers 404. Links that all fail are treated
        // like a page without links, so the list is asked after the last probe.
        QTest::newRow("all hosters unavailable: alias lookup")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/old")});
                   w.setAliases(hit);
                   w.setMovieLinks("film-x-2023", {w.hosterLink("/voe.sx/new")});
                   w.setHoster("/voe.sx/e/new", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/voe.sx/e/new"
            << QStringList{page, "HOSTER /voe.sx/e/old", rtdb, aliasPage, "HOSTER /voe.sx/e/new"};
        // The capital M makes this a show alias, so the movie does not use it although the name
        // matches.
        QTest::newRow("show alias is not used for a movie")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setAliases(aliases({alias("-a1", "Movie", "Film X", "Film X 2023")}));
                   w.setMovieLinks("film-x-2023", {w.hosterLink("/voe.sx/new")});
                   w.setHoster("/voe.sx/e/new", htmlPage("<title>Video</title>"));
               })
            << embed << QStringList{page, rtdb};

        // After an alias hit the list is not asked again.
        QTest::newRow("alias page without links")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", FakeResponse::error(500));
                   w.setAliases(hit);
                   w.setMovieLinks("film-x-2023", {});
               })
            << embed << QStringList{page, rtdb, aliasPage};
        // The alias's hosters fail after the list has been used. The resolution ends at the embed
        // page instead of asking for a further alias.
        QTest::newRow("alias page with unavailable hosters")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", FakeResponse::error(500));
                   w.setAliases(hit);
                   w.setMovieLinks("film-x-2023", {w.hosterLink("/voe.sx/new")});
               })
            << embed << QStringList{page, rtdb, aliasPage, "HOSTER /voe.sx/e/new"};
        QTest::newRow("alias page 500")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {});
                   w.setAliases(hit);
                   w.setMoviePage("film-x-2023", FakeResponse::error(500));
               })
            << embed << QStringList{page, rtdb, aliasPage};
        QTest::newRow("movie aliases pointing at each other")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {});
                   w.setMovieLinks("film-x-2023", {});
                   w.setAliases(aliases({alias("-a1", "movie", "Film X", "Film X 2023"),
                                         alias("-a2", "movie", "Film X 2023", "Film X")}));
               })
            << embed << QStringList{page, rtdb, aliasPage};
        QTest::newRow("alias list 500")
            << Setup([hit](FakeStreamWorld& w, Config&) {
                   w.setAliasesResponse(FakeResponse::json(hit, 500));
                   w.setMovieLinks("film-x-2023", {w.hosterLink("/voe.sx/new")});
                   w.setHoster("/voe.sx/e/new", htmlPage("<title>Video</title>"));
               })
            << embed << QStringList{page, rtdb};
    }

    // The default page is set before configure() so that a row can replace it. Title and id are
    // fixed here, because the expected addresses in the table are built on "film-x" and 42.
    void movieResolution()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        // Unless a row says otherwise, the page exists but links no hoster.
        world->setMovieLinks(QStringLiteral("film-x"), {});
        configure(setup);
        start(movieOf("Film X", 42));
        QCOMPARE(result(), expand(expected));
        QCOMPARE(world->requestLog(), requests);
    }

    // One voe link whose hoster answers as given, then a streamtape link that
    // plays: the voe link is opened when it counts as available.
    void hosterAvailability_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("available");

        // The response is captured by value, since the Setup runs after this function has
        // returned. It is set for the rewritten path with "/e", the one the probe asks for.
        const auto answer = [](const FakeResponse& response) {
            return Setup([response](FakeStreamWorld& w, Config&) { w.setHoster("/voe.sx/e/x", response); });
        };
        QTest::newRow("200") << answer(htmlPage("<title>Video</title>")) << true;
        // An empty body has no title, and without a title there is nothing that says the file is
        // gone.
        QTest::newRow("200 without body") << answer(htmlPage(QByteArray())) << true;
        // Three things make a hoster unavailable in this table: status 404, a not-found title and
        // a connection that fails. Any other status, such as 500 or 403, counts as available.
        QTest::newRow("500 with an ordinary page") << answer(htmlPage("<title>Fehler</title>", 500)) << true;
        QTest::newRow("403") << answer(FakeResponse::error(403)) << true;
        QTest::newRow("404") << answer(FakeResponse::error(404)) << false;
        QTest::newRow("404 with an ordinary page") << answer(htmlPage("<title>Video</title>", 404)) << false;
        QTest::newRow("title Datei nicht gefunden") << answer(htmlPage("<title>Datei nicht gefunden</title>")) << false;
        QTest::newRow("title with 404") << answer(htmlPage("<title>Error 404</title>")) << false;
        QTest::newRow("dropped connection") << answer(FakeResponse::reset()) << false;
        // The probe follows redirects and judges the page it ends on.
        QTest::newRow("redirect to a page") << Setup([](FakeStreamWorld& w, Config&) {
            w.setHoster("/voe.sx/e/x", redirect(w.hosterLink("/final")));
            w.setHoster("/final", htmlPage("<title>Video</title>"));
        }) << true;
        // The target path is not routed, so the chain ends in a 404 and the link counts as gone,
        // although its first answer was a redirect.
        QTest::newRow("redirect to a missing page") << Setup([](FakeStreamWorld& w, Config&) {
            w.setHoster("/voe.sx/e/x", redirect(w.hosterLink("/gone")));
        }) << false;
    }

    // The streamtape link is there to give both outcomes a distinct answer. Its request count
    // shows in addition that probing stops at the first available link: 0 requests if the voe link
    // was taken, 1 if it was not.
    void hosterAvailability()
    {
        QFETCH(Setup, setup);
        QFETCH(bool, available);

        configure([setup](FakeStreamWorld& w, Config& c) {
            w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/x")}, {w.hosterLink("/streamtape/1")});
            w.setHoster("/streamtape/1", htmlPage("<title>Video</title>"));
            setup(w, c);
        });
        start(movieOf("Film X", 42));
        // The link as collected, never the address a redirect led to.
        QCOMPARE(result(), expand(available ? "{HOSTER}/voe.sx/e/x" : "{HOSTER}/streamtape/1"));
        QCOMPARE(world->hoster()->requestCount("/streamtape/1"), available ? 0 : 1);
    }

    // The cap leaves room for every hoster kind: many voe links (none of
    // them available) cannot crowd out the player links. The last player
    // link plays.
    void hosterCapLeavesRoomForEveryKind_data()
    {
        QTest::addColumn<int>("voeCount");
        QTest::addColumn<QStringList>("players");
        QTest::addColumn<int>("voeProbed");

        // The voe links give way as far as the other kinds need room: 15 + 1 and 14 + 2 both come
        // to 16 probes. With voe links alone the whole cap is theirs.
        QTest::newRow("20 voe, streamtape") << 20 << QStringList{"/streamtape/1"} << 15;
        QTest::newRow("16 voe, veev, streamtape") << 16 << QStringList{"/veev/1", "/streamtape/1"} << 14;
        QTest::newRow("15 voe, veev") << 15 << QStringList{"/veev/1"} << 15;
        QTest::newRow("20 voe only") << 20 << QStringList() << WebScraper::kMaxHosterLinks;
    }

    // None of the voe paths is routed, so each probe fails with 404 and the numbers in the log
    // show which links survived the cap. They must be the first ones, in page order, followed by
    // the players. Without a player nothing plays, so the alias list and the embed page follow.
    void hosterCapLeavesRoomForEveryKind()
    {
        QFETCH(int, voeCount);
        QFETCH(QStringList, players);
        QFETCH(int, voeProbed);

        QStringList voe;
        for (int i = 0; i < voeCount; ++i)
            voe << world->hosterLink(QStringLiteral("/voe.sx/%1").arg(i));
        QStringList playerLinks;
        for (const QString& path : players)
            playerLinks << world->hosterLink(path);
        configure([voe, playerLinks, players](FakeStreamWorld& w, Config&) {
            w.setMovieLinks("film-x", voe, playerLinks);
            if (!players.isEmpty())
                w.setHoster(players.last(), htmlPage("<title>Video</title>"));
        });
        start(movieOf("Film X", 42));
        QCOMPARE(result(), players.isEmpty() ? embedMovie(42) : expand("{HOSTER}" + players.last()));
        QStringList expected{QStringLiteral("MOVIE /stream/film-x")};
        for (int i = 0; i < voeProbed; ++i)
            expected << QStringLiteral("HOSTER /voe.sx/e/%1").arg(i);
        for (const QString& path : players)
            expected << QStringLiteral("HOSTER ") + path;
        if (players.isEmpty())
            expected << QStringLiteral("RTDB /aliases.json");
        QCOMPARE(world->requestLog(), expected);
    }

    // The two plays together touch every site that is asked. The episode gets a 500, then finds no
    // show alias: one request to the show site, one to the database. The movie gets a 500, finds
    // its alias, loads that page and probes one hoster: two, one and one.
    void userAgents()
    {
        configure([](FakeStreamWorld& w, Config&) {
            w.setShowPage("foo", 1, 2, FakeResponse::error(500));
            w.setMoviePage("film-x", FakeResponse::error(500));
            w.setAliases(aliases({alias("-a1", "movie", "Film X", "Film Y")}));
            w.setMovieLinks("film-y", {w.hosterLink("/voe.sx/a")});
            w.setHoster("/voe.sx/e/a", htmlPage("<title>Video</title>"));
        });
        start(episodeOf("Foo,1,2", 1, 2, 456));
        QCOMPARE(result(), embedTv(456, 1, 2));
        start(movieOf("Film X", 42));
        // result() would return at once here, as the first play has already left its signal.
        QVERIFY(QTest::qWaitFor([this] { return ready->count() == 2; }, 10000));

        QCOMPARE(kBrowserAgent.size(), 60);
        QCOMPARE(world->show()->requestCount(), 1);
        QCOMPARE(world->movie()->requestCount(), 2);
        QCOMPARE(world->hoster()->requestCount(), 1);
        QCOMPARE(world->rtdb()->requestCount(), 2);
        for (const FakeRequest& r : world->show()->requests())
            QCOMPARE(r.headers.value("user-agent"), kQtAgent);
        for (const FakeRequest& r : world->movie()->requests() + world->hoster()->requests())
            QCOMPARE(r.headers.value("user-agent"), kBrowserAgent);
        for (const FakeRequest& r : world->rtdb()->requests()) {
            QCOMPARE(r.method, QByteArray("GET"));
            // The target is compared as it was sent, so nothing may be appended to it as a query
            // either.
            QCOMPARE(r.rawTarget, QByteArray("/aliases.json"));
            QCOMPARE(r.headers.value("user-agent"), kQtAgent);
            QVERIFY(!r.headers.contains("authorization"));
        }
        // The embed page is only handed to the browser. The scraper itself does not load it,
        // although the episode ended there.
        QCOMPARE(world->embed()->requestCount(), 0);
    }

    // The ready-made world of manual runs and window tests.
    void defaultWorldPlays()
    {
        // Neither title is set up anywhere in this test, so the default answers have to fit any
        // page name. The second play is told apart by waiting for a second signal.
        world->serveDefaults();
        start(episodeOf("Irgendeine Serie,2,3", 2, 3, 7));
        QCOMPARE(result(), expand("{SHOW}/redirect/1"));
        start(movieOf("Irgendein Film", 8));
        QVERIFY(QTest::qWaitFor([this] { return ready->count() == 2; }, 10000));
        QCOMPARE(ready->at(1).at(0).toUrl(), QUrl(expand("{HOSTER}/voe.sx/e/demo")));
        QCOMPARE(world->requestLog(),
                 (QStringList{"SHOW /serie/stream/irgendeine-serie/staffel-2/episode-3", "MOVIE /stream/irgendein-film",
                              "HOSTER /voe.sx/e/demo"}));
    }

    // ---- addresses taken from pages -----------------------------------------

    void unsafePlayerFrame_data()
    {
        QTest::addColumn<QString>("src");

        // The source would stand directly behind the site's address, which has no path. Joined
        // like that, the "@" would turn the site's own address into user information and make
        // evil.example the host.
        QTest::newRow("user info") << "@evil.example/x";
        // Joined to the address without a slash, this would only lengthen the host name and lead
        // to another host.
        QTest::newRow("host suffix") << ".evil.example/x";
        // A single slash at the start is the accepted form. Two of them mean another host with the
        // same scheme, so looking at the first character alone would not be enough.
        QTest::newRow("scheme-relative") << "//evil.example/x";
        QTest::newRow("other port") << ":8443/x";
        QTest::newRow("absolute, other host") << "https://evil.example/x";
        // A harmless form, but rejected as well: without a leading slash it would run into the
        // host name, and it is not resolved against the page's address.
        QTest::newRow("relative path") << "redirect/42";
        QTest::newRow("script") << "javascript:alert(1)";
    }

    void unsafePlayerFrame()
    {
        QFETCH(QString, src);

        configure([src](FakeStreamWorld& w, Config&) { w.setShowFrame("foo", 1, 2, src); });
        start(episodeOf("Foo,1,2", 1, 2, 456));
        // Taken as a page without a frame: alias lookup, then embed.
        QCOMPARE(result(), embedTv(456, 1, 2));
        QCOMPARE(world->requestLog(),
                 (QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2", "RTDB /aliases.json"}));
    }

    void unsafeHosterLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("player"); // a data-player-url rather than a voe <a href>

        // The test puts the path of an existing file here, one that reads as a playable page. The
        // rejection must therefore come from the scheme and not from a file that cannot be found.
        QTest::newRow("local file") << "file://{FILE}" << false;
        QTest::newRow("file share") << "file://server/share/voe.exe" << false;
        QTest::newRow("data") << "data:text/html,voe" << false;
        QTest::newRow("script") << "javascript:voe()" << false;
        // Links are taken as they stand on the page and not resolved against its address, so one
        // without scheme and host is unusable.
        QTest::newRow("relative") << "/voe.sx/abc" << false;
        QTest::newRow("relative without slash") << "voe.sx/abc" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/voe.sx/abc" << false;
        // The scheme is accepted, but the part between the slashes that should name the host is
        // empty.
        QTest::newRow("no host") << "http:///voe.sx/abc" << false;
        // Credentials would go to the hoster and into the log.
        QTest::newRow("user and password") << "http://user:secret@{HOSTPORT}/voe.sx/abc" << false;
        QTest::newRow("user name only") << "http://secret@{HOSTPORT}/voe.sx/abc" << false;
        QTest::newRow("password only") << "http://:secret@{HOSTPORT}/voe.sx/abc" << false;
        // Players are read from another attribute than voe links, so the same rule is checked on
        // that way too.
        QTest::newRow("player with user and password") << "https://user:secret@{HOSTPORT}/veev/1" << true;
        QTest::newRow("player over http with user") << "http://secret:@{HOSTPORT}/streamtape/1" << true;
    }

    void unsafeHosterLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, player);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("voe.txt"));
        TestEnv::writeFile(file, "<title>Video</title>");
        link.replace(QLatin1String("{FILE}"), file);
        // The host and port belong to the running fake hoster. If such a link were used by
        // mistake, the request would arrive there and show in the log.
        link.replace(QLatin1String("{HOSTPORT}"), QStringLiteral("127.0.0.1:%1").arg(world->hoster()->port()));

        configure([link, player](FakeStreamWorld& w, Config&) {
            w.setMovieLinks("film-x", player ? QStringList() : QStringList{link},
                            player ? QStringList{link} : QStringList());
            // Any path at the hoster answers with a playable page. A link that was probed against
            // the rule would therefore also be opened, and the answer would differ.
            w.hoster()->setFallback([](const FakeRequest&) { return htmlPage("<title>Video</title>"); });
        });
        QStringList log;
        capturedLog = &log;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        start(movieOf("Film X", 42));
        const QString answer = result();
        qInstallMessageHandler(previous);
        capturedLog = nullptr;

        // Never probed nor opened: no links, so alias lookup, then embed.
        QCOMPARE(answer, embedMovie(42));
        QCOMPARE(world->requestLog(), (QStringList{"MOVIE /stream/film-x", "RTDB /aliases.json"}));
        // Without this check the loop below would pass on an empty log and prove nothing.
        QVERIFY(!log.isEmpty());
        for (const QString& line : std::as_const(log))
            QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
    }

    // A link from a page longer than the browser hand-off can carry is
    // skipped like an unusable one, and the log gets only its beginning.
    void overlongLinks_data()
    {
        QTest::addColumn<QString>("kind"); // voe, veev or frame
        QTest::addColumn<int>("length");   // of the link as probed, or of the frame's source
        QTest::addColumn<bool>("used");

        // The limit is inclusive and applies to the link as it is probed, after the "/e" has been
        // added.
        QTest::newRow("voe link of 4096") << "voe" << WebScraper::kMaxLinkLength << true;
        QTest::newRow("voe link of 4097") << "voe" << WebScraper::kMaxLinkLength + 1 << false;
        QTest::newRow("veev player of 4097") << "veev" << WebScraper::kMaxLinkLength + 1 << false;
        // For a frame the length is that of the source as written on the page, without the site's
        // address in front of it.
        QTest::newRow("frame source of 4096") << "frame" << WebScraper::kMaxLinkLength << true;
        QTest::newRow("frame source of 4097") << "frame" << WebScraper::kMaxLinkLength + 1 << false;
        // Past the 128 KiB a command line may hold.
        QTest::newRow("frame source of 300000") << "frame" << 300000 << false;
    }

    void overlongLinks()
    {
        QFETCH(QString, kind);
        QFETCH(int, length);
        QFETCH(bool, used);

        QString expected;
        QStringList requests;
        Play play;
        if (kind == QLatin1String("frame")) {
            const QString src = padded(QStringLiteral("/redirect/"), length);
            QCOMPARE(src.size(), length);
            world->setShowFrame(QStringLiteral("foo"), 1, 2, src);
            requests << QStringLiteral("SHOW /serie/stream/foo/staffel-1/episode-2");
            if (used) {
                expected = world->show()->url(src);
            } else {
                expected = embedTv(456, 1, 2);
                requests << QStringLiteral("RTDB /aliases.json");
            }
            play = episodeOf("Foo,1,2", 1, 2, 456);
        } else {
            // The voe link is probed with "/e" after its ".sx".
            const bool voe = kind == QLatin1String("voe");
            // Built the other way round: first the probed link with exactly the wanted length,
            // then the one for the page by taking the "/e" out again. The link on the page is thus
            // 2 characters shorter, and one of 4095 there is already too long, as it would be
            // probed with 4097.
            const QString probed = padded(world->hosterLink(voe ? "/voe.sx/e/" : "/veev/"), length);
            QCOMPARE(probed.size(), length);
            QString onPage = probed;
            if (voe)
                onPage.replace(QLatin1String(".sx/e/"), QLatin1String(".sx/"));
            // Both variants put a streamtape link behind the long one. Skipping the long link must
            // lead to the next one and not end the search.
            world->setMovieLinks(QStringLiteral("film-x"), voe ? QStringList{onPage} : QStringList(),
                                 voe ? QStringList{world->hosterLink("/streamtape/1")}
                                     : QStringList{onPage, world->hosterLink("/streamtape/1")});
            world->hoster()->setFallback([](const FakeRequest&) { return htmlPage("<title>Video</title>"); });
            requests << QStringLiteral("MOVIE /stream/film-x");
            // A link that is too long leaves no request for it in the log: it is dropped before
            // the probe and not after it.
            if (used) {
                expected = probed;
                requests << QStringLiteral("HOSTER ") + QUrl(probed).path();
            } else {
                expected = world->hosterLink("/streamtape/1");
                requests << QStringLiteral("HOSTER /streamtape/1");
            }
            play = movieOf("Film X", 42);
        }

        QStringList log;
        const QString answer = loggedResult(play, log);
        QCOMPARE(answer, expected);
        QCOMPARE(world->requestLog(), requests);
        const QString overlong = overlongLogLine(log);
        QVERIFY2(overlong.isEmpty(), qPrintable(overlong));
    }

    // Qt's error texts name the address they were for, or only its host: in
    // the log either is cut like any other link from a page, and the reason
    // stays.
    void linksInErrorTextsAreCut_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("reason");  // in exactly one log line
        QTest::addColumn<QString>("outside"); // no log line holds more than 200 characters of it

        // Below the 4096 characters a link may have. The links must be accepted and requested, or
        // there would be no error text to look at.
        constexpr int kLength = 4000;
        const QString notFound = QStringLiteral("Not Found"); // the server's reason
        const QString padding(WebScraper::kLoggedLinkLength + 1, QLatin1Char('a')); // of a padded() link
        const QString streamtape = QStringLiteral("{HOSTER}/streamtape/1");
        // The voe link is the one that fails and the streamtape link the one that plays, so each
        // of these rows ends in the same answer while the failure has left its message in the log.
        const auto withStreamtape = [](FakeStreamWorld& w, const QString& voeLink) {
            w.setMovieLinks("film-x", {voeLink}, {w.hosterLink("/streamtape/1")});
            w.setHoster("/streamtape/1", htmlPage("<title>Video</title>"));
        };
        // Unrouted hoster paths answer 404.
        QTest::newRow("voe link of 4000, hoster answers 404")
            << Setup([withStreamtape](FakeStreamWorld& w, Config&) {
                   withStreamtape(w, padded(w.hosterLink("/voe.sx/"), kLength));
               })
            << streamtape << notFound << padding;
        // The link on the page is short here. The long address comes from the redirect and gets
        // into the log only through the text of the error.
        QTest::newRow("hoster redirects to a missing address of 4000")
            << Setup([withStreamtape](FakeStreamWorld& w, Config&) {
                   withStreamtape(w, w.hosterLink("/voe.sx/x"));
                   w.setHoster("/voe.sx/e/x", redirect(padded(w.hosterLink("/gone/"), kLength)));
               })
            << streamtape << notFound << padding;
        // A redirect that ends in a 404 makes the movie page a missing one, so the embed page
        // follows without an alias lookup.
        QTest::newRow("movie page redirects to a missing address of 4000")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", redirect(padded(w.movie()->url("/gone/"), kLength)));
               })
            << "{EMBED}/embed/movie/42?autoplay=true" << notFound << padding;
        // "Host <host> not found", with the host's first 200 characters.
        const QString host = overlongHost();
        // The whole link has 7 + 3591 + 9 = 3607 characters, still under the limit with the "/e"
        // added. The expected text has " not found" directly behind the first 200 characters of
        // the host, so the cut must replace the host inside the sentence and keep the reason.
        QTest::newRow("voe link with a host of 3591 that is not found")
            << Setup([withStreamtape, host](FakeStreamWorld& w, Config&) {
                   withStreamtape(w, QStringLiteral("http://") + host + QStringLiteral("/voe.sx/x"));
               })
            << streamtape << host.left(WebScraper::kLoggedLinkLength) + QStringLiteral(" not found") << host;
    }

    void linksInErrorTextsAreCut()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QString, reason);
        QFETCH(QString, outside);

        configure(setup);
        QStringList log;
        const QString answer = loggedResult(movieOf("Film X", 42), log);
        QCOMPARE(answer, expand(expected));
        // Exactly one line may carry the reason. None would mean that the cut took the reason
        // along, two that the failure was logged twice.
        QCOMPARE(log.filter(reason).size(), 1);
        const QString overlong = overlongLogLine(log, outside);
        QVERIFY2(overlong.isEmpty(), qPrintable(overlong));
    }

    // An alias from the alias list is outside text too: however long, the
    // log shows at most its first 200 characters wherever it goes (found,
    // as the page name of the address asked, as the title of a page without
    // a player or of a missing one).
    void overlongAliases_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        // All "a"s: also as a page name it is itself.
        const QString to(5000, QLatin1Char('a'));
        // The byte arrays made by toLatin1() live until the end of this whole statement, and
        // alias() copies from them, so the pointers stay valid for as long as they are used.
        const QByteArray list = aliases({alias("-a1", "show", "Foo: Bar", to.toLatin1().constData()),
                                         alias("-a2", "movie", "Film X", to.toLatin1().constData())});
        const QString rtdb = QStringLiteral("RTDB /aliases.json");
        const QString showPage = QStringLiteral("SHOW /serie/stream/foo-bar/staffel-1/episode-2");
        const QString aliasShowPage = QStringLiteral("SHOW /serie/stream/%1/staffel-1/episode-2").arg(to);
        const QString moviePage = QStringLiteral("MOVIE /stream/film-x");
        const QString aliasMoviePage = QStringLiteral("MOVIE /stream/") + to;
        // Missing by its title and with status 200, so that the title, too, passes through the
        // part of the scraper that writes the log.
        const FakeResponse missing = htmlPage(FakeStreamWorld::titledPage(QStringLiteral("Seite nicht gefunden")));
        const FakeResponse noLinks = htmlPage(FakeStreamWorld::titledPage(QStringLiteral("Film"), "<p>Nichts</p>"));

        // The fallback answers for both pages, "foo-bar" and the long one. The expected request
        // shows that the address asked for contains the alias at its full length; only the log
        // shortens it.
        QTest::newRow("show alias of 5000, its page without a player")
            << episodeOf("Foo: Bar,1,2", 1, 2, 456) << Setup([list](FakeStreamWorld& w, Config&) {
                   w.setAliases(list);
                   w.show()->setFallback([](const FakeRequest&) { return noFramePage(); });
               })
            << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true" << QStringList{showPage, rtdb, aliasShowPage};
        QTest::newRow("show alias of 5000, its page missing")
            << episodeOf("Foo: Bar,1,2", 1, 2, 456) << Setup([list, to, missing](FakeStreamWorld& w, Config&) {
                   w.setAliases(list);
                   w.setShowPage("foo-bar", 1, 2, noFramePage());
                   w.setShowPage(to, 1, 2, missing);
               })
            << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true" << QStringList{showPage, rtdb, aliasShowPage};
        QTest::newRow("movie alias of 5000, its page without links")
            << movieOf("Film X", 42) << Setup([list, noLinks](FakeStreamWorld& w, Config&) {
                   w.setAliases(list);
                   w.movie()->setFallback([noLinks](const FakeRequest&) { return noLinks; });
               })
            << "{EMBED}/embed/movie/42?autoplay=true" << QStringList{moviePage, rtdb, aliasMoviePage};
        // Both pages are set by name here, as they have to answer differently: the first without
        // links, so that the list is asked, the second as missing.
        QTest::newRow("movie alias of 5000, its page missing")
            << movieOf("Film X", 42) << Setup([list, to, missing, noLinks](FakeStreamWorld& w, Config&) {
                   w.setAliases(list);
                   w.setMoviePage("film-x", noLinks);
                   w.setMoviePage(to, missing);
               })
            << "{EMBED}/embed/movie/42?autoplay=true" << QStringList{moviePage, rtdb, aliasMoviePage};
    }

    void overlongAliases()
    {
        QFETCH(Play, play);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        configure(setup);
        QStringList log;
        const QString answer = loggedResult(play, log);
        QCOMPARE(answer, expand(expected));
        QCOMPARE(world->requestLog(), requests);
        // Found, with its first 200 characters.
        const QString found = QStringLiteral("\"%1\"").arg(QString(WebScraper::kLoggedLinkLength, QLatin1Char('a')));
        // This looks for the wording of the message. Changing that text in the scraper means
        // changing it here as well.
        const QStringList foundLines = log.filter(QStringLiteral("Alias gefunden:"));
        QCOMPARE(foundLines.size(), 1);
        QVERIFY2(foundLines.first().contains(found), qPrintable(foundLines.first().left(300)));
        const QString overlong = overlongLogLine(log);
        QVERIFY2(overlong.isEmpty(), qPrintable(overlong));
    }

    // The four addresses as a console shows them, with a trailing slash (and
    // blanks around): requests and opened pages have no "//" in their path.
    void addressesWithTrailingSlash_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        QTest::newRow("show page and player frame")
            << episodeOf("Foo,1,2", 1, 2, 456)
            << Setup([](FakeStreamWorld& w, Config&) { w.setShowFrame("foo", 1, 2, "/redirect/42"); })
            << "{SHOW}/redirect/42" << QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2"};
        QTest::newRow("alias list")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, noFramePage());
                   w.setAliases(aliases({alias("-a1", "show", "Foo", "Bar")}));
                   w.setShowFrame("bar", 1, 2, "/redirect/b");
               })
            << "{SHOW}/redirect/b"
            << QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2", "RTDB /aliases.json",
                           "SHOW /serie/stream/bar/staffel-1/episode-2"};
        QTest::newRow("movie page and hoster")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")});
                   w.setHoster("/voe.sx/e/a", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/voe.sx/e/a" << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a"};
        // The only row with a null Setup, and the reason why the function below asks before it
        // calls one.
        QTest::newRow("embed page") << movieOf("Film X", 42, true) << Setup() << "{EMBED}/embed/movie/42?autoplay=true"
                                    << QStringList();
    }

    void addressesWithTrailingSlash()
    {
        QFETCH(Play, play);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        configure([setup](FakeStreamWorld& w, Config& c) {
            if (setup)
                setup(w, c);
            for (QString* address : {&c.showSiteUrl, &c.movieSiteUrl, &c.embedSiteUrl, &c.cloudDatabaseUrl})
                *address = QStringLiteral(" ") + *address + QStringLiteral("/ ");
        });
        start(play);
        QCOMPARE(result(), expand(expected));
        QCOMPARE(world->requestLog(), requests);
    }

    // ---- the browser, the newest request, time-out and body cap -------------

    void browserRefuses_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<QString>("url");

        QTest::newRow("show page") << episodeOf("Foo,1,2", 1, 2, 456) << "{SHOW}/redirect/42";
        QTest::newRow("hoster") << movieOf("Film X", 42) << "{HOSTER}/voe.sx/e/a";
        // Nothing is set up for "Film Y", so the resolution ends at the embed address and that is
        // what the browser refuses.
        QTest::newRow("embed fallback") << movieOf("Film Y", 42) << "{EMBED}/embed/movie/42?autoplay=true";
        QTest::newRow("embed-only") << episodeOf("Foo,0,3", 0, 3, 456, true)
                                    << "{EMBED}/embed/tv/456?s=1&e=3&autoplay=true";
    }

    // A refusal is final: the one error is signalled, no address is reported, and the list of
    // opened pages has a single entry. In particular the embed page is not tried after a refused
    // hoster.
    void browserRefuses()
    {
        QFETCH(Play, play);
        QFETCH(QString, url);

        configure([](FakeStreamWorld& w, Config&) {
            w.setShowFrame("foo", 1, 2, "/redirect/42");
            w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")});
            w.setHoster("/voe.sx/e/a", htmlPage("<title>Video</title>"));
        });
        platform->openUrlResult = false;
        start(play);
        QVERIFY(QTest::qWaitFor([this] { return errors->count() > 0; }, 10000));
        QTest::qWait(kSettleMs);
        QCOMPARE(ready->count(), 0);
        QCOMPARE(errors->count(), 1);
        QCOMPARE(errors->at(0).at(0).toString(), QStringLiteral("Could not open the stream page in the browser"));
        QCOMPARE(platform->openedUrls, QList<QUrl>{QUrl(expand(url))});
    }

    // Request A is held at the given step while request B resolves; once A's
    // answer arrives it is dropped: nothing opened, no signal, no next step.
    void newestRequestWins_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Play>("first");
        QTest::addColumn<Play>("second");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        QTest::newRow("show page held, would open its frame")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("alpha", 1, 1, held(htmlPage(FakeStreamWorld::framePage("/redirect/a"))));
                   w.setShowFrame("beta", 1, 1, "/redirect/b");
               })
            << episodeOf("Alpha,1,1", 1, 1, 1) << episodeOf("Beta,1,1", 1, 1, 2) << "{SHOW}/redirect/b"
            << QStringList{"SHOW /serie/stream/alpha/staffel-1/episode-1", "SHOW /serie/stream/beta/staffel-1/episode-1"};
        // The held answer is a 404. If it were still followed after its release, the embed page of
        // the first play would be opened as a second answer.
        QTest::newRow("show page held, would fall back to embed")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("alpha", 1, 1, held(FakeResponse::error(404)));
                   w.setShowFrame("beta", 1, 1, "/redirect/b");
               })
            << episodeOf("Alpha,1,1", 1, 1, 1) << episodeOf("Beta,1,1", 1, 1, 2) << "{SHOW}/redirect/b"
            << QStringList{"SHOW /serie/stream/alpha/staffel-1/episode-1", "SHOW /serie/stream/beta/staffel-1/episode-1"};
        // The second play is embed-only and is answered inside its call. The alias list arrives
        // afterwards and must not lead to the page of "Gamma", which is there and would play.
        QTest::newRow("alias list held, would follow the alias")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("alpha", 1, 1, noFramePage());
                   w.setAliasesResponse(held(FakeResponse::json(aliases({alias("-a1", "show", "Alpha", "Gamma")}))));
                   w.setShowFrame("gamma", 1, 1, "/redirect/g");
               })
            << episodeOf("Alpha,1,1", 1, 1, 1) << movieOf("Film B", 2, true) << "{EMBED}/embed/movie/2?autoplay=true"
            << QStringList{"SHOW /serie/stream/alpha/staffel-1/episode-1", "RTDB /aliases.json"};
        // Even a play that fails at once because of its format replaces the one before it. The
        // probe that is released later would otherwise open its hoster.
        QTest::newRow("probe held, would open the hoster")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-a", {w.hosterLink("/voe.sx/a")});
                   w.setHoster("/voe.sx/e/a", held(htmlPage("<title>Video</title>")));
               })
            << movieOf("Film A", 1) << episodeOf("Beta", 1, 1, 2) << "error: Invalid format. Use: ShowName,Season,Episode"
            << QStringList{"MOVIE /stream/film-a", "HOSTER /voe.sx/e/a"};
        // Both plays are for the same title and id, so the scraper cannot tell them apart by
        // those. The second link would play, and its absence from the log shows that the search
        // has stopped.
        QTest::newRow("probe held, would try the next link")
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-a", {w.hosterLink("/voe.sx/a"), w.hosterLink("/voe.sx/b")});
                   w.setHoster("/voe.sx/e/a", held(FakeResponse::error(404)));
                   w.setHoster("/voe.sx/e/b", htmlPage("<title>Video</title>"));
               })
            << movieOf("Film A", 1) << movieOf("Film A", 1, true) << "{EMBED}/embed/movie/1?autoplay=true"
            << QStringList{"MOVIE /stream/film-a", "HOSTER /voe.sx/e/a"};
    }

    // Waiting for the held request makes sure that the first play has really reached its step
    // before the second begins. After the release there are 200 ms for anything late to show up,
    // and then answer and request log must both be unchanged.
    void newestRequestWins()
    {
        QFETCH(Setup, setup);
        QFETCH(Play, first);
        QFETCH(Play, second);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        configure(setup);
        start(first);
        QTRY_COMPARE_WITH_TIMEOUT(world->heldCount(), 1, 10000);
        start(second);
        QCOMPARE(result(), expand(expected));
        world->releaseAll();
        QTest::qWait(200);
        QCOMPARE(answers(), expand(expected));
        QCOMPARE(world->requestLog(), requests);
    }

    // The scraper goes away with a request still open. Releasing the answer afterwards must
    // neither crash nor signal anything. The pointer is set to null so that cleanup() does not
    // delete the object a second time; spies and platform live on and are read at the end.
    void destroyedWhileWaiting()
    {
        configure([](FakeStreamWorld& w, Config&) {
            w.setShowPage("foo", 1, 2, held(htmlPage(FakeStreamWorld::framePage("/redirect/42"))));
        });
        start(episodeOf("Foo,1,2", 1, 2, 456));
        QTRY_COMPARE_WITH_TIMEOUT(world->heldCount(), 1, 10000);
        delete scraper;
        scraper = nullptr;
        world->releaseAll();
        QTest::qWait(200);
        QCOMPARE(answers(), QStringLiteral("no answer"));
    }

    // Qt opens at most six connections to one host: plays that were
    // superseded must not keep theirs, or the newest waits behind them until
    // their time-outs. Six plays hang on one site, a seventh is answered at
    // once there.
    void supersededPlaysCloseTheirTransfers_data()
    {
        QTest::addColumn<bool>("movies");

        QTest::newRow("show pages hang") << false;
        QTest::newRow("hoster probes hang") << true;
    }

    void supersededPlaysCloseTheirTransfers()
    {
        QFETCH(bool, movies);

        constexpr int kAbandoned = 6;
        FakeHttpServer* site = movies ? world->hoster() : world->show();
        // One round more than the abandoned plays: titles 0 to 5 hang and title 6 gets a real
        // answer from the same site.
        for (int n = 0; n <= kAbandoned; ++n) {
            const QString page = QStringLiteral("title-%1").arg(n);
            const bool hangs = n < kAbandoned;
            if (movies) {
                world->setMovieLinks(page, {world->hosterLink(QStringLiteral("/voe.sx/%1").arg(n))});
                world->setHoster(QStringLiteral("/voe.sx/e/%1").arg(n),
                                 hangs ? FakeResponse::hang() : htmlPage("<title>Video</title>"));
            } else if (hangs) {
                world->setShowPage(page, 1, 1, FakeResponse::hang());
            } else {
                world->setShowFrame(page, 1, 1, QStringLiteral("/redirect/%1").arg(n));
            }
        }

        // "Title 3" becomes the page name "title-3" that was set up above. The id is n + 1,
        // because 0 would stand for no id.
        const auto play = [movies](int n) {
            const QString title = QStringLiteral("Title %1").arg(n);
            return movies ? movieOf(title, n + 1) : episodeOf(title + QStringLiteral(",1,1"), 1, 1, n + 1);
        };
        for (int n = 0; n < kAbandoned; ++n) {
            start(play(n));
            // Each play must have its request at the site before the next one replaces it.
            // Otherwise it might be dropped before it took up a connection, and the test would not
            // fill all six.
            QTRY_COMPARE_WITH_TIMEOUT(site->requestCount(), n + 1, 10000);
        }
        start(play(kAbandoned));
        // Well before the 30 s a hanging transfer would hold its connection.
        QCOMPARE(result(10000), movies ? world->hosterLink("/voe.sx/e/6") : world->show()->url("/redirect/6"));
        QCOMPARE(site->requestCount(), kAbandoned + 1);
        // Only the newest play's connection, kept alive, is left.
        QTRY_VERIFY_WITH_TIMEOUT(site->openConnectionCount() <= 1, 5000);
    }

    // A site that never answers ends the step after the transfer time-out.
    void transferTimeout_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        // Running out of time is treated like a failed connection or a server error, not like a
        // missing page, so the alias list is asked.
        QTest::newRow("show page hangs: alias lookup")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, FakeResponse::hang());
                   w.setAliases(aliases({alias("-a1", "show", "Foo", "Bar")}));
                   w.setShowFrame("bar", 1, 2, "/redirect/b");
               })
            << "{SHOW}/redirect/b"
            << QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2", "RTDB /aliases.json",
                           "SHOW /serie/stream/bar/staffel-1/episode-2"};
        QTest::newRow("alias list hangs: embed")
            << episodeOf("Foo,1,2", 1, 2, 456)
            << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, noFramePage());
                   w.setAliasesResponse(FakeResponse::hang());
               })
            << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true"
            << QStringList{"SHOW /serie/stream/foo/staffel-1/episode-2", "RTDB /aliases.json"};
        QTest::newRow("hoster hangs: next link")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")}, {w.hosterLink("/veev/1")});
                   w.setHoster("/voe.sx/e/a", FakeResponse::hang());
                   w.setHoster("/veev/1", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/veev/1" << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a", "HOSTER /veev/1"};
    }

    void transferTimeout()
    {
        // Set before the play, as the limit has to be in force when the requests are made.
        // cleanup() takes it back.
        WebScraper::setTransferTimeoutForTesting(1500);
        runPlayTable();
    }

    // Answers beyond the cap are cut off; the part that arrived is examined
    // as the whole page.
    void bodyCap_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        constexpr int cap = 4096;
        // Ends with the quote that closes the source: cutting one byte off
        // leaves no frame.
        const QByteArray frame = "<iframe id=\"player-iframe\" src=\"/redirect/42\"";
        // One mebibyte, 256 times the cap, so the cut comes long before the end of the page.
        const QByteArray padding(1024 * 1024, 'x');
        const QString show = QStringLiteral("SHOW /serie/stream/foo/staffel-1/episode-2");
        const QString rtdb = QStringLiteral("RTDB /aliases.json");
        const QString embedTv = QStringLiteral("{EMBED}/embed/tv/456?s=1&e=2&autoplay=true");

        QTest::newRow("frame early in a large page")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame, padding](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, htmlPage(frame + padding));
               })
            << "{SHOW}/redirect/42" << QStringList{show};
        QTest::newRow("frame beyond the cap")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame, padding](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, htmlPage(padding + frame));
               })
            << embedTv << QStringList{show, rtdb};
        // The frame has 45 bytes, so 4051 "x"s come before it and its closing quote is byte 4096,
        // the last one kept. In the next row the quote is byte 4097: it is cut off, and an
        // unclosed source is no frame.
        QTest::newRow("page of exactly the cap, frame at its end")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, htmlPage(QByteArray(cap - frame.size(), 'x') + frame));
               })
            << "{SHOW}/redirect/42" << QStringList{show};
        QTest::newRow("one byte more, frame cut")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, htmlPage(QByteArray(cap - frame.size() + 1, 'x') + frame));
               })
            << embedTv << QStringList{show, rtdb};
        // The transfer is broken off at the cap, yet the status must still be the one the server
        // sent. The row after this one has the same body with 500, and the two differ by the alias
        // lookup.
        QTest::newRow("large 404 page keeps its status")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame, padding](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, htmlPage(frame + padding, 404));
               })
            << embedTv << QStringList{show};
        QTest::newRow("large 500 page keeps its status")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame, padding](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, htmlPage(frame + padding, 500));
               })
            << embedTv << QStringList{show, rtdb};
        QTest::newRow("endless page, frame early")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, FakeResponse::endless(frame, -1, -1, "text/html"));
               })
            << "{SHOW}/redirect/42" << QStringList{show};
        // Two to the power of 40 bytes are announced. The length in the header must neither be
        // believed nor cause the page to be refused.
        QTest::newRow("endless page announcing a huge length")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([frame](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, FakeResponse::endless(frame, qint64(1) << 40, -1, "text/html"));
               })
            << "{SHOW}/redirect/42" << QStringList{show};
        // The first entry is complete and would fit, but the list is cut in the middle of the
        // second. What is left is not valid JSON, so the list as a whole gives nothing.
        QTest::newRow("endless alias list")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, noFramePage());
                   const QByteArray start = "{\"-a1\": {\"from\": \"Foo\", \"to\": \"Bar\"}, \"-a2\": \"";
                   w.setAliasesResponse(FakeResponse::endless(start, -1, -1, "application/json"));
                   w.setShowFrame("bar", 1, 2, "/redirect/b");
               })
            << embedTv << QStringList{show, rtdb};
        // Both answers are too long here, the movie page and the hoster page, and each is judged
        // by its beginning.
        QTest::newRow("large movie page, links early")
            << movieOf("Film X", 42) << Setup([padding](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", htmlPage(FakeStreamWorld::moviePage({w.hosterLink("/voe.sx/a")}) + padding));
                   w.setHoster("/voe.sx/e/a", htmlPage("<title>Video</title>" + padding));
               })
            << "{HOSTER}/voe.sx/e/a" << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a"};
        QTest::newRow("large hoster page with a not-found title")
            << movieOf("Film X", 42) << Setup([padding](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")}, {w.hosterLink("/veev/1")});
                   w.setHoster("/voe.sx/e/a", htmlPage("<title>404</title>" + padding));
                   w.setHoster("/veev/1", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/veev/1" << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a", "HOSTER /veev/1"};
    }

    void bodyCap()
    {
        // The same number as the constant in the table above, whose rows count their bytes by it.
        // The two have to be changed together.
        WebScraper::setBodyCapForTesting(4096);
        runPlayTable();
    }

    // A site that trickles passes the transfer time-out; the deadline of
    // each request ends the step.
    void requestDeadline_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        const QString show = QStringLiteral("SHOW /serie/stream/foo/staffel-1/episode-2");
        const QString rtdb = QStringLiteral("RTDB /aliases.json");

        QTest::newRow("show page trickles: alias lookup")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, trickling());
                   w.setAliases(aliases({alias("-a1", "show", "Foo", "Bar")}));
                   w.setShowFrame("bar", 1, 2, "/redirect/b");
               })
            << "{SHOW}/redirect/b" << QStringList{show, rtdb, "SHOW /serie/stream/bar/staffel-1/episode-2"};
        // The beginning of the list never becomes valid JSON, so nothing can be taken from what
        // had arrived when the time ran out.
        QTest::newRow("alias list trickles: embed")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, noFramePage());
                   w.setAliasesResponse(FakeResponse::trickle("{\"-a1\": ", 50, "application/json"));
               })
            << "{EMBED}/embed/tv/456?s=1&e=2&autoplay=true" << QStringList{show, rtdb};
        QTest::newRow("movie page trickles: alias lookup, embed")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMoviePage("film-x", trickling());
               })
            << "{EMBED}/embed/movie/42?autoplay=true" << QStringList{"MOVIE /stream/film-x", rtdb};
        QTest::newRow("hoster trickles: next link")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")}, {w.hosterLink("/veev/1")});
                   w.setHoster("/voe.sx/e/a", trickling());
                   w.setHoster("/veev/1", htmlPage("<title>Video</title>"));
               })
            << "{HOSTER}/veev/1" << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a", "HOSTER /veev/1"};
    }

    void requestDeadline()
    {
        // The limit counts for each request anew: after the first page has used up its 2 seconds,
        // the alias list and the page of the alias still get their answers.
        WebScraper::setRequestDeadlineForTesting(2000);
        runPlayTable();
    }

    // A resolution still going at its deadline ends in the embed fallback,
    // which needs no request; what it had on the way is dropped and leads to
    // no further step. Only without an embed page does it fail.
    void resolutionDeadline_data()
    {
        QTest::addColumn<Play>("play");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("requests");

        const QString show = QStringLiteral("SHOW /serie/stream/foo/staffel-1/episode-2");
        const QString embedTv = QStringLiteral("{EMBED}/embed/tv/456?s=1&e=2&autoplay=true");
        const QString embedMovie = QStringLiteral("{EMBED}/embed/movie/42?autoplay=true");
        const QString failed = QStringLiteral("error: Could not find any stream links for this movie");
        // Four links that hang, of which the log must show only the first. The play's deadline
        // ends the whole search and not just the probe that is waiting.
        const auto hangingHosters = [](FakeStreamWorld& w) {
            QStringList links;
            for (int i = 0; i < 4; ++i)
                links << w.hosterLink(QStringLiteral("/voe.sx/%1").arg(i));
            w.setMovieLinks("film-x", links);
            w.hoster()->setFallback([](const FakeRequest&) { return FakeResponse::hang(); });
        };

        QTest::newRow("show page held")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, held(htmlPage(FakeStreamWorld::framePage("/redirect/42"))));
               })
            << embedTv << QStringList{show};
        // The held list contains a fitting alias whose page would play. It is released only after
        // the deadline and must not be followed then.
        QTest::newRow("alias list held")
            << episodeOf("Foo,1,2", 1, 2, 456) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setShowPage("foo", 1, 2, noFramePage());
                   w.setAliasesResponse(held(FakeResponse::json(aliases({alias("-a1", "show", "Foo", "Bar")}))));
                   w.setShowFrame("bar", 1, 2, "/redirect/b");
               })
            << embedTv << QStringList{show, "RTDB /aliases.json"};
        QTest::newRow("probe held")
            << movieOf("Film X", 42) << Setup([](FakeStreamWorld& w, Config&) {
                   w.setMovieLinks("film-x", {w.hosterLink("/voe.sx/a")}, {w.hosterLink("/veev/1")});
                   w.setHoster("/voe.sx/e/a", held(FakeResponse::error(404)));
                   w.setHoster("/veev/1", htmlPage("<title>Video</title>"));
               })
            << embedMovie << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/a"};
        QTest::newRow("hosters that hang")
            << movieOf("Film X", 42) << Setup([hangingHosters](FakeStreamWorld& w, Config&) { hangingHosters(w); })
            << embedMovie << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/0"};
        // The deadline leads to the embed step like any other failure, and that step has no id to
        // work with, so the error is the answer.
        QTest::newRow("hosters that hang, no catalogue id")
            << movieOf("Film X", 0) << Setup([hangingHosters](FakeStreamWorld& w, Config&) { hangingHosters(w); })
            << failed << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/0"};
        QTest::newRow("hosters that hang, no embed site")
            << movieOf("Film X", 42) << Setup([hangingHosters](FakeStreamWorld& w, Config& c) {
                   hangingHosters(w);
                   c.embedSiteUrl.clear();
               })
            << failed << QStringList{"MOVIE /stream/film-x", "HOSTER /voe.sx/e/0"};
    }

    void resolutionDeadline()
    {
        QFETCH(Play, play);
        QFETCH(Setup, setup);
        QFETCH(QString, expected);
        QFETCH(QStringList, requests);

        WebScraper::setResolutionDeadlineForTesting(1000);
        configure(setup);
        QElapsedTimer clock;
        clock.start();
        start(play);
        QCOMPARE(result(), expand(expected));
        // A lower bound, with 100 ms of slack. It shows that the deadline ended the play and not
        // some earlier failure that happens to lead to the same address.
        QVERIFY2(clock.elapsed() >= 900, "answered before the deadline");
        world->releaseAll();
        QTest::qWait(200);
        QCOMPARE(answers(), expand(expected));
        QCOMPARE(world->requestLog(), requests);
        QCOMPARE(world->embed()->requestCount(), 0);

        // The next play resolves as ever.
        configure(Setup());
        start(movieOf("Film Y", 7, true));
        // Both spies are added up, as the first play ended in an address or in an error depending
        // on the row. The second is answered inside the call and therefore already counted.
        QCOMPARE(ready->count() + errors->count(), 2);
        QCOMPARE(ready->last().at(0).toUrl(), QUrl(embedMovie(7)));
    }

    // Neither a play that was superseded nor one that has ended reports at
    // its deadline.
    void deadlineOfEndedPlaysIsSilent()
    {
        // Long enough for the second play to end first on a busy machine.
        WebScraper::setResolutionDeadlineForTesting(3000);
        configure([](FakeStreamWorld& w, Config&) {
            w.setShowPage("alpha", 1, 1, held(htmlPage(FakeStreamWorld::framePage("/redirect/a"))));
            w.setShowFrame("beta", 1, 1, "/redirect/b");
        });
        start(episodeOf("Alpha,1,1", 1, 1, 1));
        QTRY_COMPARE_WITH_TIMEOUT(world->heldCount(), 1, 10000);
        // From here on the first play is superseded, with its answer still held and its deadline
        // still ahead.
        start(episodeOf("Beta,1,1", 1, 1, 2));
        QCOMPARE(result(), expand("{SHOW}/redirect/b"));
        QTest::qWait(3500); // past both deadlines
        world->releaseAll();
        QTest::qWait(200);
        QCOMPARE(answers(), expand("{SHOW}/redirect/b"));
    }

    // Pages at the body cap made of fragments that make a backtracking
    // pattern slow (each start scans the rest of the page).
    void hostilePagesAreScannedQuickly_data()
    {
        QTest::addColumn<QByteArray>("fragment");

        QTest::newRow("unclosed frame tags") << QByteArray("<iframe ");
        QTest::newRow("unclosed player frames without source") << QByteArray("<iframe id='player-iframe' ");
        QTest::newRow("player frames without source") << QByteArray("<iframe id=\"player-iframe\" src=\"\">");
        QTest::newRow("empty frame tags") << QByteArray("<iframe>");
        QTest::newRow("titles never closed") << QByteArray("<title>");
        QTest::newRow("unclosed title tags") << QByteArray("<title ");
        QTest::newRow("unclosed anchors") << QByteArray("<a ");
        QTest::newRow("unclosed anchors with other links") << QByteArray("<a href='x' ");
        QTest::newRow("anchors without links") << QByteArray("<a>");
        QTest::newRow("voe links that are no addresses") << QByteArray("<a href=\"voe\">");
        // The counter makes each link a different one, so leaving out repeats cannot shorten the
        // work, as it could in the row before.
        QTest::newRow("different voe links that are no addresses") << QByteArray("<a href='javascript:voe({n})'>");
        QTest::newRow("player addresses of no hoster") << QByteArray("data-player-url='x' ");
    }

    void hostilePagesAreScannedQuickly()
    {
        QFETCH(QByteArray, fragment);

        // As long as the largest page the scraper examines, since the cost of a backtracking
        // pattern grows much faster than the length.
        const QByteArray page = repeated(fragment, WebScraper::kBodyCap);
        // Linear scans take a fraction of a second even unoptimised; a
        // backtracking pattern takes hours.
        // Measured in the CPU time of this thread, so that a busy machine
        // (tests run in parallel) does not count against the scan.
        qint64 started = threadCpuMs();
        // Moves the starting point on with every call, so each scan is measured by itself. The
        // time is also printed, which helps when the bound is missed.
        const auto timed = [&started](const char* what) {
            const qint64 now = threadCpuMs();
            const qint64 ms = now - started;
            started = now;
            qInfo("%s: %lld ms", what, ms);
            return ms < kScanBoundMs;
        };
        // Fast alone is not enough: the three results are checked too, since none of these pages
        // holds a usable frame, a not-found title or a link that can be opened.
        QVERIFY(WebScraper::playerFrameSource(page).isNull());
        QVERIFY(timed("player frame"));
        QVERIFY(!WebScraper::pageNotFound(page));
        QVERIFY(timed("page title"));
        QVERIFY(WebScraper::hosterLinks(page).isEmpty());
        QVERIFY(timed("hoster links"));
    }

    // The frame is found tag by tag: the id and then a non-empty source
    // inside the same <iframe> tag.
    void playerFrameSource_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("src"); // null: no frame

        QTest::newRow("tag name in lower case only")
            << QByteArray("<IFRAME id=\"player-iframe\" src=\"/a\"><IfRaMe id=\"player-iframe\" src=\"/b\">")
            << QString();
        // The upper-case tag is passed over without ending the search, so the frame behind it is
        // still found.
        QTest::newRow("upper-case frame before the player")
            << QByteArray("<IFRAME id=\"player-iframe\" src=\"/a\"><iframe id=\"player-iframe\" src=\"/b\">")
            << "/b";
        QTest::newRow("frame without the id, then the player")
            << QByteArray("<iframe src=\"/ad\"></iframe><iframe id='player-iframe' src='/b'>") << "/b";
        // An empty source does not count, and the search goes on inside the same tag until it
        // finds one with content.
        QTest::newRow("empty source, a later one in the tag")
            << QByteArray("<iframe id=\"player-iframe\" src=\"\" src=\"/b\">") << "/b";
        // The end of the tag closes the search for a source, so the one on the paragraph does not
        // belong to the frame.
        QTest::newRow("id and source in different tags")
            << QByteArray("<iframe id=\"player-iframe\"><p src=\"/b\">") << QString();
        QTest::newRow("tag closed before the id")
            << QByteArray("<iframe class=\"p\"> id=\"player-iframe\" src=\"/b\"") << QString();
        // The id has to match up to its closing quote; a longer one that merely begins the same is
        // another frame.
        QTest::newRow("other id") << QByteArray("<iframe id=\"player-iframe-2\" src=\"/b\">") << QString();
        // The closing quote is required, whereas the end of the tag is not. A page cut off right
        // behind the quote therefore still yields its frame, as the body cap test expects.
        QTest::newRow("source never closed") << QByteArray("<iframe id=\"player-iframe\" src=\"/b") << QString();
        QTest::newRow("id on another tag") << QByteArray("<div id=\"player-iframe\" src=\"/b\">") << QString();
    }

    void playerFrameSource()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, src);
        const QString found = WebScraper::playerFrameSource(html);
        QCOMPARE(found, src);
        // QString treats a null and an empty text as equal, so the comparison above would accept
        // either. Callers tell "no frame" by null, and that needs a check of its own.
        QCOMPARE(found.isNull(), src.isNull());
    }

    // ---- text helpers -------------------------------------------------------

    void normalizeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");

        // The colon becomes a blank and runs of blanks shrink to one, which is how "Foo: Bar" and
        // "foo - bar" arrive at the same text.
        QTest::newRow("colon") << "Foo: Bar" << "foo bar";
        QTest::newRow("spaced hyphen") << "foo - bar" << "foo bar";
        QTest::newRow("hyphen in a word") << "Spider-Man" << "spider man";
        QTest::newRow("white space runs, trimmed") << " \tA \n\n B  " << "a b";
        // Only the colon and the plain hyphen act as separators. Dots, umlauts and the en dash
        // stay, so a title written with an en dash does not match one written with a hyphen.
        QTest::newRow("en dash, dots and umlauts kept") << "Dr. Über – Alles" << "dr. über – alles";
        // Nothing but separators leaves an empty text, which the alias search must not compare
        // with anything.
        QTest::newRow("separators only") << " :-: " << "";
        QTest::newRow("empty") << "" << "";
    }

    void normalizeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(WebScraper::normalizeTitle(title), expected);
    }

    void pageNotFound_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<bool>("notFound");

        QTest::newRow("404 in the title") << QByteArray("<html><title>Fehler 404</title></html>") << true;
        QTest::newRow("nicht gefunden, any case") << QByteArray("<TITLE lang=de>Seite NICHT Gefunden</TITLE>") << true;
        QTest::newRow("blanks around the title") << QByteArray("<title>\n  Seite nicht gefunden \n</title>") << true;
        // White space around the title is harmless, but a line break between the two words is not:
        // the phrase has to lie on one line.
        QTest::newRow("nicht and gefunden on two lines")
            << QByteArray("<title>\n Seite nicht\n   gefunden </title>") << false;
        QTest::newRow("umlauts in the page") << QByteArray("<title>Datei nicht gefunden – Ärger</title>") << true;
        QTest::newRow("404 only in the body") << QByteArray("<title>Film</title><h1>404</h1>") << false;
        // The search ends with the first title on the page, whatever a later one says.
        QTest::newRow("only the first title counts") << QByteArray("<title>Film</title><title>404</title>") << false;
        QTest::newRow("no title") << QByteArray("<h1>Seite nicht gefunden</h1>") << false;
        // A title without its end tag is no title, so a page cut off inside it counts as an
        // ordinary one.
        QTest::newRow("unclosed title") << QByteArray("<title>404") << false;
        // White space between the two words is required.
        QTest::newRow("words run together") << QByteArray("<title>nichtgefunden</title>") << false;
    }

    void pageNotFound()
    {
        QFETCH(QByteArray, html);
        QFETCH(bool, notFound);
        QCOMPARE(WebScraper::pageNotFound(html), notFound);
    }
};

// The .moc file has to be included at the end because the Q_OBJECT class is defined in this source
// file and not in a header: the generated code needs to see the complete class.
TARVELO_TEST_MAIN(TestWebScraper)
#include "tst_webscraper.moc"
