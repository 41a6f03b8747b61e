#include "browse/BackdropImage.h"
#include "browse/BackdropWidget.h"
#include "browse/MainWindow.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

struct MainWindowTestProbe
{
    static BackdropWidget* backdrop(MainWindow& w) { return w.backdrop; }
    static QImage& image(MainWindow& w) { return w.backdropImage; }
    static QImage& softMaster(MainWindow& w) { return w.backdropSoftMaster; }
    static QString& shownPath(MainWindow& w) { return w.backdropShownPath; }
    static QString& requestedPath(MainWindow& w) { return w.backdropRequestedPath; }
    static int& retries(MainWindow& w) { return w.backdropRetries; }
    static QStringList& paths(MainWindow& w) { return w.backdropPaths; }
    static int& index(MainWindow& w) { return w.backdropIndex; }
    static QTimer* timer(MainWindow& w) { return w.backdropTimer; }
    static QTimer* resumeTimer(MainWindow& w) { return w.backdropResumeTimer; }
    static QMap<QString, PosterRow*>& rows(MainWindow& w) { return w.rows; }
    static Keybindings& keys(MainWindow& w) { return w.keybindings; }
    static QWidget* central(MainWindow& w) { return w.centralWidget(); }
    static void posterRead(MainWindow& w, const QString& path, const QImage& image, const QImage& soft,
                           const QImage& frame)
    {
        w.backdropPosterRead(path, image, soft, frame);
    }
};

using Probe = MainWindowTestProbe;

namespace {

QImage solidImage(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

MediaItem item(int id, const QString& posterPath)
{
    MediaItem m;
    m.id = id;
    m.title = QStringLiteral("Titel %1").arg(id);
    m.posterPath = posterPath;
    return m;
}

QList<MediaItem> itemsWithPosters(int count)
{
    QList<MediaItem> list;
    for (int i = 0; i < count; ++i)
        list.append(item(i + 1, QStringLiteral("/p%1.jpg").arg(i)));
    return list;
}

void cachePoster(const QString& path)
{
    PosterWidget::saveMasterImage(path, PosterWidget::masterImageFromData(FakeCatalogue::posterImage(path)));
}

// True once a timer armed now for `ms` has fired. Timers fire in the order
// they fall due, so every one armed before with a shorter interval has fired
// too, however loaded the machine; a fixed wait cannot promise that.
bool waitPast(int ms)
{
    bool fired = false;
    QObject context;
    QTimer::singleShot(ms, &context, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, ms + 30000);
}

// The running hover animation a card uses for the auto-focus highlight.
bool isHighlighted(PosterWidget* card)
{
    const auto animations = card->findChildren<QPropertyAnimation*>();
    for (QPropertyAnimation* animation : animations) {
        if (animation->propertyName() == "hoverScale" && animation->targetObject() == card)
            return animation->endValue().toDouble() > 1.0 || card->currentHoverScale() > 1.0;
    }
    return false;
}

} // namespace

class TestBackdrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstImageShowsWithoutFadeLaterOnesFade();
    void refreshCutsFrameForNewSize();
    void frameForAnOldSizeIsMadeAgain();
    void trendingPathsReplaceAndAppend();
    void samePathsTwiceDoNotRestartTimer();
    void rotationStepsWrapsAndRetries();
    void rotationWithMorePostersThanPaths();
    void retriesEndAfterSixteen();
    void newerRequestVoidsOlderRetries();
    void pauseAndResume();
    void resumeWithoutCardsDoesNothing();
    void rendersBehindDarkPage();

private:
    MainWindow* makeWindow(const QSize& size = QSize(1280, 900));
    PosterRow* installTrendingRow(MainWindow& window, const QList<MediaItem>& items);

    std::unique_ptr<MainWindow> window;
};

void TestBackdrop::init()
{
    TestEnv::resetDataFolder();
}

void TestBackdrop::cleanup()
{
    window.reset();
}

MainWindow* TestBackdrop::makeWindow(const QSize& size)
{
    window = std::make_unique<MainWindow>();
    window->showNormal();
    window->resize(size);
    QCoreApplication::processEvents();
    return window.get();
}

PosterRow* TestBackdrop::installTrendingRow(MainWindow& w, const QList<MediaItem>& items)
{
    // A row of its own, with every card attached at once, so the test
    // decides when the cards exist.
    auto* row = new PosterRow(nullptr, Probe::central(w));
    row->setGeometry(0, 0, 1000, 460);
    row->setItems(items, QString());
    row->show();
    row->raise();
    QCoreApplication::processEvents();
    Probe::rows(w).insert(QStringLiteral("trending"), row);
    return row;
}

// ---------------------------------------------------------------------------
// The window

void TestBackdrop::firstImageShowsWithoutFadeLaterOnesFade()
{
    MainWindow& w = *makeWindow();
    BackdropWidget* backdrop = Probe::backdrop(w);
    QVERIFY(backdrop);
    QVERIFY(backdrop->isHidden());
    QVERIFY(w.backdropFrame().isNull());

    w.setBackdropImage(QImage()); // ignored
    QVERIFY(Probe::image(w).isNull());

    const QImage poster = solidImage(QSize(360, 520), QColor(200, 40, 40));
    w.setBackdropImage(poster);
    QVERIFY(backdrop->isVisible());
    QCOMPARE(backdrop->geometry(), Probe::central(w)->rect());
    QCOMPARE(backdrop->currentFrame().size(), Probe::central(w)->size());
    QVERIFY(!backdrop->fadeAnimationObject());
    QCOMPARE(Probe::softMaster(w).size(), QSize(240, 347));
    // Below the page.
    QCOMPARE(Probe::central(w)->children().indexOf(backdrop), 0);

    w.setBackdropImage(solidImage(QSize(360, 520), QColor(40, 40, 200)));
    QVERIFY(backdrop->fadeAnimationObject());
    QCOMPARE(backdrop->fadeAnimationObject()->state(), QAbstractAnimation::Running);
    QVERIFY(!backdrop->nextFrame().isNull());
}

void TestBackdrop::refreshCutsFrameForNewSize()
{
    MainWindow& w = *makeWindow(QSize(1000, 700));
    BackdropWidget* backdrop = Probe::backdrop(w);
    w.refreshBackdrop(); // no master yet: nothing
    QVERIFY(backdrop->isHidden());

    w.setBackdropImage(solidImage(QSize(360, 520), Qt::darkCyan));
    w.setBackdropImage(solidImage(QSize(360, 520), Qt::darkMagenta)); // fading
    w.resize(1200, 820);
    QCoreApplication::processEvents();
    w.refreshBackdrop();
    const QSize central = Probe::central(w)->size();
    QCOMPARE(backdrop->geometry(), QRect(QPoint(0, 0), central));
    QCOMPARE(backdrop->currentFrame().size(), central);
    QVERIFY(backdrop->nextFrame().isNull());
    QCOMPARE(backdrop->fadeAnimationObject()->state(), QAbstractAnimation::Stopped);
    QCOMPARE(w.backdropFrame(), BackdropImage::frameForSize(Probe::softMaster(w), central));
}

void TestBackdrop::frameForAnOldSizeIsMadeAgain()
{
    // The workers make the frame for the size the page had when the poster
    // was asked for; the window may have another size when it comes.
    MainWindow& w = *makeWindow(QSize(1000, 700));
    BackdropWidget* backdrop = Probe::backdrop(w);
    const QImage red = solidImage(QSize(360, 520), QColor(200, 40, 40));
    const QImage soft = BackdropImage::softBackdropMaster(red, Probe::keys(w).backdropBlurPercent);
    Probe::requestedPath(w) = QStringLiteral("/red.jpg");
    Probe::posterRead(w, QStringLiteral("/red.jpg"), red, soft, BackdropImage::frameForSize(soft, QSize(300, 200)));
    QTRY_VERIFY(backdrop->isVisible());
    const QSize central = Probe::central(w)->size();
    QCOMPARE(backdrop->currentFrame().size(), central);
    QCOMPARE(backdrop->currentFrame().toImage(), BackdropImage::frameForSize(soft, central));

    // A frame still being made is dropped when a newer picture is shown.
    const QImage blue = solidImage(QSize(360, 520), QColor(40, 40, 200));
    Probe::requestedPath(w) = QStringLiteral("/blue.jpg");
    Probe::posterRead(w, QStringLiteral("/blue.jpg"), blue,
                      BackdropImage::softBackdropMaster(blue, Probe::keys(w).backdropBlurPercent),
                      solidImage(QSize(300, 200), Qt::blue));
    const QImage green = solidImage(QSize(360, 520), QColor(40, 200, 40));
    w.setBackdropImage(green);
    PosterWidget::posterPool()->waitForDone();
    QVERIFY(waitPast(50));
    QCOMPARE(Probe::image(w), green);
    const QImage shown = backdrop->nextFrame().isNull() ? backdrop->currentFrame().toImage()
                                                        : backdrop->nextFrame().toImage();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    QVERIFY2(middle.green() > middle.blue() && middle.green() > middle.red(), qPrintable(middle.name()));

    // A resize stretches the shown frame over the new size at once; the
    // frame made for it follows from the workers, without a cross-fade.
    QTRY_VERIFY_WITH_TIMEOUT(backdrop->nextFrame().isNull(), 5000);
    w.resize(1200, 820);
    QCoreApplication::processEvents();
    const QSize resized = Probe::central(w)->size();
    QVERIFY(resized != central);
    QCOMPARE(backdrop->geometry(), QRect(QPoint(0, 0), resized));
    QTRY_COMPARE(backdrop->currentFrame().size(), resized);
    QVERIFY(backdrop->nextFrame().isNull());
    QCOMPARE(backdrop->currentFrame().toImage(), BackdropImage::frameForSize(Probe::softMaster(w), resized));
}

void TestBackdrop::trendingPathsReplaceAndAppend()
{
    MainWindow& w = *makeWindow();
    QList<MediaItem> first = {item(1, "/a.jpg"), item(2, QString()), item(3, "/b.jpg"), item(4, "/a.jpg"),
                              item(5, "/c.jpg")};
    w.setTrendingBackdropPaths({}, false); // nothing
    QVERIFY(!Probe::timer(w));

    w.setTrendingBackdropPaths(first, false);
    QCOMPARE(Probe::paths(w), QStringList({"/a.jpg", "/b.jpg", "/c.jpg"}));
    QCOMPARE(Probe::index(w), 0);
    QCOMPARE(Probe::requestedPath(w), QStringLiteral("/a.jpg"));
    QVERIFY(Probe::timer(w)->isActive());
    QCOMPARE(Probe::timer(w)->interval(), 6500);
    QVERIFY(!Probe::timer(w)->isSingleShot());

    // A further page extends the list; the position stays.
    Probe::index(w) = 2;
    w.setTrendingBackdropPaths({item(6, "/d.jpg"), item(7, "/b.jpg"), item(8, QString())}, true);
    QCOMPARE(Probe::paths(w), QStringList({"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"}));
    QCOMPARE(Probe::index(w), 2);
    QCOMPARE(Probe::requestedPath(w), QStringLiteral("/c.jpg"));

    // A page that adds nothing new changes nothing.
    w.setTrendingBackdropPaths({item(9, "/a.jpg")}, true);
    QCOMPARE(Probe::paths(w).size(), 4);

    // A fresh first page replaces the list and starts over.
    w.setTrendingBackdropPaths({item(10, "/x.jpg"), item(11, "/y.jpg")}, false);
    QCOMPARE(Probe::paths(w), QStringList({"/x.jpg", "/y.jpg"}));
    QCOMPARE(Probe::index(w), 0);
    QCOMPARE(Probe::requestedPath(w), QStringLiteral("/x.jpg"));

    // Items without posters only: nothing.
    w.setTrendingBackdropPaths({item(12, QString())}, false);
    QCOMPARE(Probe::paths(w), QStringList({"/x.jpg", "/y.jpg"}));
}

void TestBackdrop::samePathsTwiceDoNotRestartTimer()
{
    MainWindow& w = *makeWindow();
    const QList<MediaItem> items = itemsWithPosters(3);
    w.setTrendingBackdropPaths(items, false);
    QTimer* timer = Probe::timer(w);
    // A coarse timer may report more than its interval; a precise one tells
    // a restart apart.
    timer->setTimerType(Qt::PreciseTimer);
    timer->start();
    QTest::qWait(200);
    Probe::index(w) = 1;
    w.setTrendingBackdropPaths(items, false);
    QVERIFY2(timer->remainingTime() < 6400, qPrintable(QString::number(timer->remainingTime())));
    QCOMPARE(Probe::index(w), 1);

    // Appending to an empty list starts the rotation at its beginning.
    MainWindow& other = *makeWindow();
    Probe::index(other) = 4;
    other.setTrendingBackdropPaths(items, true);
    QCOMPARE(Probe::index(other), 0);
    QVERIFY(Probe::timer(other)->isActive());
}

void TestBackdrop::rotationStepsWrapsAndRetries()
{
    MainWindow& w = *makeWindow();
    const QList<MediaItem> items = itemsWithPosters(4);
    for (const QString path : {"/p0.jpg", "/p1.jpg", "/p3.jpg"})
        cachePoster(path);
    PosterRow* row = installTrendingRow(w, items);
    const QList<PosterWidget*> cards = row->findChildren<PosterWidget*>();
    QCOMPARE(cards.size(), 4);

    w.setTrendingBackdropPaths(items, false);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/p0.jpg"));
    QVERIFY(Probe::backdrop(w)->isVisible());

    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 1);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/p1.jpg"));
    QTRY_VERIFY_WITH_TIMEOUT(isHighlighted(cards.at(1)), 2000);
    const QImage shownImage = Probe::image(w);

    // Not cached yet: the previous image stays while it is retried.
    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 2);
    QCOMPARE(Probe::requestedPath(w), QStringLiteral("/p2.jpg"));
    QTRY_COMPARE(Probe::retries(w), 1);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/p1.jpg"));
    QCOMPARE(Probe::image(w), shownImage);
    cachePoster("/p2.jpg");
    QTRY_COMPARE_WITH_TIMEOUT(Probe::shownPath(w), QStringLiteral("/p2.jpg"), 2000);
    QCOMPARE(Probe::retries(w), 0);

    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 3);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/p3.jpg"));
    w.advanceBackdrop(); // the last card wraps to the first
    QCOMPARE(Probe::index(w), 0);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/p0.jpg"));

    // Requesting the shown path again reads nothing.
    Probe::image(w) = QImage();
    w.requestBackdropPoster("/p0.jpg");
    QVERIFY(Probe::image(w).isNull());
    w.requestBackdropPoster(QString());
    QCOMPARE(Probe::requestedPath(w), QStringLiteral("/p0.jpg"));
}

void TestBackdrop::rotationWithMorePostersThanPaths()
{
    MainWindow& w = *makeWindow();
    // Two cards share a poster and one has none: three cards, two paths.
    const QList<MediaItem> items = {item(1, "/q0.jpg"), item(2, QString()), item(3, "/q1.jpg")};
    cachePoster("/q0.jpg");
    cachePoster("/q1.jpg");

    w.setTrendingBackdropPaths(items, false);
    w.advanceBackdrop(); // no trending row yet: nothing
    QCOMPARE(Probe::index(w), 0);

    installTrendingRow(w, items);
    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 1);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/q1.jpg"));
    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 2);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/q1.jpg")); // the last path stays
    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 0);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/q0.jpg"));

    // A position beyond the cards (the row shrank) starts over.
    Probe::index(w) = 9;
    w.advanceBackdrop();
    QCOMPARE(Probe::index(w), 0);
}

void TestBackdrop::retriesEndAfterSixteen()
{
    MainWindow& w = *makeWindow();
    w.requestBackdropPoster("/never.jpg");
    QTRY_COMPARE(Probe::retries(w), 1);
    // Skip ahead to the last retry instead of waiting eight seconds.
    Probe::retries(w) = 15;
    w.requestBackdropPoster("/never.jpg");
    QTRY_COMPARE(Probe::retries(w), 16);
    QVERIFY(waitPast(650)); // the sixteenth retry runs and arms nothing more
    QCOMPARE(Probe::retries(w), 16);

    cachePoster("/never.jpg");
    QVERIFY(waitPast(650));
    QVERIFY(Probe::shownPath(w).isEmpty());

    // Asked again, it is looked up once more.
    w.requestBackdropPoster("/never.jpg");
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/never.jpg"));
    QVERIFY(!Probe::image(w).isNull());
}

void TestBackdrop::newerRequestVoidsOlderRetries()
{
    MainWindow& w = *makeWindow();
    w.requestBackdropPoster("/old.jpg");
    w.requestBackdropPoster("/new.jpg");
    QCOMPARE(Probe::requestedPath(w), QStringLiteral("/new.jpg"));
    QTRY_COMPARE(Probe::retries(w), 1);
    cachePoster("/old.jpg");
    QVERIFY(waitPast(650));
    QVERIFY(Probe::shownPath(w).isEmpty());
    cachePoster("/new.jpg");
    QTRY_COMPARE_WITH_TIMEOUT(Probe::shownPath(w), QStringLiteral("/new.jpg"), 10000);
}

void TestBackdrop::pauseAndResume()
{
    MainWindow& w = *makeWindow();
    const QList<MediaItem> items = itemsWithPosters(10);
    for (const MediaItem& m : items)
        cachePoster(m.posterPath);
    PosterRow* row = installTrendingRow(w, items);
    const QList<PosterWidget*> cards = row->findChildren<PosterWidget*>();
    w.setTrendingBackdropPaths(items, false);
    w.advanceBackdrop();
    QTRY_VERIFY_WITH_TIMEOUT(isHighlighted(cards.at(1)), 2000);

    w.pauseTrendingAutoScroll();
    QTimer* resume = Probe::resumeTimer(w);
    QVERIFY(resume);
    QVERIFY(resume->isSingleShot());
    QVERIFY(resume->isActive());
    QCOMPARE(resume->interval(), 10000);
    QVERIFY(!Probe::timer(w)->isActive());
    QVERIFY(!isHighlighted(cards.at(1)));

    // A new path list during the pause keeps the rotation stopped; a further
    // touch postpones the resume.
    w.setTrendingBackdropPaths(itemsWithPosters(10).mid(0, 9), false);
    QVERIFY(!Probe::timer(w)->isActive());
    w.setTrendingBackdropPaths(items, false);
    resume->setTimerType(Qt::PreciseTimer); // a coarse one may report less than it waits
    resume->start();
    QTest::qWait(300);
    w.pauseTrendingAutoScroll();
    QVERIFY2(resume->remainingTime() > 9750, qPrintable(QString::number(resume->remainingTime())));
    QVERIFY(!Probe::timer(w)->isActive());

    // The user left the row scrolled to its fourth card.
    row->scrollBar()->setValue(cards.at(3)->x());
    QCOMPARE(row->firstVisiblePosterIndex(), 3);
    resume->stop();
    w.resumeTrendingAutoScroll();
    QCOMPARE(Probe::index(w), 3);
    QVERIFY(Probe::timer(w)->isActive());
    QCOMPARE(Probe::timer(w)->interval(), 6500);
    QTRY_COMPARE(Probe::shownPath(w), QStringLiteral("/p3.jpg"));
    QTRY_VERIFY_WITH_TIMEOUT(isHighlighted(cards.at(3)), 2000);
}

void TestBackdrop::resumeWithoutCardsDoesNothing()
{
    MainWindow& w = *makeWindow();
    w.setTrendingBackdropPaths(itemsWithPosters(3), false);
    Probe::index(w) = 2;
    Probe::rows(w).remove(QStringLiteral("trending"));
    w.pauseTrendingAutoScroll(); // no row: the timers still pause
    QVERIFY(!Probe::timer(w)->isActive());
    w.resumeTrendingAutoScroll();
    QCOMPARE(Probe::index(w), 2);
    QVERIFY(!Probe::timer(w)->isActive());

    installTrendingRow(w, {});
    w.resumeTrendingAutoScroll();
    QCOMPARE(Probe::index(w), 2);
    QVERIFY(!Probe::timer(w)->isActive());
}

void TestBackdrop::rendersBehindDarkPage()
{
    MainWindow& w = *makeWindow(QSize(1280, 900));
    const QList<MediaItem> items = itemsWithPosters(8);
    for (const MediaItem& m : items)
        cachePoster(m.posterPath);
    // Every row shows the cached posters, as after a start with a filled cache.
    for (PosterRow* row : std::as_const(Probe::rows(w))) {
        if (row)
            row->setItems(items, QString());
    }
    w.setTrendingBackdropPaths(items, false);
    BackdropWidget* backdrop = Probe::backdrop(w);
    QTRY_VERIFY(backdrop->isVisible());
    QTest::qWait(1500); // posters decoded and revealed

    const QImage shot = w.grab().toImage();
    const QString folder = qEnvironmentVariable("TARVELO_SHOTS_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        shot.save(folder + QStringLiteral("/backdrop.png"));
    }
    backdrop->hide();
    const QImage bare = w.grab().toImage();
    backdrop->show();

    // Wherever the page is bare (the window's flat background without the
    // backdrop), the backdrop's frame shows through unchanged.
    // The page's own scroll bar is left out: its track is painted.
    const QImage frame = w.backdropFrame();
    const QPoint offset = Probe::central(w)->mapTo(&w, QPoint(0, 0));
    const auto* viewport = Probe::central(w)->findChild<QWidget*>(QStringLiteral("trViewport"));
    QVERIFY(viewport);
    const QRect page(viewport->mapTo(Probe::central(w), QPoint(0, 0)), viewport->size());
    int bareSpots = 0;
    int samples = 0;
    for (int y = page.top(); y <= page.bottom(); y += 17) {
        for (int x = page.left(); x <= page.right(); x += 23) {
            ++samples;
            const QPoint at = QPoint(x, y) + offset;
            if (bare.pixel(at) != qRgb(0x0A, 0x0A, 0x0F))
                continue;
            ++bareSpots;
            const QRgb seen = shot.pixel(at);
            const QRgb expected = frame.pixel(x, y);
            if (qAbs(qRed(seen) - qRed(expected)) > 3 || qAbs(qGreen(seen) - qGreen(expected)) > 3
                || qAbs(qBlue(seen) - qBlue(expected)) > 3)
                QFAIL(qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                     .arg(x).arg(y).arg(seen, 0, 16).arg(expected, 0, 16)));
        }
    }
    QVERIFY2(bareSpots > samples / 20, qPrintable(QStringLiteral("%1 of %2").arg(bareSpots).arg(samples)));
}

TARVELO_TEST_MAIN(TestBackdrop)
#include "tst_backdrop.moc"
