// Figures for the main window as a user meets it: how long a start takes to
// the first painted window against a bare Qt window started the same way, how
// long the GUI thread stalls in the first seconds while the cached rows come
// in, and how long it stalls when the mode is switched with both modes built.
// Nothing here passes or fails; the machines are shared and noisy, so the
// start-up is a ratio of medians from the same run.
//
// Each start is a child process of this program, so every run pays for its
// libraries, platform plugin and fonts as a real start does. The data folder
// holds the category cache and a poster master for every item, and every
// service address points at a closed port: nothing leaves the machine.

#include "browse/CategoryCache.h"
#include "browse/CategorySections.h"
#include "browse/MainWindow.h"
#include "core/AppSetup.h"
#include "core/Config.h"
#include "core/Types.h"
#include "posters/CacheManager.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "support/FakeCatalogue.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace Bench;

constexpr int kItemsPerRow = 20;
constexpr int kStartRuns = 11;
constexpr int kProbeMs = 5;
constexpr double kFrameMs = 16.0;
constexpr int kFirstSecondsMs = 5000;
constexpr int kSwitches = 3;
constexpr int kAfterSwitchMs = 1000;
// Past the last shimmer fade (1200 ms) and the failed fetches of a switch.
constexpr int kBetweenSwitchesMs = 1500;
constexpr int kScrollWaitMs = 150;

// steady_clock is CLOCK_MONOTONIC, one clock for every process of the machine:
// a child's stamps can be set against the moment the parent started it.
qint64 stamp(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Clock::time_point fromStamp(qint64 ns)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// Lets the poster pool run dry and its results reach the cards.
void settlePosters()
{
    QThreadPool* pool = PosterWidget::posterPool();
    for (int round = 0; round < 50; ++round) {
        pool->waitForDone();
        pump(20);
        if (pool->activeThreadCount() == 0) {
            pool->waitForDone();
            pump(20);
            if (pool->activeThreadCount() == 0)
                return;
        }
    }
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// --- The data folder --------------------------------------------------------------------

// Every service at a closed port: whatever the window asks for fails at once
// on this machine.
bool writeConfig(const QString& path)
{
    const QString closed = QStringLiteral("http://127.0.0.1:1/");
    QJsonObject file;
    for (const char* key : {"catalogueBaseUrl", "catalogueImageBaseUrl", "identityUrl", "tokenUrl",
                            "cloudDatabaseUrl", "showSiteUrl", "movieSiteUrl", "embedSiteUrl", "aliasEditorUrl",
                            "projectSiteUrl", "adminApiUrl"})
        file.insert(QLatin1String(key), closed);
    file.insert(QStringLiteral("catalogueApiKey"), QStringLiteral("bench"));
    return writeBytes(path, QJsonDocument(file).toJson());
}

// The category cache with 21 rows of 20 items for each mode, and a poster
// master for every item. A master is drawn once per row and stored under each
// item's name of that row: reading and decoding cost the same per file.
bool writeDataFolder(const QString& dataFolder)
{
    QJsonObject root;
    int row = 0;
    for (bool shows : {true, false}) {
        QJsonObject mode;
        for (const CategorySections::Category& category : CategorySections::table()) {
            const QString drawnFrom = QStringLiteral("/bench_%1.jpg").arg(row);
            const QImage master = PosterWidget::masterImageFromData(
                FakeCatalogue::posterImage(drawnFrom, QSize(720, 1040)));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (master.isNull() || !master.save(&buffer, "JPG", 95))
                return false;

            QJsonArray items;
            for (int i = 0; i < kItemsPerRow; ++i) {
                MediaItem item;
                item.id = 1000 * (row + 1) + i;
                item.title = QStringLiteral("%1 %2").arg(category.title).arg(i + 1);
                item.rating = 6.0 + (i % 30) / 10.0;
                item.posterPath = QStringLiteral("/bench_%1_%2.jpg").arg(row).arg(i);
                item.isMovie = !shows;
                items.append(CategoryCache::itemToJson(item));
                const QString file = dataFolder + QStringLiteral("/posters/")
                                     + CacheManager::posterCacheFileName(item.posterPath);
                if (!writeBytes(file, bytes))
                    return false;
            }
            mode.insert(category.key, items);
            ++row;
        }
        root.insert(shows ? QStringLiteral("serien") : QStringLiteral("filme"), mode);
    }
    root.insert(QLatin1String(CategoryCache::kSavedAtKey), QDateTime::currentSecsSinceEpoch());
    return writeBytes(dataFolder + QStringLiteral("/category_cache.json"), CategoryCache::serialize(root));
}

// What main() does before it builds the window.
void setUpLikeTheProgram()
{
    AppSetup::prepare();
}

// The offscreen platform warns about every window with a fixed size, and the
// closed service port makes the window log its failed requests; neither says
// anything about the figures.
QtMessageHandler defaultMessageHandler = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (defaultMessageHandler)
        defaultMessageHandler(type, context, message);
}

// --- 1. Start-up (child processes) ------------------------------------------------------

// Sees every event: the first paint of a widget opens the window's first
// frame, and the frame is done when the event that painted it returns. Not the
// central widget's paint: the main window's page covers it with opaque
// children, so Qt never paints it. For the main window it also notes when the
// first revealed poster is painted.
class FrameWatchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool watchPosters = false;
    Clock::time_point frameDone;
    Clock::time_point posterPainted;
    bool framed = false;
    bool postered = false;
    std::function<void()> onProgress;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Other threads' events pass through here as well (the network's, the
        // workers' deferred deletes); counting them would race on the depth
        // and could miss the frame.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            paintedSinceCheck = true;
            if (!painted) {
                painted = true;
            } else if (watchPosters) {
                const auto* card = qobject_cast<PosterWidget*>(receiver);
                if (card && card->isRevealed()) {
                    revealedPainted.insert(card);
                    if (!postered) {
                        posterPainted = Clock::now();
                        postered = true;
                    }
                }
            }
            if (receiver->objectName() == QLatin1String("topBar"))
                topBarPainted = true;
        }
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        if (depth == 0 && painted && !framed) {
            frameDone = Clock::now();
            framed = true;
        }
        // Paints run inside the event that asked for them.
        if (depth == 0 && paintedSinceCheck && watchPosters && !rowFramed && topBarPainted && postered
            && firstRowShown) {
            paintedSinceCheck = false;
            if (firstRowShown(revealedPainted)) {
                rowFrameDone = Clock::now();
                rowFramed = true;
            }
        }
        if (depth == 0 && onProgress)
            onProgress();
        return result;
    }

    // The first frame showing the top bar and the first row with every
    // poster of it that is on screen.
    bool topBarPainted = false;
    bool rowFramed = false;
    Clock::time_point rowFrameDone;
    QSet<const QWidget*> revealedPainted;
    std::function<bool(const QSet<const QWidget*>&)> firstRowShown;

private:
    int depth = 0;
    bool painted = false;
    bool paintedSinceCheck = false;
};

// Whether the first shows row of the page is on screen with every card of it
// that the window shows revealed and painted so.
bool firstRowOnScreen(MainWindow& window, const QSet<const QWidget*>& revealedPainted)
{
    for (const CategorySections::Category& category : CategorySections::table()) {
        if (!category.inShows)
            continue;
        auto* section = window.findChild<QWidget*>(CategorySections::objectNameFor(category.key));
        if (!section || !section->isVisible())
            return false;
        const PosterRow* row = section->findChild<PosterRow*>();
        if (!row)
            return false;
        int onScreen = 0;
        for (const PosterWidget* card : row->findChildren<PosterWidget*>()) {
            if (!card->isVisible() || card->visibleRegion().isEmpty())
                continue;
            ++onScreen;
            if (!revealedPainted.contains(card))
                return false;
        }
        return onScreen > 0;
    }
    return false;
}

// Prints "startup-child <entered> <app> <set up> <window> <built> <frame> <poster> <row frame>"
// as steady-clock nanoseconds; 0 for what did not happen.
int startupChild(int& argc, char** argv, bool mainWindow, Clock::time_point entered)
{
    defaultMessageHandler = qInstallMessageHandler(quietMessages);
    FrameWatchApplication app(argc, argv);
    const Clock::time_point appReady = Clock::now();

    Clock::time_point setUp = appReady;
    Clock::time_point windowStart;
    Clock::time_point windowBuilt;
    std::unique_ptr<QMainWindow> window;
    if (mainWindow) {
        setUpLikeTheProgram();
        setUp = Clock::now();
        app.watchPosters = true;
        windowStart = Clock::now();
        auto main = std::make_unique<MainWindow>();
        MainWindow* shown = main.get();
        app.firstRowShown = [shown](const QSet<const QWidget*>& painted) { return firstRowOnScreen(*shown, painted); };
        window = std::move(main);
        window->show();
    } else {
        windowStart = Clock::now();
        window = std::make_unique<QMainWindow>();
        auto* label = new QLabel(QStringLiteral("Tarvelo"));
        window->setCentralWidget(label);
        window->resize(800, 600);
        window->showMaximized();
    }
    windowBuilt = Clock::now();

    bool quitting = false;
    app.onProgress = [&] {
        if (!quitting && app.framed && (!mainWindow || app.rowFramed)) {
            quitting = true;
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
    };
    QTimer::singleShot(15000, &app, &QCoreApplication::quit);
    app.exec();

    std::printf("startup-child %lld %lld %lld %lld %lld %lld %lld %lld\n", static_cast<long long>(stamp(entered)),
                static_cast<long long>(stamp(appReady)), static_cast<long long>(stamp(setUp)),
                static_cast<long long>(stamp(windowStart)), static_cast<long long>(stamp(windowBuilt)),
                static_cast<long long>(app.framed ? stamp(app.frameDone) : 0),
                static_cast<long long>(app.postered ? stamp(app.posterPainted) : 0),
                static_cast<long long>(app.rowFramed ? stamp(app.rowFrameDone) : 0));
    std::fflush(stdout);
    return 0;
}

struct StartRun
{
    bool ok = false;
    double toEntered = 0.0;   // process start to main()
    double appMs = 0.0;       // QApplication
    double setUpMs = 0.0;     // names, icon, fonts, configuration
    double buildMs = 0.0;     // window constructor and show()
    double buildToFrame = 0.0;
    double toFrame = 0.0;     // process start to the first painted frame
    double windowToFrame = 0.0;
    double toPoster = -1.0;   // process start to the first revealed poster painted
    double toRowFrame = -1.0; // process start to the frame with the top bar and the first row's posters
};

StartRun startOnce(bool mainWindow)
{
    StartRun run;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--startup-child"),
                        mainWindow ? QStringLiteral("main") : QStringLiteral("bare")});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const Clock::time_point started = Clock::now();
    child.start();
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished(5000);
        return run;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 9 || f.at(0) != "startup-child")
            continue;
        const Clock::time_point entered = fromStamp(f.at(1).toLongLong());
        const Clock::time_point app = fromStamp(f.at(2).toLongLong());
        const Clock::time_point setUp = fromStamp(f.at(3).toLongLong());
        const Clock::time_point windowStart = fromStamp(f.at(4).toLongLong());
        const Clock::time_point built = fromStamp(f.at(5).toLongLong());
        const qint64 frame = f.at(6).toLongLong();
        const qint64 poster = f.at(7).toLongLong();
        const qint64 rowFrame = f.at(8).toLongLong();
        if (frame == 0)
            return run;
        run.toEntered = msBetween(started, entered);
        run.appMs = msBetween(entered, app);
        run.setUpMs = msBetween(app, setUp);
        run.buildMs = msBetween(windowStart, built);
        run.buildToFrame = msBetween(built, fromStamp(frame));
        run.toFrame = msBetween(started, fromStamp(frame));
        run.windowToFrame = msBetween(windowStart, fromStamp(frame));
        if (poster != 0)
            run.toPoster = msBetween(started, fromStamp(poster));
        if (rowFrame != 0)
            run.toRowFrame = msBetween(started, fromStamp(rowFrame));
        run.ok = true;
    }
    return run;
}

void benchStartup()
{
    // The first start of each writes the settings files and pulls the
    // libraries into memory; a user's second start finds both done.
    startOnce(false);
    startOnce(true);

    std::vector<StartRun> bare;
    std::vector<StartRun> full;
    int failed = 0;
    for (int i = 0; i < kStartRuns; ++i) {
        for (bool mainWindow : {false, true}) {
            const StartRun run = startOnce(mainWindow);
            if (!run.ok)
                ++failed;
            else
                (mainWindow ? full : bare).push_back(run);
        }
    }
    if (bare.empty() || full.empty()) {
        say(QStringLiteral("start-up: no figure (%1 of %2 child processes failed)").arg(failed).arg(2 * kStartRuns));
        return;
    }

    auto mid = [](const std::vector<StartRun>& runs, double StartRun::*field) {
        std::vector<double> values;
        for (const StartRun& run : runs)
            values.push_back(run.*field);
        return median(values);
    };
    const double fullFrame = mid(full, &StartRun::toFrame);
    const double bareFrame = mid(bare, &StartRun::toFrame);
    QString text = QStringLiteral("start-up: main window %1 ms from process start to first paint, bare window %2 ms, "
                                  "ratio %3 x (aim at most 1.6 x; medians of %4 cold starts each)")
                       .arg(fullFrame, 0, 'f', 0)
                       .arg(bareFrame, 0, 'f', 0)
                       .arg(bareFrame > 0 ? fullFrame / bareFrame : 0.0, 0, 'f', 2)
                       .arg(kStartRuns);
    if (failed > 0)
        text += QStringLiteral(" (%1 starts failed)").arg(failed);
    say(text);

    std::vector<double> rowFrames;
    for (const StartRun& run : full) {
        if (run.toRowFrame >= 0)
            rowFrames.push_back(run.toRowFrame);
    }
    if (rowFrames.empty()) {
        say(QStringLiteral("start-up to the first frame with the top bar and the first row's posters: no figure "
                           "(not within 15 s)"));
    } else {
        const double rowFrame = median(rowFrames);
        say(QStringLiteral("start-up to the first frame with the top bar and the first row's posters: %1 ms, "
                           "ratio %2 x the bare window's first frame (aim at most 2 x; %3 of %4 runs)")
                .arg(rowFrame, 0, 'f', 0)
                .arg(bareFrame > 0 ? rowFrame / bareFrame : 0.0, 0, 'f', 2)
                .arg(rowFrames.size())
                .arg(full.size()));
    }

    const double fullWindow = mid(full, &StartRun::windowToFrame);
    const double bareWindow = mid(bare, &StartRun::windowToFrame);
    say(QStringLiteral("start-up in process: window construction to first paint: main window %1 ms, bare window %2 ms, "
                       "ratio %3 x")
            .arg(fullWindow, 0, 'f', 0)
            .arg(bareWindow, 0, 'f', 1)
            .arg(bareWindow > 0 ? fullWindow / bareWindow : 0.0, 0, 'f', 1));

    std::vector<double> posters;
    for (const StartRun& run : full) {
        if (run.toPoster >= 0)
            posters.push_back(run.toPoster);
    }
    QString steps = QStringLiteral("start-up of the main window, medians: to main() %1 ms, QApplication %2 ms, "
                                   "names, fonts and configuration %3 ms, constructor and show %4 ms, "
                                   "then %5 ms to the first frame")
                        .arg(mid(full, &StartRun::toEntered), 0, 'f', 0)
                        .arg(mid(full, &StartRun::appMs), 0, 'f', 0)
                        .arg(mid(full, &StartRun::setUpMs), 0, 'f', 0)
                        .arg(mid(full, &StartRun::buildMs), 0, 'f', 0)
                        .arg(mid(full, &StartRun::buildToFrame), 0, 'f', 0);
    if (posters.empty())
        steps += QStringLiteral("; no revealed poster painted within 15 s");
    else
        steps += QStringLiteral("; first revealed poster painted %1 ms after process start (%2 of %3 runs)")
                     .arg(median(posters), 0, 'f', 0)
                     .arg(posters.size())
                     .arg(full.size());
    say(steps);
    say(QStringLiteral("start-up of the bare window, medians: to main() %1 ms, QApplication %2 ms, "
                       "constructor and show %3 ms, then %4 ms to the first frame")
            .arg(mid(bare, &StartRun::toEntered), 0, 'f', 0)
            .arg(mid(bare, &StartRun::appMs), 0, 'f', 0)
            .arg(mid(bare, &StartRun::buildMs), 0, 'f', 1)
            .arg(mid(bare, &StartRun::buildToFrame), 0, 'f', 1));
}

// --- GUI thread probe -----------------------------------------------------------------

// A repeating 5 ms timer on the GUI thread; its longest gap shows the longest
// time the thread was busy with something else. Ticks more than a frame late
// are kept with their time, to tell which step of the window caused them.
class StallProbe
{
public:
    struct Late
    {
        double atMs;
        double lateMs;
    };

    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kProbeMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            const double late = msBetween(last, now) - kProbeMs;
            if (late > maxLate) {
                maxLate = late;
                // When the stall began, not when it was noticed.
                worstAt = msBetween(started, last);
            }
            if (late > kFrameMs)
                lates.push_back({msBetween(started, last), late});
            last = now;
        });
    }

    void restart()
    {
        maxLate = 0.0;
        worstAt = 0.0;
        lates.clear();
        started = last = Clock::now();
        timer.start();
    }
    void stop() { timer.stop(); }

    double maxLatenessMs() const { return std::max(0.0, maxLate); }
    double worstAtMs() const { return worstAt; }
    int ticksLateByAFrame() const { return int(lates.size()); }

    // "+120 (34 ms), +460 (20 ms)": the longest few, in time order.
    QString lateList(int most = 8) const
    {
        std::vector<Late> longest = lates;
        std::sort(longest.begin(), longest.end(), [](const Late& a, const Late& b) { return a.lateMs > b.lateMs; });
        if (longest.size() > size_t(most))
            longest.resize(size_t(most));
        std::sort(longest.begin(), longest.end(), [](const Late& a, const Late& b) { return a.atMs < b.atMs; });
        QStringList parts;
        for (const Late& l : longest)
            parts << QStringLiteral("+%1 (%2 ms)").arg(l.atMs, 0, 'f', 0).arg(l.lateMs, 0, 'f', 0);
        return parts.join(QStringLiteral(", "));
    }

private:
    QTimer timer;
    Clock::time_point started;
    Clock::time_point last;
    double maxLate = 0.0;
    double worstAt = 0.0;
    std::vector<Late> lates;
};

QString lateTicks(const StallProbe& probe)
{
    const int count = probe.ticksLateByAFrame();
    if (count == 0)
        return QStringLiteral("no tick more than 16 ms late");
    return QStringLiteral("%1 ticks more than 16 ms late: %2").arg(count).arg(probe.lateList());
}

// --- The window's page --------------------------------------------------------------------

struct PageState
{
    int sectionsInserted = 0;
    int rowsShown = 0;   // sections of the current mode
    int rowsBuilt = 0;   // of those, rows showing the mode's cards with nothing pending
    int revealed = 0;
    int cards = 0;
};

PageState pageState(MainWindow& window, bool seriesMode)
{
    PageState state;
    const QString mode = seriesMode ? QStringLiteral("serien") : QStringLiteral("filme");
    for (const CategorySections::Category& category : CategorySections::table()) {
        auto* section = window.findChild<QWidget*>(CategorySections::objectNameFor(category.key));
        if (!section)
            continue;
        // Sections wait outside the page until their turn.
        if (section->parentWidget() && section->parentWidget()->objectName() == QLatin1String("trPage"))
            ++state.sectionsInserted;
        if (!(seriesMode ? category.inShows : category.inMovies))
            continue;
        ++state.rowsShown;
        const PosterRow* row = section->findChild<PosterRow*>();
        if (row && row->currentKey() == mode && row->pendingKey().isEmpty() && row->hasPosters())
            ++state.rowsBuilt;
    }
    for (const PosterWidget* card : window.findChildren<PosterWidget*>()) {
        if (!card->isVisibleTo(&window))
            continue;
        ++state.cards;
        if (card->isRevealed())
            ++state.revealed;
    }
    return state;
}

// Down the page in steps of half a screen, waiting a moment at each, as a
// user reading the titles would; the rows in view build on the way.
double scrollThrough(MainWindow& window, StallProbe& probe)
{
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("trScroll"));
    if (!scroll)
        return -1.0;
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(0);
    pump(300);
    probe.restart();
    const int step = std::max(100, scroll->viewport()->height() / 2);
    for (int i = 0; i < 400 && bar->value() < bar->maximum(); ++i) {
        bar->setValue(bar->value() + step);
        pump(kScrollWaitMs);
    }
    pump(600);
    probe.stop();
    const double stall = probe.maxLatenessMs();
    settlePosters();
    bar->setValue(0);
    pump(500);
    return stall;
}

// --- 2. and 3. Stalls of the main window (this process) ----------------------------------

void benchWindowStalls()
{
    StallProbe probe;

    auto window = std::make_unique<MainWindow>();
    window->show();
    // The probe cannot tick inside the constructor (the start-up figures
    // have it); the first 5 s count from the end of show().
    probe.restart();
    pump(kFirstSecondsMs);
    probe.stop();
    const PageState first = pageState(*window, true);
    say(QStringLiteral("first 5 s after the window is shown: longest GUI stall %1 ms at +%2 ms, %3; "
                       "by then %4 of %5 sections inserted, %6 of %7 shows rows built, %8 of %9 cards revealed")
            .arg(probe.maxLatenessMs(), 0, 'f', 1)
            .arg(probe.worstAtMs(), 0, 'f', 0)
            .arg(lateTicks(probe))
            .arg(first.sectionsInserted)
            .arg(CategorySections::table().size())
            .arg(first.rowsBuilt)
            .arg(first.rowsShown)
            .arg(first.revealed)
            .arg(first.cards));

    settlePosters();
    pump(1000);

    // Both modes built: every shows row, then every movies row.
    const double showsScroll = scrollThrough(*window, probe);
    const PageState shows = pageState(*window, true);
    window->toggleMode();
    pump(kBetweenSwitchesMs);
    const double moviesScroll = scrollThrough(*window, probe);
    const PageState movies = pageState(*window, false);
    say(QStringLiteral("scrolling through the page to build every row: longest GUI stall %1 ms with the shows rows "
                       "(%2 of %3 built), %4 ms with the movies rows (%5 of %6 built)")
            .arg(showsScroll, 0, 'f', 1)
            .arg(shows.rowsBuilt)
            .arg(shows.rowsShown)
            .arg(moviesScroll, 0, 'f', 1)
            .arg(movies.rowsBuilt)
            .arg(movies.rowsShown));
    settlePosters();
    pump(500);
    say(QStringLiteral("process memory with both modes' rows built: %1 MB resident, %2 cards")
            .arg(residentBytes() / 1e6, 0, 'f', 0)
            .arg(window->findChildren<PosterWidget*>().size()));

    settlePosters();
    pump(kBetweenSwitchesMs);
    probe.restart();
    pump(500);
    probe.stop();
    const double idle = probe.maxLatenessMs();

    // The page is at the top, as after a start. Each switch is measured over
    // the second after it; the shimmer fades and the failed fetches of the
    // switch before are over by then.
    bool seriesMode = false;
    std::vector<double> stalls;
    std::vector<double> calls;
    std::vector<double> events;
    QString worstEvent;
    double worstEventMs = -1.0;
    int overAFrame = 0;
    EventTimingApplication* timer = eventTimer();
    QStringList each;
    int late = 0;
    QString worstTicks;
    double worst = -1.0;
    for (int i = 0; i < kSwitches; ++i) {
        seriesMode = !seriesMode;
        probe.restart();
        if (timer)
            timer->startTiming();
        const Clock::time_point before = Clock::now();
        window->toggleMode();
        calls.push_back(msSince(before));
        pump(kAfterSwitchMs);
        probe.stop();
        if (timer) {
            timer->stopTiming();
            // The switch itself runs inside one click in the program.
            const double longest = std::max(calls.back(), timer->longestMs());
            events.push_back(longest);
            overAFrame += timer->eventsOverAFrame() + (calls.back() > kFrameMs ? 1 : 0);
            if (longest > worstEventMs) {
                worstEventMs = longest;
                worstEvent = calls.back() >= timer->longestMs() ? QStringLiteral("toggleMode()") : timer->longestEvent();
            }
        }
        stalls.push_back(probe.maxLatenessMs());
        late += probe.ticksLateByAFrame();
        if (probe.maxLatenessMs() > worst) {
            worst = probe.maxLatenessMs();
            worstTicks = probe.lateList(4);
        }
        each << QStringLiteral("to %1 %2 ms")
                    .arg(seriesMode ? QStringLiteral("shows") : QStringLiteral("movies"))
                    .arg(probe.maxLatenessMs(), 0, 'f', 1);
        settlePosters();
        pump(kBetweenSwitchesMs - kAfterSwitchMs);
    }
    QString text = QStringLiteral("mode switch with both modes built: longest GUI stall %1 ms (median of %2 switches: "
                                  "%3; aim under 16 ms), toggleMode() itself %4 ms, %5 ticks more than 16 ms late "
                                  "in the second after each; idle probe %6 ms")
                       .arg(median(stalls), 0, 'f', 1)
                       .arg(kSwitches)
                       .arg(each.join(QStringLiteral(", ")))
                       .arg(median(calls), 0, 'f', 1)
                       .arg(late)
                       .arg(idle, 0, 'f', 1);
    if (!worstTicks.isEmpty())
        text += QStringLiteral(" (worst switch: %1)").arg(worstTicks);
    say(text);
    if (!events.empty())
        say(QStringLiteral("mode switch, timed per event (the switch call counted as the click that makes it): "
                           "longest single GUI-thread event %1 ms (aim at most 16 ms; median of %2 switches, worst "
                           "%3 ms, %4), %5 events over 16 ms in the second after each")
                .arg(median(events), 0, 'f', 1)
                .arg(events.size())
                .arg(worstEventMs, 0, 'f', 1)
                .arg(worstEvent)
                .arg(overAFrame));

    window.reset();
    settlePosters();
}

} // namespace

int main(int argc, char** argv)
{
    const Clock::time_point entered = Clock::now();
    // "--only stalls" skips the start-up runs, for a profiler.
    QByteArray only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--startup-child") == 0)
            return startupChild(argc, argv, qstrcmp(argv[i + 1], "main") == 0, entered);
        if (qstrcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }

    defaultMessageHandler = qInstallMessageHandler(quietMessages);
    BenchEnv env;
    if (!env.isValid()) {
        std::fprintf(stderr, "bench_startup: no temporary folder\n");
        return 1;
    }
    EventTimingApplication app(argc, argv);
    const Clock::time_point start = Clock::now();
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    if (!writeConfig(env.configPath()) || !writeDataFolder(env.dataFolder())) {
        std::fprintf(stderr, "bench_startup: could not prepare the data folder\n");
        return 1;
    }
    const double prepared = msSince(start);

    if (only.isEmpty() || only == "startup")
        benchStartup();
    setUpLikeTheProgram();
    if (only.isEmpty() || only == "stalls")
        benchWindowStalls();

    say(QStringLiteral("(bench_startup: %1 s, of which %2 s preparing the data folder)")
            .arg(msSince(start) / 1000.0, 0, 'f', 1)
            .arg(prepared / 1000.0, 0, 'f', 1));
    return 0;
}
