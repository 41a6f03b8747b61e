/*
 * Builds the search field and its results grid, and carries typed text through to the cards shown.
 * A text change either restarts a single-shot timer or, when the text is not searchable, hides the
 * results and stops that timer. When the timer fires, the field is read again and a show or movie
 * request goes out; its answer fills the grid only while text and mode still match. Emptying the
 * field also drops the cards and scrolls the page to the field. Null widgets are tolerated, so the
 * handlers do nothing for parts that do not exist.
 */
#include "browse/MainWindow.h"

#include "browse/SearchState.h"
#include "core/TmdbApi.h"
#include "core/Icons.h"
#include "posters/PosterGrid.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

QWidget* MainWindow::buildSearchSection()
{
    auto* wrapper = new QWidget(this);
    wrapper->setObjectName(QStringLiteral("searchWrapper"));
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);

    searchInput = new QLineEdit(wrapper);
    searchInput->setObjectName(QStringLiteral("searchInput"));
    searchInput->setPlaceholderText(seriesMode ? QStringLiteral("Serien suchen...") : QStringLiteral("Filme suchen..."));
    // The built-in clear button stays off because searchClearBtn is laid over the field instead.
    searchInput->setClearButtonEnabled(false);
    searchInput->setMaximumWidth(950);
    searchInput->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The window places the clear button on resizes and takes the mode key here.
    searchInput->installEventFilter(this);

    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->addStretch(1);
    // Stretches of 1:10:1 centre the field at about ten twelfths of the row: 600 px give it
    // roughly 500. At 1200 px its share would be 1000, so the 950 maximum applies and the side
    // stretches take the rest.
    inputRow->addWidget(searchInput, 10);
    inputRow->addStretch(1);
    layout->addLayout(inputRow);

    // A child of the field but in no layout, so it stays where positionSearchClearButton() last
    // moved it.
    searchClearBtn = new QToolButton(searchInput);
    searchClearBtn->setObjectName(QStringLiteral("searchClearBtn"));
    searchClearBtn->setIcon(Icons::resource(QStringLiteral(":/icons/search_clear.svg")));
    searchClearBtn->setIconSize(QSize(20, 20));
    searchClearBtn->setFixedSize(34, 34);
    searchClearBtn->setCursor(Qt::PointingHandCursor);
    searchClearBtn->setToolTip(QStringLiteral("Suche leeren"));
    searchClearBtn->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; border-radius: 17px; }"
        "QToolButton:hover { background: rgba(255, 255, 255, 0.14); }"
        "QToolButton:pressed { background: rgba(255, 255, 255, 0.20); }"));
    searchClearBtn->hide();
    connect(searchClearBtn, &QToolButton::clicked, this, [this] {
        if (!searchInput)
            return;
        // Clearing emits textChanged, so onSearchTextChanged() hides the results and stops the
        // timer; nothing of that is repeated here.
        searchInput->clear();
        searchInput->setFocus(Qt::OtherFocusReason);
    });

    searchResultsSection = new QWidget(wrapper);
    searchResultsSection->setObjectName(QStringLiteral("searchResultsSection"));
    searchResultsSection->setMinimumWidth(0);
    // With the width ignored, a wide grid cannot force the page wider; it takes what the layout
    // gives it.
    searchResultsSection->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    searchResultsSection->hide();
    auto* resultsLayout = new QVBoxLayout(searchResultsSection);
    resultsLayout->setContentsMargins(0, 12, 0, 4);
    resultsLayout->setSpacing(10);

    auto* resultsTitle = new QLabel(QStringLiteral("Suchergebnisse"), searchResultsSection);
    resultsTitle->setStyleSheet(
        QStringLiteral("color: #8A8AFF; font-size: 17px; font-weight: 700; letter-spacing: 0.8px;"));
    resultsLayout->addWidget(resultsTitle);

    searchGrid = new PosterGrid(nam, searchResultsSection);
    searchGrid->setMinimumWidth(0);
    searchGrid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    resultsLayout->addWidget(searchGrid);
    layout->addWidget(searchResultsSection);

    connect(searchInput, &QLineEdit::textChanged, this, &MainWindow::onSearchTextChanged);

    if (!searchTimer) {
        searchTimer = new QTimer(this);
        searchTimer->setSingleShot(true);
        searchTimer->setInterval(SearchState::kDebounceMs);
    }
    // The text is read when the timer fires, not when it was started, so the request uses the
    // latest input.
    connect(searchTimer, &QTimer::timeout, this, [this] {
        if (searchInput)
            performSearch(SearchState::queryOf(searchInput->text()));
    });

    // The field has its final size only after the first layout pass.
    QTimer::singleShot(0, this, &MainWindow::positionSearchClearButton);
    return wrapper;
}

void MainWindow::positionSearchClearButton()
{
    if (!searchInput || !searchClearBtn)
        return;
    searchClearBtn->move(SearchState::clearButtonPosition(searchInput->size(), searchClearBtn->size()));
    searchClearBtn->raise();
}

void MainWindow::onSearchTextChanged(const QString& text)
{
    if (searchClearBtn) {
        searchClearBtn->setVisible(SearchState::clearButtonVisible(text));
        searchClearBtn->raise();
    }

    if (SearchState::isSearchable(SearchState::queryOf(text))) {
        if (searchResultsSection)
            searchResultsSection->show();
        // Starting a running timer restarts it, so keystrokes closer together than kDebounceMs end
        // in one request.
        if (searchTimer)
            searchTimer->start();
        return;
    }

    if (searchResultsSection)
        searchResultsSection->hide();
    // A search still waiting must not run for text that is no longer searchable. A request already
    // sent is left to the check in performSearch().
    if (searchTimer)
        searchTimer->stop();
    // One character keeps the old cards (hidden) so that retyping the second
    // one does not flash an empty grid; only an emptied field drops them.
    QTimer::singleShot(0, this, [this] {
        // The text is read again because this runs one event loop turn later; a field refilled by
        // then keeps its cards.
        if (!searchInput || !SearchState::queryOf(searchInput->text()).isEmpty())
            return;
        if (searchGrid)
            searchGrid->setItems({});
        revealSearchField();
    });
}

void MainWindow::performSearch(const QString& query)
{
    if (!SearchState::isSearchable(query) || !tmdb)
        return;

    // Text and mode are copied at send time, as both can change before the answer arrives.
    const SearchState::Request request{query, seriesMode};
    // Becomes null when the window is destroyed, so a late answer returns without touching it.
    QPointer<MainWindow> self(this);
    auto completion = [self, request](const QList<MediaItem>& results) {
        if (!self || !self->searchInput || !self->searchGrid)
            return;
        // Several requests may be in flight; only the one matching what the
        // user sees now (text and mode) may fill the grid.
        if (!SearchState::isCurrent(request, self->searchInput->text(), self->seriesMode))
            return;
        self->searchGrid->setItems(results);
    };
    if (request.seriesMode)
        tmdb->searchShows(query, completion);
    else
        tmdb->searchMovies(query, completion);
}

void MainWindow::revealSearchField()
{
    if (!pageScroll || !searchInput)
        return;
    QScrollBar* bar = pageScroll->verticalScrollBar();
    QWidget* page = pageScroll->widget();
    if (!bar || !page || !page->isAncestorOf(searchInput))
        return;

    // Hiding the results has just shrunk the section; until the page has
    // laid out again the field sits lower in the stale, taller section.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Measured in page coordinates, the same scale as the scroll bar's value, so the two can be
    // compared directly.
    const int fieldTop = searchInput->mapTo(page, QPoint(0, 0)).y();
    const std::optional<int> target =
        SearchState::revealTarget(fieldTop, bar->minimum(), bar->maximum(), bar->value());
    if (!target)
        return;

    if (!pageScrollAnimation)
        pageScrollAnimation = new QPropertyAnimation(bar, "value", this);
    // One animation object serves every call. A scroll still running is stopped first, and the new
    // one starts from the value it had reached.
    pageScrollAnimation->stop();
    pageScrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    pageScrollAnimation->setDuration(220);
    pageScrollAnimation->setStartValue(bar->value());
    pageScrollAnimation->setEndValue(*target);
    pageScrollAnimation->start();
}

void MainWindow::focusSearch()
{
    if (!searchInput)
        return;
    searchInput->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the next typed character replaces it.
    searchInput->selectAll();
    if (pageScroll)
        pageScroll->ensureWidgetVisible(searchInput, 0, 40);
}
