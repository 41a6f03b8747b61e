// The settings dialog's window: glass, card, header, footer, the page's row
// anatomy, and saving and restoring "keybinds.json".

#include "settings/SettingsDialog.h"

#include "core/Config.h"
#include "core/Glass.h"
#include "core/GlassMessageBox.h"
#include "core/HoverButton.h"
#include "core/SafeFile.h"
#include "core/WindowDrag.h"
#include "settings/SettingsGeometry.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The glass is a still picture, recaptured at this interval while the dialog is shown. A longer
// interval leaves it behind moving content for longer.
constexpr int kGlassRefreshMs = 1200;
constexpr int kDragStrip = 70;

// Fixed colours: the dialog does not follow the accent it edits.
const char* const kCardStyle =
    "#settingsCard { background: transparent; border: none; border-radius: 20px; }"
    "QLabel { color: #FFFFFF; background: transparent; border: none; }"
    "QScrollArea { background: transparent; border: none; }"
    "QScrollArea > QWidget > QWidget { background: transparent; }"
    "QWidget#settingRow { background: rgba(255, 255, 255, 0.045);"
    " border: 1px solid rgba(255, 255, 255, 0.07); border-radius: 12px; }"
    "QPushButton { background: rgba(255, 255, 255, 0.05); color: #FFFFFF;"
    " border: 1px solid rgba(255, 255, 255, 0.10); border-radius: 9px; padding: 8px 16px;"
    " font-size: 14px; outline: none; }"
    "QPushButton:hover { background: rgba(255, 255, 255, 0.10); }"
    "QPushButton:pressed { background: rgba(255, 255, 255, 0.14); }"
    "QPushButton#saveBtn { background: #8A8AFF; color: #0A0A0F; font-weight: 700; padding: 9px 22px; }"
    "QPushButton#saveBtn:hover { background: #9B9BFF; }"
    "QPushButton#closeBtn { background: transparent; padding: 0px; border-radius: 9px; }"
    "QPushButton#closeBtn:hover { background: #1E1E2A; color: #FFFFFF; }"
    "QPushButton#resetBtn { color: #8A8AFF; background: transparent; }"
    "QPushButton#resetBtn:hover { background: #1E1E2A; }"
    "QScrollBar:vertical { width: 10px; background: transparent; margin: 0px; }"
    // Handle margins and corners are set here: a parented dialog takes the
    // main window's sheet, whose handles have them.
    "QScrollBar::handle:vertical { background: #3A3A5A; min-height: 30px; margin: 0px; border-radius: 0px; }"
    "QScrollBar::handle:vertical:hover { background: #8A8AFF; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
    "QScrollBar:horizontal { height: 10px; background: transparent; margin: 0px; }"
    "QScrollBar::handle:horizontal { background: #3A3A5A; min-width: 30px; margin: 0px; }"
    "QScrollBar::handle:horizontal:hover { background: #8A8AFF; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }";

// The available area leaves out space taken by things such as the taskbar. Without a screen the
// result is empty, and the size calculation has to cope with that.
std::optional<QSize> primaryScreenArea()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry().size();
    return std::nullopt;
}

} // namespace

SettingsEnvironment SettingsEnvironment::current()
{
    SettingsEnvironment env;
    env.applicationDir = QCoreApplication::applicationDirPath();
    env.projectSiteUrl = Config::instance().projectSiteUrl;
#ifdef Q_OS_WIN
    env.uninstallerSupported = true;
#else
    env.uninstallerSupported = false;
#endif
    return env;
}

// Two copies of the bindings start out equal: keys takes the edits, savedKeys stands for what was
// last saved. saveKeys() compares them, so nothing is written until something differs.
SettingsDialog::SettingsDialog(const Keybindings& bindings, QWidget* parent, const SettingsEnvironment& env)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , keys(bindings)
    , environment(env)
    , savedKeys(bindings)
{
    setWindowTitle(QStringLiteral("Einstellungen"));
    setModal(true);
    setMinimumSize(720, 540);
    resize(SettingsGeometry::dialogSize(primaryScreenArea()));
    // The window gets no background of its own; paintEvent() draws the glass, and the transparent
    // card on top lets it show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QDialog { background: transparent; }"));
    Glass::keepContainersClear(this);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setAutoFillBackground(false);
    card->setStyleSheet(QString::fromLatin1(kCardStyle));
    auto* cardLayout = new QVBoxLayout(card);
    // The side margins are part of the sum behind the page's minimum width: 720 - 2 * 36 - 10 for
    // the scroll bar = 638. Change one and the others have to follow.
    cardLayout->setContentsMargins(36, 30, 36, 30);
    cardLayout->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(card);
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/settings.svg")).pixmap(22, 22));
    icon->setStyleSheet(QStringLiteral(
        "background-color: #1E1E2A; border-radius: 11px;color: #8A8AFF; font-size: 21px;"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Einstellungen"), card);
    title->setStyleSheet(QStringLiteral("font-size: 21px; font-weight: 700;"));
    auto* subtitle = new QLabel(QStringLiteral("Tastenkürzel, Animationen & Layout"), card);
    subtitle->setStyleSheet(QStringLiteral("color: #6E6E88; font-size: 12px;"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto* closeButton = new HoverButton(card);
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    closeButton->setIcon(QIcon(QStringLiteral(":/icons/close.svg")));
    closeButton->setIconSize(QSize(18, 18));
    closeButton->setFixedSize(36, 34);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setToolTip(QStringLiteral("Schließen"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press this
    // one and discard the edits.
    closeButton->setAutoDefault(false);
    header->addWidget(icon);
    header->addLayout(titles);
    header->addStretch();
    header->addWidget(closeButton);
    cardLayout->addLayout(header);

    // The page.
    auto* scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    // What is left of the dialog's minimum width beside the card's margins
    // and the vertical scroll bar: no sideways scrolling at any size.
    content->setMinimumWidth(638);
    page = new QVBoxLayout(content);
    // The right margin keeps the rows clear of the vertical scroll bar.
    page->setContentsMargins(0, 0, 14, 0);
    page->setSpacing(8);
    // Rows and headings are appended to the page, so the order of these calls is the order on
    // screen. The page layout must already exist, because makeRow() and addHeading() take their
    // parent widget from it.
    buildDisplayRows();
    addHeading(QStringLiteral("WIEDERGABE & NAVIGATION"));
    buildShortcutRows();
    addHeading(QStringLiteral("WARTUNG & CACHE"));
    buildMaintenanceRows();
    // Takes up spare height below the last row; without it a tall window would spread the rows
    // apart.
    page->addStretch();
    scroll->setWidget(content);
    cardLayout->addWidget(scroll, 1);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    auto* resetButton = new HoverButton(QStringLiteral("Zurücksetzen"), card);
    resetButton->setObjectName(QStringLiteral("resetBtn"));
    auto* cancelButton = new HoverButton(QStringLiteral("Abbrechen"), card);
    cancelButton->setObjectName(QStringLiteral("cancelBtn"));
    auto* saveButton = new HoverButton(QStringLiteral("Speichern"), card);
    saveButton->setObjectName(QStringLiteral("saveBtn"));
    for (QPushButton* button : {static_cast<QPushButton*>(resetButton), static_cast<QPushButton*>(cancelButton),
                                static_cast<QPushButton*>(saveButton)}) {
        button->setCursor(Qt::PointingHandCursor);
        // Enter in a shortcut editor must not press "Speichern".
        button->setAutoDefault(false);
    }
    footer->addWidget(resetButton);
    footer->addStretch();
    footer->addWidget(cancelButton);
    footer->addWidget(saveButton);
    cardLayout->addLayout(footer);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);

    // The border is a child outside the layout, raised above the card so that nothing covers it.
    // It lets mouse events through, as it would otherwise block every control, and resizeEvent()
    // has to keep its size in step.
    borderOverlay = new QWidget(this);
    borderOverlay->setObjectName(QStringLiteral("settingsBorderOverlay"));
    borderOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    borderOverlay->setAttribute(Qt::WA_StyledBackground);
    borderOverlay->setStyleSheet(QStringLiteral(
        "#settingsBorderOverlay {    background: transparent;    border: 1px solid #2A2A3A;"
        "    border-radius: 18px;}"));
    borderOverlay->setGeometry(rect());
    borderOverlay->raise();

    new WindowDrag(this, kDragStrip);

    // Closing and cancelling share reject(), so both undo what was saved while the dialog was
    // open.
    connect(closeButton, &QPushButton::clicked, this, &SettingsDialog::reject);
    connect(cancelButton, &QPushButton::clicked, this, &SettingsDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(resetButton, &QPushButton::clicked, this, &SettingsDialog::resetEditorsToDefaults);
}

SettingsDialog::~SettingsDialog()
{
    // exec() ended by a quit of the program returns without reject(); what
    // was saved live must not outlive a dialog nobody accepted.
    if (!writtenFile.isEmpty() && result() != QDialog::Accepted)
        restoreFile();
}

// Appends a row with title and hint on the left. Through controls the caller receives the row's
// horizontal layout and adds its own widgets to the right of the text; null is fine for a row
// without controls. The text column has the only stretch, so it takes the width the controls
// leave.
QWidget* SettingsDialog::makeRow(const QString& title, const QString& hint, bool wrapHint, QLayout** controls,
                                 int verticalMargin)
{
    auto* row = new QWidget(page->parentWidget());
    row->setObjectName(QStringLiteral("settingRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, verticalMargin, 12, verticalMargin);
    layout->setSpacing(14);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
    auto* hintLabel = new QLabel(hint, row);
    hintLabel->setStyleSheet(QStringLiteral("color: #6E6E88; font-size: 11px;"));
    hintLabel->setWordWrap(wrapHint);
    text->addWidget(titleLabel);
    text->addWidget(hintLabel);
    layout->addLayout(text, 1);
    page->addWidget(row);
    if (controls)
        *controls = layout;
    return row;
}

void SettingsDialog::addHeading(const QString& text)
{
    auto* heading = new QLabel(text, page->parentWidget());
    heading->setStyleSheet(QStringLiteral("color: #6E6E88; font-size: 10px; font-weight: 700; letter-spacing: 1px;"));
    page->addWidget(heading);
}

// ---------------------------------------------------------------------------
// Saving

void SettingsDialog::saveKeys()
{
    // With no difference from the last successful save the file is left untouched, which also
    // means no snapshot is taken.
    if (keys == savedKeys)
        return;
    // An empty writtenFile means that no save of this dialog is waiting to be undone. The snapshot
    // is taken only then; taken again at a later save, it would hold this dialog's own values
    // instead of the earlier ones.
    if (writtenFile.isEmpty()) {
        // Read now, not at the opening: another running copy may have saved
        // since, and an unaccepted end must give its save back. An
        // unreadable file is kept aside by the save; that end then leaves no
        // file, which reads as the defaults the window started with.
        const SafeFile::Contents file = SafeFile::read(KeybindStore::storagePath(), SafeFile::kSmallFileMaxBytes);
        fileBeforeSaves = file.bytes;
        fileExistedBeforeSaves = file.status == SafeFile::Status::Ok;
    }
    // The written bytes are kept so that restoreFile() can recognise its own file. savedKeys moves
    // on only after success, so a failed save is tried again at the next call even if nothing
    // changed in between.
    if (KeybindStore::save(keys, &writtenFile))
        savedKeys = keys;
}

// Undoes the live saves and returns false only if that fails. Suppose the file held A and this
// dialog wrote B, then C: if C is still there, A is written back; if another copy has put D there,
// D stays and the result is true, since there is nothing left to undo.
bool SettingsDialog::restoreFile()
{
    const QString path = KeybindStore::storagePath();
    // Another running copy may have saved its own settings since; a file
    // that no longer holds this dialog's last write is left as it is.
    const SafeFile::Contents now = SafeFile::read(path, SafeFile::kSmallFileMaxBytes);
    // The comparison is byte for byte, and a missing or unreadable file counts as not ours too.
    const bool ours = now.status == SafeFile::Status::Ok && now.bytes == writtenFile;
    // Without a readable file before the first save, the file written since
    // is taken away again.
    const bool restored =
        !ours || (fileExistedBeforeSaves ? SafeFile::write(path, fileBeforeSaves) : QFile::remove(path));
    // Clearing marks the undo as done. After a failure the bytes stay, so that a later call can
    // try again.
    if (restored)
        writtenFile.clear();
    return restored;
}

// Nothing from the editors reaches keys until validate() has passed; on an error the dialog stays
// open for correction. writtenFile is not cleared on success: the Accepted result is what keeps
// the destructor from undoing the live saves.
void SettingsDialog::accept()
{
    QString error;
    if (!validate(&error)) {
        GlassMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Tastenkürzel"));
        // Plain text keeps characters such as "<" in the message from being read as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(error);
        box.setIcon(GlassMessageBox::Warning);
        box.setStandardButtons(GlassMessageBox::Ok);
        // The buttons are looked up only now because setStandardButtons() has just set them.
        for (QPushButton* button : box.findChildren<QPushButton*>())
            button->setCursor(Qt::PointingHandCursor);
        box.exec();
        return;
    }

    for (const QString& id : Keybindings::actionOrder()) {
        // An action without an editor yields null here and keeps the value it had. The portable
        // form does not depend on the interface language: it gives "Ctrl+S" where the native text
        // may be "Strg+S".
        if (QKeySequenceEdit* editor = editors.value(id))
            keys.setValue(id, editor->keySequence().toString(QKeySequence::PortableText));
    }
    // The auto-focus size, zoom and blur sliders reach `keys` only through
    // their live handlers.
    keys.rowAnimationMs = rowAnimationSlider->value();
    keys.posterHoverMs = posterHoverSlider->value();
    keys.buttonHoverMs = buttonHoverSlider->value();
    keys.historyHoverMs = historyHoverSlider->value();
    keys.posterSizePercent = posterSizeSlider->value();
    keys.historyPosterSizePercent = historyPosterSizeSlider->value();
    // The caller saves what it takes over.
    QDialog::accept();
}

// Escape and closing the window also end up here through QDialog. The dialog closes even when the
// old file cannot be restored; the user is told first, while the dialog is still open.
void SettingsDialog::reject()
{
    // Without a live save the first test fails and the file is not touched at all.
    if (!writtenFile.isEmpty() && !restoreFile()) {
        GlassMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Einstellungen"));
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Die vorherigen Einstellungen konnten nicht wiederhergestellt werden."));
        box.setInformativeText(QStringLiteral(
            "„keybinds.json“ behält die zuletzt gespeicherten Werte; sie gelten beim nächsten Start."));
        box.setIcon(GlassMessageBox::Warning);
        box.setStandardButtons(GlassMessageBox::Ok);
        box.exec();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------------------
// Glass, overlay, timer

void SettingsDialog::captureGlass()
{
    const QImage captured = Glass::capture(this, SettingsGeometry::glassLook());
    // A failed capture keeps the previous picture, so the glass does not go blank between two good
    // ones.
    if (captured.isNull())
        return;
    glass = captured;
    update();
}

void SettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the stored picture is painted here. Capturing stays with captureGlass(), which calls
    // update() itself and would cause endless repaints if it ran from this place.
    Glass::paint(painter, this, glass, SettingsGeometry::glassLook());
}

void SettingsDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The check covers a resize that arrives before the constructor has created the overlay.
    // Raising it again keeps the border on top of its siblings.
    if (borderOverlay) {
        borderOverlay->setGeometry(rect());
        borderOverlay->raise();
    }
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first picture is taken at once; waiting for the timer would leave the window without
    // fresh glass for 1200 ms.
    captureGlass();
    // The timer is created at the first show and reused afterwards, so showing the dialog again
    // does not add a second connection.
    if (!glassTimer) {
        glassTimer = new QTimer(this);
        glassTimer->setInterval(kGlassRefreshMs);
        connect(glassTimer, &QTimer::timeout, this, &SettingsDialog::captureGlass);
    }
    glassTimer->start();
}

void SettingsDialog::hideEvent(QHideEvent* event)
{
    // No captures are made while the dialog is hidden; showEvent() starts the timer again. The
    // timer does not exist yet if a hide event comes before the first show.
    if (glassTimer)
        glassTimer->stop();
    QDialog::hideEvent(event);
}
