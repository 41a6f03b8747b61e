/*
 * Runs the browse window itself: start-up, the scrolling page, wheel and Escape input, and the fit
 * to the window's width. The constructor goes through a fixed sequence of services, settings,
 * page, session and categories, then shows the window and leaves work that can wait to timers.
 * That order counts, because later steps use members that earlier ones fill. The event filter sits
 * on the application and sends wheel events over the page to one animated scroll path, and it also
 * reacts to the first paint and to changes in the search field. A resize applies the width rules
 * again and moves the parts that no layout manages.
 */
#include "browse/MainWindow.h"

#include "accounts/AuthService.h"
#include "accounts/CloudSync.h"
#include "browse/BackdropWidget.h"
#include "browse/CategoryCache.h"
#include "browse/ResponsiveLayout.h"
#include "core/GlassMessageBox.h"
#include "core/HoverButton.h"
#include "core/Theme.h"
#include "core/TmdbApi.h"
#include "core/Icons.h"
#include "platform/Platform.h"
#include "playback/WebScraper.h"
#include "posters/CacheManager.h"
#include "posters/PosterGrid.h"
#include "posters/PosterWidget.h"
#include "settings/UpdateChecker.h"


#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kNetCacheBytes = 83886080; // 80 MiB
constexpr int kScrollTopShowAbove = 300;
constexpr int kScrollTopInset = 79;          // 46 px button + 33 px gap
constexpr int kWheelPixelsPerNotch = 150;
constexpr int kWheelPixelMs = 90;
constexpr int kWheelNotchMs = 160;
constexpr int kScrollTopMs = 420;
constexpr int kWindowIconDelayMs = 500;
constexpr int kClientReportFirstMs = 4000;
constexpr int kClientReportEveryMs = 15000;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // Read and parsed while the page is built; the rows take it further down.
    categoryCacheRead = CategoryCache::readRootInBackground(CategoryCache::filePath());

    // Most services are children of the window, so Qt deletes them with it and the raw pointer
    // members need no delete.
    tmdb = new TmdbApi(this);
    nam = new QNetworkAccessManager(this);

    // First receiver of a sign-in, ahead of any dialog's own handler, so the
    // session file is written before the dialog reacts.
    authService = new AuthService(this);
    connect(authService, &AuthService::succeeded, this, &MainWindow::onAuthSucceeded);

    // Cloud requests never touch the disk cache below.
    cloudSync = new CloudSync(nam, this);
    connect(cloudSync, &CloudSync::historyMerged, this, &MainWindow::refreshHistory);
    connect(cloudSync, &CloudSync::watchStateAdopted, this, &MainWindow::loadWatchState);
    // A renewal can arrive after the user has signed out or changed accounts. The uid check drops
    // such a late answer, so it can't overwrite the session that is current by then.
    connect(cloudSync, &CloudSync::sessionRefreshed, this, [this](const AuthSession& renewed) {
        if (renewed.uid == session.uid)
            session = renewed;
    });
    connect(cloudSync, &CloudSync::signInRequired, this, [this] {
        // Not from inside the network answer: the box runs its own loop.
        QTimer::singleShot(0, this, [this] {
            GlassMessageBox::showWarning(this, QStringLiteral("Anmeldung abgelaufen"),
                                         QStringLiteral("Die Anmeldung ist abgelaufen. Verlauf und Fortschritt "
                                                        "werden erst wieder abgeglichen, wenn du dich neu anmeldest."));
        });
    });

    connect(cloudSync, &CloudSync::serviceRefused, this, &MainWindow::showCloudSyncStopped);
    connect(cloudSync, &CloudSync::noRecordToWrite, this, [this] {
        showCloudSyncStopped(QStringLiteral("Kein Eintrag in der Datenbank, in den dieses Konto schreiben darf."));
    });

    netCache = new QNetworkDiskCache(this);
    netCache->setCacheDirectory(CacheManager::networkCacheDir());
    netCache->setMaximumCacheSize(kNetCacheBytes);
    // The network manager takes ownership of the cache here; netCache stays behind as a plain
    // pointer to the same object.
    nam->setCache(netCache);

    scraper = new WebScraper(this);

    searchTimer = new QTimer(this);
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(300);

    // Single-shot: starting it again within the 800 ms begins the wait anew, so a burst of changes
    // can end in one write of the file.
    cacheSaveTimer = new QTimer(this);
    cacheSaveTimer->setSingleShot(true);
    cacheSaveTimer->setInterval(800);
    connect(cacheSaveTimer, &QTimer::timeout, this, &MainWindow::saveCategoryCache);
    // A save still waiting for its timer would be lost when the event loop ends, so quitting
    // writes the cache directly.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveCategoryCache);
    startupStep("services");

    // The settings are read before any widget exists, so the page is built with the user's accent
    // and sizes at once. An accent name that does not parse leaves the theme's present accent in
    // place.
    keybindings = KeybindStore::load();
    const QColor accent = QColor::fromString(keybindings.secondaryColor);
    if (accent.isValid())
        Theme::setAccent(accent);

    // From here on eventFilter() runs while the constructor is still working, before the page is
    // built. That is why it tests pageScroll, searchInput and nowWatchingTitle for null before
    // using them.
    qApp->installEventFilter(this);

    applyHoverDurations();
    PosterWidget::setDefaultCardSize(keybindings.posterSizePercent, false);
    // The setting is a percentage and the card takes a factor: 110 becomes 1.1. Dividing by 100.0
    // rather than 100 keeps the fraction.
    PosterWidget::setAutoFocusScale(keybindings.autoFocusSizePercent / 100.0);
    applyHistoryPosterSizes(false);
    startupStep("settings");

    setWindowTitle(QStringLiteral("Tarvelo"));
    setMinimumSize(320, 400);
    resize(800, 600);

    setupUi();
    applyDarkTheme();
    setupShortcuts();
    applyRowAnimationDuration();
    applyPosterSizes(false);
    updateResponsiveUi();
    startupStep("page");

    // Passes false for save because this session has just been read from storage; a fresh sign-in
    // in onAuthSucceeded() passes true.
    applySession(AuthService::loadSavedSession(), false);
    startupStep("session");

    loadCategories(false);
    loadCachedCategories(false, true);
    startupStep("categories");

    applyHoverDurations();

    connect(scraper, &WebScraper::scrapingError, this, &MainWindow::onScrapingError);
    connect(scraper, &WebScraper::urlReady, this, &MainWindow::recordPendingStreamHistory);
    startupStep("resolver");

    showMaximized();
    startupStep("shown");

    // Runs once control is back in the event loop, after the constructor has finished and the
    // window has been asked to show.
    QTimer::singleShot(0, this, [this] { applyTitleBarColors(); });
    // Sections left over from the build go in one tick at a time, 45 ms apart, so the window can
    // paint and take input in between. With nothing pending the timer is never created here, and
    // sectionTimer may stay null; eventFilter() checks for that.
    if (!pendingSections.isEmpty()) {
        sectionTimer = new QTimer(this);
        sectionTimer->setInterval(45);
        connect(sectionTimer, &QTimer::timeout, this, &MainWindow::addNextCategorySection);
        sectionTimer->start();
    }
    startRefreshShimmer();
    // The prune lists and deletes files; the poster workers do it so the
    // window never stalls on a large cache.
    QTimer::singleShot(4000, this, [] { PosterWidget::posterPool()->start([] { CacheManager::prunePosters(); }); });

    QTimer::singleShot(1200, Qt::PreciseTimer, this, [this] { UpdateChecker::checkBuildStatus(this, nam); });
    QTimer::singleShot(2500, Qt::CoarseTimer, this, [this] { UpdateChecker::check(this, nam); });
    // The id is read once and copied into both callbacks. The repeating timer starts now, not
    // after the first report, so reports go out at about 4, 15 and 30 seconds and then every 15
    // seconds.
    const QString installId = loadOrCreateInstallId();
    QTimer::singleShot(kClientReportFirstMs, Qt::CoarseTimer, this,
                       [this, installId] { sendClientReport(installId); });
    auto* reportTimer = new QTimer(this);
    reportTimer->setInterval(kClientReportEveryMs);
    connect(reportTimer, &QTimer::timeout, this, [this, installId] { sendClientReport(installId); });
    reportTimer->start();
    startupStep("deferred");
}

// Runs while the window is still a complete MainWindow, before its members and child widgets are
// destroyed. The application object may already be gone, hence the null check. A pending section
// without a parent would have no one to delete it, so it is handed to the window here.
MainWindow::~MainWindow()
{
    // The filter sees every event of the process; none may reach a window
    // that is half destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Sections not yet in the page go with the window's other children.
    for (QWidget* section : std::as_const(pendingSections))
        section->setParent(this);
}

void MainWindow::startupStep(const char* step)
{
    if (startupProbe)
        startupProbe(this, step);
}

// Builds the widget tree once, from the back layer to the front. The backdrop and the
// scroll-to-top button are children of the central widget but not part of its layout, so they need
// placing by hand, while the scroll area fills the whole space between them.
void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("trCentral"));
    setCentralWidget(central);

    backdrop = new BackdropWidget(central);
    backdrop->setGeometry(central->rect());
    backdrop->lower();
    backdrop->hide();

    pageScroll = new QScrollArea(central);
    pageScroll->setObjectName(QStringLiteral("trScroll"));
    pageScroll->setWidgetResizable(true);
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageScroll->viewport()->setObjectName(QStringLiteral("trViewport"));
    // The button is created further down, so this can fire while scrollTopBtn is still null. The
    // limit is exclusive: at 300 the button stays hidden, at 301 it shows.
    connect(pageScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        schedulePendingRows();
        if (scrollTopBtn)
            scrollTopBtn->setVisible(value > kScrollTopShowAbove);
    });

    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("trPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);
    // A braced list is evaluated from left to right, so the builders run in the order in which
    // their parts appear on the page. A builder may return null, and that part is left out.
    for (QWidget* part : {buildTopBar(), buildHistorySection(), buildNowWatchingCard(), buildSearchSection()}) {
        if (part)
            layout->addWidget(part);
    }
    buildCategoryRows(layout);
    layout->addStretch();
    // Comes after the layout is set on the page, because QScrollArea expects the widget to have
    // its layout by the time it is handed over.
    pageScroll->setWidget(page);
    // The top bar's and the card's shortcut tooltips are written where every
    // settings change writes them again (each section names its own keys
    // when it is built).
    refillShortcutTooltips();

    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(pageScroll);

    // A child of the central widget rather than of the page, so it stays in its corner while the
    // page scrolls beneath it. The radius of 23 is half the 46 px side, which makes it a circle.
    scrollTopBtn = new HoverButton(central);
    scrollTopBtn->setIcon(Icons::resource(QStringLiteral(":/icons/arrow_up.svg")));
    scrollTopBtn->setIconSize(QSize(20, 20));
    scrollTopBtn->setObjectName(QStringLiteral("scrollTopBtn"));
    scrollTopBtn->setFixedSize(46, 46);
    scrollTopBtn->setRadius(23);
    scrollTopBtn->setToolTip(QStringLiteral("Nach oben"));
    scrollTopBtn->hide();
    connect(scrollTopBtn, &QPushButton::clicked, this, &MainWindow::scrollToTop);
    placeScrollTopButton();

    // Queued: a click may open a modal picker, and the grid can be rebuilt
    // while it runs; the handler must not be on the card's stack by then.
    if (searchGrid)
        connect(searchGrid, &PosterGrid::posterClicked, this, &MainWindow::onPosterClicked, Qt::QueuedConnection);
}

void MainWindow::placeScrollTopButton()
{
    QWidget* central = centralWidget();
    if (!scrollTopBtn || !central)
        return;
    // Measured from the lower right corner: in a central widget of 800 x 600 the button goes to
    // (721, 521), which leaves 33 px free to its right and below it. Raising it keeps it above the
    // scroll area.
    scrollTopBtn->move(central->width() - kScrollTopInset, central->height() - kScrollTopInset);
    scrollTopBtn->raise();
}

// The values come from the window's width and from seriesMode, so a change of either leaves texts
// and sizes outdated until this runs again. Each widget is tested for null, since a section may
// not have been built.
void MainWindow::updateResponsiveUi()
{
    const ResponsiveLayout l = ResponsiveLayout::forWidth(width(), seriesMode);
    if (titleLabel)
        titleLabel->setVisible(l.titleVisible);
    if (aliasBtn)
        aliasBtn->setVisible(l.aliasVisible);
    if (topHistoryBtn) {
        topHistoryBtn->setText(l.historyText);
        topHistoryBtn->setFixedSize(l.historySize);
    }
    if (modeToggleBtn) {
        modeToggleBtn->setText(l.modeText);
        modeToggleBtn->setFixedWidth(l.modeWidth);
    }
    if (nowWatchingCard)
        nowWatchingCard->setMaximumWidth(l.nowWatchingMaxWidth);
    if (searchInput)
        searchInput->setMaximumWidth(l.searchInputMaxWidth);
    if (searchResultsSection)
        searchResultsSection->setMaximumWidth(l.searchResultsMaxWidth);
    if (searchGrid)
        searchGrid->setMaximumWidth(l.searchResultsMaxWidth);
    if (nowWatchingPoster)
        nowWatchingPoster->setVisible(l.nowWatchingPosterVisible);
    if (nowWatchingSeasonBtn)
        nowWatchingSeasonBtn->setVisible(l.seasonButtonVisible);
    if (nowWatchingEpisode)
        nowWatchingEpisode->setVisible(l.episodeVisible);
    // The title label has its new width only after the layout has run.
    QTimer::singleShot(0, this, [this] { updateNowWatchingTitleElide(); });
}

// Turns a wheel event into a short animation of the page's scroll bar. The target is worked out
// from where the bar stands now, not from where a running animation was heading: if a first notch
// aims from 0 at 150 and the next comes at 60, the new target is 210.
void MainWindow::handlePageWheel(QWheelEvent* event)
{
    if (!pageScroll)
        return;
    QScrollBar* bar = pageScroll->verticalScrollBar();

    // Touchpads may report exact pixels, and those are used as they are. Otherwise the angle
    // counts, where 120 is one notch: a delta of 120 gives 150 px and a fine step of 30 gives
    // 37.5, rounded to 38.
    int delta = event->pixelDelta().y();
    const bool pixelDelta = delta != 0;
    if (!pixelDelta)
        delta = int(std::lround(event->angleDelta().y() / 120.0 * kWheelPixelsPerNotch));
    // A purely horizontal movement ends here, as does an event that carries no distance.
    if (delta == 0)
        return;

    const int current = bar->value();
    // A positive delta means scrolling up, so it is subtracted. The result is held within the
    // bar's range: from 100, a notch up would give -50 and becomes 0.
    const int target = std::max(bar->minimum(), std::min(current - delta, bar->maximum()));
    if (target == current)
        return;

    // One animation is kept and reused. It is stopped before it gets new values, so successive
    // wheel events don't leave several animations pulling at the same bar.
    if (!pageScrollAnimation) {
        pageScrollAnimation = new QPropertyAnimation(bar, "value", this);
        pageScrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    }
    pageScrollAnimation->stop();
    pageScrollAnimation->setDuration(pixelDelta ? kWheelPixelMs : kWheelNotchMs);
    pageScrollAnimation->setStartValue(current);
    pageScrollAnimation->setEndValue(target);
    pageScrollAnimation->start();
}

void MainWindow::scrollToTop()
{
    if (!pageScroll)
        return;
    QScrollBar* bar = pageScroll->verticalScrollBar();
    if (bar->value() == 0)
        return;
    // A separate animation that deletes itself when it stops, so the reused wheel animation keeps
    // its own duration and end value.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kScrollTopMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindow::applyTitleBarColors()
{
    // Asking for winId() creates the native window if there is none yet, so the title bar exists
    // by the time its colours are set.
    if (winId() == 0)
        return;
    Platform::setTitleBarColors(this, QColor(0x0A, 0x0A, 0x0F), QColor(0xF2, 0xF2, 0xF7), QColor(0x1A, 0x1A, 0x24));
}

// An empty stored value counts as missing. A new random id is written back at once, so later
// starts find the same one for as long as the setting remains.
QString MainWindow::loadOrCreateInstallId()
{
    QSettings settings;
    QString id = settings.value(QStringLiteral("installId")).toString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(QStringLiteral("installId"), id);
    }
    return id;
}

// Whether the report says guest depends on the uid alone. A session with a uid but no user name is
// reported under its e-mail and is not a guest.
MainWindow::ClientReport MainWindow::clientReportFor(const AuthSession& s)
{
    ClientReport report;
    report.account = s.uid;
    report.name = s.username.isEmpty() ? s.email : s.username;
    report.guest = s.uid.isEmpty();
    return report;
}

void MainWindow::sendClientReport(const QString& installId)
{
    // Whoever is signed in at this moment, not at start-up.
    const ClientReport report = clientReportFor(session);
    UpdateChecker::checkRemote(this, nam, installId, report.account, report.name, report.guest);
}

void MainWindow::onAuthSucceeded(const AuthSession& newSession)
{
    applySession(newSession, true);
}

// Called for events of other objects too, before they get them. Returning true keeps the event
// from its receiver, which happens only for wheel events over the page and for the mode shortcut
// in the search field; the other branches act and let the event go on.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The first paint of any widget triggers this, and the flag makes it happen once. The work
    // goes into timers, so nothing is added to the page in the middle of painting.
    if (type == QEvent::Paint && windowIconPending) {
        windowIconPending = false;
        // The first section goes in as soon as the first frame is out rather
        // than a full tick later, unless the queue is held.
        QTimer::singleShot(0, this, [this] {
            if (sectionTimer && sectionTimer->isActive())
                addNextCategorySection();
        });
        // Set for every window of the program once the first rows have had
        // their time: reading the image costs a few milliseconds.
        QTimer::singleShot(kWindowIconDelayMs, this,
                           [] { QApplication::setWindowIcon(Icons::png(QStringLiteral(":/icons/app_icon.png"))); });
    }
    if (type == QEvent::Wheel) {
        // Wheel events are also delivered to window objects that are not widgets, so the type is
        // checked before the cast. Everything inside the scroll area counts, so a nested
        // scrollable child doesn't take the wheel for itself, while other windows such as dialogs
        // keep their own scrolling. The event is consumed even when the page is already at its
        // end.
        if (pageScroll && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == pageScroll || pageScroll->isAncestorOf(widget)) {
                handlePageWheel(static_cast<QWheelEvent*>(event));
                return true;
            }
        }
    } else if (type == QEvent::Resize && nowWatchingTitle && watched == nowWatchingTitle) {
        // Elided to the width the label really has, whenever it changes: a
        // layout may settle in several passes after a window resize.
        updateNowWatchingTitleElide();
    } else if (searchInput && watched == searchInput) {
        if (type == QEvent::Resize) {
            positionSearchClearButton();
        } else if (type == QEvent::KeyPress) {
            // Catches the shortcut before the line edit can treat the key as input. The binding is
            // compared with this single key press, so "Ctrl+M" matches when exactly that is
            // pressed, while a binding of several strokes in a row can't match here. An empty
            // binding is skipped.
            const QString binding = keybindings.toggleMode.trimmed();
            if (!binding.isEmpty()) {
                const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
                if (QKeySequence::fromString(binding, QKeySequence::PortableText) == pressed) {
                    if (modeToggleBtn)
                        modeToggleBtn->toggle();
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// A line edit passes Escape on to its parents, so the key arrives here even while the user is
// typing. With the focus in the search field it clears the text; otherwise it ends the program, so
// a second Escape in the field still doesn't quit.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (searchInput && searchInput->hasFocus())
            searchInput->clear();
        else
            Platform::quit(0);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// The window already reports its new size at this point, so the width rules work with current
// numbers. The backdrop and the button follow by hand because no layout moves them.
void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    updateResponsiveUi();
    resizeBackdrop();
    placeScrollTopButton();
    // Rows that a larger window brings into view are built without a scroll.
    schedulePendingRows();
}
