// Rows 1 to 11 of the settings page: the nine sliders, the accent colour and
// the stream language. Slider and language changes are saved at once; the
// colour is only previewed until the caller takes the dialog's result.

#include "settings/SettingsDialog.h"

#include "core/WindowPlacement.h"
#include "settings/SettingsGeometry.h"

#include <QColor>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

const char* const kSliderStyle =
    "QSlider { background: transparent; border: none; }"
    "QSlider::groove:horizontal { background: #171722; height: 5px; border-radius: 3px; }"
    "QSlider::sub-page:horizontal { background: #8A8AFF; border-radius: 3px; }"
    "QSlider::add-page:horizontal { background: #171722; border-radius: 3px; }"
    "QSlider::handle:horizontal { background: #B8B0FF; width: 16px; height: 16px; margin: -6px 0px;"
    " border-radius: 8px; }"
    "QSlider::handle:horizontal:hover { background: #FFFFFF; }";

const char* const kValueStyle =
    "color: #8A8AFF; font-size: 13px; font-weight: 700; min-width: 64px;";

const QString kDefaultAccent = QStringLiteral("#8A8AFF");

// The colour dialog is the toolkit's own, and the window's dark sheet reaches
// it as a child: dark fields with the palette's dark text. A widget's own
// sheet wins over every inherited rule, so this one sets every colour and
// size the inherited rules touch.
const char* const kPickerStyle =
    "QColorDialog, QColorDialog QWidget { background-color: #16161E; color: #F2F2F8; font-size: 12px; }"
    "QColorDialog QLabel { background: transparent; color: #E4E4F0; }"
    "QColorDialog QLineEdit, QColorDialog QSpinBox { background-color: #262634; color: #FFFFFF;"
    " border: 1px solid #4A4A66; border-radius: 5px; padding: 2px 4px; font-size: 12px;"
    " selection-background-color: #8A8AFF; selection-color: #0A0A0F; }"
    "QColorDialog QLineEdit:focus, QColorDialog QSpinBox:focus { border: 1px solid #8A8AFF; }"
    "QColorDialog QSpinBox::up-button, QColorDialog QSpinBox::down-button { width: 16px; border: none;"
    " background: transparent; }"
    "QColorDialog QSpinBox::up-arrow { image: url(:/icons/chevron_up.svg); width: 10px; height: 10px; }"
    "QColorDialog QSpinBox::down-arrow { image: url(:/icons/chevron_down.svg); width: 10px; height: 10px; }"
    "QColorDialog QPushButton { background-color: #2A2A3A; color: #FFFFFF; border: 1px solid #4A4A66;"
    " border-radius: 7px; padding: 5px 14px; font-size: 12px; }"
    "QColorDialog QPushButton:hover { background-color: #353548; border: 1px solid #6A6A90; }"
    "QColorDialog QPushButton:pressed { background-color: #40405A; }"
    "QColorDialog QPushButton:focus, QColorDialog QPushButton:default { border: 1px solid #8A8AFF; }";

QString swatchStyle(const QString& color)
{
    // Only a parsed colour's own name reaches the sheet.
    const QColor parsed = QColor::fromString(color);
    const QString name = parsed.isValid() ? parsed.name() : kDefaultAccent;
    return QStringLiteral("QPushButton#colorSwatch { background-color: ") + name
        + QStringLiteral("; border: 1px solid rgba(255,255,255,0.18); border-radius: 8px; }");
}

QLabel* makeValueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setStyleSheet(QString::fromLatin1(kValueStyle));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

QSlider* SettingsDialog::addSliderRow(const QString& title, const QString& hint, int Keybindings::*field,
                                      int min, int max, int step, const QString& unit, QLabel** label)
{
    // Every hint wraps: unwrapped ones are cut off in a narrow dialog.
    QLayout* controls = nullptr;
    QWidget* row = makeRow(title, hint, true, &controls);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QStringLiteral("slider-") + title);
    slider->setRange(min, max);
    slider->setSingleStep(step);
    slider->setPageStep(step);
    slider->setTickInterval(step);
    slider->setMinimumWidth(150);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setStyleSheet(QString::fromLatin1(kSliderStyle));
    // The stored value may lie beyond the slider (the zoom duration is
    // stored up to 3000 ms): the label shows it as it is.
    slider->setValue(std::clamp(keys.*field, min, max));
    QLabel* value = makeValueLabel(row);
    value->setText(QString::number(keys.*field) + unit);
    controls->addWidget(slider);
    controls->addWidget(value);
    connect(slider, &QSlider::valueChanged, this,
            [this, slider, value, field, step, unit] { onSliderChanged(slider, value, field, step, unit); });
    *label = value;
    return slider;
}

void SettingsDialog::buildDisplayRows()
{
    const QString ms = QStringLiteral(" ms");
    const QString percent = QStringLiteral(" %");
    rowAnimationSlider = addSliderRow(QStringLiteral("Reihen-Animation"),
        QStringLiteral("Wie sanft die Poster-Reihen beim Blättern gleiten."),
        &Keybindings::rowAnimationMs, 200, 3000, 50, ms, &rowAnimationLabel);
    // Moves the widgets make while the page settles are not the user's:
    // slider saves begin 300 ms after construction.
    QTimer::singleShot(300, Qt::PreciseTimer, this, [this] { liveSave = true; });

    // Rows 2 to 4 differ only in text and field.
    auto addDurationRow = [&](const QString& title, const QString& hint, int Keybindings::*field,
                              QSlider** slider, QLabel** label) {
        *slider = addSliderRow(title, hint, field, 0, 1000, 10, ms, label);
    };
    addDurationRow(QStringLiteral("Poster-Hover"),
                   QStringLiteral("Dauer der Vergrößerung beim Hover über Posterkarten."),
                   &Keybindings::posterHoverMs, &posterHoverSlider, &posterHoverLabel);
    addDurationRow(QStringLiteral("Button-Hover"),
                   QStringLiteral("Dauer der sanften Skalierung beim Hover über Buttons."),
                   &Keybindings::buttonHoverMs, &buttonHoverSlider, &buttonHoverLabel);
    addDurationRow(QStringLiteral("Verlauf-Hover"),
                   QStringLiteral("Dauer der Hover-Animation auf den Verlaufskarten."),
                   &Keybindings::historyHoverMs, &historyHoverSlider, &historyHoverLabel);

    posterSizeSlider = addSliderRow(QStringLiteral("Postergröße"),
        QStringLiteral("Größer Karten für mehr Detail; Animations- und Hover-Dauer bleiben erhalten."),
        &Keybindings::posterSizePercent, 100, 200, 10, percent, &posterSizeLabel);
    historyPosterSizeSlider = addSliderRow(QStringLiteral("Verlauf-Postergröße"),
        QStringLiteral("Größer im Verlauf; die Bilder werden aus dem Highres-Master neu gezeichnet."),
        &Keybindings::historyPosterSizePercent, 100, 200, 10, percent, &historyPosterSizeLabel);
    autoFocusSizeSlider = addSliderRow(QStringLiteral("Auto-Fokus-Größe"),
        QStringLiteral("Nur die automatisch angefahrene Trending-Karte wird größer; normales Hover bleibt gleich."),
        &Keybindings::autoFocusSizePercent, 110, 140, 5, percent, &autoFocusSizeLabel);
    autoFocusDurationSlider = addSliderRow(QStringLiteral("Bild-Zoom-Übergang"),
        QStringLiteral("Wie weich das Bild der hervorgehobenen Karte zoomt; Schritte von 50 ms."),
        &Keybindings::autoFocusDurationMs, 200, 2000, 50, ms, &autoFocusDurationLabel);
    backdropBlurSlider = addSliderRow(QStringLiteral("Hintergrund-Blur"),
        QStringLiteral("Weichzeichnung der Poster hinter der App. Niedriger = flüssiger auf schwachen Geräten."),
        &Keybindings::backdropBlurPercent, 0, 100, 10, percent, &backdropBlurLabel);

    // Accent colour.
    QLayout* controls = nullptr;
    makeRow(QStringLiteral("Secondary-Farbe"),
            QStringLiteral("Akzentfarbe der ganzen App: Rahmen, Badges, Sterne, Buttons und Icons. "
                           "Klick auf das Feld öffnet das Farbrad."),
            true, &controls);
    QWidget* colorRow = controls->parentWidget();
    colorLabel = makeValueLabel(colorRow);
    colorLabel->setObjectName(QStringLiteral("colorLabel"));
    colorLabel->setText(keys.secondaryColor.toUpper());
    colorSwatch = new QPushButton(colorRow);
    colorSwatch->setObjectName(QStringLiteral("colorSwatch"));
    colorSwatch->setFixedSize(64, 28);
    colorSwatch->setCursor(Qt::PointingHandCursor);
    colorSwatch->setAutoDefault(false);
    colorSwatch->setStyleSheet(swatchStyle(keys.secondaryColor));
    controls->addWidget(colorLabel);
    controls->addWidget(colorSwatch);
    connect(colorSwatch, &QPushButton::clicked, this, &SettingsDialog::chooseColor);

    // Stream language.
    makeRow(QStringLiteral("Sprache"),
            QStringLiteral("Deutsch zuerst; findet FilmPalast keinen deutschen Stream, springt CineSrc "
                           "(Englisch) ein. „Englisch (immer)“ nutzt nur noch CineSrc."),
            true, &controls);
    languageButton = new QPushButton(controls->parentWidget());
    languageButton->setObjectName(QStringLiteral("languageBtn"));
    languageButton->setCursor(Qt::PointingHandCursor);
    languageButton->setMinimumWidth(230);
    languageButton->setAutoDefault(false);
    static_cast<QHBoxLayout*>(controls)->addWidget(languageButton, 0, Qt::AlignVCenter);
    updateLanguageButton();
    connect(languageButton, &QPushButton::clicked, this, &SettingsDialog::toggleLanguage);
}

void SettingsDialog::onSliderChanged(QSlider* slider, QLabel* label, int Keybindings::*field, int step,
                                     const QString& unit)
{
    const int v = slider->value();
    const int snapped = SettingsGeometry::snapToStep(v, step, slider->minimum(), slider->maximum());
    if (snapped != v) {
        // Runs this handler again with the snapped value.
        slider->setValue(snapped);
        return;
    }
    label->setText(QString::number(v) + unit);
    if (!liveSave)
        return;
    keys.*field = v;
    saveKeys();
}

void SettingsDialog::setColor(const QString& name)
{
    keys.secondaryColor = name;
    colorLabel->setText(name.toUpper());
    colorSwatch->setStyleSheet(swatchStyle(name));
    Q_EMIT secondaryColorChanged(name);
}

void SettingsDialog::chooseColor()
{
    QColor start = QColor::fromString(keys.secondaryColor);
    if (!start.isValid())
        start = QColor::fromString(kDefaultAccent);

    QColorDialog picker(start, this);
    picker.setWindowTitle(QStringLiteral("Secondary-Farbe"));
    picker.setOption(QColorDialog::DontUseNativeDialog);
    picker.setStyleSheet(QString::fromLatin1(kPickerStyle));
    connect(&picker, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
        if (color.isValid())
            setColor(color.name(QColor::HexRgb));
    });
    // Centred over this dialog, as the message boxes open: the toolkit's own
    // placement misses a frameless parent. The picker's frame counts where
    // the platform knows it before the picker shows.
    picker.ensurePolished();
    picker.adjustSize();
    picker.winId();
    const QMargins frame = picker.windowHandle() ? picker.windowHandle()->frameMargins() : QMargins();
    picker.move(WindowPlacement::centredCorner(frameGeometry(), picker.size().grownBy(frame),
                                               WindowPlacement::availableArea(this)));
    // Accepted: the last colour shown stays. Nothing here writes the file;
    // the next live save or the caller carries the colour there.
    if (picker.exec() != QDialog::Accepted)
        setColor(start.name(QColor::HexRgb));
}

void SettingsDialog::updateLanguageButton()
{
    languageButton->setText(keys.cineSrcOnly ? QStringLiteral("Englisch (immer)")
                                             : QStringLiteral("Deutsch (notfalls Englisch)"));
}

void SettingsDialog::toggleLanguage()
{
    keys.cineSrcOnly = !keys.cineSrcOnly;
    updateLanguageButton();
    // Unlike the sliders, a click is always the user's.
    saveKeys();
}
