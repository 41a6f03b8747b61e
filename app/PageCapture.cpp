/*
 * Saves a picture of a whole scrollable page, including what lies outside the viewport, as a chain
 * of timers on the event loop. schedule() resizes the window, then the page is scrolled step by
 * step to its end, laid out at full height and rendered into a file. One shared Run carries
 * targets, delays and callback from step to step.
 */
#include "app/PageCapture.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace PageCapture {

Targets findTargets(QWidget& window)
{
    Targets t;
    t.scroll = window.findChild<QScrollArea*>(QStringLiteral("trScroll"));
    t.page = window.findChild<QWidget*>(QStringLiteral("trPage"));
    return t;
}

QString pathFromArguments(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--capture-page"));
    if (at < 0 || at + 1 >= arguments.size())
        return QString();
    return arguments.at(at + 1);
}

namespace {

// The pending timers' lambdas share ownership, so a Run outlives schedule(). The widgets are not
// owned: a QPointer turns null when its widget is destroyed, so the steps test them again after a
// wait.
struct Run
{
    QPointer<QWidget> window;
    QPointer<QScrollArea> scroll;
    QPointer<QWidget> page;
    QString path;
    Timings timings;
    std::function<void(int)> finish;
};

void render(const std::shared_ptr<Run>& run)
{
    if (!run->page) {
        run->finish(SaveFailed);
        return;
    }
    QPixmap pixmap(run->page->size());
    // A new pixmap's content is undefined, and DrawChildren alone leaves out the page's own
    // background, so unpainted areas stay transparent.
    pixmap.fill(Qt::transparent);
    run->page->render(&pixmap, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    if (pixmap.save(run->path)) {
        qInfo().noquote() << "capture-page: wrote" << run->path << pixmap.size();
        run->finish(Written);
    } else {
        qWarning().noquote() << "capture-page: save failed" << run->path;
        run->finish(SaveFailed);
    }
}

void layOutFullPage(const std::shared_ptr<Run>& run)
{
    if (!run->scroll || !run->page) {
        run->finish(SaveFailed);
        return;
    }
    run->scroll->verticalScrollBar()->setValue(0);
    // Must precede the resize: a resizable scroll area would fit the page to its viewport again.
    run->scroll->setWidgetResizable(false);
    const int width = run->scroll->viewport()->width();
    run->page->resize(width, run->page->sizeHint().height());
    const int items = run->page->layout() ? run->page->layout()->count() : 0;
    qInfo().noquote() << "capture-page: page" << run->page->width() << "x" << run->page->height()
                      << "layout items" << items;
    QTimer::singleShot(run->timings.renderMs, run->window, [run] { render(run); });
}

void startScrolling(const std::shared_ptr<Run>& run)
{
    if (!run->window || !run->scroll)
        return;
    auto* timer = new QTimer(run->window);
    timer->setInterval(run->timings.stepMs);
    QObject::connect(timer, &QTimer::timeout, run->window, [run, timer] {
        if (!run->scroll) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QScrollBar* bar = run->scroll->verticalScrollBar();
        if (bar->value() < bar->maximum()) {
            // A 900 pixel viewport moves by 760, keeping 140 of overlap; a 300 pixel one moves by
            // the minimum of 240. The maximum is read afresh on each tick, so a page that grows
            // meanwhile is followed to its new end.
            const int step = qMax(240, run->scroll->viewport()->height() - 140);
            bar->setValue(qMin(bar->maximum(), bar->value() + step));
            return;
        }
        timer->stop();
        timer->deleteLater();
        QTimer::singleShot(run->timings.bottomMs, run->window, [run] { layOutFullPage(run); });
    });
    timer->start();
}

} // namespace

void schedule(QWidget& window, const Targets& targets, const QString& path, const Timings& timings,
              std::function<void(int)> finish)
{
    auto run = std::make_shared<Run>();
    run->window = &window;
    run->scroll = targets.scroll;
    run->page = targets.page;
    run->path = path;
    run->timings = timings;
    // Without a callback, the result becomes the application's exit code.
    run->finish = finish ? std::move(finish) : [](int code) { QCoreApplication::exit(code); };

    QTimer::singleShot(timings.settleMs, &window, [run] {
        if (!run->window)
            return;
        // A maximized or full-screen window goes back to normal first, so that the requested size
        // can apply.
        run->window->showNormal();
        run->window->resize(run->timings.width, run->timings.height);
        QTimer::singleShot(run->timings.resizeMs, run->window, [run] { startScrolling(run); });
    });
}

} // namespace PageCapture
