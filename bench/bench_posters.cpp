// Figures for the poster cards: how fast posters get from downloaded bytes to
// revealed cards, what a revealed card costs in memory, how long the GUI
// thread stalls while posters arrive, and how closely a row build keeps its
// pacing. Each figure is set against something measured in the same run,
// because the machines are shared and noisy; nothing here passes or fails.
//
// The memory figures are taken in child processes of this program (one per
// card size, one for paging a long row), so that none inherits another's heap.

#include "core/Config.h"
#include "core/Types.h"
#include "posters/CacheManager.h"
#include "posters/PosterImageGuard.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "support/FakeCatalogue.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace Bench;

constexpr int kPipelinePosters = 200;
constexpr int kStallPosters = 40;
constexpr int kRowCards = 20;
constexpr int kRowBuilds = 5;
constexpr int kMemoryRows = 20;
constexpr int kProbeMs = 5;
constexpr double kFrameMs = 16.0;

// Runs the event loop until done() holds or the time is up; done() is asked
// every pollMs, so the end is known to within that.
bool runUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 1)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return done();
}

// Lets the poster pool run dry and its results reach the cards. A delivered
// preview can queue a master read, hence the rounds.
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

QString posterName(const char* prefix, int index)
{
    return QStringLiteral("/%1-%2.jpg").arg(QLatin1String(prefix)).arg(index, 4, 10, QLatin1Char('0'));
}

QList<MediaItem> makeItems(const char* prefix, int count, int firstId = 1)
{
    QList<MediaItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        MediaItem item;
        item.id = firstId + i;
        item.title = QStringLiteral("Bench Titel %1 mit zwei Zeilen").arg(firstId + i);
        item.rating = 5.0 + (i % 40) / 10.0;
        item.posterPath = posterName(prefix, i);
        items.append(item);
    }
    return items;
}

QString imageUrlPath(const QString& posterPath)
{
    return QStringLiteral("/t/p/original") + posterPath;
}

int revealedCount(const QList<PosterWidget*>& cards)
{
    return int(std::count_if(cards.cbegin(), cards.cend(), [](const PosterWidget* card) { return card->isRevealed(); }));
}

// --- Poster bytes from memory -----------------------------------------------------

// A finished download whose body is already in memory.
class MemoryReply : public QNetworkReply
{
public:
    MemoryReply(const QNetworkRequest& request, const QByteArray& body, QObject* parent)
        : QNetworkReply(parent)
        , content(body)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("image/jpeg"));
        setHeader(QNetworkRequest::ContentLengthHeader, content.size());
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Finishes on the next turn of the event loop, as a network reply would.
    void deliverLater()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isFinished())
                    return;
                setFinished(true);
                Q_EMIT metaDataChanged();
                Q_EMIT readyRead();
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override
    {
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("aborted"));
        setFinished(true);
        Q_EMIT errorOccurred(OperationCanceledError);
        Q_EMIT finished();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return content.size() - offset + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, content.size() - offset);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        std::copy_n(content.constData() + offset, n, data);
        offset += n;
        return n;
    }

private:
    QByteArray content;
    qint64 offset = 0;
};

// Answers the poster URLs it knows from memory, so the pipeline figure starts
// at downloaded bytes. While held, replies wait for release(): building and
// showing the cards stays out of the measurement.
class MemoryNetwork : public QNetworkAccessManager
{
public:
    void serve(const QString& posterPath, const QByteArray& bytes) { bodies.insert(imageUrlPath(posterPath), bytes); }
    void setHeld(bool on) { held = on; }
    void release()
    {
        held = false;
        const QList<QPointer<MemoryReply>> waiting = std::exchange(pending, {});
        for (const QPointer<MemoryReply>& reply : waiting) {
            if (reply)
                reply->deliverLater();
        }
    }
    int requestCount() const { return requests; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoing) override
    {
        const auto found = bodies.constFind(request.url().path());
        if (op != GetOperation || found == bodies.constEnd())
            return QNetworkAccessManager::createRequest(op, request, outgoing);
        ++requests;
        auto* reply = new MemoryReply(request, found.value(), this);
        if (held)
            pending.append(reply);
        else
            reply->deliverLater();
        return reply;
    }

private:
    QHash<QString, QByteArray> bodies;
    QList<QPointer<MemoryReply>> pending;
    bool held = false;
    int requests = 0;
};

// --- The fake image server on a thread of its own ---------------------------------

// In the program the image server is another machine; on the GUI thread the
// fake's socket work would count as our stall.
class ImageServer
{
public:
    ImageServer()
    {
        thread.start();
        anchor.moveToThread(&thread);
        call([this] {
            fake = new FakeCatalogue;
            listening = fake->listen();
            config = fake->config();
        });
    }

    ~ImageServer()
    {
        call([this] {
            delete fake;
            fake = nullptr;
        });
        thread.quit();
        thread.wait();
    }

    bool isListening() const { return listening; }
    Config catalogueConfig() const { return config; }

    // Serves the bytes for the poster path; while closed, answers are held.
    void serve(const QString& posterPath, const QByteArray& bytes)
    {
        FakeResponse answer;
        answer.body = bytes;
        answer.contentType = "image/jpeg";
        call([this, posterPath, answer] {
            fake->server()->route("GET", imageUrlPath(posterPath), [this, answer](const FakeRequest&) {
                FakeResponse r = answer;
                if (!open.load())
                    r.mode = FakeResponse::Mode::Hold;
                return r;
            });
        });
    }

    void setOpen(bool on)
    {
        call([this, on] {
            open.store(on);
            if (on)
                fake->server()->release();
        });
    }

    int imageRequestCount()
    {
        int count = 0;
        call([this, &count] { count = int(fake->imageRequests().size()); });
        return count;
    }

private:
    void call(const std::function<void()>& fn)
    {
        QMetaObject::invokeMethod(&anchor, fn, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    QObject anchor;
    FakeCatalogue* fake = nullptr;
    bool listening = false;
    Config config;
    std::atomic<bool> open{true};
};

// --- GUI thread probes --------------------------------------------------------------

// A repeating 5 ms timer on the GUI thread; its longest gap shows the longest
// time the thread was busy with something else.
class StallProbe
{
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kProbeMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            const double gap = msBetween(last, now);
            maxGap = std::max(maxGap, gap);
            if (gap - kProbeMs > kFrameMs)
                ++lateFrames;
            last = now;
        });
    }

    void restart()
    {
        maxGap = 0.0;
        lateFrames = 0;
        last = Clock::now();
        timer.start();
    }
    void stop() { timer.stop(); }

    // How much later than due the latest tick came.
    double maxLatenessMs() const { return std::max(0.0, maxGap - kProbeMs); }
    int ticksLateByAFrame() const { return lateFrames; }

private:
    QTimer timer;
    Clock::time_point last;
    double maxGap = 0.0;
    int lateFrames = 0;
};

// Keeps both poster workers busy until opened, so that cache reads queue up
// behind it instead of finishing while the cards are still being shown.
class PoolGate
{
public:
    PoolGate()
        : state(std::make_shared<State>())
    {
        QThreadPool* pool = PosterWidget::posterPool();
        blocked = pool->maxThreadCount();
        for (int i = 0; i < blocked; ++i) {
            // The workers hold the state themselves: they may still be inside
            // acquire() when the gate is gone.
            pool->start([s = state] {
                s->entered.release();
                s->gate.acquire();
            });
        }
        state->entered.acquire(blocked);
    }
    ~PoolGate() { open(); }

    void open()
    {
        state->gate.release(blocked);
        blocked = 0;
    }

private:
    struct State
    {
        QSemaphore entered;
        QSemaphore gate;
    };
    std::shared_ptr<State> state;
    int blocked = 0;
};

// CPU time of the calling thread: unlike wall time, it does not grow when the
// machine's other work takes the core away.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Counts cards as they are shown, wherever they are built.
class CardShowCounter : public QObject
{
public:
    int shown = 0;
    Clock::time_point lastShown;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<PosterWidget*>(watched)) {
            ++shown;
            lastShown = Clock::now();
        }
        return false;
    }
};

// --- A window of cards ----------------------------------------------------------------

// Cards in a grid inside a scroll area of an ordinary window size: every card
// is shown (and loads its poster), as in a row, though few are on screen.
class CardWindow
{
public:
    CardWindow(const QList<MediaItem>& items, QNetworkAccessManager* nam, int columns = 10)
    {
        window.resize(1280, 800);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        outer->addWidget(scroll);
        auto* inner = new QWidget;
        auto* grid = new QGridLayout(inner);
        for (int i = 0; i < items.size(); ++i) {
            auto* card = new PosterWidget(items.at(i), nam, inner);
            grid->addWidget(card, i / columns, i % columns);
            cards.append(card);
        }
        scroll->setWidget(inner);
    }

    void show() { window.show(); }
    const QList<PosterWidget*>& cardList() const { return cards; }
    bool allRevealed() const { return revealedCount(cards) == cards.size(); }

private:
    QWidget window;
    QList<PosterWidget*> cards;
};

// --- Machine context --------------------------------------------------------------------

// Every poster passes through several fresh multi-megabyte buffers, so the
// cost of touching new memory shapes the absolute figures from one machine
// to the next.
double firstTouchMs(size_t bytes)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point start = Clock::now();
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return -1.0;
        std::memset(block, 1, bytes);
        times.push_back(msSince(start));
        munmap(block, bytes);
    }
    return median(times);
}

// --- 1. Pipeline throughput -------------------------------------------------------------

// Posters per second for QImageReader alone on two threads: what the pipeline
// would reach if decoding were all it did.
double plainDecodeRate(const QList<QByteArray>& images)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::atomic<qint64> pixels{0};
    const Clock::time_point start = Clock::now();
    for (const QByteArray& bytes : images) {
        pool.start([&bytes, &pixels] {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            const QImage image = reader.read();
            pixels += qint64(image.width()) * image.height();
        });
    }
    pool.waitForDone();
    const double ms = msSince(start);
    if (pixels.load() == 0)
        return 0.0;
    return images.size() * 1000.0 / ms;
}

struct CardRun
{
    int revealed = 0;
    int cards = 0;
    double ms = 0.0;
};

// Builds and shows the cards with their posters held back, then lets the
// posters go and times until every card is revealed.
CardRun runCards(const QList<MediaItem>& items, QNetworkAccessManager* nam, const std::function<void()>& letGo)
{
    CardRun run;
    CardWindow window(items, nam);
    window.show();
    pump(300);
    const Clock::time_point start = Clock::now();
    letGo();
    runUntil([&window] { return window.allRevealed(); }, 60000);
    run.ms = msSince(start);
    run.cards = int(window.cardList().size());
    run.revealed = revealedCount(window.cardList());
    settlePosters();
    return run;
}

void benchStages(const QList<QByteArray>& images)
{
    const int n = std::min<int>(20, int(images.size()));
    double decode = 0, master = 0, save = 0, preview = 0, display = 0, plain = 0;
    const double focus = PosterWidget::autoFocusScale();
    const QSize target(qRound(PosterWidget::cardSize().width() * focus), qRound(PosterWidget::cardSize().height() * focus));
    for (int i = 0; i < n; ++i) {
        const QByteArray& bytes = images.at(i);
        Clock::time_point t = Clock::now();
        {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            const QImage image = reader.read();
            Q_UNUSED(image);
        }
        plain += msSince(t);
        t = Clock::now();
        const QImage decoded = PosterImageGuard::decode(bytes);
        decode += msSince(t);
        t = Clock::now();
        const QImage full = PosterWidget::masterImageFromData(bytes);
        master += msSince(t);
        t = Clock::now();
        PosterWidget::saveMasterImage(posterName("stage", i), full);
        save += msSince(t);
        t = Clock::now();
        const QImage small = full.scaled(QSize(360, 520), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        preview += msSince(t);
        t = Clock::now();
        const QImage shown = small.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        display += msSince(t);
        if (decoded.isNull() || full.isNull() || shown.isNull()) {
            say(QStringLiteral("pipeline stages: poster %1 did not decode").arg(i));
            return;
        }
    }
    // The master step decodes again; its own share is the difference.
    const double scale = std::max(0.0, master - decode);
    const double total = master + save + preview + display;
    say(QStringLiteral("pipeline stages on one thread, per poster: guarded decode %1 ms, master scale and crop %2 ms, "
                       "master save (JPEG q95) %3 ms, preview %4 ms, card size %5 ms = %6 ms (plain decode %7 ms)")
            .arg(decode / n, 0, 'f', 1)
            .arg(scale / n, 0, 'f', 1)
            .arg(save / n, 0, 'f', 1)
            .arg(preview / n, 0, 'f', 1)
            .arg(display / n, 0, 'f', 1)
            .arg(total / n, 0, 'f', 1)
            .arg(plain / n, 0, 'f', 1));
}

void benchPipeline(const QList<QByteArray>& images, ImageServer& server)
{
    benchStages(images);

    // Decoding is cheap next to the pipeline and drifts with the machine's
    // load, so it runs before and after and the mean counts.
    const double plainBefore = plainDecodeRate(images);

    const QList<MediaItem> memoryItems = makeItems("pipe-mem", int(images.size()));
    const QList<MediaItem> warmItems = makeItems("pipe-warm", 40);
    MemoryNetwork memory;
    for (int i = 0; i < memoryItems.size(); ++i)
        memory.serve(memoryItems.at(i).posterPath, images.at(i));
    for (int i = 0; i < warmItems.size(); ++i)
        memory.serve(warmItems.at(i).posterPath, images.at(i));
    // A long-running program has its workers' heaps grown already; the first
    // posters of a process would pay for that growth in page faults.
    memory.setHeld(true);
    runCards(warmItems, &memory, [&memory] { memory.release(); });
    memory.setHeld(true);
    const CardRun fromMemory = runCards(memoryItems, &memory, [&memory] { memory.release(); });

    const double plainAfter = plainDecodeRate(images);
    const double plain = (plainBefore + plainAfter) / 2.0;

    const QList<MediaItem> netItems = makeItems("pipe-net", int(images.size()));
    for (int i = 0; i < netItems.size(); ++i)
        server.serve(netItems.at(i).posterPath, images.at(i));
    QNetworkAccessManager nam;
    server.setOpen(false);
    const CardRun fromServer = runCards(netItems, &nam, [&server] { server.setOpen(true); });

    auto report = [plain](const char* label, const CardRun& run) {
        const double rate = run.revealed * 1000.0 / run.ms;
        QString text = QStringLiteral("%1: %2 posters/s, %3 x plain decoding")
                           .arg(QLatin1String(label))
                           .arg(rate, 0, 'f', 0)
                           .arg(plain > 0 ? rate / plain : 0.0, 0, 'f', 2);
        if (run.revealed < run.cards)
            text += QStringLiteral(" (only %1 of %2 cards revealed)").arg(run.revealed).arg(run.cards);
        say(text);
    };
    say(QStringLiteral("plain decoding (QImageReader, two threads): %1 posters/s (%2 before, %3 after), "
                       "%4 JPEGs of 500 x 750")
            .arg(plain, 0, 'f', 0)
            .arg(plainBefore, 0, 'f', 0)
            .arg(plainAfter, 0, 'f', 0)
            .arg(images.size()));
    report("pipeline, downloaded bytes to revealed cards", fromMemory);
    report("pipeline with loopback downloads from the image server", fromServer);
}

// --- 3. GUI stall while posters arrive ------------------------------------------------

struct StallRun
{
    double idleMs = 0.0;
    double maxMs = 0.0;
    int lateFrames = 0;
    double arrivalMs = 0.0;
    // GUI thread CPU per poster beyond what the idle cards already use.
    double busyPerPosterMs = 0.0;
    int revealed = 0;
    // Longest single event the GUI thread dispatched while they arrived.
    double longestEventMs = 0.0;
    QString longestEvent;
    int eventsOverAFrame = 0;
};

StallRun measureStall(const QList<MediaItem>& items, QNetworkAccessManager* nam, const std::function<void()>& letGo)
{
    StallRun run;
    CardWindow window(items, nam);
    window.show();
    pump(300);

    StallProbe probe;
    probe.restart();
    const Clock::time_point idleStart = Clock::now();
    const double idleCpu = threadCpuMs();
    pump(300);
    run.idleMs = probe.maxLatenessMs();
    const double idleCpuPerMs = (threadCpuMs() - idleCpu) / msSince(idleStart);

    probe.restart();
    EventTimingApplication* events = eventTimer();
    if (events)
        events->startTiming();
    const Clock::time_point start = Clock::now();
    const double startCpu = threadCpuMs();
    letGo();
    runUntil([&window] { return window.allRevealed(); }, 30000);
    run.arrivalMs = msSince(start);
    run.revealed = revealedCount(window.cardList());
    // The reveal fades (180 ms) still run on the GUI thread.
    pump(250);
    probe.stop();
    if (events) {
        events->stopTiming();
        run.longestEventMs = events->longestMs();
        run.longestEvent = events->longestEvent();
        run.eventsOverAFrame = events->eventsOverAFrame();
    }
    run.maxMs = probe.maxLatenessMs();
    run.lateFrames = probe.ticksLateByAFrame();
    if (run.revealed > 0) {
        const double busy = (threadCpuMs() - startCpu) - idleCpuPerMs * msSince(start);
        run.busyPerPosterMs = std::max(0.0, busy) / run.revealed;
    }
    settlePosters();
    return run;
}

void benchStall(const QList<QByteArray>& images, ImageServer& server)
{
    // One maximum is at the mercy of the machine; the median of a few rounds
    // less so. Each round downloads fresh posters, then shows the same ones
    // again from the cache.
    constexpr int rounds = 3;
    QNetworkAccessManager nam;
    std::vector<StallRun> downloaded;
    std::vector<StallRun> cached;
    int redownloads = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray prefix = "stall-" + QByteArray::number(round);
        const QList<MediaItem> items = makeItems(prefix.constData(), kStallPosters);
        for (int i = 0; i < items.size(); ++i)
            server.serve(items.at(i).posterPath, images.at((round * kStallPosters + i) % images.size()));
        server.setOpen(false);
        downloaded.push_back(measureStall(items, &nam, [&server] { server.setOpen(true); }));

        // From the cache the deliveries come closer together than downloads
        // ever do.
        const int requestsBefore = server.imageRequestCount();
        PoolGate gate;
        cached.push_back(measureStall(items, &nam, [&gate] { gate.open(); }));
        redownloads += server.imageRequestCount() - requestsBefore;
    }

    auto report = [](const QString& label, const std::vector<StallRun>& runs) {
        std::vector<double> maxima, idle, arrival, busy, longest;
        int late = 0;
        int revealed = 0;
        int overAFrame = 0;
        QString worstEvent;
        double worstEventMs = -1.0;
        for (const StallRun& run : runs) {
            longest.push_back(run.longestEventMs);
            overAFrame += run.eventsOverAFrame;
            if (run.longestEventMs > worstEventMs) {
                worstEventMs = run.longestEventMs;
                worstEvent = run.longestEvent;
            }
            maxima.push_back(run.maxMs);
            idle.push_back(run.idleMs);
            arrival.push_back(run.arrivalMs);
            busy.push_back(run.busyPerPosterMs);
            late += run.lateFrames;
            revealed += run.revealed;
        }
        QString text = QStringLiteral("%1: max %2 ms (one frame = 16 ms; median of %3 rounds, worst %4 ms, "
                                      "idle probe %5 ms); %6 ticks over a frame late in all rounds; all posters in "
                                      "%7 ms; GUI thread CPU %8 ms per poster")
                           .arg(label)
                           .arg(median(maxima), 0, 'f', 1)
                           .arg(runs.size())
                           .arg(*std::max_element(maxima.begin(), maxima.end()), 0, 'f', 1)
                           .arg(median(idle), 0, 'f', 1)
                           .arg(late)
                           .arg(median(arrival), 0, 'f', 0)
                           .arg(median(busy), 0, 'f', 1);
        const int expected = int(runs.size()) * kStallPosters;
        if (revealed < expected)
            text += QStringLiteral(" (only %1 of %2 revealed)").arg(revealed).arg(expected);
        say(text);
        say(QStringLiteral("%1, timed per event: longest single GUI-thread event %2 ms (aim at most 16 ms; median of "
                           "%3 rounds, worst %4 ms, %5), %6 events over 16 ms in all rounds")
                .arg(label)
                .arg(median(longest), 0, 'f', 1)
                .arg(runs.size())
                .arg(worstEventMs, 0, 'f', 1)
                .arg(worstEvent)
                .arg(overAFrame));
    };
    report(QStringLiteral("GUI stall while %1 posters arrive").arg(kStallPosters), downloaded);
    QString label = QStringLiteral("GUI stall while %1 posters come from the cache").arg(kStallPosters);
    if (redownloads > 0)
        label += QStringLiteral(" (%1 downloaded again)").arg(redownloads);
    report(label, cached);
}

// --- 4. Row build pacing --------------------------------------------------------------

void benchRowBuild(ImageServer& server, const QList<QByteArray>& images)
{
    QNetworkAccessManager nam;
    server.setOpen(true);
    CardShowCounter counter;
    qApp->installEventFilter(&counter);
    StallProbe probe;
    // The first pair is built inside setItems, so nine ticks is the floor.
    const double pacing = 10 * 12.0;

    auto run = [&](const char* label, QNetworkAccessManager* manager, const char* prefix) {
        QWidget window;
        window.resize(1280, 500);
        auto* layout = new QVBoxLayout(&window);
        auto* row = new PosterRow(manager, &window);
        layout->addWidget(row);
        window.show();
        pump(200);

        std::vector<double> times;
        std::vector<double> stalls;
        std::vector<double> cpu;
        int incomplete = 0;
        for (int b = 0; b < kRowBuilds; ++b) {
            const QByteArray key = QByteArray(prefix) + '-' + QByteArray::number(b);
            const QList<MediaItem> items = makeItems(key.constData(), kRowCards, 1000 * (b + 1));
            for (const MediaItem& item : items)
                server.serve(item.posterPath, images.at(item.id % images.size()));
            counter.shown = 0;
            probe.restart();
            const Clock::time_point start = Clock::now();
            const double startCpu = threadCpuMs();
            row->setItems(items, QString::fromLatin1(key));
            const bool complete = runUntil([&counter] { return counter.shown >= kRowCards; }, 5000);
            cpu.push_back((threadCpuMs() - startCpu) / kRowCards);
            if (!complete)
                ++incomplete;
            times.push_back(complete ? msBetween(start, counter.lastShown) : msSince(start));
            stalls.push_back(probe.maxLatenessMs());
            probe.stop();
            settlePosters();
            pump(250);
        }
        const double mid = median(times);
        QString text = QStringLiteral("row of %1 cards (%2): median %3 ms = %4 x %5 ms (10 ticks x 12 ms), "
                                      "range %6-%7 ms over %8 builds, longest GUI stall %9 ms, "
                                      "GUI thread CPU %10 ms per card")
                           .arg(kRowCards)
                           .arg(QLatin1String(label))
                           .arg(mid, 0, 'f', 0)
                           .arg(mid / pacing, 0, 'f', 2)
                           .arg(pacing, 0, 'f', 0)
                           .arg(*std::min_element(times.begin(), times.end()), 0, 'f', 0)
                           .arg(*std::max_element(times.begin(), times.end()), 0, 'f', 0)
                           .arg(kRowBuilds)
                           .arg(*std::max_element(stalls.begin(), stalls.end()), 0, 'f', 1)
                           .arg(median(cpu), 0, 'f', 2);
        if (incomplete > 0)
            text += QStringLiteral(" (%1 builds did not finish)").arg(incomplete);
        say(text);
    };

    run("no posters", nullptr, "row-bare");
    run("posters arriving from the image server", &nam, "row-net");
    qApp->removeEventFilter(&counter);
}

// --- 2. Memory per revealed card (child process) --------------------------------------

// Fills 20 rows of 20 cards whose posters all come from a seeded cache and
// prints "memory-child <baseline> <after> <cards> <revealed> <downloads>".
int memoryChild(int percent)
{
    PosterWidget::setDefaultCardSize(percent, false);
    // Only a fallback: every poster is in the cache, so a download shows up
    // in the printed count.
    FakeCatalogue fake;
    if (!fake.listen())
        return 1;
    Config::setInstance(fake.config());
    QNetworkAccessManager nam;

    // One master, copied under every poster's cache name.
    const QString seedPath = QStringLiteral("/mem-seed.jpg");
    PosterWidget::saveMasterImage(seedPath, PosterWidget::masterImageFromData(FakeCatalogue::posterImage(seedPath)));
    QFile seedFile(CacheManager::posterCacheFile(seedPath));
    if (!seedFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray master = seedFile.readAll();
    const int total = kMemoryRows * kRowCards;
    QList<QList<MediaItem>> rowItems;
    for (int r = 0; r < kMemoryRows; ++r) {
        const QByteArray prefix = "mem-" + QByteArray::number(r);
        rowItems.append(makeItems(prefix.constData(), kRowCards, 1 + r * kRowCards));
        for (const MediaItem& item : rowItems.last()) {
            QFile file(CacheManager::posterCacheFile(item.posterPath));
            if (!file.open(QIODevice::WriteOnly) || file.write(master) != master.size())
                return 1;
        }
    }

    QWidget window;
    window.resize(1280, 800);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    QList<PosterRow*> rows;
    for (int r = 0; r < kMemoryRows; ++r) {
        rows.append(new PosterRow(&nam, inner));
        layout->addWidget(rows.last());
    }
    // One card first, so that fonts, plugins, pool threads and the shadow
    // pixmap are in the baseline and not spread over the cards.
    MediaItem warmItem;
    warmItem.id = 99999;
    warmItem.title = QStringLiteral("Aufwärmen");
    warmItem.posterPath = seedPath;
    auto* warm = new PosterWidget(warmItem, &nam, inner);
    layout->insertWidget(0, warm);
    scroll->setWidget(inner);
    window.show();
    runUntil([warm] { return warm->isRevealed(); }, 10000);
    settlePosters();
    pump(300);
    delete warm;
    pump(100);

    const qint64 baseline = residentBytes();
    for (int r = 0; r < kMemoryRows; ++r)
        rows.at(r)->setItems(rowItems.at(r), QStringLiteral("serien"));
    auto cards = [inner] { return inner->findChildren<PosterWidget*>(); };
    runUntil([&] {
        const QList<PosterWidget*> list = cards();
        return list.size() >= total && revealedCount(list) == list.size();
    }, 60000, 20);
    // Masters of large cards follow the previews; the fades end after 180 ms.
    settlePosters();
    pump(400);
    settlePosters();
    const qint64 after = residentBytes();
    const QList<PosterWidget*> list = cards();

    // Most of the cards are out of the window's view and never painted;
    // painting each once shows what a card costs on screen.
    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (PosterWidget* card : list)
        card->render(&canvas);
    settlePosters();
    pump(200);
    const qint64 painted = residentBytes();
    std::printf("memory-child %lld %lld %lld %d %d %d\n", static_cast<long long>(baseline),
                static_cast<long long>(after), static_cast<long long>(painted), int(list.size()), revealedCount(list),
                int(fake.imageRequests().size()));
    std::fflush(stdout);
    return 0;
}

void benchMemory()
{
    struct Result
    {
        bool ok = false;
        double perCardMb = 0.0;
        double paintedMb = 0.0;
        double baselineMb = 0.0;
        int cards = 0;
        int revealed = 0;
        int downloads = 0;
    };
    auto measure = [](int percent) {
        Result result;
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--memory-child"), QString::number(percent)});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished(5000);
            return result;
        }
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.size() != 7 || f.at(0) != "memory-child")
                continue;
            const qint64 baseline = f.at(1).toLongLong();
            const qint64 after = f.at(2).toLongLong();
            const qint64 painted = f.at(3).toLongLong();
            result.cards = f.at(4).toInt();
            result.revealed = f.at(5).toInt();
            result.downloads = f.at(6).toInt();
            result.baselineMb = baseline / 1e6;
            result.perCardMb = double(after - baseline) / (kMemoryRows * kRowCards) / 1e6;
            result.paintedMb = double(painted - baseline) / (kMemoryRows * kRowCards) / 1e6;
            result.ok = baseline > 0 && after > 0 && painted > 0;
        }
        return result;
    };

    const Result normal = measure(100);
    const Result large = measure(200);
    auto describe = [](const Result& r, int percent) {
        if (!r.ok)
            return QStringLiteral("no figure at %1 % (the child process failed)").arg(percent);
        QString text = QStringLiteral("%1 MB at %2 % (%3 MB once painted)")
                           .arg(r.perCardMb, 0, 'f', 2)
                           .arg(percent)
                           .arg(r.paintedMb, 0, 'f', 2);
        QStringList notes;
        if (r.revealed < kMemoryRows * kRowCards)
            notes << QStringLiteral("only %1 of %2 revealed").arg(r.revealed).arg(kMemoryRows * kRowCards);
        if (r.downloads > 0)
            notes << QStringLiteral("%1 downloads despite the cache").arg(r.downloads);
        if (!notes.isEmpty())
            text += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
        return text;
    };
    QString text = QStringLiteral("memory per revealed card: %1, %2").arg(describe(normal, 100), describe(large, 200));
    if (normal.ok && large.ok && normal.perCardMb > 0)
        text += QStringLiteral(" (%1 x; 20 rows x 20 cards, RSS baseline %2 MB)")
                    .arg(large.perCardMb / normal.perCardMb, 0, 'f', 2)
                    .arg(normal.baselineMb, 0, 'f', 0);
    say(text);
}

// --- 5. Memory while paging one row (child process) ------------------------------------

constexpr int kPagingPages = 100;

// Pages one row through kPagingPages catalogue pages of kRowCards cards whose
// posters all come from a seeded cache, the next page appended whenever the
// row asks, and prints "paging-child <start> <peak> <end> <cards> <downloads>"
// (resident bytes of the whole process).
int pagingChild()
{
    PosterWidget::setDefaultCardSize(100, false);
    FakeCatalogue fake;
    if (!fake.listen())
        return 1;
    Config::setInstance(fake.config());
    QNetworkAccessManager nam;

    const QString seedPath = QStringLiteral("/page-seed.jpg");
    PosterWidget::saveMasterImage(seedPath, PosterWidget::masterImageFromData(FakeCatalogue::posterImage(seedPath)));
    const QByteArray seedFile = QFile::encodeName(CacheManager::posterCacheFile(seedPath));
    const QList<MediaItem> all = makeItems("page", kPagingPages * kRowCards);
    for (const MediaItem& item : all) {
        // Hard links: two thousand copies of one master would only fill the disk.
        const QString name = CacheManager::posterCacheFile(item.posterPath);
        if (::link(seedFile.constData(), QFile::encodeName(name).constData()) != 0
            && !QFile::copy(QFile::decodeName(seedFile), name))
            return 1;
    }

    QWidget window;
    window.resize(1280, 500);
    auto* layout = new QVBoxLayout(&window);
    auto* row = new PosterRow(&nam, &window);
    layout->addWidget(row);
    row->setPageAnimationDuration(0);
    window.show();
    pump(200);

    int pages = 1;
    bool appendQueued = false;
    QObject::connect(row, &PosterRow::loadMoreRequested, row, [&] {
        if (pages >= kPagingPages || appendQueued)
            return;
        appendQueued = true;
        // As if the page came over the network a moment later.
        QTimer::singleShot(20, row, [&] {
            row->addItems(all.mid(pages * kRowCards, kRowCards));
            ++pages;
            appendQueued = false;
        });
    });
    auto built = [&] {
        return !appendQueued && int(row->findChildren<PosterWidget*>().size()) >= pages * kRowCards;
    };
    row->setItems(all.mid(0, kRowCards), QStringLiteral("serien"));
    runUntil(built, 10000, 5);
    settlePosters();
    pump(200);

    const qint64 start = residentBytes();
    qint64 peak = start;
    QScrollBar* bar = row->scrollBar();
    for (int step = 0; step < 10 * kPagingPages * kRowCards; ++step) {
        if (pages >= kPagingPages && built() && bar->value() >= bar->maximum())
            break;
        row->scrollPage(1);
        runUntil(built, 10000, 5);
        settlePosters();
        peak = std::max(peak, residentBytes());
    }
    pump(300);
    settlePosters();
    const qint64 end = residentBytes();
    peak = std::max(peak, end);
    std::printf("paging-child %lld %lld %lld %d %d\n", static_cast<long long>(start), static_cast<long long>(peak),
                static_cast<long long>(end), int(row->findChildren<PosterWidget*>().size()),
                int(fake.imageRequests().size()));
    std::fflush(stdout);
    return 0;
}

void benchPaging()
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--paging-child"), QStringLiteral("1")});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished(5000);
        say(QStringLiteral("memory while paging: no figure (the child process did not finish)"));
        return;
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 6 || f.at(0) != "paging-child")
            continue;
        const double start = f.at(1).toLongLong() / 1e6;
        const double peak = f.at(2).toLongLong() / 1e6;
        const double end = f.at(3).toLongLong() / 1e6;
        const int cards = f.at(4).toInt();
        const int downloads = f.at(5).toInt();
        QString text = QStringLiteral("memory while paging one row through %1 pages (%2 cards, whole process): "
                                      "%3 MB after the first page, peak %4 MB, %5 MB at the end (%6 MB per card added)")
                           .arg(kPagingPages)
                           .arg(cards)
                           .arg(start, 0, 'f', 0)
                           .arg(peak, 0, 'f', 0)
                           .arg(end, 0, 'f', 0)
                           .arg(cards > kRowCards ? (end - start) / (cards - kRowCards) : 0.0, 0, 'f', 3);
        if (downloads > 0)
            text += QStringLiteral(" (%1 downloads despite the cache)").arg(downloads);
        say(text);
        return;
    }
    say(QStringLiteral("memory while paging: no figure (the child process failed)"));
}

// The offscreen platform warns about every window with a fixed size, which
// says nothing about the cards and buries the figures.
QtMessageHandler defaultMessageHandler = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (defaultMessageHandler)
        defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    int childPercent = 0;
    bool pagingRun = false;
    // "--only stall" runs one part, for a profiler.
    QByteArray only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
        if (qstrcmp(argv[i], "--memory-child") == 0)
            childPercent = QByteArray(argv[i + 1]).toInt();
        if (qstrcmp(argv[i], "--paging-child") == 0)
            pagingRun = true;
    }

    defaultMessageHandler = qInstallMessageHandler(quietMessages);
    BenchEnv env;
    if (!env.isValid()) {
        std::fprintf(stderr, "bench_posters: no temporary folder\n");
        return 1;
    }
    EventTimingApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    app.setAttribute(Qt::AA_Use96Dpi, true);

    if (childPercent > 0)
        return memoryChild(childPercent);
    if (pagingRun)
        return pagingChild();

    const Clock::time_point start = Clock::now();
    ImageServer server;
    if (!server.isListening()) {
        std::fprintf(stderr, "bench_posters: the fake image server does not listen\n");
        return 1;
    }
    Config::setInstance(server.catalogueConfig());
    PosterWidget::setDefaultCardSize(100, false);

    QList<QByteArray> images;
    images.reserve(kPipelinePosters);
    for (int i = 0; i < kPipelinePosters; ++i)
        images.append(FakeCatalogue::posterImage(posterName("source", i)));

    say(QStringLiteral("machine: first touch of 3 MB of fresh memory %1 ms (a 720 x 1040 master is 3 MB)")
            .arg(firstTouchMs(size_t(3) << 20), 0, 'f', 1));
    const auto wanted = [&only](const char* part) { return only.isEmpty() || only == part; };
    if (wanted("pipeline"))
        benchPipeline(images, server);
    if (wanted("memory"))
        benchMemory();
    if (wanted("paging"))
        benchPaging();
    if (wanted("stall"))
        benchStall(images, server);
    if (wanted("rows"))
        benchRowBuild(server, images);

    say(QStringLiteral("(bench_posters: %1 s)").arg(msSince(start) / 1000.0, 0, 'f', 1));
    return 0;
}
