#include "browse/MainWindowTestProbe.h"
#include "posters/CacheManager.h"
#include "posters/PosterWidget.h"
#include "support/RecordingPlatform.h"

#include <QDialog>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QElapsedTimer>
#include <QMutex>
#include <QVBoxLayout>

#include <atomic>

using namespace MainWindowTest;

namespace {

// Whether a signal has a receiver; QObject keeps that protected, but a
// pointer to the member may be formed through a derived class.
struct SignalPeek : QObject
{
    static bool connected(const QObject* object, const QMetaMethod& signal)
    {
        auto isConnected = &SignalPeek::isSignalConnected;
        return (object->*isConnected)(signal);
    }
};

// Counts the wheel events that reach it.
class WheelCounter : public QLabel
{
public:
    using QLabel::QLabel;
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++wheels;
        event->accept();
    }
};

struct StepSnapshot
{
    QString step;
    bool services = false;
    QString accent;
    bool pageBuilt = false;
    QString scope;
    bool succeededConnected = false;
    bool resolverConnected = false;
    bool visible = false;
    bool maximized = false;
    bool sectionTimerMatchesQueue = false;
    int reportTimers = 0;
};

QList<StepSnapshot>& snapshots()
{
    static QList<StepSnapshot> list;
    return list;
}

int repeatingTimers(const MainWindow& w, int interval)
{
    int n = 0;
    for (QTimer* t : w.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        n += (t->interval() == interval && !t->isSingleShot() && t->isActive()) ? 1 : 0;
    return n;
}

void recordStep(MainWindow* w, const char* step)
{
    MainWindowTestProbe p{*w};
    StepSnapshot s;
    s.step = QString::fromLatin1(step);
    s.services = p.servicesReady();
    s.accent = Theme::accent().name();
    s.pageBuilt = w->findChild<QWidget*>(QStringLiteral("trPage")) != nullptr;
    s.scope = UserScope::mutableId();
    s.succeededConnected = SignalPeek::connected(p.auth(), QMetaMethod::fromSignal(&AuthService::succeeded));
    s.resolverConnected = SignalPeek::connected(p.scraper(), QMetaMethod::fromSignal(&WebScraper::scrapingError))
                          && SignalPeek::connected(p.scraper(), QMetaMethod::fromSignal(&WebScraper::urlReady));
    s.visible = w->isVisible();
    s.maximized = w->windowState().testFlag(Qt::WindowMaximized);
    s.sectionTimerMatchesQueue = p.sectionTimerMatchesQueue();
    s.reportTimers = repeatingTimers(*w, 15000);
    snapshots().append(s);
}

// Every prune the hook sees: when (on the test's clock) and on which thread.
QElapsedTimer g_pruneClock;
QMutex g_pruneMutex;
QList<QPair<qint64, QThread*>> g_prunes;
void notePruneThread()
{
    QMutexLocker lock(&g_pruneMutex);
    g_prunes.append({g_pruneClock.elapsed(), QThread::currentThread()});
}

// The first prune seen at or after `fromMs`; a null thread when none yet.
QPair<qint64, QThread*> pruneSince(qint64 fromMs)
{
    QMutexLocker lock(&g_pruneMutex);
    for (const auto& prune : g_prunes)
        if (prune.first >= fromMs)
            return prune;
    return {-1, nullptr};
}

} // namespace

// The window itself: start-up order, page skeleton, wheel, back-to-top,
// width rules, title bar, install id, deferred work and Escape.
class TestMainWindow : public QObject
{
    Q_OBJECT

    MainWindowFixture fixture;
    WheelCounter* sharedDeep = nullptr;

    std::unique_ptr<MainWindow> makeWindow(const QSize& size = QSize(1000, 800))
    {
        return MainWindowFixture::makeWindow(size);
    }

    // Makes the page tall enough to scroll, whatever the sections hold yet.
    static void makePageTall(MainWindowTestProbe& p)
    {
        p.scroll()->widget()->setMinimumHeight(6000);
        QTRY_VERIFY(p.bar()->maximum() > 3000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(fixture.start()); }
    void cleanupTestCase() { fixture.finish(); }

    void init()
    {
        if (!fixture.beginTest())
            sharedDeep = nullptr;
    }

    void cleanup()
    {
        MainWindowTestProbe::setStartupProbe(nullptr);
        CacheManager::setPruneHookForTesting(nullptr);
    }

    // The constructor's steps in order, each seen with the state it must
    // have left and none of the state of a later step.
    void constructorOrder()
    {
        TestEnv::writeFile(TestEnv::dataFolder() + QStringLiteral("/keybinds.json"),
                           "{\"secondaryColor\": \"#12ab34\"}");
        TestEnv::writeFile(sessionFile(), sessionJson({{"uid", "u-order"}, {"idToken", "t"}}));
        QJsonObject item{{"id", 7},       {"isMovie", false}, {"originalTitle", "Cached"}, {"posterPath", "/c.jpg"},
                         {"rating", 7.5}, {"title", "Cached"}};
        QJsonObject serien{{"trending", QJsonArray{item}}, {"popular", QJsonArray{item}}};
        TestEnv::writeFile(TestEnv::dataFolder() + QStringLiteral("/category_cache.json"),
                           QJsonDocument(QJsonObject{{"serien", serien}, {"savedAt", 1700000000}}).toJson());
        fixture.catalogue.server()->clearRequests();

        snapshots().clear();
        MainWindowTestProbe::setStartupProbe(&recordStep);
        MainWindow w;
        MainWindowTestProbe::setStartupProbe(nullptr);

        const QList<StepSnapshot> s = snapshots();
        QStringList steps;
        for (const StepSnapshot& x : s)
            steps << x.step;
        QCOMPARE(steps, QStringList({"services", "settings", "page", "session", "categories", "resolver", "shown",
                                     "deferred"}));

        // Services, the account client's first receiver, the timers.
        QVERIFY(s[0].services);
        QVERIFY(s[0].succeededConnected);
        QCOMPARE(s[0].accent, QStringLiteral("#8a8aff"));
        QVERIFY(!s[0].pageBuilt);
        // Settings read, accent applied; still no page.
        QCOMPARE(s[1].accent, QStringLiteral("#12ab34"));
        QVERIFY(!s[1].pageBuilt);
        // The page exists before the session is restored.
        QVERIFY(s[2].pageBuilt);
        QCOMPARE(s[2].scope, QString());
        QCOMPARE(s[3].scope, QStringLiteral("u-order"));
        // The resolver's answers are taken only once rows and session exist.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(!s[i].resolverConnected, qPrintable(s[i].step));
        QVERIFY(s[5].resolverConnected);
        QVERIFY(!s[5].visible);
        QVERIFY(s[6].visible);
        QVERIFY(s[6].maximized);
        // Deferred work: the section queue's timer exactly when something is
        // queued, and one repeating client-report timer.
        QCOMPARE(s[6].reportTimers, 0);
        QVERIFY(s[7].sectionTimerMatchesQueue);
        QCOMPARE(s[7].reportTimers, 1);

        QCOMPARE(w.windowTitle(), QStringLiteral("Tarvelo"));
        QCOMPARE(w.minimumSize(), QSize(320, 400));
        QTRY_VERIFY(!w.windowIcon().isNull());

        // Rows start from the cache file: the catalogue is not asked.
        QTest::qWait(300);
        QCOMPARE(fixture.catalogue.catalogueRequests().size(), 0);
    }

    void pageSkeleton()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        QWidget* central = w->centralWidget();
        QVERIFY(central);
        QCOMPARE(central->objectName(), QStringLiteral("trCentral"));
        auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("trScroll"));
        QVERIFY(scroll);
        QCOMPARE(scroll, p.scroll());
        QVERIFY(central->isAncestorOf(scroll));
        QCOMPARE(scroll->viewport()->objectName(), QStringLiteral("trViewport"));
        QVERIFY(scroll->widget());
        QCOMPARE(scroll->widget()->objectName(), QStringLiteral("trPage"));
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(scroll->widget()->layout()->contentsMargins(), QMargins(0, 0, 0, 24));

        auto* top = w->findChild<HoverButton*>(QStringLiteral("scrollTopBtn"));
        QVERIFY(top);
        QCOMPARE(top->parentWidget(), central);
        QVERIFY(!scroll->isAncestorOf(top));
        QCOMPARE(top->size(), QSize(46, 46));
        QCOMPARE(top->radius(), 23);
        QCOMPARE(top->toolTip(), QStringLiteral("Nach oben"));
        QVERIFY(top->isHidden());
    }

    void netCache()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        QVERIFY(p.netCache());
        QCOMPARE(p.nam()->cache(), p.netCache());
        QCOMPARE(p.netCache()->cacheDirectory(), TestEnv::dataFolder() + QStringLiteral("/net-cache/"));
        QCOMPARE(p.netCache()->maximumCacheSize(), qint64(83886080));
    }

    void wheel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<int>("expected"); // -1: the maximum
        QTest::addColumn<int>("duration"); // 0: no animation started

        QTest::newRow("notch up") << 1000 << QPoint() << QPoint(0, 120) << 850 << 160;
        QTest::newRow("notch down") << 1000 << QPoint() << QPoint(0, -120) << 1150 << 160;
        QTest::newRow("touchpad") << 1000 << QPoint(0, 37) << QPoint(0, 120) << 963 << 90;
        QTest::newRow("small step rounds half away") << 1000 << QPoint() << QPoint(0, 2) << 997 << 160;
        QTest::newRow("small step down") << 1000 << QPoint() << QPoint(0, -2) << 1003 << 160;
        QTest::newRow("tiny step rounds to 1") << 1000 << QPoint() << QPoint(0, 1) << 999 << 160;
        QTest::newRow("up at the top") << 0 << QPoint() << QPoint(0, 120) << 0 << 0;
        QTest::newRow("clamped at the end") << -1 << QPoint() << QPoint(0, -360) << -1 << 0;
        QTest::newRow("horizontal only") << 1000 << QPoint() << QPoint(120, 0) << 1000 << 0;
    }

    // Wheel input anywhere inside the page scrolls the page and never
    // reaches the widget under the cursor.
    void wheel()
    {
        QFETCH(int, start);
        QFETCH(QPoint, pixel);
        QFETCH(QPoint, angle);
        QFETCH(int, expected);
        QFETCH(int, duration);

        MainWindowTestProbe p{fixture.sharedWindow()};
        if (!sharedDeep) {
            auto* holder = new QWidget;
            auto* holderLayout = new QVBoxLayout(holder);
            sharedDeep = new WheelCounter(QStringLiteral("deep"));
            holderLayout->addWidget(sharedDeep);
            qobject_cast<QVBoxLayout*>(p.scroll()->widget()->layout())->insertWidget(0, holder);
            makePageTall(p);
        }
        WheelCounter* deep = sharedDeep;

        QScrollBar* bar = p.bar();
        if (p.wheelAnimation())
            p.wheelAnimation()->stop(); // the last tick of the previous row
        bar->setValue(start < 0 ? bar->maximum() : start);
        if (expected < 0)
            expected = bar->maximum();
        const int before = bar->value();

        QWheelEvent event(QPointF(5, 5), deep->mapToGlobal(QPointF(5, 5)), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QVERIFY(QApplication::sendEvent(deep, &event));
        QCOMPARE(deep->wheels, 0);

        if (duration == 0) {
            QVERIFY(!p.wheelAnimation() || p.wheelAnimation()->state() != QAbstractAnimation::Running);
            QTest::qWait(50);
            QCOMPARE(bar->value(), before);
            return;
        }
        QVERIFY(p.wheelAnimation());
        QCOMPARE(p.wheelAnimation()->duration(), duration);
        QCOMPARE(p.wheelAnimation()->startValue().toInt(), before);
        QCOMPARE(p.wheelAnimation()->endValue().toInt(), expected);
        QCOMPARE(p.wheelAnimation()->easingCurve().type(), QEasingCurve::OutCubic);
        QTRY_COMPARE_WITH_TIMEOUT(p.wheelAnimation()->state(), QAbstractAnimation::Stopped, 2000);
        QCOMPARE(bar->value(), expected);
    }

    // A second step while the first still runs starts from where the page
    // is, and the one animation object is reused.
    void wheelStepsReuseAnimation()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        makePageTall(p);
        p.bar()->setValue(1000);
        QWidget* page = p.scroll()->widget();
        QWheelEvent first(QPointF(5, 5), page->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page, &first);
        QPropertyAnimation* animation = p.wheelAnimation();
        QVERIFY(animation);
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // Half way, set here rather than waited for: on a busy machine the
        // first step may end before the test looks again.
        animation->setCurrentTime(animation->duration() / 2);
        const int mid = p.bar()->value();
        QVERIFY(mid > 1000 && mid < 1150);
        QWheelEvent second(QPointF(5, 5), page->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page, &second);
        QCOMPARE(p.wheelAnimation(), animation);
        QVERIFY(qAbs(animation->startValue().toInt() - mid) <= 2 * 150);
        QCOMPARE(animation->endValue().toInt(), animation->startValue().toInt() + 150);
    }

    // Wheel input outside the page scroll area goes to its receiver.
    void wheelOutsidePageNotConsumed()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        makePageTall(p);
        p.bar()->setValue(1000);

        QDialog dialog(w.get());
        auto* inDialog = new WheelCounter(QStringLiteral("dialog"), &dialog);
        dialog.show();
        QWheelEvent overDialog(QPointF(5, 5), inDialog->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(inDialog, &overDialog);
        QCOMPARE(inDialog->wheels, 1);

        // The floating back-to-top button lies over the page but outside it.
        auto* inCentral = new WheelCounter(QStringLiteral("floating"), w->centralWidget());
        inCentral->show();
        QWheelEvent overFloating(QPointF(5, 5), inCentral->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(inCentral, &overFloating);
        QCOMPARE(inCentral->wheels, 1);

        QTest::qWait(50);
        QCOMPARE(p.bar()->value(), 1000);
    }

    void backToTop()
    {
        auto w = makeWindow(QSize(1000, 800));
        MainWindowTestProbe p{*w};
        makePageTall(p);
        HoverButton* top = p.scrollTopBtn();
        QWidget* central = w->centralWidget();
        QCOMPARE(top->pos(), QPoint(central->width() - 79, central->height() - 79));

        p.bar()->setValue(301);
        QVERIFY(top->isVisible());
        QCOMPARE(lastWidgetChild(central), top);
        p.bar()->setValue(300);
        QVERIFY(!top->isVisible());
        p.bar()->setValue(2400);
        QVERIFY(top->isVisible());

        // A widget added over the page later does not cover the button once
        // the window is resized.
        auto* overlay = new QWidget(central);
        overlay->show();
        QCOMPARE(lastWidgetChild(central), overlay);
        w->resize(700, 600);
        QTRY_COMPARE(central->size(), QSize(700, 600));
        QCOMPARE(top->pos(), QPoint(700 - 79, 600 - 79));
        QCOMPARE(lastWidgetChild(central), top);

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(top, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.bar()->value(), 0, 3000);
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(!top->isVisible());
        // Finished animations delete themselves; at the top a click starts none.
        QTRY_COMPARE(w->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly).size(),
                     p.wheelAnimation() ? 1 : 0);
        w->scrollToTop();
        QCOMPARE(w->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly).size(), p.wheelAnimation() ? 1 : 0);
    }

    // The window applies the width rules to its own widgets.
    void responsiveWindow()
    {
        auto w = makeWindow(QSize(1280, 800));
        MainWindowTestProbe p{*w};
        QVERIFY(p.titleLabel() && p.aliasBtn() && p.topHistoryBtn() && p.modeToggleBtn());
        QVERIFY(p.nowWatchingCard() && p.nowWatchingPoster() && p.nowWatchingSeasonBtn() && p.nowWatchingEpisode());
        QVERIFY(p.searchInput() && p.searchResultsSection() && p.searchGrid());
        QVERIFY(!p.titleLabel()->isHidden());
        QVERIFY(!p.aliasBtn()->isHidden());
        QCOMPARE(p.topHistoryBtn()->text(), QStringLiteral("  Verlauf"));
        QCOMPARE(p.topHistoryBtn()->size(), QSize(108, 34));
        QCOMPARE(p.modeToggleBtn()->text(), QStringLiteral("Serien"));
        QCOMPARE(p.nowWatchingCard()->maximumWidth(), 760);
        QCOMPARE(p.searchInput()->maximumWidth(), 950);
        QCOMPARE(p.searchGrid()->maximumWidth(), 1248);

        w->resize(420, 800);
        QTRY_COMPARE(w->width(), 420);
        QVERIFY(p.titleLabel()->isHidden());
        QVERIFY(p.aliasBtn()->isHidden());
        QCOMPARE(p.topHistoryBtn()->text(), QString());
        QCOMPARE(p.topHistoryBtn()->size(), QSize(42, 34));
        QCOMPARE(p.modeToggleBtn()->text(), QStringLiteral("S"));
        QCOMPARE(p.modeToggleBtn()->width(), 40);
        QCOMPARE(p.nowWatchingCard()->maximumWidth(), 388);
        QVERIFY(p.nowWatchingPoster()->isHidden());
        QVERIFY(p.nowWatchingSeasonBtn()->isHidden());
        QVERIFY(!p.nowWatchingEpisode()->isHidden());

        w->resize(320, 800);
        QTRY_COMPARE(w->width(), 320);
        for (QWidget* content : {p.nowWatchingCard(), static_cast<QWidget*>(p.searchInput()),
                                 p.searchResultsSection(), p.searchGrid()})
            QCOMPARE(content->maximumWidth(), 288);
        QVERIFY(p.nowWatchingEpisode()->isHidden());
    }

    void titleBarColorsOnce()
    {
        RecordingPlatform platform;
        auto w = makeWindow();
        QTRY_COMPARE(platform.titleBarColors.size(), 1);
        QTest::qWait(100);
        QCOMPARE(platform.titleBarColors.size(), 1);
        QCOMPARE(platform.titleBarColors[0].caption, QColor(QStringLiteral("#0A0A0F")));
        QCOMPARE(platform.titleBarColors[0].text, QColor(QStringLiteral("#F2F2F7")));
        QCOMPARE(platform.titleBarColors[0].border, QColor(QStringLiteral("#1A1A24")));
    }

    void installIdCreatedOnceAndKept()
    {
        QVERIFY(!QSettings().contains(QStringLiteral("installId")));
        QString first;
        {
            MainWindow w;
            first = QSettings().value(QStringLiteral("installId")).toString();
        }
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY2(uuid.match(first).hasMatch(), qPrintable(first));
        {
            MainWindow w;
        }
        QCOMPARE(QSettings().value(QStringLiteral("installId")).toString(), first);

        // A stored id is never replaced.
        QSettings().setValue(QStringLiteral("installId"), QStringLiteral("kept-id"));
        {
            MainWindow w;
        }
        QCOMPARE(QSettings().value(QStringLiteral("installId")).toString(), QStringLiteral("kept-id"));
    }

    void clientReportNamesSessionOfTheMoment_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("guest");
        QTest::newRow("signed out") << QString() << QString() << QString() << QString() << true;
        QTest::newRow("user name") << "u1" << "a@b.c" << "Anna" << "Anna" << false;
        QTest::newRow("no user name: e-mail") << "u1" << "a@b.c" << QString() << "a@b.c" << false;
    }

    void clientReportNamesSessionOfTheMoment()
    {
        QFETCH(QString, uid);
        QFETCH(QString, email);
        QFETCH(QString, username);
        const auto r =
            MainWindowTestProbe::clientReportFor(makeSession(uid, email, username));
        QCOMPARE(r.account, uid);
        QTEST(r.name, "name");
        QTEST(r.guest, "guest");
    }

    // The poster-cache prune runs about 4 s after start, on a worker.
    void pruneRunsOnWorkerAfterStart()
    {
        // No catalogue: no poster is saved, so no save-count prune interferes.
        Config offline = fixture.baseConfig;
        offline.catalogueBaseUrl.clear();
        offline.catalogueImageBaseUrl.clear();
        Config::setInstance(offline);
        QVERIFY(CacheManager::ensurePosterDir());
        // Work queued by the windows of earlier tests (a prune among it) must
        // not be taken for this window's.
        PosterWidget::posterPool()->waitForDone();
        {
            QMutexLocker lock(&g_pruneMutex);
            g_prunes.clear();
        }
        g_pruneClock.start();
        CacheManager::setPruneHookForTesting(&notePruneThread);
        MainWindow w;
        // Windows of earlier tests that still live prune on their own clock;
        // this window's prune is the one about 4 s after its start. Its timer
        // is coarse and may fire up to 5 % early (3.8 s). The shared window
        // may keep the two pool threads busy, so the wait is generous.
        QTRY_VERIFY_WITH_TIMEOUT(pruneSince(3700).second != nullptr, 20000);
        QVERIFY(pruneSince(3700).second != QThread::currentThread());
        CacheManager::setPruneHookForTesting(nullptr);
    }

    // --- Escape, with the real event loop (quit only ends a running one) ----

    void escapeClearsSearchThenQuits()
    {
        auto w = makeWindow();
        MainWindowTestProbe p{*w};
        QLineEdit* search = p.searchInput();
        QVERIFY(search);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));

        bool clearedWhileRunning = false;
        bool stillRunningAfter = false;
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, this, [&] {
            search->setFocus();
            search->setText(QStringLiteral("abc"));
            QTest::keyClick(search, Qt::Key_Escape);
            clearedWhileRunning = search->text().isEmpty();
        });
        QTimer::singleShot(200, this, [&] {
            stillRunningAfter = aboutToQuit.isEmpty();
            p.scroll()->setFocus();
            QTest::keyClick(p.scroll(), Qt::Key_Escape);
        });
        QTimer::singleShot(10000, this, [] { QCoreApplication::exit(99); }); // watchdog
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 0);
        QVERIFY(clearedWhileRunning);
        QVERIFY(stillRunningAfter);
        QCOMPARE(aboutToQuit.size(), 1);
    }
};

TARVELO_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
