#pragma once

#include "core/Keybindings.h"
#include "core/Types.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

#include <future>

class AuthService;
class BackdropWidget;
class CloudSync;
class HistoryRow;
class HoverButton;
class PosterGrid;
class PosterRow;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkDiskCache;
class QPropertyAnimation;
class QScrollArea;
class QShortcut;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWheelEvent;
class TmdbApi;
class WebScraper;

// The application's only top-level window: owns the services, the watch
// state, the session and the key bindings, and every widget of the browse
// page. The class is split over several source files by concern; each
// section below names its file.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend struct MainWindowTestProbe;

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- window, start-up, wheel, Escape, layout (MainWindow.cpp) ---------
    void setupUi();
    void updateResponsiveUi();
    void handlePageWheel(QWheelEvent* event);
    void scrollToTop();

    // --- category loading, paging, mode switch (MainWindowCategories.cpp) -
    void loadCategories(bool fetch);
    void loadMoreCategory(const QString& key);
    void onModeToggled(bool checked);

    // --- category sections (MainWindowSections.cpp) -----------------------
    void buildCategoryRows(QVBoxLayout* layout);
    QWidget* buildCategorySection(const QString& key, const QString& title, PosterRow* row);
    void addNextCategorySection();
    void schedulePendingRows();
    void buildNextPendingRow();
    void startRefreshShimmer();
    void startModeSwitchShimmer();

    // --- category cache file (MainWindowCache.cpp) ------------------------
    void loadCachedCategories(bool deferAll, bool primeFirstTwo);
    void cacheCategoryItems(const QString& key, const QList<MediaItem>& items, bool append, const QString& mode);
    void saveCategoryCache();

    // --- top bar, search, shortcuts (MainWindowTopBar.cpp, MainWindowSearch.cpp)
    QWidget* buildTopBar();
    void toggleMode();
    QWidget* buildSearchSection();
    void positionSearchClearButton();
    void onSearchTextChanged(const QString& text);
    void performSearch(const QString& query);
    void revealSearchField();
    void focusSearch();
    PosterRow* posterRowUnderCursor() const;
    void pagePosterRow(int direction);
    void setupShortcuts();

    // --- now-watching card, history strip (MainWindowNowWatching.cpp) -----
    QWidget* buildNowWatchingCard();
    void applyNowWatchingCardStyle(const QString& color);
    void updateNowWatchingCard();
    void loadWatchState();
    void updateNowWatchingTitleElide();
    QWidget* buildHistorySection();
    void refreshHistory();

    // --- backdrop (MainWindowBackdrop.cpp) ---------------------------------
    QImage backdropFrame() const;
    // The size backdrop frames are made for: the page's.
    QSize backdropFrameSize() const;
    void setBackdropImage(const QImage& image);
    void refreshBackdrop();
    void requestBackdropPoster(const QString& posterPath);
    void setTrendingBackdropPaths(const QList<MediaItem>& items, bool append);
    void advanceBackdrop();
    void pauseTrendingAutoScroll();
    void resumeTrendingAutoScroll();

    // --- style sheet and settings (MainWindowSettings.cpp) ----------------
    void applyDarkTheme();
    void openSettings();
    void onSecondaryColorChanged(const QString& colorName);
    void applyRowAnimationDuration();
    void applyHoverDurations();
    void applyPosterSizes(bool animate);
    void applyHistoryPosterSizes(bool animate);

    // --- services (MainWindow.cpp) -----------------------------------------
    void onAuthSucceeded(const AuthSession& session);
    void onScrapingError(const QString& message);

    // --- play actions (playback/MainWindowPlay.cpp) ------------------------
    void recordPendingStreamHistory();
    void onPosterClicked(const MediaItem& item);
    void playCurrentWatchState();
    void prevEpisodeAction();
    void nextEpisodeAction();
    void nextSeasonAction();
    void showHistoryDialog(const HistoryEntry* entry);
    void openHistoryDialog();
    void openHistoryDialogFor(const HistoryEntry& entry);
    void onHistoryChanged();

    // --- session (accounts/MainWindowSession.cpp) --------------------------
    void applySession(const AuthSession& session, bool save);
    bool isAdminSession() const;
    void openAccount();
    void openAdmin();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Helpers of the individual files are declared in their sections below.

    // --- private: MainWindow.cpp ------------------------------------------
    void placeScrollTopButton();
    void applyTitleBarColors();
    void sendClientReport(const QString& installId);
    // The installation's id in the settings store, created on first use.
    static QString loadOrCreateInstallId();
    // Who the client report names: the account id, the user name (else the
    // e-mail) and whether nobody is signed in.
    struct ClientReport
    {
        QString account;
        QString name;
        bool guest = true;
    };
    static ClientReport clientReportFor(const AuthSession& session);
    // Tests observe the constructor's steps in order; null in the program.
    static inline void (*startupProbe)(MainWindow* window, const char* step) = nullptr;
    void startupStep(const char* step);
    // --- private: MainWindowCategories.cpp ---------------------------------
    void onFirstPageLoaded(const QString& mode, const QString& key, const QList<MediaItem>& items);
    void onNextPageLoaded(const QString& mode, const QString& key, int page, const QList<MediaItem>& items);
    void handOverFetchedLists(const QString& mode, const QStringList& keysShowingMode);
    QSet<int> rowIdsHeld(const QString& mode, const QString& key) const;
    // Ids of the cards the row shows (or will build) for the mode.
    QSet<int> rowIdsShown(const QString& mode, const QString& key) const;
    void rowTakesList(const QString& mode, const QString& key);
    // --- private: MainWindowSections.cpp -----------------------------------
    // The viewport's rectangle in page coordinates; empty without a page.
    QRect visiblePageRect() const;
    // Rows of sections not explicitly hidden and in view, in key order.
    QList<PosterRow*> rowsInView() const;
    // The arrows' tooltips name the row shortcuts as the user reads them.
    void fillRowArrowTooltips(QWidget* section) const;
    // --- private: MainWindowCache.cpp --------------------------------------
    // --- private: MainWindowTopBar.cpp / MainWindowSearch.cpp ---------------
    // --- private: MainWindowNowWatching.cpp --------------------------------
    // --- private: MainWindowBackdrop.cpp -----------------------------------
    // frame: the soft master already made for the page's size, when it was.
    void showBackdropImage(const QImage& image, const QImage& softMaster, QImage frame = QImage());
    // Shows a frame made for the page's present size (one made for another
    // size is made again, on the workers); animate: cross-fade when shown.
    void showBackdropFrame(QImage frame, bool animate);
    // Makes the frame for the page's present size on the poster workers and
    // shows it then.
    void makeBackdropFrameLater(bool animate);
    // After a resize: the frame for the new size comes from the workers.
    void resizeBackdrop();
    void backdropPosterRead(const QString& posterPath, const QImage& image, const QImage& softMaster,
                            const QImage& frame);
    PosterRow* trendingRow() const;
    static int attachedCardCount(const PosterRow* row);
    // Points the rotation at the posters the trending row shows.
    void syncTrendingBackdrop();
    // --- private: MainWindowSettings.cpp -----------------------------------
    void applyLiveAccent();
    // Takes over the settings and brings every part of the window in line
    // with what changed, the accent always (it may have been previewed).
    void applySettings(const Keybindings& next);
    // After the caches on disk were emptied.
    void dropCachedData();
    void refillShortcutTooltips();
    // --- private: playback and session files -------------------------------
    static QString streamQuery(const WatchState& state);
    void saveWatchState(const WatchState& state);
    void startPlay(const WatchState& state);
    void playMovie(const MediaItem& item);
    void playEpisode(const MediaItem& item, int season, int episode);
    void openEpisodePicker(const MediaItem& item);
    void resumeHistoryEntry(const HistoryEntry& entry);
    void logout();
    // The account client's answer whether that uid is the administrator.
    void onAdministratorChecked(const QString& uid, bool isAdministrator);
    // Says that the cloud sync stopped for this session, and why (plain text).
    void showCloudSyncStopped(const QString& reason);
    // Forwarders to the cloud sync (accounts/CloudSync).
    void startCloudSync();
    void stopCloudSync();
    void cloudPoll();
    void cloudPush();
    void cloudPushNode(const QString& node, const QByteArray& json);

    // --- members, in the order of the window's data model -------------------
    TmdbApi* tmdb = nullptr;
    QNetworkAccessManager* nam = nullptr;
    WebScraper* scraper = nullptr;
    bool seriesMode = true;
    bool seriesFetched = false;
    bool moviesFetched = false;
    WatchState watchState;
    WatchState pendingStream;
    bool hasPendingStream = false;
    AuthService* authService = nullptr;
    AuthSession session;
    QLabel* titleLabel = nullptr;
    HoverButton* modeToggleBtn = nullptr;
    HoverButton* aliasBtn = nullptr;
    HoverButton* topHistoryBtn = nullptr;
    HoverButton* settingsBtn = nullptr;
    HoverButton* accountBtn = nullptr;
    HoverButton* adminBtn = nullptr;
    BackdropWidget* backdrop = nullptr;
    QImage backdropImage;
    QImage backdropSoftMaster;
    // Counts the frames asked for; a frame made on the workers for an older
    // request is dropped.
    quint64 backdropFrameGeneration = 0;
    QString backdropShownPath;
    QString backdropRequestedPath;
    QString backdropLoadingPath; // read on the poster workers
    int backdropRetries = 0;
    QStringList backdropPaths;
    int backdropIndex = -1;
    QTimer* backdropTimer = nullptr;
    QTimer* backdropResumeTimer = nullptr;
    QWidget* nowWatchingCard = nullptr;
    QLabel* nowWatchingPoster = nullptr;
    QLabel* nowWatchingTitle = nullptr;
    QLabel* nowWatchingEpisode = nullptr;
    HoverButton* nowWatchingPrevBtn = nullptr;
    HoverButton* nowWatchingPlayBtn = nullptr;
    HoverButton* nowWatchingNextBtn = nullptr;
    HoverButton* nowWatchingSeasonBtn = nullptr;
    QWidget* historySection = nullptr;
    HistoryRow* historyRow = nullptr;
    QLineEdit* searchInput = nullptr;
    QToolButton* searchClearBtn = nullptr;
    QWidget* searchResultsSection = nullptr;
    PosterGrid* searchGrid = nullptr;
    QTimer* searchTimer = nullptr;
    QScrollArea* pageScroll = nullptr;
    HoverButton* scrollTopBtn = nullptr;
    QMap<QString, PosterRow*> rows;
    QMap<QString, QWidget*> sections;
    QMap<QString, QLabel*> sectionTitles;
    QStringList categoryKeys;
    QList<QWidget*> pendingSections;
    QVBoxLayout* pageLayout = nullptr;
    QTimer* sectionTimer = nullptr;
    QMap<QString, int> categoryPage;
    QMap<QString, bool> loadingMore;
    QMap<QString, QList<MediaItem>> pendingCacheItems;
    QMap<QString, bool> pendingCacheAppend;
    QMap<QString, QString> pendingCacheModes;
    QTimer* cacheSaveTimer = nullptr;
    QTimer* pendingRowsTimer = nullptr;
    QMap<QString, QMap<QString, QList<MediaItem>>> categoryItems;
    QJsonObject categoryCacheJson;
    bool categoryCacheLoaded = false;
    // The start-up read of the cache file, taken by the first load.
    std::future<QJsonObject> categoryCacheRead;
    QNetworkDiskCache* netCache = nullptr;
    CloudSync* cloudSync = nullptr;
    // The uid the account client confirmed as the administrator; empty until
    // its answer for the current session arrives.
    QString adminUid;
    Keybindings keybindings;
    QList<QShortcut*> shortcuts;
    int lastHistoryPosterPercent = 100;
    int shimmerGeneration = 0;
    QPropertyAnimation* pageScrollAnimation = nullptr;

    // --- further members of the individual files ------------------------------
    // MainWindowCategories.cpp: paging per mode and category key ("serien/trending"),
    // so an answer of one mode never moves the other mode's paging.
    QMap<QString, QMap<int, QList<int>>> rowPageIds; // page -> ids it added to the row
    QMap<QString, bool> rowPageRequested;  // a next page is under way
    QMap<QString, QList<int>> rowHeldIds;  // ids the row still shows beyond categoryItems
    bool startFetchArmed = false;
    // Decoding the icon costs the first frame time it does not need.
    bool windowIconPending = true;
    // MainWindowSettings.cpp: live accent steps waiting for the next rebuild.
    QTimer* liveAccentTimer = nullptr;
    QString liveAccentName;
};
