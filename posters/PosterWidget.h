#pragma once

#include "core/Types.h"

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QFontMetrics;
class QGraphicsOpacityEffect;
class QNetworkAccessManager;
class QNetworkReply;
class QPropertyAnimation;
class QThreadPool;
class QTimer;

// Elides text to at most two lines of the given width: the first line is
// filled word by word, the rest goes to the second line, elided at the right.
// Runs of spaces collapse to one; an empty or all-space text gives "".
QString elideToTwoLines(const QString& text, const QFontMetrics& metrics, int width);

// What a poster area shows for a title without a poster (cards, the strip).
QString noPosterText();

// A label that can fade as a whole, its style-sheet panel and its text,
// without a graphics effect (which renders the label into a fresh pixmap on
// every paint). It keeps its look in one pixmap, drawn again only when the
// text, size or style changes: the raster engine draws translucent text (the
// shadow, a fade) slowly, and a card's title is painted on every frame of its
// row's animations.
class FadeLabel : public QLabel
{
public:
    explicit FadeLabel(QWidget* parent = nullptr);
    explicit FadeLabel(const QString& text, QWidget* parent = nullptr);

    // Clamped to 0..1.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    // Gives up the kept pixmap until the label is painted again.
    void releaseLook() { look = QPixmap(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Painted over the panel and under the text.
    virtual void paintUnderText(QPainter& painter);

private:
    // Where QLabel puts its text, for these alignment flags.
    QRect textRect(int flags) const;

    double opacity_ = 1.0;
    QPixmap look;
    QString lookText;
    Qt::Alignment lookAlignment;
    bool lookStale = true;
};

// A label that paints its text over a soft shadow (cards, the strip, section
// titles).
class ShadowLabel : public FadeLabel
{
public:
    using FadeLabel::FadeLabel;

protected:
    void paintUnderText(QPainter& painter) override;
};

// The shimmering placeholder over a card's poster area. After the poster has
// arrived it becomes a flat cover that the card fades out.
class PosterSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit PosterSkeleton(QWidget* parent = nullptr);

    void setPhase(int phase);
    // Switches from the shimmer to a flat cover at full opacity.
    void beginCover();
    // Clamped to 0..1.
    void setCoverOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TestPosterWidget;
    friend class TestPosterImages;

    int phase = 0;
    bool covering = false;
    double coverOpacity = 1.0;
};

// The animated card of one catalogue entry: rounded poster with a drop shadow,
// two-line title and rating pill. Grows under the mouse, can carry the rows'
// auto-focus highlight and reports a click. The poster is loaded when the
// card is first shown (from the poster cache, else downloaded), decoded to
// the card's largest size and rounded on a small worker pool; the card keeps
// only that one pixmap and paints it itself. An entry without a poster path
// shows its text over a still placeholder instead.
class PosterWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double hoverScale READ currentHoverScale WRITE setHoverScale)
    Q_PROPERTY(double sizeScale READ currentSizeScale WRITE setSizeScale)
    Q_PROPERTY(double revealCover READ currentRevealCover WRITE setRevealCover)

public:
    // nam is the shared manager for poster downloads (not owned, may be null).
    PosterWidget(const MediaItem& item, QNetworkAccessManager* nam, QWidget* parent = nullptr);
    ~PosterWidget() override;

    // Class-wide settings; existing cards take a new card size only through
    // applyCardSize().
    static void setDefaultCardSize(int percent, bool animate); // 100..200 % of 180 x 260
    static QSize cardSize();
    static void setDefaultHoverAnimationDuration(int ms); // 0..1000
    static void setAutoFocusAnimationDuration(int ms);    // 0..3000
    static void setDefaultSizeAnimationDuration(int ms);  // 0..2000
    static int sizeAnimationDuration();
    static void setAutoFocusScale(double scale); // 1.1..1.4
    static double autoFocusScale();

    // Poster cache, shared with the recently-watched strip and the backdrop.
    // Normalises outside image bytes (JPEG, PNG or WebP only) to the
    // 720 x 1040 master; null when they do not decode.
    static QImage masterImageFromData(const QByteArray& data);
    // Stores a master in the poster cache (atomically); silent on failure.
    static void saveMasterImage(const QString& posterPath, const QImage& master);
    // The cached master (full) or its 360 x 520 preview; null when absent or
    // not a valid master (an invalid file is removed).
    static QImage cachedMasterImage(const QString& posterPath, bool full);

    // The process-wide decode pool (at most two threads). For tests and
    // benchmarks that must wait for or block the workers.
    static QThreadPool* posterPool();
    // Restarts the count of master saves that triggers a cache prune.
    static void resetSaveCountForTesting();

    const MediaItem& mediaItem() const { return item; }
    bool isRevealed() const { return revealed; }
    bool hasPoster() const { return !posterPixmap.isNull(); }

    // A revealed card far out of view gives up its pixmap; nothing is shown
    // or loaded for it until restorePoster(), which reads the poster again
    // from the cache (downloading only when the file is gone). Both are
    // cheap no-ops when there is nothing to do.
    void releasePoster();
    void restorePoster();
    // Starts reading the cached poster of a card that is not shown yet, so a
    // row about to appear has it ready. Without a cache file nothing happens:
    // a download waits until the card is shown.
    void preloadCachedPoster();
    bool isPosterReleased() const { return released; }

    void setHoverAnimationDuration(int ms); // 0..1000, on this card's hover and tint animations
    void setTintOnHover(bool on);
    void setSelected(bool on);
    bool isSelected() const { return selected; }
    // The auto-focus highlight, moved from card to card by the rows.
    void simulateHover(bool on);
    // Takes over the class-wide card size, animated when asked and visible.
    void applyCardSize(bool animate);
    // The poster area in card coordinates; null without a poster area.
    QRect shimmerPosterRect() const;

    double currentHoverScale() const { return hoverScale; }
    double currentSizeScale() const { return sizeScale; }
    double currentRevealCover() const { return revealCover; }

    void setHoverScale(double value);
    void setSizeScale(double value);
    void setRevealCover(double value);

Q_SIGNALS:
    void clicked(const MediaItem& item);
    void scaledGeometryChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class TestPosterWidget;
    friend class TestPosterImages;
    friend class PosterDelivery;
    friend class PosterArea;

    // Card (PosterWidget.cpp)
    void applyCardGeometry();
    void setTextReveal(double t);
    void revealPoster();
    void posterLoadFailed();
    QSize renderTarget() const;
    // renderTarget() in device pixels: the size of the one pixmap.
    QSize pixelTarget() const;
    bool wantsMaster() const;
    void rerenderPoster();
    void animateHover(double target, bool autoFocus);
    void updateStyle();
    bool withoutPoster() const { return item.posterPath.isEmpty(); }
    void showNoPoster();
    void startShimmer();
    void shimmerTick();
    void finishReveal();

    // Poster loading (PosterWidgetImages.cpp)
    void loadPoster(QNetworkAccessManager* nam);
    // Starts decoding the cached file when there is one; false without.
    bool loadCachedPoster();
    void downloadPoster(QNetworkAccessManager* manager, const QString& url);
    void startPosterLoad(const QByteArray& data);
    // A poster rendered at `target` (rounded, device pixels) from the master
    // or from preview quality.
    void applyDecodedPoster(QImage rendered, bool fromMaster);
    void cachedPosterUnreadable();
    bool applyLoadedMaster(QImage rendered);
    void followRenderTarget();
    void requestMasterUpgrade();
    void abortDownload();

    MediaItem item;
    QNetworkAccessManager* nam = nullptr;
    QLabel* posterLabel = nullptr;
    ShadowLabel* titleLabel = nullptr;
    FadeLabel* ratingLabel = nullptr;
    bool selected = false;
    bool pressed = false;
    QPoint pressPos;
    double hoverScale = 1.0;
    bool autoFocused = false;
    QPropertyAnimation* hoverAnim = nullptr;
    bool tintOnHover = false;
    QWidget* tintOverlay = nullptr;
    QGraphicsOpacityEffect* tintEffect = nullptr;
    QPropertyAnimation* tintAnim = nullptr;
    double sizeScale = 1.0;
    double renderScale = 1.0;
    QPropertyAnimation* sizeAnim = nullptr;
    // The only copy of the poster: rounded, at pixelTarget() when rendered.
    QPixmap posterPixmap;
    bool hasMaster = false;
    bool masterLoading = false;
    bool loading = false;
    // The running load only renders the shown poster anew (size change).
    bool rerendering = false;
    bool released = false;
    bool revealed = false;
    PosterSkeleton* skeleton = nullptr;
    double revealCover = 0.0;
    QPropertyAnimation* revealAnim = nullptr;
    QTimer* shimmerTimer = nullptr;
    int shimmerPhase = 0;

    // The cleaned title, elided again on every size change.
    QString titleText;
    // The one poster download of this card, cancelled when the card dies.
    QPointer<QNetworkReply> reply;
    // An unreadable cache file was replaced by one download already.
    bool cacheFallbackUsed = false;
};
