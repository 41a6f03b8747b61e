/*
 * Builds the bar at the top of the main window and connects its buttons and the keyboard to the
 * window's actions. buildTopBar() keeps the title and the buttons in members, so later code can
 * reach them. setupShortcuts() joins the entries of ShortcutTable with the user's key bindings and
 * gives each shortcut it creates a handler from shortcutHandler(). The mode shortcut goes through
 * the mode button itself, so keyboard and mouse end in the same onModeToggled(). The row shortcuts
 * first have to find out which poster row they mean.
 */
#include "browse/MainWindow.h"

#include "browse/ShortcutTable.h"
#include "core/Config.h"
#include "core/HoverButton.h"
#include "core/Icons.h"
#include "platform/Platform.h"
#include "posters/PosterRow.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QShortcut>
#include <QUrl>

#include <functional>

namespace {

// The parent owns the button, so callers keep the pointer without deleting it.
HoverButton* makeTopButton(QWidget* parent, const QString& iconPath, const QSize& iconSize, const QSize& size)
{
    auto* button = new HoverButton(parent);
    button->setIcon(Icons::resource(iconPath));
    button->setIconSize(iconSize);
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Has a branch for each id in ShortcutTable::entries(). An id without one gets an empty function,
// and calling that throws std::bad_function_call, so a new table entry needs a branch here too.
std::function<void()> shortcutHandler(MainWindow* window, const QString& id)
{
    if (id == QLatin1String("play"))
        return [window] { window->playCurrentWatchState(); };
    if (id == QLatin1String("prevEpisode"))
        return [window] { window->prevEpisodeAction(); };
    if (id == QLatin1String("nextEpisode"))
        return [window] { window->nextEpisodeAction(); };
    if (id == QLatin1String("nextSeason"))
        return [window] { window->nextSeasonAction(); };
    if (id == QLatin1String("prevRow"))
        return [window] { window->pagePosterRow(-1); };
    if (id == QLatin1String("nextRow"))
        return [window] { window->pagePosterRow(1); };
    if (id == QLatin1String("history"))
        return [window] { window->showHistoryDialog(nullptr); };
    if (id == QLatin1String("search"))
        return [window] { window->focusSearch(); };
    if (id == QLatin1String("toggleMode"))
        return [window] { window->toggleMode(); };
    if (id == QLatin1String("settings"))
        return [window] { window->openSettings(); };
    return {};
}

} // namespace

QWidget* MainWindow::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setFixedHeight(64);
    auto* layout = new QHBoxLayout(bar);
    // The vertical margins leave 64 - 12 - 10 = 42 px, enough for the 34 px high buttons.
    layout->setContentsMargins(20, 12, 12, 10);
    layout->setSpacing(8);

    titleLabel = new QLabel(QStringLiteral("Tarvelo"), bar);
    titleLabel->setStyleSheet(
        QStringLiteral("font-size: 22px; font-weight: 900; letter-spacing: 2px; color: #FFFFFF;"));
    layout->addWidget(titleLabel);
    // The stretch takes the spare width and so holds the title on the left and the buttons on the
    // right.
    layout->addStretch(1);

    // Text and size equal what ResponsiveLayout::forWidth() gives from 600 px up; change them
    // together.
    topHistoryBtn = makeTopButton(bar, QStringLiteral(":/icons/history.svg"), QSize(16, 16), QSize(108, 34));
    topHistoryBtn->setText(QStringLiteral("  Verlauf"));
    topHistoryBtn->setObjectName(QStringLiteral("topHistoryBtn"));
    // Set apart from the text because the history text of the narrow layout is empty.
    topHistoryBtn->setAccessibleName(QStringLiteral("Verlauf"));
    connect(topHistoryBtn, &QPushButton::clicked, this, &MainWindow::openHistoryDialog);
    layout->addWidget(topHistoryBtn);

    aliasBtn = makeTopButton(bar, QStringLiteral(":/icons/edit.svg"), QSize(20, 20), QSize(42, 34));
    aliasBtn->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    aliasBtn->setToolTip(QStringLiteral("Aliase bearbeiten"));
    connect(aliasBtn, &QPushButton::clicked, this, [] {
        // Read at the click: the address is installation data, and an empty
        // one means there is no editor to open.
        const QString address = Config::instance().aliasEditorUrl.trimmed();
        if (!address.isEmpty())
            Platform::openUrl(QUrl(address));
    });
    layout->addWidget(aliasBtn);

    settingsBtn = makeTopButton(bar, QStringLiteral(":/icons/settings.svg"), QSize(20, 20), QSize(38, 34));
    settingsBtn->setObjectName(QStringLiteral("iconButton"));
    settingsBtn->setAccessibleName(QStringLiteral("Einstellungen"));
    connect(settingsBtn, &QPushButton::clicked, this, &MainWindow::openSettings);
    layout->addWidget(settingsBtn);

    accountBtn = makeTopButton(bar, QStringLiteral(":/icons/account.svg"), QSize(20, 20), QSize(38, 34));
    accountBtn->setObjectName(QStringLiteral("iconButton"));
    accountBtn->setAccessibleName(QStringLiteral("Konto"));
    accountBtn->setToolTip(QStringLiteral("Anmelden / Registrieren"));
    connect(accountBtn, &QPushButton::clicked, this, &MainWindow::openAccount);
    layout->addWidget(accountBtn);

    adminBtn = makeTopButton(bar, QStringLiteral(":/icons/admin_shield.svg"), QSize(18, 18), QSize(38, 34));
    adminBtn->setObjectName(QStringLiteral("iconButton"));
    adminBtn->setAccessibleName(QStringLiteral("Admin"));
    adminBtn->setToolTip(QStringLiteral("Admin"));
    // Evaluated once, while the bar is built; a later change of session does not reach the button
    // through this line.
    adminBtn->setVisible(isAdminSession());
    connect(adminBtn, &QPushButton::clicked, this, &MainWindow::openAdmin);
    layout->addWidget(adminBtn);

    modeToggleBtn = new HoverButton(QStringLiteral("Serien"), bar);
    modeToggleBtn->setObjectName(QStringLiteral("modeToggleBtn"));
    modeToggleBtn->setFixedSize(80, 34);
    modeToggleBtn->setCursor(Qt::PointingHandCursor);
    modeToggleBtn->setCheckable(true);
    // Checked before the connection, so building does not run the mode switch.
    modeToggleBtn->setChecked(true);
    // Connected to toggled, not clicked, because toggled also fires when code flips the button, as
    // toggleMode() does.
    connect(modeToggleBtn, &QPushButton::toggled, this, &MainWindow::onModeToggled);
    layout->addWidget(modeToggleBtn);

    return bar;
}

void MainWindow::toggleMode()
{
    // The button is null until the bar has been built; the call then does nothing.
    if (modeToggleBtn)
        modeToggleBtn->toggle();
}

// Prefers the row the pointer is on, then falls back to the first category, in the order of
// categoryKeys, whose section is visible and has a row. Null when neither exists.
PosterRow* MainWindow::posterRowUnderCursor() const
{
    // The widget at the pointer may be a child deep inside a row, hence the climb through its
    // parents. Outside the program's windows widgetAt() gives null and the loop is skipped.
    for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
        auto* row = qobject_cast<PosterRow*>(w);
        if (row && row->isVisible())
            return row;
    }
    for (const QString& key : categoryKeys) {
        QWidget* section = sections.value(key);
        PosterRow* row = rows.value(key);
        if (section && section->isVisible() && row)
            return row;
    }
    return nullptr;
}

void MainWindow::pagePosterRow(int direction)
{
    if (PosterRow* row = posterRowUnderCursor())
        row->scrollPage(direction);
}

void MainWindow::setupShortcuts()
{
    // The old shortcuts must go before new ones are made: two with the same key would be
    // ambiguous, and Qt then does not emit activated. Clearing the list drops the dangling
    // pointers, which the next run would otherwise delete again.
    qDeleteAll(shortcuts);
    shortcuts.clear();

    for (const ShortcutTable::Entry& entry : ShortcutTable::entries()) {
        const QString text = keybindings.value(entry.id);
        // A blank binding is skipped, except for "toggleMode", which still gets a shortcut object
        // with an empty key sequence.
        if (!ShortcutTable::isCreated(entry, text))
            continue;
        auto* shortcut = new QShortcut(this);
        shortcut->setContext(entry.context);
        shortcut->setKey(ShortcutTable::parse(text));
        // With the window as context, the connection ends with it, so the handler's captured
        // pointer is not used after that.
        connect(shortcut, &QShortcut::activated, this, shortcutHandler(this, entry.id));
        shortcuts.append(shortcut);
    }
}
