#include "browse/MainWindow.h"

#include "browse/CategoryKeys.h"
#include "browse/CategorySections.h"
#include "core/HoverButton.h"
#include "core/TextUtil.h"
#include "core/Icons.h"
#include "posters/PosterRow.h"
#include "posters/PosterWidget.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTrendingKey = QStringLiteral("trending");

// The page step (-1 or 1) an arrow of a section's header turns its row by.
const char* const kRowStepProperty = "rowStep";

HoverButton* makeRowArrow(QWidget* parent, const QString& icon, const QString& accessibleName, int step)
{
    auto* button = new HoverButton(parent);
    button->setObjectName(QStringLiteral("rowArrow"));
    button->setFixedSize(38, 38);
    button->setIcon(Icons::resource(icon));
    button->setIconSize(QSize(21, 21));
    button->setRadius(13);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(accessibleName);
    button->setProperty(kRowStepProperty, step);
    return button;
}

} // namespace

void MainWindow::fillRowArrowTooltips(QWidget* section) const
{
    const QList<HoverButton*> arrows =
        section->findChildren<HoverButton*>(QStringLiteral("rowArrow"), Qt::FindDirectChildrenOnly);
    for (HoverButton* arrow : arrows) {
        const bool back = arrow->property(kRowStepProperty).toInt() < 0;
        const QString key = Keybindings::displayText(back ? keybindings.prevRow : keybindings.nextRow);
        const char* const text = back ? "Zurückblättern (%1)" : "Weiterblättern (%1)";
        // The key text comes from the settings file: never read as markup.
        arrow->setToolTip(plainToolTip(QString::fromUtf8(text).arg(key)));
    }
}

QRect MainWindow::visiblePageRect() const
{
    if (!pageScroll || !pageScroll->widget())
        return QRect();
    QWidget* viewport = pageScroll->viewport();
    return QRect(pageScroll->widget()->mapFrom(viewport, QPoint(0, 0)), viewport->size());
}

QList<PosterRow*> MainWindow::rowsInView() const
{
    QList<PosterRow*> result;
    const QRect visible = visiblePageRect();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QWidget* section = sections.value(it.key());
        if (!it.value() || !section || section->isHidden())
            continue;
        if (CategorySections::inView(section->geometry(), visible, true))
            result.append(it.value());
    }
    return result;
}

void MainWindow::buildCategoryRows(QVBoxLayout* layout)
{
    pageLayout = layout;
    for (const CategorySections::Category& category : CategorySections::table()) {
        const QString key = category.key;
        auto* row = new PosterRow(nam, nullptr);
        if (key == kTrendingKey)
            row->setAutoFocusRow(true);

        // Built hidden: the sections go into the page one per tick after the
        // window is up, so the first frame is not held up by 21 rows. Outside
        // the window until then, so the window's style sheet polishes each
        // once, when it is inserted, rather than all of them at start-up.
        QWidget* section = buildCategorySection(key, category.title, row);
        section->hide();

        pendingSections.append(section);
        rows.insert(key, row);
        sections.insert(key, section);
        categoryKeys.append(key);

        // Queued, like the search grid's clicks: the picker opened from it
        // must not run under the card's own click handler.
        connect(row, &PosterRow::posterClicked, this, &MainWindow::onPosterClicked, Qt::QueuedConnection);
        connect(row, &PosterRow::loadMoreRequested, this, [this, key] { loadMoreCategory(key); });
        if (key == kTrendingKey)
            connect(row, &PosterRow::userInteracted, this, &MainWindow::pauseTrendingAutoScroll);
    }
}

QWidget* MainWindow::buildCategorySection(const QString& key, const QString& title, PosterRow* row)
{
    // Owned by the window from its insertion on; ~MainWindow takes the rest.
    auto* section = new QWidget;
    section->setObjectName(CategorySections::objectNameFor(key));
    section->setProperty("trSection", true);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 20, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(8);

    // Bar and title get their look from the window's sheet (a fixed colour:
    // the user's accent only reaches painting code). A sheet of their own
    // would have Qt work out a style for each of the 42 at start-up.
    auto* accentBar = new QFrame(section);
    accentBar->setObjectName(QStringLiteral("sectionAccent"));
    accentBar->setFixedSize(3, 20);

    auto* titleLabel = new ShadowLabel(title, section);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    // Ignored width: a long title is clipped instead of widening the window.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel->setMinimumWidth(0);
    titleLabel->setToolTip(plainToolTip(title));

    HoverButton* left = makeRowArrow(section, QStringLiteral(":/icons/chevron_left.svg"),
                                     QStringLiteral("Reihe zurückblättern"), -1);
    HoverButton* right = makeRowArrow(section, QStringLiteral(":/icons/chevron_right.svg"),
                                      QStringLiteral("Reihe weiterblättern"), 1);
    fillRowArrowTooltips(section);

    header->addWidget(accentBar);
    header->addWidget(titleLabel, 1);
    header->addWidget(left);
    header->addWidget(right);
    layout->addLayout(header);
    if (row)
        layout->addWidget(row);

    sectionTitles.insert(key, titleLabel);

    if (QScrollBar* bar = row ? row->scrollBar() : nullptr) {
        auto updateArrows = [bar, left, right] {
            left->setEnabled(bar->value() > bar->minimum());
            right->setEnabled(bar->value() < bar->maximum());
        };
        connect(bar, &QScrollBar::valueChanged, section, updateArrows);
        connect(bar, &QScrollBar::rangeChanged, section, updateArrows);
        // Once more after the row has laid out its cards.
        QTimer::singleShot(0, section, updateArrows);
        connect(left, &QAbstractButton::clicked, row, [row] { row->scrollPage(-1); });
        connect(right, &QAbstractButton::clicked, row, [row] { row->scrollPage(1); });
    }
    return section;
}

void MainWindow::addNextCategorySection()
{
    if (pendingSections.isEmpty() || !pageLayout) {
        if (sectionTimer)
            sectionTimer->stop();
        return;
    }

    QWidget* section = pendingSections.takeFirst();
    const QString key = CategorySections::keyFromObjectName(section->objectName());
    // In front of the trailing stretch, so the sections keep table order.
    pageLayout->insertWidget(pageLayout->count() - 1, section);
    section->setVisible(CategoryKeys::isShownInMode(key, seriesMode));

    // The page grows to take the section only when its layout request is
    // handled; until then the box layout squeezes every section into the old
    // height and the new one would seem to be in view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const bool inView = CategorySections::inView(section->geometry(), visiblePageRect(), true);
    if (PosterRow* row = rows.value(key)) {
        const QString pending = row->pendingKey();
        const QList<MediaItem> items =
            pending.isEmpty() ? QList<MediaItem>() : categoryItems.value(pending).value(key);
        if (inView && !items.isEmpty())
            row->prewarmItems(items, pending);
        else if (!row->hasPosters())
            row->setLoading(true);
    }

    if (sectionTimer)
        sectionTimer->start();
}

void MainWindow::schedulePendingRows()
{
    if (!pendingRowsTimer) {
        pendingRowsTimer = new QTimer(this);
        connect(pendingRowsTimer, &QTimer::timeout, this, &MainWindow::buildNextPendingRow);
    }
    // A burst of scroll steps starts the pass once.
    if (!pendingRowsTimer->isActive())
        pendingRowsTimer->start(CategorySections::kFirstPendingRowMs);
}

void MainWindow::buildNextPendingRow()
{
    const QString mode = cacheModeKey(seriesMode);

    QList<CategorySections::RowState> states;
    states.reserve(categoryKeys.size());
    for (const QString& key : std::as_const(categoryKeys)) {
        CategorySections::RowState state;
        state.key = key;
        PosterRow* row = rows.value(key);
        QWidget* section = sections.value(key);
        state.hasRow = row && section;
        if (state.hasRow) {
            state.pendingKey = row->pendingKey();
            state.sectionVisible = section->isVisible();
            state.geometry = section->geometry();
        }
        states.append(state);
    }

    const int next = CategorySections::nextPendingRow(states, mode, visiblePageRect());
    if (next < 0) {
        if (pendingRowsTimer)
            pendingRowsTimer->stop();
        return;
    }

    // One row per tick: building clears its pending key, so the next tick
    // moves on to the row below.
    const QString key = states.at(next).key;
    const QList<MediaItem> items = categoryItems.value(mode).value(key);
    if (!items.isEmpty())
        rows.value(key)->prewarmItems(items, mode);
    if (pendingRowsTimer)
        pendingRowsTimer->start(CategorySections::kNextPendingRowMs);
}

void MainWindow::startRefreshShimmer()
{
    int flashed = 0;
    for (PosterRow* row : rowsInView()) {
        if (flashed >= CategorySections::kMaxRefreshRows)
            break;
        if (!row->hasPosters() && row->pendingKey().isEmpty())
            continue;
        row->flashRefresh();
        ++flashed;
    }
}

void MainWindow::startModeSwitchShimmer()
{
    const int generation = ++shimmerGeneration;

    // Held, so the rows' own build steps cannot switch the skeletons off
    // before the fade-outs below.
    for (PosterRow* row : rowsInView()) {
        row->holdLoading(true);
        row->setLoading(true);
    }

    auto fadeOut = [this, generation] {
        if (shimmerGeneration != generation)
            return;
        // Rows with nothing to show keep their skeleton.
        for (PosterRow* row : rowsInView()) {
            if (row->hasPosters() || !row->pendingKey().isEmpty())
                row->fadeLoadingOut();
        }
    };
    QTimer::singleShot(CategorySections::kShimmerFirstFadeMs, this, fadeOut);
    QTimer::singleShot(CategorySections::kShimmerLastFadeMs, this, fadeOut);
}
