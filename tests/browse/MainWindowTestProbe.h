#pragma once

// Shared by the main window's test files: read access to the window's
// members (the class names MainWindowTestProbe as a friend), a window fixture
// pointed at the fake catalogue, and small value builders.

#include "accounts/AuthService.h"
#include "accounts/CloudSync.h"
#include "browse/MainWindow.h"
#include "core/Config.h"
#include "core/HoverButton.h"
#include "core/Theme.h"
#include "core/UserScope.h"
#include "playback/WebScraper.h"
#include "posters/PosterGrid.h"
#include "support/FakeCatalogue.h"
#include "support/FakeStreamWorld.h"
#include "support/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <memory>

// Reads the window's members; the class names it as a friend.
struct MainWindowTestProbe
{
    MainWindow& w;

    QScrollArea* scroll() const { return w.pageScroll; }
    QScrollBar* bar() const { return w.pageScroll->verticalScrollBar(); }
    HoverButton* scrollTopBtn() const { return w.scrollTopBtn; }
    QPropertyAnimation* wheelAnimation() const { return w.pageScrollAnimation; }
    QNetworkAccessManager* nam() const { return w.nam; }
    QNetworkDiskCache* netCache() const { return w.netCache; }
    AuthService* auth() const { return w.authService; }
    WebScraper* scraper() const { return w.scraper; }
    QLineEdit* searchInput() const { return w.searchInput; }
    HoverButton* accountBtn() const { return w.accountBtn; }
    HoverButton* adminBtn() const { return w.adminBtn; }
    AuthSession& session() const { return w.session; }
    WatchState& watchState() const { return w.watchState; }
    WatchState& pendingStream() const { return w.pendingStream; }
    bool& hasPendingStream() const { return w.hasPendingStream; }
    int cloudGeneration() const { return w.cloudSync->generation(); }
    CloudSync* cloudSync() const { return w.cloudSync; }
    HistoryRow* historyRow() const { return w.historyRow; }
    // The play road once the stream was found: the state saved and pushed,
    // then the history entry recorded and pushed.
    void recordPlay(const WatchState& state) const
    {
        w.saveWatchState(state);
        w.pendingStream = state;
        w.hasPendingStream = true;
        w.recordPendingStreamHistory();
    }
    QLabel* titleLabel() const { return w.titleLabel; }
    HoverButton* aliasBtn() const { return w.aliasBtn; }
    HoverButton* topHistoryBtn() const { return w.topHistoryBtn; }
    HoverButton* modeToggleBtn() const { return w.modeToggleBtn; }
    QWidget* nowWatchingCard() const { return w.nowWatchingCard; }
    QLabel* nowWatchingPoster() const { return w.nowWatchingPoster; }
    HoverButton* nowWatchingSeasonBtn() const { return w.nowWatchingSeasonBtn; }
    QLabel* nowWatchingEpisode() const { return w.nowWatchingEpisode; }
    QWidget* searchResultsSection() const { return w.searchResultsSection; }
    QWidget* searchGrid() const { return w.searchGrid; }

    bool servicesReady() const
    {
        return w.tmdb && w.nam && w.authService && w.scraper && w.netCache && w.nam->cache() == w.netCache
               && w.searchTimer && w.searchTimer->isSingleShot() && w.searchTimer->interval() == 300
               && w.cacheSaveTimer && w.cacheSaveTimer->isSingleShot() && w.cacheSaveTimer->interval() == 800;
    }
    bool sectionTimerMatchesQueue() const { return (w.sectionTimer != nullptr) == !w.pendingSections.isEmpty(); }

    Keybindings& keybindings() const { return w.keybindings; }
    void playMovie(const MediaItem& item) const { w.playMovie(item); }
    void playEpisode(const MediaItem& item, int season, int episode) const { w.playEpisode(item, season, episode); }
    void resumeHistoryEntry(const HistoryEntry& entry) const { w.resumeHistoryEntry(entry); }

    static void setStartupProbe(void (*probe)(MainWindow*, const char*)) { MainWindow::startupProbe = probe; }
    static QString streamQuery(const WatchState& s) { return MainWindow::streamQuery(s); }
    static MainWindow::ClientReport clientReportFor(const AuthSession& s) { return MainWindow::clientReportFor(s); }
};

// Owns the fake catalogue and the windows of one test executable.
class MainWindowFixture
{
public:
    FakeCatalogue catalogue;
    // Stream sites on which every play finds a page, so a play started by a
    // test ends quietly instead of in an error box. A test that plays must
    // also install a RecordingPlatform: nothing may reach a real browser.
    FakeStreamWorld streams;
    Config baseConfig;

    bool start()
    {
        if (!catalogue.listen() || !streams.listen())
            return false;
        streams.serveDefaults();
        baseConfig = catalogue.config();
        streams.applyTo(baseConfig);
        Config::setInstance(baseConfig);
        return true;
    }

    // Before each test function or data row: a clean data folder, settings
    // store, configuration, user scope and accent. Rows of one data-driven
    // test that share a window keep its data folder; returns whether the
    // shared window was kept.
    bool beginTest()
    {
        if (shared) {
            if (sharedFor == QTest::currentTestFunction())
                return true;
            shared.reset();
        }
        TestEnv::resetDataFolder();
        Config::setInstance(baseConfig);
        UserScope::mutableId().clear();
        Theme::setAccent(QColor(QStringLiteral("#8A8AFF")));
        return false;
    }

    void finish() { shared.reset(); }

    // A window at a known size: tests never rely on maximising.
    static std::unique_ptr<MainWindow> makeWindow(const QSize& size = QSize(1000, 800))
    {
        auto w = std::make_unique<MainWindow>();
        w->showNormal();
        w->resize(size);
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }

    // One window for the rows of a data-driven test, built on first use.
    MainWindow& sharedWindow()
    {
        if (!shared) {
            shared = makeWindow();
            sharedFor = QTest::currentTestFunction();
        }
        return *shared;
    }

private:
    std::unique_ptr<MainWindow> shared;
    QByteArray sharedFor;
};

namespace MainWindowTest {

inline QString sessionFile()
{
    return TestEnv::dataFolder() + QStringLiteral("/auth_session.json");
}

inline QByteArray sessionJson(const QJsonObject& o)
{
    return QJsonDocument(o).toJson();
}

inline AuthSession makeSession(const QString& uid, const QString& email, const QString& username,
                        const QString& idToken = QStringLiteral("tok"))
{
    AuthSession s;
    s.uid = uid;
    s.email = email;
    s.username = username;
    s.idToken = idToken;
    s.refreshToken = QStringLiteral("ref");
    s.expiresAtMs = 1700000000000;
    return s;
}

inline WatchState makeState(const QString& title, int id, int season, int episode, bool movie)
{
    WatchState s;
    s.showTitle = title;
    s.showId = id;
    s.season = season;
    s.episode = episode;
    s.urlName = title;
    s.posterPath = QStringLiteral("/p.jpg");
    s.isMovie = movie;
    return s;
}

inline bool sameState(const WatchState& a, const WatchState& b)
{
    return a.showTitle == b.showTitle && a.showId == b.showId && a.season == b.season && a.episode == b.episode
           && a.isMovie == b.isMovie && a.posterPath == b.posterPath;
}

// The sibling painted last: raise() moves a widget to the end.
inline QWidget* lastWidgetChild(QWidget* parent)
{
    const QObjectList children = parent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if ((*it)->isWidgetType())
            return static_cast<QWidget*>(*it);
    return nullptr;
}

inline QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

} // namespace MainWindowTest
