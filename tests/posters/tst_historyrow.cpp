/*
 * Tests the strip of watched titles: card sizes and zoom, texts, clicking versus dragging, and the
 * loader that fills a label with a poster. A local fake server answers the image requests sent
 * through one shared recording network manager; a finished download is decoded on the poster pool
 * and delivered back to the label through the event loop. Tests steer that path by holding
 * answers, blocking the pool's workers or filling the disk cache beforehand. The default poster
 * size and hover duration are shared by all cards, so init resets them, and cleanup releases held
 * answers and waits for running work to end.
 */
#include "PosterTestItems.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include "core/Config.h"
#include "core/Network.h"
#include "core/Theme.h"
#include "posters/CacheManager.h"
#include "posters/HistoryRow.h"
#include "posters/PosterWidget.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

// Needed for the data column of texts(), which passes whole entries.
Q_DECLARE_METATYPE(HistoryEntry)

namespace {

// Remembers what was asked of it, so the request's own settings can be read.
class RecordingNam : public QNetworkAccessManager
{
public:
    // In the order sent; init empties it, so the counts belong to a single test.
    QList<QNetworkRequest> sent;

protected:
    // Every request of a QNetworkAccessManager passes through here. It is noted first and then
    // handed on unchanged, so the download still really happens.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        sent.append(request);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// Occupies every worker of the poster pool until open(), so a decode task
// queued meanwhile waits behind them.
class PoolBlocker
{
public:
    // Takes as many tasks as the pool has threads, which leaves no worker over for anything queued
    // later.
    explicit PoolBlocker(QThreadPool* pool)
        : count(pool->maxThreadCount())
    {
        for (int i = 0; i < count; ++i) {
            pool->start([this] {
                started.release();
                gate.acquire();
            });
        }
        // Returns once the blocking tasks are all running. If some were still queued, a decode
        // could find a free worker and finish too early.
        started.acquire(count);
    }
    ~PoolBlocker() { open(); }
    void open()
    {
        // The flag keeps the destructor from releasing the gate a second time after an explicit
        // open().
        if (!opened)
            gate.release(count);
        opened = true;
    }

private:
    int count;
    bool opened = false;
    QSemaphore started;
    QSemaphore gate;
};

// Builds an entry with just the fields these tests look at. A movie gets season and episode 0
// whatever was passed, and watchedAt is in seconds since the epoch, where 0 leaves the time label
// empty.
HistoryEntry makeEntry(const QString& title, const QString& posterPath = QString(), int season = 1, int episode = 1,
                       bool isMovie = false, qint64 watchedAt = 0)
{
    HistoryEntry e;
    e.showTitle = title;
    // The id is derived from the title, so making an entry twice from one title gives the same id
    // within a run. The remainder is taken before qAbs, which keeps the result in 1 to 100000 even
    // for the smallest int.
    e.showId = qAbs(int(qHash(title)) % 100000) + 1;
    e.season = isMovie ? 0 : season;
    e.episode = isMovie ? 0 : episode;
    e.posterPath = posterPath;
    e.isMovie = isMovie;
    e.watchedAt = watchedAt;
    return e;
}

QString imageRoute(const QString& posterPath)
{
    // The poster path brings its own leading slash, so the two parts are simply joined.
    return QStringLiteral("/t/p/original") + posterPath;
}

bool cacheFileExists(const QString& posterPath)
{
    // Asking for the cache path creates the poster folder if need be, but not the file itself.
    return QFileInfo::exists(CacheManager::posterCacheFile(posterPath));
}

// Stores the poster through the same master image and save functions the widgets offer, so a later
// load finds a regular cache entry. The file is on disk when this returns.
void putInCache(const QString& posterPath)
{
    const QImage master = PosterWidget::masterImageFromData(FakeCatalogue::posterImage(posterPath));
    QVERIFY(!master.isNull());
    PosterWidget::saveMasterImage(posterPath, master);
    QVERIFY(cacheFileExists(posterPath));
}

// A valid PNG of any size, for answers that decode well but have unsuitable dimensions.
QByteArray pngBytes(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the callbacks of one load and keeps the last image. The callback holds a pointer to this
// object, so the object has to outlive the load.
struct Loads
{
    int calls = 0;
    QImage image;
    std::function<void(const QImage&)> callback()
    {
        return [this](const QImage& i) {
            ++calls;
            image = i;
        };
    }
};

// Rebuilds the title font of a card, 17 px bold on top of the application font. Its line spacing
// depends on the installed fonts, so expected heights have to be computed and cannot be written as
// constants.
int titleLineSpacing()
{
    QFont f = QApplication::font();
    f.setPixelSize(17);
    f.setBold(true);
    return QFontMetrics(f).lineSpacing();
}

void sendMouse(QWidget* receiver, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Carries both the receiver's own coordinates and the global ones. For a drag the global ones
    // matter, since the widget under the pointer moves along with the strip.
    QMouseEvent event(type, QPointF(receiver->mapFromGlobal(global)), QPointF(global), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// Where the window system would send the event: the grabber, else the target.
QWidget* mouseReceiver(QWidget* target)
{
    // Asked anew for each event, because the grab can begin and end between two of them.
    QWidget* grabber = QWidget::mouseGrabber();
    return grabber ? grabber : target;
}

} // namespace

// Server and network manager are shared by all tests of the class. Whoever adds a route for a path
// has to remove it again, because init clears the recorded requests but not the routes.
class TestHistoryRow : public QObject
{
    Q_OBJECT

private:
    FakeCatalogue fake;
    // Declared after the server and therefore destroyed before it. Replies are children of the
    // manager, which is how the tests see whether a download is still alive.
    RecordingNam nam;

    // Every download answered, every decode delivered.
    void settle()
    {
        // The order follows the path of a poster: replies must be gone before the pool is waited
        // for, since a finished reply may still queue a decode. The events then deliver the
        // decoded images, and objects marked for deletion go last.
        QTRY_VERIFY(nam.findChildren<QNetworkReply*>().isEmpty());
        PosterWidget::posterPool()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void holdImage(const QString& posterPath)
    {
        // Prepares the ordinary answer for the request and only changes its mode, so the image
        // arrives as usual once release() is called. Until then the request shows up in
        // heldCount().
        fake.server()->route("GET", imageRoute(posterPath), [this](const FakeRequest& r) {
            FakeResponse response = fake.imageAnswer(r);
            response.mode = FakeResponse::Mode::Hold;
            return response;
        });
    }

    // A strip of six cards in a 480 px wide window: wider than the view, so
    // it can be dragged.
    HistoryRow* showStrip(QWidget& host)
    {
        // The row is a child of the host and dies with it. Six cards of 132 + 22 px need at least
        // 924 px, nearly twice the 480 px of the window, so the strip has a scroll range.
        auto* hostLayout = new QVBoxLayout(&host);
        auto* row = new HistoryRow(&nam, &host);
        hostLayout->addWidget(row);
        QList<HistoryEntry> entries;
        for (int i = 0; i < 6; ++i)
            entries.append(makeEntry(QStringLiteral("Titel %1").arg(i)));
        row->setEntries(entries);
        host.resize(480, 500);
        host.show();
        return row;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the first test: the server must be listening before the configuration
        // that points to it is put in place.
        QVERIFY(fake.listen());
        Config::setInstance(fake.config());
    }

    void init()
    {
        TestEnv::resetDataFolder();
        fake.server()->clearRequests();
        nam.sent.clear();
        // These defaults are static and outlive the card or test that changed them.
        HistoryCard::setDefaultPosterSizePercent(100);
        HistoryCard::setDefaultHoverAnimationDuration(140);
    }

    void cleanup()
    {
        // Held answers go out first; otherwise settle() would wait for replies that cannot finish.
        // This runs after failed tests too.
        fake.server()->release();
        settle();
    }

    // ---- sizes -----------------------------------------------------------

    void sizes_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("effective");
        QTest::addColumn<QSize>("poster");
        QTest::addColumn<QSize>("hoverPoster");

        // The hover size is 1.08 times the poster: 132 gives 142.56, so 143, and 198 gives 213.84,
        // so 214.
        QTest::newRow("100") << 100 << 100 << QSize(132, 198) << QSize(143, 214);
        // 198 * 1.25 is 247.5 and becomes 248. The zoom starts from the rounded size: 248 * 1.08
        // is 267.84, so 268, whereas 247.5 would have led to 267.
        QTest::newRow("125, halves round up") << 125 << 125 << QSize(165, 248) << QSize(178, 268);
        QTest::newRow("150") << 150 << 150 << QSize(198, 297) << QSize(214, 321);
        QTest::newRow("200") << 200 << 200 << QSize(264, 396) << QSize(285, 428);
        // Percentages are limited to 100 to 200, so 50 and 0 act like 100, and 250 acts like 200.
        QTest::newRow("below range") << 50 << 100 << QSize(132, 198) << QSize(143, 214);
        QTest::newRow("zero") << 0 << 100 << QSize(132, 198) << QSize(143, 214);
        QTest::newRow("above range") << 250 << 200 << QSize(264, 396) << QSize(285, 428);
    }

    void sizes()
    {
        QFETCH(int, percent);
        QFETCH(int, effective);
        QFETCH(QSize, poster);
        QFETCH(QSize, hoverPoster);

        HistoryCard::setDefaultPosterSizePercent(percent);
        // With no duration the zoom jumps to its end, so the scale can be read right after the
        // enter event. Both defaults are set before the card exists.
        HistoryCard::setDefaultHoverAnimationDuration(0);
        QCOMPARE(historyPosterSizePercent(), effective);

        HistoryCard card(makeEntry(QStringLiteral("Dark")), &nam);
        QCOMPARE(card.posterArea()->minimumSize(), poster);
        QCOMPARE(card.posterArea()->maximumSize(), poster);
        // A card is 22 px wider than its poster, at rest as well as zoomed.
        QCOMPARE(card.minimumWidth(), poster.width() + 22);
        QCOMPARE(card.maximumWidth(), poster.width() + 22);
        QCOMPARE(card.titleArea()->maximumWidth(), poster.width());

        // Sent straight to the card, so the result does not depend on where the real pointer
        // happens to be.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&card, &enter);
        QCOMPARE(card.property("hoverScale").toDouble(), 1.08);
        // The band follows 40 ms behind the zoom.
        QTRY_COMPARE(card.property("cardReveal").toDouble(), 1.0);
        QCOMPARE(card.posterArea()->maximumSize(), hoverPoster);
        QCOMPARE(card.maximumWidth(), hoverPoster.width() + 22);
        QCOMPARE(card.titleArea()->maximumWidth(), hoverPoster.width());

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&card, &leave);
        QCOMPARE(card.property("hoverScale").toDouble(), 1.0);
        QTRY_COMPARE(card.property("cardReveal").toDouble(), 0.0);
        QCOMPARE(card.posterArea()->maximumSize(), poster);

        // The strip reserves room for a zoomed poster, two title lines and 72 px for the rest. At
        // 100 percent with a line spacing of 20 that is 214 + 40 + 72 = 326.
        const int stripHeight = qRound(poster.height() * 1.08) + 2 * titleLineSpacing() + 72;
        QCOMPARE(historyStripHeight(), stripHeight);
        HistoryRow row(&nam);
        QCOMPARE(row.scrollBox()->maximumHeight(), stripHeight);
        QCOMPARE(row.scrollBox()->minimumHeight(), stripHeight);
    }

    void revealBand_data()
    {
        QTest::addColumn<double>("reveal");
        QTest::addColumn<int>("bandWidth");
        QTest::newRow("hidden") << 0.0 << 0;
        // A tiny value draws nothing at all, so a band that is just about to vanish leaves no
        // sliver behind.
        QTest::newRow("below threshold") << 0.001 << 0;
        // Half the reveal already gives 11 of the 15 px: the width does not grow in proportion to
        // the value.
        QTest::newRow("half") << 0.5 << 11;
        QTest::newRow("full") << 1.0 << 15;
    }

    void revealBand()
    {
        QFETCH(double, reveal);
        QFETCH(int, bandWidth);

        HistoryCard card(makeEntry(QStringLiteral("Dark")), &nam);
        card.show();
        // The layout has to be in place, since the poster's geometry decides where the pixels are
        // read.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        card.setCardReveal(reveal);

        const QImage shot = card.grab().toImage();
        // Widget coordinates are used directly as image pixels, which holds as long as the device
        // pixel ratio is 1.
        const QRect poster = card.posterArea()->geometry();
        const int y = poster.center().y();
        // The reference colour comes from the card's last column at the same height, beyond the
        // end of the widest band.
        const QColor background = shot.pixelColor(card.width() - 1, y);
        const QColor accent = Theme::accent();
        // The band is the accent laid over the card right of the poster.
        for (int x = poster.right() + 1; x <= poster.right() + bandWidth; ++x) {
            const QColor c = shot.pixelColor(x, y);
            QVERIFY2(c != background, qPrintable(QStringLiteral("x=%1").arg(x)));
            // Only the hue is compared, because the accent is mixed with the card below it and its
            // brightness may differ.
            QVERIFY(qAbs(c.hueF() - accent.hueF()) < 0.05);
        }
        // The first column after the band must be plain again. QRect::right() is the last column
        // inside the poster, so with a band of 0 this reads the column directly beside it.
        QCOMPARE(shot.pixelColor(poster.right() + bandWidth + 1, y), background);
    }

    void sizeChange_data()
    {
        QTest::addColumn<int>("oldPercent");
        QTest::addColumn<int>("newPercent");
        QTest::addColumn<double>("startScale");
        QTest::addColumn<QSize>("rendered"); // null: nothing re-rendered
        QTest::addColumn<QSize>("startPoster");
        QTest::addColumn<QSize>("endPoster");

        // The start scale is old / new: 100 / 200 = 0.5, and 0.5 * 264 x 396 is the old 132 x 198.
        // Going from 200 to 100 it is 2.0, which keeps the old 264 x 396 for the start.
        QTest::newRow("grow 100 to 200")
            << 100 << 200 << 0.5 << QSize(264, 396) << QSize(132, 198) << QSize(264, 396);
        QTest::newRow("shrink 200 to 100")
            << 200 << 100 << 2.0 << QSize(264, 396) << QSize(264, 396) << QSize(132, 198);
        // Written with decimals, as 100 / 150 in integers would be 0.
        QTest::newRow("grow 100 to 150")
            << 100 << 150 << 100.0 / 150.0 << QSize(198, 297) << QSize(132, 198) << QSize(198, 297);
        QTest::newRow("unchanged") << 150 << 150 << 1.0 << QSize() << QSize(198, 297) << QSize(198, 297);
        // A new size of 0 is no valid target; the card keeps its size and nothing is animated or
        // rendered.
        QTest::newRow("new percent zero") << 150 << 0 << 1.0 << QSize() << QSize(198, 297) << QSize(198, 297);
    }

    // The card shows its old size first and grows or shrinks to the new one;
    // the poster is rendered once, at the larger size.
    void sizeChange()
    {
        QFETCH(int, oldPercent);
        QFETCH(int, newPercent);
        QFETCH(double, startScale);
        QFETCH(QSize, rendered);
        QFETCH(QSize, startPoster);
        QFETCH(QSize, endPoster);

        const QString path = QStringLiteral("/resize.jpg");
        // With the poster in the cache the card has its pixmap as soon as it is constructed,
        // without waiting for a download.
        putInCache(path);
        HistoryCard::setDefaultPosterSizePercent(oldPercent);
        HistoryCard card(makeEntry(QStringLiteral("Dark"), path), &nam);
        QVERIFY(!card.posterArea()->pixmap().isNull());

        // Skipped for 0, so that the default stays at the old 150 and just the argument of the
        // call is odd.
        if (newPercent > 0)
            HistoryCard::setDefaultPosterSizePercent(newPercent);
        card.animateSizeChange(oldPercent, newPercent);

        // Two thirds has no exact binary form, hence the tolerance.
        QVERIFY(qAbs(card.property("sizeScale").toDouble() - startScale) < 1e-9);
        if (rendered.isEmpty())
            QVERIFY(card.renderedPoster().isNull());
        else
            QCOMPARE(card.renderedPoster().size(), rendered);
        QCOMPARE(card.posterArea()->maximumSize(), startPoster);
        // While a card grows, the pixmap is already larger than the area showing it: 264 x 396 in
        // a label of 132 x 198. That saves rendering the poster for each animation step.
        if (!rendered.isEmpty())
            QCOMPARE(card.posterArea()->pixmap().size(), rendered);

        QTRY_COMPARE(card.property("sizeScale").toDouble(), 1.0);
        QCOMPARE(card.posterArea()->maximumSize(), endPoster);
        QCOMPARE(card.maximumWidth(), endPoster.width() + 22);
    }

    void setPosterSizePercentAppliesAtOnce()
    {
        const QString path = QStringLiteral("/direct.jpg");
        putInCache(path);
        HistoryCard card(makeEntry(QStringLiteral("Dark"), path), &nam);
        card.setPosterSizePercent(150);
        // Setting the size on one card also changes the shared value that the strip height is
        // computed from.
        QCOMPARE(historyPosterSizePercent(), 150);
        QCOMPARE(card.posterArea()->maximumSize(), QSize(198, 297));
        QCOMPARE(card.posterArea()->pixmap().size(), QSize(198, 297));
        // 198 + 22 px.
        QCOMPARE(card.maximumWidth(), 220);
    }

    void stripHeightFollowsPosterSize()
    {
        HistoryRow row(&nam);
        const int small = historyStripHeight();
        HistoryCard::setDefaultPosterSizePercent(200);
        const int large = historyStripHeight();
        QVERIFY(large > small);

        row.applyPosterSize(true);
        // This row has no cards, so the height animation is the one found.
        auto* first = row.findChild<QVariantAnimation*>();
        QVERIFY(first);
        // The animation is deleted once it is done with, so it is watched through a pointer that
        // then turns null.
        QPointer<QVariantAnimation> firstGuard(first);
        QCOMPARE(first->startValue().toInt(), small);
        QCOMPARE(first->endValue().toInt(), large);
        // Jumps into the middle of the run instead of waiting, which leaves the height strictly
        // between both ends.
        first->setCurrentTime(110);
        QVERIFY(row.scrollBox()->maximumHeight() > small);
        QVERIFY(row.scrollBox()->maximumHeight() < large);

        // A new change replaces the running animation, from the height reached.
        HistoryCard::setDefaultPosterSizePercent(100);
        // Read before the second call, as the new animation must continue from here and not jump
        // back to either end.
        const int reached = row.scrollBox()->maximumHeight();
        row.applyPosterSize(true);
        QCOMPARE(firstGuard->state(), QAbstractAnimation::Stopped);
        QVariantAnimation* second = nullptr;
        // The stopped animation may still be a child until its deletion is carried out, so the new
        // one is recognised by its running state.
        for (QVariantAnimation* a : row.findChildren<QVariantAnimation*>()) {
            if (a->state() == QAbstractAnimation::Running)
                second = a;
        }
        QVERIFY(second);
        QCOMPARE(second->startValue().toInt(), reached);
        QTRY_COMPARE(row.scrollBox()->maximumHeight(), small);
        QTRY_VERIFY(firstGuard.isNull());

        HistoryCard::setDefaultPosterSizePercent(150);
        // Without animation the new height is set before the call returns.
        row.applyPosterSize(false);
        QCOMPARE(row.scrollBox()->maximumHeight(), historyStripHeight());
    }

    void propertySetters_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        // Comparisons with NaN are false, so a plain range check can let it through; the reveal
        // must fall back to 0 here.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("hover above") << QByteArray("hoverScale") << 2.0 << 1.08;
        QTest::newRow("hover below") << QByteArray("hoverScale") << 0.5 << 1.0;
        QTest::newRow("size above") << QByteArray("sizeScale") << 3.0 << 2.0;
        QTest::newRow("size below") << QByteArray("sizeScale") << 0.1 << 0.5;
        QTest::newRow("reveal NaN") << QByteArray("cardReveal") << nan << 0.0;
        QTest::newRow("reveal above") << QByteArray("cardReveal") << 1.5 << 1.0;
        QTest::newRow("reveal below") << QByteArray("cardReveal") << -1.0 << 0.0;
    }

    void propertySetters()
    {
        QFETCH(QByteArray, property);
        QFETCH(double, value);
        QFETCH(double, expected);
        HistoryCard card(makeEntry(QStringLiteral("Dark")), &nam);
        // Two further rows expect 0.0 besides the NaN one's clamp, so the reveal starts at 0.5: a
        // write that was merely ignored would leave 0.5 and fail.
        card.setProperty("cardReveal", 0.5);
        // setProperty returns true just for a property the class declares; a mistyped name would
        // become a dynamic property and return false.
        QVERIFY(card.setProperty(property.constData(), value));
        QCOMPARE(card.property(property.constData()).toDouble(), expected);
    }

    // ---- texts -----------------------------------------------------------

    void texts_data()
    {
        QTest::addColumn<HistoryEntry>("entry");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("time");

        // Taken once for the row; 30 seconds back is recent enough to read "gerade eben" even if
        // the test runs slowly.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::newRow("movie") << makeEntry(QStringLiteral("Das Boot"), {}, 0, 0, true, now - 30)
                               << QStringLiteral("Film") << QStringLiteral("gerade eben");
        QTest::newRow("episode") << makeEntry(QStringLiteral("Dark"), {}, 2, 5, false, 0) << QStringLiteral("S2 E5")
                                 << QString();
    }

    void texts()
    {
        QFETCH(HistoryEntry, entry);
        QFETCH(QString, badge);
        QFETCH(QString, time);
        HistoryCard card(entry, &nam);
        // Looked up by object name, the same names a style sheet uses to address these labels, so
        // renaming them breaks both.
        auto* badgeLabel = card.findChild<QLabel*>(QStringLiteral("historyBadge"));
        auto* timeLabel = card.findChild<QLabel*>(QStringLiteral("historyTimeLabel"));
        QVERIFY(badgeLabel && timeLabel);
        QCOMPARE(badgeLabel->text(), badge);
        QCOMPARE(timeLabel->text(), time);
        QCOMPARE(card.historyEntry().showTitle, entry.showTitle);
    }

    void title_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownTitle"); // after cleaning
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");

        QTest::newRow("fits one line") << QStringLiteral("Dark") << QStringLiteral("Dark") << 1 << false;
        // A single word has no place to break, so it stays on one line and is shortened there
        // instead of spilling into a second.
        QTest::newRow("one long word") << QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitaen")
                                       << QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitaen") << 1 << true;
        QTest::newRow("two lines")
            << QStringLiteral("Der Herr der Ringe Die Rueckkehr des Koenigs und noch viel mehr Text")
            << QStringLiteral("Der Herr der Ringe Die Rueckkehr des Koenigs und noch viel mehr Text") << 2 << true;
        // -1 skips the checks on lines and shortening, since whether this text fits depends on the
        // font. What counts is that the tags are shown as typed.
        QTest::newRow("markup stays text") << QStringLiteral("<b>Fett</b> & <i>Co</i>")
                                           << QStringLiteral("<b>Fett</b> & <i>Co</i>") << -1 << false;
        // The last two characters are dropped along with the space before them, while the accented
        // Latin letter stays.
        QTest::newRow("foreign script cleaned") << QStringLiteral("Sh\u014Dgun \u5C06\u8ECD")
                                                << QStringLiteral("Sh\u014Dgun") << 1 << false;
    }

    void title()
    {
        QFETCH(QString, title);
        QFETCH(QString, shownTitle);
        QFETCH(int, lines);
        QFETCH(bool, elided);

        HistoryCard card(makeEntry(title), &nam);
        QLabel* label = card.titleArea();
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const QFontMetrics metrics(label->font());
        QCOMPARE(label->font().pixelSize(), 17);
        QVERIFY(label->font().bold());
        // Room for two lines plus 2 px, whatever the title needs.
        QCOMPARE(label->maximumHeight(), 2 * metrics.lineSpacing() + 2);
        // 132 is the poster width at 100 percent, the width the title has to fit into.
        QCOMPARE(label->text(), elideToTwoLines(shownTitle, metrics, 132));
        if (lines > 0) {
            QCOMPARE(label->text().count(QLatin1Char('\n')) + 1, lines);
            // Turning the line break back into a space restores the title if nothing was cut; any
            // difference means it was shortened.
            QCOMPARE(QString(label->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) != shownTitle, elided);
        }

        // The tooltip shows the whole cleaned title literally, whatever it holds.
        QCOMPARE(TestEnv::shownToolTip(label->toolTip()), shownTitle);
    }

    // ---- the strip -------------------------------------------------------

    void setEntries_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        const QStringList three{QStringLiteral("Dark"), QStringLiteral("Das Boot"), QStringLiteral("Babylon Berlin")};
        QTest::newRow("empty") << QStringList() << QStringList();
        QTest::newRow("three in order") << QStringList() << three;
        // Setting an equal list again must neither double the cards nor lose any.
        QTest::newRow("same list twice") << three << three;
        QTest::newRow("three then empty") << three << QStringList();
        QTest::newRow("replaced") << three << QStringList{QStringLiteral("Tatort"), QStringLiteral("Dark")};
    }

    void setEntries()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        auto toEntries = [](const QStringList& titles) {
            QList<HistoryEntry> entries;
            for (const QString& t : titles)
                entries.append(makeEntry(t));
            return entries;
        };

        HistoryRow row(&nam);
        QList<HistoryEntry> clicked;
        connect(&row, &HistoryRow::entryClicked, this, [&clicked](const HistoryEntry& e) { clicked.append(e); });
        row.setEntries(toEntries(first));
        row.setEntries(toEntries(second));
        // Cards of the first list may merely be marked for deletion; carrying that out now lets
        // the child count below see just the current ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(row.cardList().size(), second.size());
        QCOMPARE(row.cardContainer()->findChildren<HistoryCard*>().size(), second.size());
        QLayout* layout = row.cardContainer()->layout();
        // One more item than cards: a spacer at the end, checked below, which keeps a short list
        // from spreading across the strip.
        QCOMPARE(layout->count(), second.size() + 1);
        for (int i = 0; i < second.size(); ++i) {
            QCOMPARE(row.cardList().at(i)->historyEntry().showTitle, second.at(i));
            QCOMPARE(layout->itemAt(i)->widget(), row.cardList().at(i));
        }
        QVERIFY(layout->itemAt(second.size())->spacerItem());

        // Each card reports its own entry through the strip, once.
        for (HistoryCard* card : row.cardList()) {
            const QPoint global = card->mapToGlobal(card->rect().center());
            // Press and release at the same spot make a click. The row is not shown, which is no
            // hindrance as the events are sent directly.
            sendMouse(card, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
            sendMouse(card, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
        }
        QCOMPARE(clicked.size(), second.size());
        for (int i = 0; i < second.size(); ++i) {
            QCOMPARE(clicked.at(i).showTitle, second.at(i));
            // The id is compared with a newly made entry, which works because makeEntry derives it
            // from the title.
            QCOMPARE(clicked.at(i).showId, makeEntry(second.at(i)).showId);
        }
    }

    void clickOrDrag_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("click");
        QTest::addColumn<int>("scrollDelta");

        // The rows pin the rule: up to 5 px sideways is a click, 6 px is a drag, and vertical
        // movement does not count however long it is.
        QTest::newRow("still") << "card" << 0 << 0 << true << 0;
        QTest::newRow("5 px right") << "card" << 5 << 0 << true << 0;
        QTest::newRow("5 px left") << "card" << -5 << 0 << true << 0;
        // Once it is a drag, the full distance counts, the first 5 px included: 6 px to the right
        // moves the bar from 200 to 194.
        QTest::newRow("6 px right drags") << "card" << 6 << 0 << false << -6;
        QTest::newRow("vertical 60 px still clicks") << "card" << 0 << 60 << true << 0;
        QTest::newRow("diagonal within 5 px horizontally") << "card" << 5 << 30 << true << 0;
        QTest::newRow("drag left 100") << "card" << -100 << 0 << false << 100;
        QTest::newRow("click on the poster") << "poster" << 0 << 0 << true << 0;
        QTest::newRow("drag on the poster") << "poster" << -100 << 0 << false << 100;
        QTest::newRow("drag in a gap") << "container" << 80 << 0 << false << -80;
    }

    void clickOrDrag()
    {
        QFETCH(QString, target);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, click);
        QFETCH(int, scrollDelta);

        QWidget host;
        HistoryRow* row = showStrip(host);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QScrollBar* bar = row->scrollBox()->horizontalScrollBar();
        // The range appears once the layout has run. Above 400 it leaves room for 100 px either
        // way from 200, so no result is cut off at an end.
        QTRY_VERIFY(bar->maximum() > 400);
        bar->setValue(200);

        HistoryCard* card = row->cardList().at(2);
        QList<HistoryEntry> clicked;
        connect(row, &HistoryRow::entryClicked, this, [&clicked](const HistoryEntry& e) { clicked.append(e); });

        QWidget* widget = card;
        QPoint local = card->rect().center();
        if (target == QLatin1String("poster")) {
            widget = card->posterArea();
            local = widget->rect().center();
        } else if (target == QLatin1String("container")) {
            // The spacing between the second and third card.
            widget = row->cardContainer();
            // 4 px left of the third card; the check below makes sure that no child lies there, or
            // the row would test a card instead of the gap.
            local = QPoint(card->geometry().left() - 4, card->geometry().center().y());
            QCOMPARE(widget->childAt(local), nullptr);
        }
        const QPoint start = widget->mapToGlobal(local);
        const QPoint end = start + QPoint(dx, dy);

        sendMouse(mouseReceiver(widget), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // The hand closes on the press itself, before it is known whether this will be a click or
        // a drag.
        QCOMPARE(row->cardContainer()->cursor().shape(), Qt::ClosedHandCursor);
        // Moves in small steps, as a real pointer would.
        const int steps = qMax(1, (qAbs(dx) + qAbs(dy)) / 3);
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = start + QPoint(dx * i / steps, dy * i / steps);
            sendMouse(mouseReceiver(widget), QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        }
        sendMouse(mouseReceiver(widget), QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);

        QCOMPARE(clicked.size(), click ? 1 : 0);
        // Counting from 0, the third card is "Titel 2".
        if (click)
            QCOMPARE(clicked.first().showTitle, QStringLiteral("Titel 2"));
        QCOMPARE(bar->value(), 200 + scrollDelta);
        // A grab left over would send all later mouse events of the program to this strip.
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QCOMPARE(row->cardContainer()->cursor().shape(), Qt::OpenHandCursor);
    }

    void dragIsClampedToTheScrollRange()
    {
        QWidget host;
        HistoryRow* row = showStrip(host);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QScrollBar* bar = row->scrollBox()->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);

        HistoryCard* card = row->cardList().first();
        const QPoint start = card->mapToGlobal(card->rect().center());
        sendMouse(card, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // 20 px starts the drag, so that the huge moves after it are known to be handled as
        // dragging.
        sendMouse(mouseReceiver(card), QEvent::MouseMove, start - QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(mouseReceiver(card), QEvent::MouseMove, start - QPoint(5000, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        sendMouse(mouseReceiver(card), QEvent::MouseMove, start + QPoint(5000, 0), Qt::NoButton, Qt::LeftButton);
        // Pulling the other way beyond the start must stop at 0 instead of going negative.
        QCOMPARE(bar->value(), 0);
        sendMouse(mouseReceiver(card), QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    // ---- loadPosterIntoLabel ---------------------------------------------

    void emptyPathShowsPlaceholder()
    {
        const QString cached = QStringLiteral("/before.jpg");
        putInCache(cached);
        QLabel label;
        // Fills the label first, so that the call without a path has a pixmap and properties to
        // clear away.
        loadPosterIntoLabel(&label, cached, &nam, QSize(84, 118), 8, QStringLiteral("Kein Bild"));
        QVERIFY(!label.pixmap().isNull());

        Loads loads;
        loadPosterIntoLabel(&label, QString(), &nam, QSize(84, 118), 8, QStringLiteral("Kein Bild"), loads.callback());
        QCOMPARE(label.text(), QStringLiteral("Kein Bild"));
        QVERIFY(label.pixmap().isNull());
        // A removed dynamic property reads as an invalid QVariant. Were the old master left, a
        // later repaint from it could bring back the wrong poster.
        QVERIFY(!label.property("trMasterImage").isValid());
        QVERIFY(!label.property("trPosterRadius").isValid());
        // Work started by mistake would report late, so the counts are read after everything has
        // come to rest.
        settle();
        QCOMPARE(loads.calls, 0);
        QCOMPARE(fake.imageRequests().size(), 0);
    }

    void coldLoad()
    {
        const QString path = QStringLiteral("/cold.jpg");
        QLabel label;
        label.setText(QStringLiteral("..."));
        Loads loads;
        loadPosterIntoLabel(&label, path, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"), loads.callback());
        // Nothing decoded on the caller's stack: the label waits empty.
        QCOMPARE(loads.calls, 0);
        QVERIFY(label.text().isEmpty());
        QVERIFY(label.pixmap().isNull());

        QTRY_COMPARE(loads.calls, 1);
        // The callback receives the large master image, not the 132 x 198 rendering shown in the
        // label.
        QCOMPARE(loads.image.size(), QSize(720, 1040));
        const QPixmap pixmap = label.pixmap();
        QCOMPARE(pixmap.size(), QSize(132, 198));
        const QImage shown = pixmap.toImage();
        QCOMPARE(qAlpha(shown.pixel(0, 0)), 0); // rounded corner
        // The middle of 132 x 198 must be opaque, which shows that the corner is transparent
        // through rounding and not because the pixmap is blank.
        QCOMPARE(qAlpha(shown.pixel(66, 99)), 255);
        // The label keeps the master, the radius and the finished pixmap as properties, so that it
        // can be drawn anew without another load.
        QCOMPARE(label.property("trMasterImage").value<QImage>(), loads.image);
        QCOMPARE(label.property("trPosterRadius").toInt(), 10);
        QCOMPARE(label.property("trBasePixmap").value<QPixmap>().size(), QSize(132, 198));
        QVERIFY(cacheFileExists(path));

        const QList<FakeRequest> requests = fake.imageRequests();
        // One request for one load: the preview and the master both come from a single download.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, imageRoute(path));
        QVERIFY(requests.first().rawQuery.isEmpty()); // no key on image requests
        QCOMPARE(nam.sent.size(), 1);
        // Read from the recorded request, as a missing time-out would not show in a download that
        // succeeds.
        QCOMPARE(nam.sent.first().transferTimeout(), Net::kTransferTimeoutMs);
    }

    void cacheHit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("withManager");
        QTest::addColumn<QSize>("image");
        // Up to a width of 160 the preview is enough, half the master in each direction; from 161
        // on the master is read.
        QTest::newRow("160 wide reads the preview") << QSize(160, 230) << true << QSize(360, 520);
        QTest::newRow("161 wide reads the master") << QSize(161, 232) << true << QSize(720, 1040);
        // A cached poster needs no network, so a null manager must not prevent the load.
        QTest::newRow("without a manager") << QSize(84, 118) << false << QSize(360, 520);
    }

    void cacheHit()
    {
        QFETCH(QSize, size);
        QFETCH(bool, withManager);
        QFETCH(QSize, image);

        const QString path = QStringLiteral("/hit.jpg");
        putInCache(path);
        QLabel label;
        Loads loads;
        loadPosterIntoLabel(&label, path, withManager ? &nam : nullptr, size, 8, QStringLiteral("Kein Bild"),
                            loads.callback());
        // Filled before the call returns.
        QCOMPARE(loads.calls, 1);
        QCOMPARE(loads.image.size(), image);
        QCOMPARE(label.pixmap().size(), size);
        QCOMPARE(label.property("trMasterImage").value<QImage>().size(), image);
        QCOMPARE(label.property("trPosterRadius").toInt(), 8);
        // The count stays at 1 after settling: the synchronous fill is not followed by a second,
        // late delivery.
        settle();
        QCOMPARE(loads.calls, 1);
        QCOMPARE(fake.imageRequests().size(), 0);
    }

    void failedLoadLeavesLabelEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests"); // 1: at least one (Qt retries a reset once)

        // Status 200 and an image type, yet no image: whether the load succeeds has to follow from
        // decoding the body, not from the headers.
        FakeResponse garbage = FakeResponse::text("this is not an image", 200, "image/jpeg");
        FakeResponse svg = FakeResponse::text(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"750\"><rect width=\"500\" "
            "height=\"750\" fill=\"red\"/></svg>",
            200, "image/jpeg");
        // A valid image 1 px wide and 1000 px high, so it fails on its proportions and not on its
        // format.
        FakeResponse sliver = FakeResponse::text(pngBytes(QSize(1, 1000)), 200, "image/png");
        FakeResponse empty = FakeResponse::text(QByteArray(), 200, "image/jpeg");
        const QString fail = QStringLiteral("/fail.jpg");
        QTest::newRow("404") << fail << FakeResponse::text("Not Found", 404, "text/plain") << QString() << 1;
        QTest::newRow("500") << fail << FakeResponse::error(500) << QString() << 1;
        QTest::newRow("connection reset") << fail << FakeResponse::reset() << QString() << 1;
        QTest::newRow("garbage") << fail << garbage << QString() << 1;
        QTest::newRow("empty body") << fail << empty << QString() << 1;
        QTest::newRow("svg is not a poster format") << fail << svg << QString() << 1;
        QTest::newRow("extreme aspect") << fail << sliver << QString() << 1;
        // Refused before any request is made, and treated like a missing poster: the placeholder
        // text appears, while failed downloads leave the label blank.
        QTest::newRow("path that is no plain file name")
            << QStringLiteral("/../secret.jpg") << FakeResponse() << QStringLiteral("Kein Bild") << 0;
    }

    void failedLoadLeavesLabelEmpty()
    {
        QFETCH(QString, path);
        QFETCH(FakeResponse, response);
        QFETCH(QString, text);
        QFETCH(int, requests);

        fake.server()->route("GET", imageRoute(path), response);
        QLabel label;
        label.setText(QStringLiteral("..."));
        Loads loads;
        loadPosterIntoLabel(&label, path, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"), loads.callback());
        settle();
        // Removed before the checks, as a failing check leaves the function at once and the route
        // would stay for the next row.
        fake.server()->removeRoute("GET", imageRoute(path));

        QCOMPARE(label.text(), text);
        QVERIFY(label.pixmap().isNull());
        QVERIFY(!label.property("trMasterImage").isValid());
        QCOMPARE(loads.calls, 0);
        if (requests == 0)
            QCOMPARE(fake.server()->requestCount(imageRoute(path)), 0);
        else
            QVERIFY(fake.server()->requestCount(imageRoute(path)) >= 1);
        // A failed answer must not reach the disk, or it would be served from the cache from then
        // on.
        QVERIFY(!cacheFileExists(path));
    }

    // An image that never ends, or announces more than any poster can be,
    // is cut off at once and leaves the label as any failed download.
    void oversizedImageIsCutOff_data() { addHostileImageRows(); }

    void oversizedImageIsCutOff()
    {
        QFETCH(FakeResponse, answer);
        const QString path = QStringLiteral("/huge.jpg");
        fake.server()->route("GET", imageRoute(path), answer);
        // Keeps just the error codes, copied while the reply is still valid, because the replies
        // themselves are deleted afterwards.
        QList<QNetworkReply::NetworkError> finished;
        const auto conn = connect(&nam, &QNetworkAccessManager::finished, this,
                                  [&finished](QNetworkReply* r) { finished.append(r->error()); });
        QLabel label;
        label.setText(QStringLiteral("..."));
        Loads loads;
        loadPosterIntoLabel(&label, path, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"), loads.callback());
        // Well inside the 60 s deadline and the transfer time-out.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        disconnect(conn);
        // This code is what abort() leaves on a reply, so the client ended the transfer; a
        // connection closed by the server would give another one.
        QCOMPARE(finished.first(), QNetworkReply::OperationCanceledError);
        settle();
        fake.server()->removeRoute("GET", imageRoute(path));

        QVERIFY(label.text().isEmpty());
        QVERIFY(label.pixmap().isNull());
        QCOMPARE(loads.calls, 0);
        QVERIFY(!cacheFileExists(path));
    }

    void nullManagerLeavesLabelEmpty()
    {
        QLabel label;
        label.setText(QStringLiteral("..."));
        Loads loads;
        loadPosterIntoLabel(&label, QStringLiteral("/nomanager.jpg"), nullptr, QSize(132, 198), 10,
                            QStringLiteral("Kein Bild"), loads.callback());
        settle();
        // The earlier "..." is gone: the label is emptied even if nothing can be loaded.
        QVERIFY(label.text().isEmpty());
        QVERIFY(label.pixmap().isNull());
        QCOMPARE(loads.calls, 0);
        QCOMPARE(fake.imageRequests().size(), 0);

        // Without a label there is nothing to fill, so no request may go out either.
        loadPosterIntoLabel(nullptr, QStringLiteral("/nolabel.jpg"), &nam, QSize(132, 198), 10, QString(),
                            loads.callback());
        settle();
        QCOMPARE(fake.imageRequests().size(), 0);
    }

    void labelDestroyedDuringDownload()
    {
        const QString path = QStringLiteral("/held.jpg");
        holdImage(path);
        auto* label = new QLabel;
        Loads loads;
        loadPosterIntoLabel(label, path, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"), loads.callback());
        // Waits until the server holds the request, so that the label is deleted in the middle of
        // the download and not before it.
        QTRY_COMPARE(fake.server()->heldCount(), 1);

        delete label;
        // The download is given up and its reply released at once.
        QTRY_VERIFY(nam.findChildren<QNetworkReply*>().isEmpty());
        // Let go after the reply has been given up; an answer arriving this late must change
        // nothing.
        fake.server()->release();
        settle();
        fake.server()->removeRoute("GET", imageRoute(path));
        QCOMPARE(loads.calls, 0);
        QVERIFY(!cacheFileExists(path));
    }

    void labelDestroyedDuringDecode()
    {
        const QString path = QStringLiteral("/decoding.jpg");
        auto* label = new QLabel;
        Loads loads;
        {
            // The inner block matters: leaving it frees the workers before settle() waits for the
            // pool, which would otherwise never finish.
            PoolBlocker blocker(PosterWidget::posterPool());
            loadPosterIntoLabel(label, path, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"),
                                loads.callback());
            // Downloaded; the decode waits behind the blocked workers.
            QTRY_VERIFY(nam.findChildren<QNetworkReply*>().isEmpty());
            // The body has arrived in full, so deleting the label now hits the decode and not the
            // transfer.
            QCOMPARE(fake.server()->requestCount(imageRoute(path)), 1);
            delete label;
        }
        settle();
        QCOMPARE(loads.calls, 0);
        // The poster was fetched anyway: it is kept for the next time.
        QVERIFY(cacheFileExists(path));
    }

    void labelRetargetedBeforeAnswer_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("secondCached");
        QTest::newRow("another download") << QStringLiteral("/second.jpg") << false;
        QTest::newRow("another cached poster") << QStringLiteral("/second.jpg") << true;
        QTest::newRow("no poster") << QString() << false;
    }

    void labelRetargetedBeforeAnswer()
    {
        QFETCH(QString, second);
        QFETCH(bool, secondCached);

        const QString first = QStringLiteral("/first.jpg");
        // The first answer is held back so that it arrives after the label has been given its
        // second target.
        holdImage(first);
        if (secondCached)
            putInCache(second);

        QLabel label;
        Loads firstLoads;
        Loads secondLoads;
        loadPosterIntoLabel(&label, first, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"),
                            firstLoads.callback());
        QTRY_COMPARE(fake.server()->heldCount(), 1);
        loadPosterIntoLabel(&label, second, &nam, QSize(132, 198), 10, QStringLiteral("Kein Bild"),
                            secondLoads.callback());
        // The second load is finished before the first is released, which makes the outdated
        // answer the last to arrive, the order in which it could overwrite the label.
        if (!second.isEmpty())
            QTRY_COMPARE(secondLoads.calls, 1);

        fake.server()->release();
        settle();
        fake.server()->removeRoute("GET", imageRoute(first));

        // The outdated load neither calls back nor touches the label, but its poster still goes
        // into the cache.
        QCOMPARE(firstLoads.calls, 0);
        QVERIFY(cacheFileExists(first));
        if (second.isEmpty()) {
            QCOMPARE(label.text(), QStringLiteral("Kein Bild"));
            QVERIFY(label.pixmap().isNull());
            QVERIFY(!label.property("trMasterImage").isValid());
        } else {
            QCOMPARE(secondLoads.calls, 1);
            QVERIFY(!label.pixmap().isNull());
            // Compares the image itself, as both posters have the same size and a mere check for a
            // pixmap would not tell them apart.
            QCOMPARE(label.property("trMasterImage").value<QImage>(), secondLoads.image);
        }
    }

    void cardDestroyedWhileItsPosterLoads()
    {
        const QString path = QStringLiteral("/strip-held.jpg");
        holdImage(path);
        HistoryRow row(&nam);
        row.setEntries({makeEntry(QStringLiteral("Dark"), path)});
        QTRY_COMPARE(fake.server()->heldCount(), 1);
        // An empty list removes the card, and with the card goes the label that the download was
        // meant for, so the reply has to be given up.
        row.setEntries({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(nam.findChildren<QNetworkReply*>().isEmpty());
        fake.server()->release();
        settle();
        fake.server()->removeRoute("GET", imageRoute(path));
        QVERIFY(row.cardList().isEmpty());
    }

    // Six cards whose posters come from the image server; the rendering is
    // saved when TARVELO_STRIP_SHOT names a file. Changes the application
    // font, so it runs last.
    void stripFillsFromImageServer()
    {
        // addApplicationFont returns -1 if a font cannot be loaded; without this check a fallback
        // font would quietly be used instead.
        for (const char* file : {":/fonts/Poppins-Regular.ttf", ":/fonts/Poppins-Bold.ttf"})
            QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0);
        const QFont oldFont = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("Poppins"), 10, QFont::Bold));
        // Set before the cards are made, so that the zoom further down is complete right after the
        // enter event.
        HistoryCard::setDefaultHoverAnimationDuration(0);

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // A mix of films and episodes from half a minute to 40 days old, with one long title and
        // one entry without a poster.
        const QList<HistoryEntry> entries{
            makeEntry(QStringLiteral("Babylon Berlin"), QStringLiteral("/babylon.jpg"), 4, 3, false, now - 30),
            makeEntry(QStringLiteral("Im Westen nichts Neues"), QStringLiteral("/westen.jpg"), 0, 0, true, now - 1500),
            makeEntry(QStringLiteral("Dark"), QStringLiteral("/dark.jpg"), 2, 5, false, now - 3 * 3600),
            makeEntry(QStringLiteral("Die Abenteuer von Tim und Struppi und das Geheimnis der Einhorn"),
                      QStringLiteral("/tim.jpg"), 0, 0, true, now - 26 * 3600),
            makeEntry(QStringLiteral("Der Schacht"), QString(), 0, 0, true, now - 4 * 86400),
            makeEntry(QStringLiteral("Das Boot"), QStringLiteral("/boot.jpg"), 1, 8, false, now - 40 * 86400),
        };

        QWidget host;
        host.setObjectName(QStringLiteral("shotHost"));
        host.setStyleSheet(QStringLiteral(
            "QWidget#shotHost { background-color: #0A0A0F; } "
            "QLabel { color: #FFFFFF; background: transparent; } "
            "QLabel#historyTimeLabel { color: #8A8AFF; font-size: 12px; } "
            "QLabel#historyBadge { background-color: #8A8AFF; color: #0A0A0F; border-radius: 8px; "
            "font-size: 12px; font-weight: 700; } "
            "HistoryRow { background: transparent; } "
            "HistoryCard { background-color: rgba(20, 20, 30, 180); border-radius: 14px; "
            "border: 1px solid rgba(255, 255, 255, 0.08); } "
            "HistoryRow QScrollArea, HistoryRow QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 20, 16, 12);
        auto* row = new HistoryRow(&nam, &host);
        layout->addWidget(row);
        row->setEntries(entries);
        // The margins take 20 + 12 = 32 px of the extra 40, so the strip fits at its full height.
        host.resize(1120, historyStripHeight() + 40);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        for (int i = 0; i < entries.size(); ++i) {
            QLabel* poster = row->cardList().at(i)->posterArea();
            // The entry without a path shows its text at once, whereas the others need time to
            // download and decode.
            if (entries.at(i).posterPath.isEmpty())
                QCOMPARE(poster->text(), QStringLiteral("Kein Bild"));
            else
                QTRY_VERIFY(!poster->pixmap().isNull());
        }
        // Six entries, one of them without a poster: five requests, so no poster is fetched twice.
        QCOMPARE(fake.imageRequests().size(), 5);

        // One card as under the pointer.
        HistoryCard* hovered = row->cardList().at(2);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(hovered, &enter);
        QCOMPARE(hovered->posterArea()->maximumSize(), QSize(143, 214));
        // The band starts 40 ms after the zoom, so a short wait gets it into the picture.
        QTest::qWait(50);

        const QString shotPath = qEnvironmentVariable("TARVELO_STRIP_SHOT");
        if (!shotPath.isEmpty()) {
            // The folder of the named file may not exist yet, and saving does not create it.
            QDir().mkpath(QFileInfo(shotPath).absolutePath());
            QVERIFY(host.grab().save(shotPath));
        }
        host.hide();
        QApplication::setFont(oldFont);
    }
};

TARVELO_TEST_MAIN(TestHistoryRow)
#include "tst_historyrow.moc"
