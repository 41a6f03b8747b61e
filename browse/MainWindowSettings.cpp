// The window's style sheet and how the display settings reach the widgets.

#include "browse/MainWindow.h"

#include "browse/BackdropImage.h"
#include "browse/DarkTheme.h"
#include "core/GlassMessageBox.h"
#include "core/HoverButton.h"
#include "core/Theme.h"
#include "posters/CacheManager.h"
#include "posters/HistoryRow.h"
#include "posters/PosterGrid.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"
#include "settings/SettingsDialog.h"

#include <QColor>
#include <QJsonObject>
#include <QNetworkDiskCache>
#include <QTimer>

#include <utility>

namespace {

// One rebuild per frame at most while the user drags through colours.
constexpr int kLiveAccentMs = 16;
constexpr int kShimmerDelayMs = 30;

void setAccentFromName(const QString& name)
{
    // Theme ignores an invalid colour, so a bad setting keeps the accent.
    Theme::setAccent(QColor::fromString(name));
}

} // namespace

void MainWindow::applyDarkTheme()
{
    const QString sheet = DarkTheme::styleSheet(Theme::accent());
    // Setting a sheet re-polishes every widget below the window; an unchanged
    // one is not worth that.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void MainWindow::openSettings()
{
    SettingsDialog dialog(keybindings, this);
    connect(&dialog, &SettingsDialog::secondaryColorChanged, this, &MainWindow::onSecondaryColorChanged);
    connect(&dialog, &SettingsDialog::cachesCleared, this, &MainWindow::dropCachedData);
    const int result = dialog.exec();
    // A preview step still waiting would undo what follows.
    if (liveAccentTimer)
        liveAccentTimer->stop();
    if (result == QDialog::Accepted) {
        // A failed write leaves the file as it was; the window still runs on
        // the accepted values, and the user learns they end with this run.
        const bool saved = KeybindStore::save(dialog.keys);
        applySettings(dialog.keys);
        if (!saved) {
            GlassMessageBox box(this);
            box.setWindowTitle(QStringLiteral("Speichern fehlgeschlagen"));
            box.setTextFormat(Qt::PlainText);
            box.setText(QStringLiteral("Die Einstellungen konnten nicht gespeichert werden."));
            box.setInformativeText(QStringLiteral("„keybinds.json“ im Datenordner ließ sich nicht schreiben; die "
                                                  "Änderungen gelten nur, solange Tarvelo läuft."));
            box.setIcon(GlassMessageBox::Critical);
            box.setStandardButtons(GlassMessageBox::Ok);
            box.exec();
        }
        return;
    }
    // Only the accent was previewed; it goes back to the window's own.
    setAccentFromName(keybindings.secondaryColor);
    applyDarkTheme();
    applyNowWatchingCardStyle(QString());
}

void MainWindow::applySettings(const Keybindings& next)
{
    const Keybindings old = keybindings;
    keybindings = next;

    // Always: the accent may have been previewed in another colour.
    setAccentFromName(keybindings.secondaryColor);
    applyDarkTheme();
    applyNowWatchingCardStyle(QString());
    bool shortcutsChanged = false;
    for (const QString& id : Keybindings::actionOrder())
        shortcutsChanged = shortcutsChanged || old.value(id) != next.value(id);
    if (shortcutsChanged)
        setupShortcuts();
    if (old.rowAnimationMs != next.rowAnimationMs)
        applyRowAnimationDuration();
    if (old.posterHoverMs != next.posterHoverMs || old.buttonHoverMs != next.buttonHoverMs
        || old.historyHoverMs != next.historyHoverMs || old.autoFocusDurationMs != next.autoFocusDurationMs)
        applyHoverDurations();
    if (lastHistoryPosterPercent != next.historyPosterSizePercent)
        applyHistoryPosterSizes(true);
    const bool posterSizeChanged = old.posterSizePercent != next.posterSizePercent;
    if (posterSizeChanged)
        applyPosterSizes(true);
    PosterWidget::setAutoFocusScale(keybindings.autoFocusSizePercent / 100.0);

    if (old.backdropBlurPercent != next.backdropBlurPercent && !backdropImage.isNull()) {
        backdropSoftMaster = BackdropImage::softBackdropMaster(backdropImage, keybindings.backdropBlurPercent);
        refreshBackdrop();
    }
    if (posterSizeChanged || old.autoFocusSizePercent != next.autoFocusSizePercent) {
        if (PosterRow* trending = rows.value(QStringLiteral("trending"))) {
            trending->applyFocusRoom();
            trending->refreshAutoHighlight();
        }
    }
    if (posterSizeChanged)
        QTimer::singleShot(kShimmerDelayMs, this, [this] { startRefreshShimmer(); });
    refillShortcutTooltips();
}

void MainWindow::dropCachedData()
{
    // The running cache keeps its own index and size count of the files
    // that are gone now.
    if (netCache) {
        netCache->clear();
        // Clearing took the cache's own folders too, and the cache makes
        // them only when its folder is set: without them nothing more is
        // cached in this run.
        netCache->setCacheDirectory(CacheManager::networkCacheDir());
    }
    // The file is gone; the next save starts from what this run loaded.
    categoryCacheJson = QJsonObject();
    categoryCacheLoaded = true;
    for (PosterRow* row : std::as_const(rows)) {
        if (row)
            row->dropStashedCards();
    }
}

void MainWindow::refillShortcutTooltips()
{
    const struct
    {
        HoverButton* button;
        const char* text;
        QString binding;
    } tips[] = {
        {topHistoryBtn, "Zuletzt gesehen (%1)", keybindings.history},
        {settingsBtn, "Einstellungen (%1)", keybindings.settings},
        {nowWatchingPrevBtn, "Vorherige Folge (%1)", keybindings.prevEpisode},
        {nowWatchingPlayBtn, "Jetzt abspielen (%1)", keybindings.play},
        {nowWatchingNextBtn, "Nächste Folge (%1)", keybindings.nextEpisode},
        {nowWatchingSeasonBtn, "Nächste Staffel (%1)", keybindings.nextSeason},
        {modeToggleBtn, "Serien/Filme umschalten (%1)", keybindings.toggleMode},
    };
    for (const auto& tip : tips) {
        if (tip.button)
            tip.button->setToolTip(QString::fromUtf8(tip.text).arg(Keybindings::displayText(tip.binding)));
    }
    // Sections still waiting for the page included.
    for (QWidget* section : std::as_const(sections)) {
        if (section)
            fillRowArrowTooltips(section);
    }
}

void MainWindow::onSecondaryColorChanged(const QString& colorName)
{
    // A colour dialog reports every mouse move; only the latest colour of a
    // burst is worth a rebuild of the sheets.
    liveAccentName = colorName;
    if (!liveAccentTimer) {
        liveAccentTimer = new QTimer(this);
        liveAccentTimer->setSingleShot(true);
        liveAccentTimer->setInterval(kLiveAccentMs);
        connect(liveAccentTimer, &QTimer::timeout, this, &MainWindow::applyLiveAccent);
    }
    if (!liveAccentTimer->isActive())
        liveAccentTimer->start();
}

void MainWindow::applyLiveAccent()
{
    setAccentFromName(liveAccentName);
    applyDarkTheme();
    // The card gets the colour in its serialised form only; a name that does
    // not parse leaves it on the saved setting.
    const QColor color = QColor::fromString(liveAccentName);
    applyNowWatchingCardStyle(color.isValid() ? color.name() : QString());
}

void MainWindow::applyRowAnimationDuration()
{
    PosterWidget::setDefaultSizeAnimationDuration(keybindings.rowAnimationMs);
    for (PosterRow* row : std::as_const(rows)) {
        if (row)
            row->setPageAnimationDuration(keybindings.rowAnimationMs);
    }
}

void MainWindow::applyHoverDurations()
{
    PosterWidget::setDefaultHoverAnimationDuration(keybindings.posterHoverMs);
    PosterWidget::setAutoFocusAnimationDuration(keybindings.autoFocusDurationMs);
    HistoryCard::setDefaultHoverAnimationDuration(keybindings.historyHoverMs);
    HoverButton::setDefaultHoverAnimationDuration(keybindings.buttonHoverMs);
    // Cards kept hidden for the other mode are descendants too and follow.
    const QList<HoverButton*> buttons = findChildren<HoverButton*>();
    for (HoverButton* button : buttons)
        button->setHoverAnimationDuration(keybindings.buttonHoverMs);
    const QList<PosterWidget*> posters = findChildren<PosterWidget*>();
    for (PosterWidget* poster : posters)
        poster->setHoverAnimationDuration(keybindings.posterHoverMs);
    const QList<HistoryCard*> historyCards = findChildren<HistoryCard*>();
    for (HistoryCard* card : historyCards)
        card->setHoverAnimationDuration(keybindings.historyHoverMs);
}

void MainWindow::applyPosterSizes(bool animate)
{
    PosterWidget::setDefaultCardSize(keybindings.posterSizePercent, animate);
    for (PosterRow* row : std::as_const(rows)) {
        if (row)
            row->applyCardSize(animate);
    }
    if (searchGrid)
        searchGrid->applyCardSize(animate);
}

void MainWindow::applyHistoryPosterSizes(bool animate)
{
    const int oldPercent = lastHistoryPosterPercent;
    const int newPercent = keybindings.historyPosterSizePercent;
    HistoryCard::setDefaultPosterSizePercent(newPercent);
    const QList<HistoryCard*> cards = findChildren<HistoryCard*>();
    for (HistoryCard* card : cards) {
        if (animate)
            card->animateSizeChange(oldPercent, newPercent);
        else
            card->setPosterSizePercent(newPercent);
    }
    if (historyRow)
        historyRow->applyPosterSize(animate);
    lastHistoryPosterPercent = newPercent;
}
