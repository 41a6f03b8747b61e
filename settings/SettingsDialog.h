#pragma once

#include "core/Keybindings.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QMap>
#include <QString>

#include <functional>

class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;

// What the maintenance actions work on. current() is the running program;
// another folder or platform answer lets the actions be tried elsewhere.
struct SettingsEnvironment
{
    QString applicationDir;    // where the uninstaller lies
    QString projectSiteUrl;    // base address of the project site; empty: none
    bool uninstallerSupported = false; // only the Windows installation has one

    static SettingsEnvironment current();
};

// The modal settings dialog: display settings, accent colour, stream
// language, the shortcut editors and the maintenance actions. It works on its
// own copy of the bindings, `keys`, which the caller reads, saves and applies
// after an accepted exec(). While it is open, slider moves (from 300 ms after
// construction) and the language toggle are saved to "keybinds.json" at once;
// the accent colour is only previewed through secondaryColorChanged(). A
// dialog that ends without being accepted (cancel, close button, Escape, or a
// quit of the program while it runs) puts back the file's bytes from just
// before its first save, unless another running copy saved over the dialog's
// last write in the meantime. Lives on its caller's stack.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const Keybindings& keys, QWidget* parent = nullptr,
                   const SettingsEnvironment& environment = SettingsEnvironment::current());
    // Puts the file back unless the dialog was accepted: a quit ends exec()
    // without reject().
    ~SettingsDialog() override;

    Keybindings keys;

    // True when all editors hold valid, distinct shortcuts; otherwise false,
    // with the first failure in action order through `error`.
    bool validate(QString* error) const;
    // Editors, the eight animation and size sliders and the language back to
    // the defaults; the blur and the accent colour stay.
    void resetEditorsToDefaults();

public Q_SLOTS:
    // "Speichern": validates, takes the editors and six sliders over into
    // `keys`, then accepts; writes nothing. Stays open behind a box when a
    // shortcut is invalid.
    void accept() override;
    // Puts back the file as it was before the dialog's first save, when the
    // file still holds the dialog's last save.
    void reject() override;

Q_SIGNALS:
    // While the accent colour is being chosen: "#" and six lower-case hex
    // digits; once more with the previous colour when the choice is cancelled.
    void secondaryColorChanged(const QString& colorName);
    // The caches on disk were emptied; in-memory copies are out of date.
    void cachesCleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Page building (SettingsDialog.cpp, SettingsDialogDisplay.cpp,
    // SettingsDialogShortcuts.cpp, SettingsDialogMaintenance.cpp).
    QWidget* makeRow(const QString& title, const QString& hint, bool wrapHint, QLayout** controls,
                     int verticalMargin = 11);
    void addHeading(const QString& text);
    void buildDisplayRows();
    QSlider* addSliderRow(const QString& title, const QString& hint, int Keybindings::*field, int min, int max,
                          int step, const QString& unit, QLabel** label);
    void buildShortcutRows();
    void buildMaintenanceRows();
    void addActionRow(const QString& title, const QString& hint, const QString& buttonText,
                      const std::function<void()>& action);

    // Display settings.
    void onSliderChanged(QSlider* slider, QLabel* label, int Keybindings::*field, int step,
                         const QString& unit);
    void chooseColor();
    void setColor(const QString& name);
    void toggleLanguage();
    void updateLanguageButton();
    // Writes `keys` when they differ from the last write; a failed write
    // goes unreported, the dialog's copy still holds the values.
    void saveKeys();
    // The file back to its bytes from before the first save while it holds
    // the dialog's last write; false when putting it back failed.
    bool restoreFile();

    // Maintenance actions.
    void clearCaches();
    void openWebsite();
    void uninstall();
    void showSampleError();

    void captureGlass();

    // Named "shortcut-<action id>".
    QMap<QString, QKeySequenceEdit*> editors;
    SettingsEnvironment environment;
    QLabel* noteLabel = nullptr;
    QSlider* rowAnimationSlider = nullptr;
    QLabel* rowAnimationLabel = nullptr;
    bool liveSave = false;
    QSlider* posterHoverSlider = nullptr;
    QLabel* posterHoverLabel = nullptr;
    QSlider* buttonHoverSlider = nullptr;
    QLabel* buttonHoverLabel = nullptr;
    QSlider* historyHoverSlider = nullptr;
    QLabel* historyHoverLabel = nullptr;
    QSlider* posterSizeSlider = nullptr;
    QLabel* posterSizeLabel = nullptr;
    QSlider* historyPosterSizeSlider = nullptr;
    QLabel* historyPosterSizeLabel = nullptr;
    QSlider* autoFocusSizeSlider = nullptr;
    QLabel* autoFocusSizeLabel = nullptr;
    QSlider* autoFocusDurationSlider = nullptr;
    QLabel* autoFocusDurationLabel = nullptr;
    QSlider* backdropBlurSlider = nullptr;
    QLabel* backdropBlurLabel = nullptr;
    QPushButton* colorSwatch = nullptr;
    QLabel* colorLabel = nullptr;
    QPushButton* languageButton = nullptr;
    QWidget* borderOverlay = nullptr;
    QVBoxLayout* page = nullptr;
    QImage glass;
    QTimer* glassTimer = nullptr;

    // The file as it was just before the dialog's first save (absent: none),
    // the bytes of the dialog's last successful save (empty: none), and the
    // bindings of that save, which "nothing changed" compares with.
    QByteArray fileBeforeSaves;
    bool fileExistedBeforeSaves = false;
    QByteArray writtenFile;
    Keybindings savedKeys;
};
