#pragma once

// Small helpers shared by the benchmarks: timing, printing, the event loop.

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace Bench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double msSince(Clock::time_point from)
{
    return msBetween(from, Clock::now());
}

// One line on standard output, flushed at once so progress shows in logs.
inline void say(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Resident memory of this process (Linux); -1 where it cannot be read.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

// Runs the event loop for a while.
inline void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Times every event the GUI thread dispatches from its loop (the outermost
// notify()), so a long one shows itself directly rather than as the lateness
// of a probe timer that queues behind the shimmer. Nested sends (a paint
// inside an update request) count towards the event that made them.
class EventTimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void startTiming()
    {
        longest = 0.0;
        longestWhat.clear();
        overFrame = 0;
        timing = true;
    }
    void stopTiming() { timing = false; }

    double longestMs() const { return longest; }
    // "QTimerEvent to PosterRow": which kind of event took longest.
    QString longestEvent() const { return longestWhat; }
    int eventsOverAFrame() const { return overFrame; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Other threads' events may pass through here as well.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (!timing || depth > 0) {
            ++depth;
            const bool result = QApplication::notify(receiver, event);
            --depth;
            return result;
        }
        const int type = int(event->type());
        const char* className = receiver ? receiver->metaObject()->className() : "null";
        ++depth;
        const Clock::time_point start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        const double ms = msSince(start);
        --depth;
        if (ms > 16.0)
            ++overFrame;
        if (ms > longest) {
            longest = ms;
            longestWhat = QStringLiteral("event type %1 to %2").arg(type).arg(QLatin1String(className));
        }
        return result;
    }

private:
    bool timing = false;
    int depth = 0;
    double longest = 0.0;
    QString longestWhat;
    int overFrame = 0;
};

inline EventTimingApplication* eventTimer()
{
    return dynamic_cast<EventTimingApplication*>(QCoreApplication::instance());
}

// HOME and XDG folders of the run's own below TMPDIR, removed at exit: the
// poster cache gets filled there, a stray run never reaches a real one, and
// child processes inherit them. No configuration file is written: every
// service address is the default unless a benchmark writes configPath().
class BenchEnv
{
public:
    BenchEnv()
        : root(QDir::tempPath() + QStringLiteral("/tarvelo-bench-XXXXXX"))
    {
        const QString base = root.path();
        const QString runtime = base + QStringLiteral("/runtime");
        for (const QString& sub : {QStringLiteral("/data"), QStringLiteral("/config"), QStringLiteral("/cache")})
            QDir().mkpath(base + sub);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", base.toLocal8Bit());
        qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (base + QStringLiteral("/cache")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        qputenv("TARVELO_CONFIG", configPath().toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    bool isValid() const { return root.isValid(); }
    QString configPath() const { return root.path() + QStringLiteral("/tarvelo.json"); }
    QString dataFolder() const { return root.path() + QStringLiteral("/data/Tarvelo/Tarvelo"); }

private:
    QTemporaryDir root;
};

} // namespace Bench
