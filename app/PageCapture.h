#pragma once

#include <QString>
#include <functional>

class QScrollArea;
class QWidget;

// Renders the whole start page into an image file after a timed walk through
// the page, so that every section has built and loaded its posters.
namespace PageCapture {

struct Targets
{
    QScrollArea* scroll = nullptr; // "trScroll"
    QWidget* page = nullptr;       // "trPage"
    bool isValid() const { return scroll && page; }
};

struct Timings
{
    int settleMs = 12000;     // before the window leaves the maximised state
    int resizeMs = 3000;      // after the resize, before scrolling starts
    int stepMs = 650;         // one scroll step
    int bottomMs = 6000;      // after the last step
    int renderMs = 1500;      // after the page is laid out at full height
    int width = 1000;
    int height = 900;
};

// Exit codes of a capture run.
enum ExitCode { Written = 0, SaveFailed = 1, TargetsMissing = 2 };

// Finds the page scroll area and the page among the window's descendants.
Targets findTargets(QWidget& window);

// The option's path: the argument after "--capture-page" (exact spelling),
// or an empty string when the option is absent or has no argument.
QString pathFromArguments(const QStringList& arguments);

// Arms the capture. finish is called once with the exit code when the image
// was written or could not be saved; by default it ends the event loop.
void schedule(QWidget& window, const Targets& targets, const QString& path,
              const Timings& timings = Timings(), std::function<void(int)> finish = {});

} // namespace PageCapture
