/*
 * Tests the watch history dialog against a fake catalogue, from its window and lists to removals
 * and the way through the real main window. A typical test registers the catalogue's answers,
 * writes a history, opens the dialog, waits until the loading line has gone and then reads the
 * widgets through a friend probe. Answers can be held back and released later, which shows that
 * late ones do not overwrite what the user has since chosen. Modal boxes are answered by handlers
 * that must be armed before the click that opens the box. The catalogue is started anew for each
 * test function and data row, while the main window's services start once for the whole run.
 */
#include "browse/DarkTheme.h"
#include "browse/MainWindowTestProbe.h"
#include "core/Glass.h"
#include "core/GlassMessageBox.h"
#include "core/HoverRow.h"
#include "core/RowHoverTracker.h"
#include "core/TextUtil.h"
#include "core/TmdbApi.h"
#include "core/WatchHistoryStore.h"
#include "core/WindowDrag.h"
#include "playback/CatalogueDialogTest.h"
#include "playback/WatchHistoryDialog.h"
#include "posters/HistoryRow.h"
#include "support/HistoryEntries.h"
#include "support/ModalDriver.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QDateTime>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>

#include <limits>
#include <memory>

// Read access to the dialog's members; the dialog names it as a friend.
struct WatchHistoryDialogTestProbe
{
    // Held by reference, so a probe must not outlive its dialog. It costs nothing to build, and a
    // temporary such as Probe{dialog} is enough for a single read.
    WatchHistoryDialog& d;

    QListWidget* shows() const { return d.showsList; }
    QListWidget* episodes() const { return d.episodesList; }
    QComboBox* seasonBox() const { return d.seasonCombo; }
    QLabel* title() const { return d.titleLabel; }
    QLabel* meta() const { return d.metaLabel; }
    QLabel* hint() const { return d.hintLabel; }
    QLabel* count() const { return d.countLabel; }
    QLabel* position() const { return d.episodePositionLabel; }
    QLabel* poster() const { return d.posterLabel; }
    HoverButton* play() const { return d.playButton; }
    HoverButton* prev() const { return d.prevButton; }
    HoverButton* next() const { return d.nextButton; }
    HoverButton* nextSeason() const { return d.nextSeasonButton; }
    HoverButton* clear() const { return d.clearButton; }
    HoverButton* removeEpisode() const { return d.removeEpisodeButton; }
    HoverButton* removeTitle() const { return d.removeTitleButton; }
    QWidget* content() const { return d.contentWidget; }
    QWidget* empty() const { return d.emptyWidget; }
    QWidget* overlay() const { return d.borderOverlay; }
    // Asks the hover tracker, not the rows, and is null while no row is hovered.
    HoverRow* hoveredShowRow() const { return d.showsHover->row(); }
    bool dragging() const { return d.drag->dragging(); }
    const QImage& glass() const { return d.glass; }
    // Static, so the blur sizes can be checked without building a dialog.
    static const Glass::Look& look() { return WatchHistoryDialog::glassLook(); }
};

namespace {

using Probe = WatchHistoryDialogTestProbe;

// Read once at start-up, so that the times written into a history and the times expected on screen
// come from the same number, even if a second passes during a test.
const qint64 kNow = QDateTime::currentSecsSinceEpoch();

// "title S1E2" or "title Film" per stored entry, newest first.
QStringList stored()
{
    // Reads the store and not the dialog, so a comparison shows what was really saved, not just
    // what the lists display.
    QStringList out;
    for (const HistoryEntry& e : WatchHistoryStore::load())
        out << e.showTitle + (e.isMovie ? QStringLiteral(" Film") : QStringLiteral(" S%1E%2").arg(e.season).arg(e.episode));
    return out;
}

QStringList comboItems(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// What each row shows: the texts of all its widget's labels that have one.
QStringList shownRows(const QListWidget* list)
{
    // A row with a widget yields its label texts, joined by a space in the expected strings. A
    // plain item without a widget comes back as its text in brackets, which is how the tests tell
    // "[Lade Staffeln...]" from a real row. Empty labels, such as a poster without a mark, are
    // skipped to keep them out of the comparison.
    return listedRows(list, [](QWidget* row) {
        QStringList texts;
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
        return texts;
    });
}

// The loading line is a single plain item whose text starts with "Lade". A finished list with one
// episode has a row widget, and "Keine Folgen gefunden" starts differently, so both count as
// loaded.
bool isLoading(const QListWidget* list)
{
    return list->count() == 1 && !list->itemWidget(list->item(0))
        && list->item(0)->text().startsWith(QLatin1String("Lade"));
}

// Returns at once if no loading line is up, so call it after the step that starts the loading. It
// says nothing about success: the fallback list and the "nothing found" line end the wait too.
bool waitLoaded(WatchHistoryDialog& dialog, int timeoutMs = 5000)
{
    QListWidget* list = Probe{dialog}.episodes();
    return QTest::qWaitFor([list] { return !isLoading(list); }, timeoutMs);
}

// A show watched in season 1 (episodes 3 and 7) and, most recently, season 2
// episode 1.
QList<HistoryEntry> threeWatched(int id = kShowId)
{
    // Episode 7 is newer than episode 3, so the newest entry of season 1 is also its highest
    // episode. With id 0 the show has no catalogue entry and its lists must come from the history:
    // 7 episodes for season 1 and 1 for season 2.
    return {showEntry(QStringLiteral("Dark"), id, 2, 1, kNow - 100), showEntry(QStringLiteral("Dark"), id, 1, 7, kNow - 200),
            showEntry(QStringLiteral("Dark"), id, 1, 3, kNow - 300)};
}

} // namespace

// The base class supplies the fake catalogue, the API object and the parent window used below.
// Each private slot is a test function, and a slot with the same name plus "_data" feeds it rows.
class TestHistoryDialog : public CatalogueDialogTest
{
    Q_OBJECT

    MainWindowFixture fixture; // the real window's services, for the end-to-end path

    // Passes no network manager, so tests about posters must build their own dialog. The caller
    // owns the result although it has a parent: the pointer goes out of scope at the end of the
    // test, and the destructor takes the dialog off its parent's list of children. A missing
    // exposure is just a warning here because QVERIFY returns without a value and cannot be used
    // in a function that returns one.
    std::unique_ptr<WatchHistoryDialog> openDialog()
    {
        auto dialog = std::make_unique<WatchHistoryDialog>(api, nullptr, window.get());
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qWarning("dialog not exposed");
        return dialog;
    }

    // Runs one removal through its confirmation box, answered by `answerWith`
    // (a button text, or empty for Escape).
    void confirm(QPushButton* trigger, const QString& expectedText, const QString& answerWith)
    {
        // Filled in by the handler and compared after the box has gone. A failed check inside the
        // handler leaves just the handler, so the values are judged out here, where a failure ends
        // this helper.
        QString title;
        QString text;
        // Armed before the click, since the box takes over input as soon as it opens.
        auto pending = ModalDriver::whenModal<GlassMessageBox>([&](GlassMessageBox* box) {
            title = box->windowTitle();
            for (QLabel* label : box->findChildren<QLabel*>()) {
                // The text is recorded if the label also shows it literally. A label that would
                // read it as markup leaves `text` empty, and the comparison at the end fails.
                if (label->text() == expectedText && showsLiterally(label))
                    text = label->text();
            }
            if (answerWith.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QVERIFY(ModalDriver::clickButton(box, answerWith));
        });
        QTest::mouseClick(trigger, Qt::LeftButton);
        // Waits until the handler is no longer pending; ran() then tells an answered box from a
        // wait that ended without one. A failure here returns to the calling test, which goes on
        // with its own checks, though QTest has already marked it as failed.
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());
        QCOMPARE(title, QStringLiteral("Aus Verlauf entfernen"));
        QCOMPARE(text, expectedText);
    }

private Q_SLOTS:
    // Runs once before the first test, and its counterpart once after the last. The catalogue, in
    // contrast, is restarted around each test.
    void initTestCase() { QVERIFY(fixture.start()); }
    void cleanupTestCase() { fixture.finish(); }

    // QTest calls this before each test function, and for a data-driven one before each of its
    // rows, so no row sees the answers registered for another.
    void init()
    {
        fixture.beginTest();
        QVERIFY(startCatalogue(QSize(1200, 900)));
    }

    void cleanup()
    {
        // Undoes the 300 ms that seasonsAndEpisodesLoad sets. It is done here because cleanup also
        // runs after a test that failed halfway, and the setting is static, so it would otherwise
        // reach the tests that follow.
        TmdbApi::setTransferTimeoutForTesting(0);
        stopCatalogue();
    }

    // --- Window -------------------------------------------------------------

    // Opened over the main window, whose sheet gives every QWidget an opaque
    // background: the header shows the glass, as the gap below it does.
    void headerShowsTheGlass()
    {
        window->setStyleSheet(DarkTheme::styleSheet(QColor(0x8A, 0x8A, 0xFF)));
        // A bright page behind, so the glass is far from the sheet's colour.
        auto* page = new QLabel(window.get());
        QPixmap bright(window->size());
        bright.fill(QColor(200, 120, 60));
        page->setPixmap(bright);
        page->resize(window->size());
        // Opened after the page is in place, because the glass is a snapshot of the parent taken
        // at the first show.
        auto dialog = openDialog();
        QWidget* header = dialog->findChild<HoverButton*>(QStringLiteral("closeBtn"))->parentWidget();
        // A plain QWidget paints the background a style sheet gives it, while a subclass does so
        // only if its paint code asks for it. The check makes sure the header is still the kind of
        // widget that could cover the glass.
        QVERIFY(header->metaObject() == &QWidget::staticMetaObject);

        const QImage shot = dialog->grab().toImage();
        // Right of the titles and left of the close button, and straight below.
        const QPoint inHeader = header->mapTo(dialog.get(), QPoint(header->width() * 2 / 3, header->height() / 2));
        const QPoint below = header->mapTo(dialog.get(), QPoint(header->width() * 2 / 3, header->height() + 6));
        // Needed besides the comparison below: if the header and the gap were both painted in this
        // flat dark colour, they would match each other as well.
        QVERIFY(shot.pixelColor(inHeader) != QColor(0x0A, 0x0A, 0x0F));
        QCOMPARE(shot.pixelColor(inHeader), shot.pixelColor(below));
    }

    void emptyHistoryShowsTheEmptyState()
    {
        // This dialog is not shown. isVisibleTo() therefore asks whether a widget would appear
        // once the dialog does; isVisible() would be false for all of them.
        WatchHistoryDialog dialog(api, nullptr, window.get());
        Probe p{dialog};
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Verlauf"));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.minimumSize(), QSize(920, 640));
        QVERIFY(!p.content()->isVisibleTo(&dialog));
        QVERIFY(p.empty()->isVisibleTo(&dialog));
        QCOMPARE(p.count()->text(), QStringLiteral("0 Titel"));
        QVERIFY(!p.clear()->isEnabled());
        QVERIFY(!p.play()->isEnabled());
        QVERIFY(!p.removeTitle()->isVisibleTo(&dialog));
        QVERIFY(!p.removeEpisode()->isVisibleTo(&dialog));
        // With no title to look up, opening the dialog sends nothing to the catalogue.
        QCOMPARE(catalogue->server()->requestCount(), 0);
    }

    void glassSnapshotAndFill()
    {
        // The blur passes through these sizes for a small parent window.
        QCOMPARE(Glass::blurSizes(QSize(320, 200), Probe::look()),
                 (QList<QSize>{QSize(20, 14), QSize(10, 8), QSize(6, 5), QSize(4, 3), QSize(320, 200)}));

        // No parent: no snapshot, the more opaque fill.
        WatchHistoryDialog orphan(api, nullptr, nullptr);
        orphan.show();
        QVERIFY(QTest::qWaitForWindowExposed(&orphan));
        QVERIFY(Probe{orphan}.glass().isNull());
        // The image has an alpha channel and starts fully transparent, so the alpha read below is
        // what the dialog itself painted. The render flags leave out the children, so no child
        // widget can cover the measured pixel.
        QImage image(orphan.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        orphan.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // 235 of 255 is about 92 percent opaque. The point lies 8 pixels from the left edge at
        // half height, away from the corners.
        QCOMPARE(qAlpha(image.pixel(8, orphan.height() / 2)), 235);

        // With a parent the snapshot is taken once, at the first show.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto dialog = openDialog();
        // The snapshot has the size of the parent window, not that of the dialog.
        QCOMPARE(Probe{*dialog}.glass().size(), window->size());
    }

    void accentRecolorsOnlyAtConstruction()
    {
        // Set before the dialog is built, since the constructor writes the accent into its style
        // sheet.
        Theme::setAccent(QColor(QStringLiteral("#00c853")));
        WatchHistoryDialog dialog(api, nullptr, window.get());
        QWidget* central = dialog.findChild<QWidget*>(QStringLiteral("centralWidget"));
        QVERIFY(central);
        const QString sheet = central->styleSheet();
        // lighter(110) raises the brightness by a tenth, here from 200 to 220 in the green
        // channel. name() returns lower case letters while the sheet holds upper case ones, and
        // contains() is case-sensitive.
        const QString lighter = QColor(QStringLiteral("#00c853")).lighter(110).name().toUpper();
        QVERIFY(sheet.contains(QStringLiteral("QComboBox:hover { border-color: #00C853; }")));
        QVERIFY(sheet.contains(QStringLiteral("QPushButton#playBtn:hover { background-color: ") + lighter));
        QVERIFY(!sheet.contains(QStringLiteral("#8A8AFF")) && !sheet.contains(QStringLiteral("#9B9BFF")));
        // 138, 138, 255 is #8A8AFF written in decimal: this tint stays the same whatever the
        // accent is, so the check above looks for the hex spelling.
        QVERIFY(sheet.contains(QStringLiteral("rgba(138, 138, 255, 0.18)")));

        // A later change of the accent must leave an existing dialog's sheet as it is, character
        // for character.
        Theme::setAccent(QColor(QStringLiteral("#FF0000")));
        QCOMPARE(central->styleSheet(), sheet);
    }

    void dragOnlyFromTheHeaderStrip_data()
    {
        // The strip covers y 0 to 59, so the rows sit on both sides of its lower edge. The third
        // row is well inside the strip and fails to drag because of its button alone.
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("drags");
        QTest::newRow("y 59") << 59 << int(Qt::LeftButton) << true;
        QTest::newRow("y 60") << 60 << int(Qt::LeftButton) << false;
        QTest::newRow("right button") << 10 << int(Qt::RightButton) << false;
    }

    void dragOnlyFromTheHeaderStrip()
    {
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(bool, drags);
        auto dialog = openDialog();
        Probe p{*dialog};
        const QPoint start = dialog->pos();
        const auto b = Qt::MouseButton(button);
        // The press at (400, y) is the anchor. The move to (430, y + 20) then has to shift the
        // window by exactly 30 and 20 pixels, or not at all when the press did not start a drag.
        sendMouse(dialog.get(), QEvent::MouseButtonPress, QPointF(400, y), b, b);
        QCOMPARE(p.dragging(), drags);
        // A move event carries no button of its own; the held button is passed in the last
        // argument, and that is the one that keeps the drag going.
        sendMouse(dialog.get(), QEvent::MouseMove, QPointF(430, y + 20), Qt::NoButton, b);
        QCOMPARE(dialog->pos(), drags ? start + QPoint(30, 20) : start);
        // Without the left button held (its release was never seen) nothing moves.
        sendMouse(dialog.get(), QEvent::MouseMove, QPointF(480, y + 40), Qt::NoButton, Qt::NoButton);
        QCOMPARE(dialog->pos(), drags ? start + QPoint(30, 20) : start);
        // Whatever the presses and moves did, no drag may be left over after the release.
        sendMouse(dialog.get(), QEvent::MouseButtonRelease, QPointF(480, y + 40), b, Qt::NoButton);
        QVERIFY(!p.dragging());
    }

    void hoverFollowsTheMouse()
    {
        writeHistory({showEntry(QStringLiteral("A"), 1, 1, 1, kNow - 10), showEntry(QStringLiteral("B"), 2, 1, 1, kNow - 20)});
        auto dialog = openDialog();
        Probe p{*dialog};
        QListWidget* list = p.shows();
        auto* first = qobject_cast<HoverRow*>(list->itemWidget(list->item(0)));
        QVERIFY(first);
        // The tracker gets its mouse events from the viewport. A row that took them itself would
        // starve it, and this test would not notice, because it sends the events straight to the
        // viewport. Hence the separate check.
        QVERIFY(first->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QRect r0 = list->visualItemRect(list->item(0));
        sendMouse(list->viewport(), QEvent::MouseMove, r0.center(), Qt::NoButton, Qt::NoButton);
        QCOMPARE(p.hoveredShowRow(), first);
        QCOMPARE(hoverTarget(first), 1.0);
        // Below the last row there is no row: nothing stays hovered.
        sendMouse(list->viewport(), QEvent::MouseMove, QPointF(20, list->viewport()->height() - 3), Qt::NoButton,
                  Qt::NoButton);
        QVERIFY(!p.hoveredShowRow());
        QCOMPARE(hoverTarget(first), 0.0);
        // Hovers the row again first, so that the leave event has something to clear.
        sendMouse(list->viewport(), QEvent::MouseMove, r0.center(), Qt::NoButton, Qt::NoButton);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(list->viewport(), &leave);
        QVERIFY(!p.hoveredShowRow());
        QCOMPARE(hoverTarget(first), 0.0);
    }

    // After a resize the outline still covers the dialog, and the episode
    // rows fit the narrower list instead of running past its edge.
    void resizeKeepsOverlayAndRowsInside()
    {
        // Id 0 makes the list come from the history: episode 2 was watched, so there are rows for
        // episodes 1 and 2, and item 1 below exists.
        writeHistory({showEntry(QStringLiteral("Dark"), 0, 1, 2, kNow - 100)});
        auto dialog = openDialog();
        Probe p{*dialog};
        // The rows are first laid out at the larger size, so that shrinking to the minimum size
        // has to make them narrower.
        dialog->resize(1120, 820);
        QVERIFY(waitLoaded(*dialog));
        QWidget* row = p.episodes()->itemWidget(p.episodes()->item(1));
        QVERIFY(row);

        dialog->resize(920, 640);
        QTRY_COMPARE(p.overlay()->geometry(), QRect(0, 0, 920, 640));
        // Qt keeps sibling widgets in stacking order, so the last direct child is the topmost one.
        // The outline has to stay there or other widgets would paint over it.
        QCOMPARE(dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last(), p.overlay());
        QTRY_VERIFY(row->geometry().right() < p.episodes()->viewport()->width());
    }

    // --- Titles -------------------------------------------------------------

    void titleListAndDetailCard()
    {
        // Five entries that make three titles. Dark's entries are mixed with the others on
        // purpose: they must be gathered into one row, placed and labelled by the newest of them,
        // season 2 episode 1.
        writeHistory({showEntry(QStringLiteral("Dark"), kShowId, 2, 1, kNow - 100),
                      movieEntry(QStringLiteral("Heat"), 949, kNow - 200),
                      showEntry(QStringLiteral("Dark"), kShowId, 1, 7, kNow - 300),
                      showEntry(QStringLiteral("Solo"), 77, 1, 3, kNow - 400),
                      showEntry(QStringLiteral("Dark"), kShowId, 1, 3, kNow - 500)});
        auto dialog = openDialog();
        Probe p{*dialog};
        QCOMPARE(p.count()->text(), QStringLiteral("3 Titel"));
        QCOMPARE(shownRows(p.shows()),
                 (QStringList{QStringLiteral("Dark S2 E1 · 3 Folgen ") + formatHistoryTime(kNow - 100),
                              QStringLiteral("Heat Film ") + formatHistoryTime(kNow - 200),
                              QStringLiteral("Solo S1 E3 ") + formatHistoryTime(kNow - 400)}));
        // Each row carries its index as data, which must agree with its place in the list.
        for (int i = 0; i < p.shows()->count(); ++i)
            QCOMPARE(p.shows()->item(i)->data(Qt::UserRole).toInt(), i);

        QCOMPARE(p.title()->text(), QStringLiteral("Dark"));
        QCOMPARE(p.meta()->text(), QStringLiteral("3 Folgen gesehen · zuletzt ") + formatHistoryTime(kNow - 100));
        QCOMPARE(p.removeTitle()->text(), QStringLiteral("Serie entfernen"));

        // A film has no seasons. Its episode list holds a single row that stands for the film
        // itself, and there is no button to remove an episode.
        p.shows()->setCurrentRow(1);
        QCOMPARE(p.meta()->text(), QStringLiteral("Film · zuletzt ") + formatHistoryTime(kNow - 200));
        QCOMPARE(p.hint()->text(), QStringLiteral("Klicke, um den Film erneut abzuspielen."));
        QCOMPARE(shownRows(p.episodes()), QStringList{QStringLiteral("Film Gesehen ") + formatHistoryTime(kNow - 200)});
        QCOMPARE(p.play()->text(), QStringLiteral("Film abspielen"));
        QVERIFY(p.play()->isEnabled());
        QCOMPARE(p.removeTitle()->text(), QStringLiteral("Film entfernen"));
        QVERIFY(!p.removeEpisode()->isVisibleTo(dialog.get()));

        // A single episode takes the singular "Folge", unlike the "3 Folgen" of the first title.
        p.shows()->setCurrentRow(2);
        QVERIFY(p.meta()->text().startsWith(QStringLiteral("1 Folge gesehen · zuletzt ")));

        // Preselection by title; an unknown one changes nothing.
        dialog->selectShow(movieEntry(QStringLiteral("Heat"), 949, 0));
        QCOMPARE(p.title()->text(), QStringLiteral("Heat"));
        // Same title, but a show with another id instead of the film, so it does not match and the
        // selection stays where it was.
        dialog->selectShow(showEntry(QStringLiteral("Heat"), 12345, 1, 1, 0));
        QCOMPARE(p.title()->text(), QStringLiteral("Heat"));
    }

    // A poster that cannot be had leaves the waiting mark in its title row
    // and in the detail card; a title without a poster path shows nothing.
    void posterThatNeverComesKeepsTheMark()
    {
        // From here on the server answers just for the images added by name, so "/gone.jpg" fails.
        catalogue->setServeAnyImage(false);
        catalogue->addImage(QStringLiteral("/here.jpg"));
        writeHistory({showEntry(QStringLiteral("Gone"), 1, 1, 1, kNow - 100, QStringLiteral("/gone.jpg")),
                      showEntry(QStringLiteral("Here"), 2, 1, 1, kNow - 200, QStringLiteral("/here.jpg")),
                      movieEntry(QStringLiteral("Bare"), 3, kNow - 300)});
        // Declared before the dialog so that it is destroyed after it; the dialog uses it to load
        // posters.
        QNetworkAccessManager network;
        WatchHistoryDialog dialog(api, &network, window.get());
        Probe p{dialog};
        // The poster is the first label of a title row. value(0) gives null instead of failing if
        // a row has no label.
        const auto rowPoster = [&](int row) {
            return p.shows()->itemWidget(p.shows()->item(row))->findChildren<QLabel*>().value(0);
        };
        // The poster that exists must arrive first. Without this, a dialog that loads no images at
        // all would pass the checks below.
        QTRY_VERIFY(!rowPoster(1)->pixmap().isNull());
        // Both answers for the missing poster (row and card) have come back.
        const auto missing = [&] {
            // Two requests are expected, because the first title is selected and its poster is
            // wanted both in the row and in the detail card.
            int count = 0;
            for (const FakeRequest& r : catalogue->imageRequests())
                count += r.path.endsWith(QLatin1String("/gone.jpg")) ? 1 : 0;
            return count;
        };
        QTRY_COMPARE(missing(), 2);
        // The count shows that the requests reached the server, not that the dialog has handled
        // the failures. The pause gives it the time to do so, and to remove the mark if it were to
        // do that.
        QTest::qWait(200);

        QVERIFY(rowPoster(0)->pixmap().isNull());
        QCOMPARE(rowPoster(0)->text(), QStringLiteral("..."));
        QCOMPARE(p.poster()->text(), QStringLiteral("..."));
        QVERIFY(rowPoster(2)->pixmap().isNull());
        QCOMPARE(rowPoster(2)->text(), QString());
    }

    void outsideTextIsShownLiterally()
    {
        // Markup, an ampersand and an image tag: read as rich text, this would turn bold and try
        // to load a picture.
        const QString title = QStringLiteral("<b>X</b> & <img src=\"http://127.0.0.1:9/p.png\">");
        // 200 wide letters, enough to exceed the 340 pixels that an episode title may take.
        const QString name = QStringLiteral("<i>Pilot</i> ") + QString(200, QLatin1Char('w'));
        writeHistory({showEntry(title, kShowId, 1, 1, kNow - 100)});
        answer(seasonsPath(), seasonsAnswer({{1, 1}}));
        answer(episodesPath(1), episodesAnswer({{1, name}}));
        auto dialog = openDialog();
        Probe p{*dialog};
        QVERIFY(waitLoaded(*dialog));

        QCOMPARE(p.title()->text(), title);
        QVERIFY(showsLiterally(p.title()));
        QWidget* row = p.shows()->itemWidget(p.shows()->item(0));
        QList<QLabel*> labels = row->findChildren<QLabel*>();
        for (QLabel* label : labels)
            QVERIFY(showsLiterally(label));
        // Label 0 is the poster and label 1 the title; in an episode row label 0 is the number and
        // label 1 the name.
        QLabel* rowTitle = labels.at(1);
        // Qt shows a tooltip as rich text if it looks like HTML, so the stored string may differ
        // from the visible one. The comparison is made on what the user would see.
        QCOMPARE(TestEnv::shownToolTip(rowTitle->toolTip()), title);

        // A long name is cut with an ellipsis and shown whole in the tooltip.
        QLabel* episodeTitle = p.episodes()->itemWidget(p.episodes()->item(0))->findChildren<QLabel*>().at(1);
        QVERIFY(showsLiterally(episodeTitle));
        QVERIFY(episodeTitle->text().endsWith(QChar(0x2026)));
        QVERIFY(episodeTitle->fontMetrics().horizontalAdvance(episodeTitle->text()) <= 340);
        QCOMPARE(TestEnv::shownToolTip(episodeTitle->toolTip()), name);

        // The question quotes the title, so it has to be literal there as well. The box is
        // cancelled because the wording is all that matters here.
        confirm(p.removeTitle(), QStringLiteral("„") + title + QStringLiteral("“ mit allen gesehenen Folgen aus dem Verlauf entfernen?"),
                QStringLiteral("Abbrechen"));
    }

    // --- Seasons and episodes -------------------------------------------------

    void seasonsAndEpisodesLoad_data()
    {
        QTest::addColumn<FakeResponse>("seasonsResponse");
        QTest::addColumn<FakeResponse>("episodesResponse"); // season 2's
        QTest::addColumn<QStringList>("seasonItems");
        QTest::addColumn<QStringList>("rows");

        // Expected whenever the catalogue gives nothing usable. The highest watched episode of a
        // season becomes its count: 7 in season 1, 1 in season 2. This label has no singular form,
        // so it reads "1 Folgen".
        const QStringList fallbackSeasons{QStringLiteral("Staffel 1 · 7 Folgen"), QStringLiteral("Staffel 2 · 1 Folgen")};
        const QStringList fallbackRows{QStringLiteral("E1 Folge 1 Gesehen")};
        // The answers are out of order on purpose. Season 0 is dropped, the rest is sorted by
        // number, and episode 3, which has no name, is shown as "Folge 3". Episode 1 alone was
        // watched.
        QTest::newRow("catalogue")
            << seasonsAnswer({{0, 4}, {2, 3}, {1, 8}})
            << episodesAnswer({{2, QStringLiteral("Zwei")}, {1, QStringLiteral("Eins")}, {3, QString()}})
            << QStringList{QStringLiteral("Staffel 1 · 8 Folgen"), QStringLiteral("Staffel 2 · 3 Folgen")}
            << QStringList{QStringLiteral("E1 Eins Gesehen"), QStringLiteral("E2 Zwei"), QStringLiteral("E3 Folge 3")};
        QTest::newRow("empty") << seasonsAnswer({}) << episodesAnswer({}) << fallbackSeasons << fallbackRows;
        QTest::newRow("404") << FakeResponse::error(404) << FakeResponse::error(404) << fallbackSeasons << fallbackRows;
        QTest::newRow("garbage") << FakeResponse::text("<html>{\"seasons\":") << FakeResponse::json("[1,2")
                                 << fallbackSeasons << fallbackRows;
        // The server accepts the request and does not reply, so this row ends through the transfer
        // timeout that the test shortens.
        QTest::newRow("hang") << FakeResponse::hang() << FakeResponse::hang() << fallbackSeasons << fallbackRows;
    }

    void seasonsAndEpisodesLoad()
    {
        QFETCH(FakeResponse, seasonsResponse);
        QFETCH(FakeResponse, episodesResponse);
        QFETCH(QStringList, seasonItems);
        QFETCH(QStringList, rows);
        // Set before the dialog opens, so it applies to its first request. It keeps the "hang" row
        // short: the seasons and then the episodes each have to run into it.
        TmdbApi::setTransferTimeoutForTesting(300);
        writeHistory(threeWatched());
        answer(seasonsPath(), seasonsResponse);
        answer(episodesPath(2), episodesResponse);
        auto dialog = openDialog();
        Probe p{*dialog};
        // While the seasons are on their way the list holds nothing playable, so the play button
        // has to be off.
        QCOMPARE(shownRows(p.episodes()), QStringList{QStringLiteral("[Lade Staffeln...]")});
        QVERIFY(!p.play()->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(comboItems(p.seasonBox()), seasonItems, 5000);
        QVERIFY(p.seasonBox()->isEnabled());
        QCOMPARE(p.seasonBox()->currentIndex(), 1); // the newest entry's season
        // A longer limit than usual, since the seasons and the episodes are loaded one after the
        // other.
        QVERIFY(waitLoaded(*dialog, 10000));
        QCOMPARE(shownRows(p.episodes()), rows);
        QCOMPARE(p.episodes()->currentRow(), 0);
        QCOMPARE(p.play()->text(), QStringLiteral("Folge 1 abspielen"));
        QVERIFY(p.play()->isEnabled());
        // The total follows the list actually shown: 3 for the catalogue row, 1 for the fallback
        // ones.
        QCOMPARE(p.position()->text(), QStringLiteral("Folge 1 von %1").arg(rows.size()));
        QCOMPARE(TestEnv::shownToolTip(p.episodes()->item(0)->toolTip()),
                 QStringLiteral("Gesehen: ") + formatHistoryTime(kNow - 100));
    }

    // An absurd episode count numbers a capped list instead of freezing the dialog.
    void hostileEpisodeCountIsCapped()
    {
        writeHistory({showEntry(QStringLiteral("Dark"), kShowId, 1, 1, kNow - 100)});
        // The largest int as the episode count, together with a failing episode list, makes the
        // dialog number the rows from the count. Without a cap it would try to build about two
        // billion of them.
        answer(seasonsPath(), seasonsAnswer({{1, std::numeric_limits<int>::max()}}));
        answer(episodesPath(1), FakeResponse::error(500));
        auto dialog = openDialog();
        Probe p{*dialog};
        // Building the capped list with a widget in each row can take a while, hence the generous
        // limit.
        QVERIFY(waitLoaded(*dialog, 20000));
        QCOMPARE(p.episodes()->count(), kMaxEpisodeCount);
        QCOMPARE(p.position()->text(), QStringLiteral("Folge 1 von %1").arg(kMaxEpisodeCount));
    }

    // The catalogue knows nothing: the watched episodes make the lists.
    void historyFallbackMarksWatchedEpisodes()
    {
        writeHistory(threeWatched(0));
        auto dialog = openDialog();
        Probe p{*dialog};
        QTRY_COMPARE(p.seasonBox()->count(), 2);
        QVERIFY(waitLoaded(*dialog));

        // Seasons are listed in ascending order, so index 0 is season 1, although the newest entry
        // belongs to season 2.
        p.seasonBox()->setCurrentIndex(0);
        QVERIFY(waitLoaded(*dialog));
        // The list runs from 1 to the highest watched episode, with the gaps filled in. Just 3 and
        // 7 carry the mark.
        QCOMPARE(shownRows(p.episodes()),
                 (QStringList{QStringLiteral("E1 Folge 1"), QStringLiteral("E2 Folge 2"), QStringLiteral("E3 Folge 3 Gesehen"),
                              QStringLiteral("E4 Folge 4"), QStringLiteral("E5 Folge 5"), QStringLiteral("E6 Folge 6"),
                              QStringLiteral("E7 Folge 7 Gesehen")}));
        QCOMPARE(p.episodes()->currentRow(), 6); // watched after episode 3
        // The flag next to the row's number, at UserRole + 1, says whether the episode was
        // watched.
        QVERIFY(p.episodes()->item(6)->data(Qt::UserRole + 1).toBool());
        QVERIFY(!p.episodes()->item(5)->data(Qt::UserRole + 1).toBool());
        QVERIFY(p.removeEpisode()->isEnabled());
        // An episode that was not watched has nothing to remove, but it can still be played.
        p.episodes()->setCurrentRow(5);
        QVERIFY(!p.removeEpisode()->isEnabled());
        QCOMPARE(p.play()->text(), QStringLiteral("Folge 6 abspielen"));
    }

    // A watched row keeps its dark base also while it is the current row.
    void watchedRowsKeepTheirBase()
    {
        writeHistory(threeWatched(0));
        auto dialog = openDialog();
        Probe p{*dialog};
        QTRY_COMPARE(p.seasonBox()->count(), 2);
        QVERIFY(waitLoaded(*dialog));
        p.seasonBox()->setCurrentIndex(0);
        QVERIFY(waitLoaded(*dialog));
        // Reads the base colour from each row in order. The HexArgb form keeps the alpha, so the
        // transparent base of an unwatched row cannot be mistaken for opaque black.
        const auto bases = [&] {
            QStringList out;
            for (int i = 0; i < p.episodes()->count(); ++i) {
                auto* row = qobject_cast<HoverRow*>(p.episodes()->itemWidget(p.episodes()->item(i)));
                out << (row ? row->baseColor().name(QColor::HexArgb) : QStringLiteral("none"));
            }
            return out;
        };
        const QString watched = QStringLiteral("#ff161622");
        const QString plain = QColor(Qt::transparent).name(QColor::HexArgb);
        // Positions 2 and 6 are the watched episodes 3 and 7.
        const QStringList expected{plain, plain, watched, plain, plain, plain, watched};
        QCOMPARE(p.episodes()->currentRow(), 6);
        QCOMPARE(bases(), expected);
        // Selects the other watched row, then an unwatched one. The colours must depend on what
        // was watched and not on where the selection is or was.
        p.episodes()->setCurrentRow(2);
        QCOMPARE(bases(), expected);
        p.episodes()->setCurrentRow(0);
        QCOMPARE(bases(), expected);
    }

    void nothingToList_data()
    {
        QTest::addColumn<FakeResponse>("seasonsResponse");
        QTest::addColumn<QList<HistoryEntry>>("entries");
        QTest::addColumn<QString>("text");
        // Season 0, episode 0 does not count as a season, so with the catalogue failing as well
        // there is no season left to offer.
        HistoryEntry special = showEntry(QStringLiteral("Dark"), kShowId, 0, 0, kNow - 100);
        QTest::newRow("no seasons") << FakeResponse::error(404) << QList<HistoryEntry>{special}
                                    << QStringLiteral("[Keine Staffeln gefunden]");
        // The newest entry's season 3 is not listed: the first season is shown.
        QTest::newRow("no episodes")
            << seasonsAnswer({{1, 0}, {2, 5}}) << QList<HistoryEntry>{showEntry(QStringLiteral("Dark"), kShowId, 3, 1, kNow)}
            << QStringLiteral("[Keine Folgen gefunden]");
    }

    void nothingToList()
    {
        QFETCH(FakeResponse, seasonsResponse);
        QFETCH(QList<HistoryEntry>, entries);
        QFETCH(QString, text);
        writeHistory(entries);
        answer(seasonsPath(), seasonsResponse);
        // Season 1 is announced with 0 episodes and its list is empty too. The history has nothing
        // for it either, as its one entry belongs to season 3.
        answer(episodesPath(1), episodesAnswer({}));
        auto dialog = openDialog();
        Probe p{*dialog};
        QVERIFY(waitLoaded(*dialog));
        QTRY_COMPARE(shownRows(p.episodes()), QStringList{text});
        QVERIFY(!p.play()->isEnabled());
        QSignalSpy resumed(dialog.get(), &WatchHistoryDialog::resumeRequested);
        // The notice is an ordinary list item and can be clicked, so the click has to be ignored.
        // The disabled button must not emit anything either.
        QVERIFY(ModalDriver::clickRow(p.episodes(), 0));
        QTest::mouseClick(p.play(), Qt::LeftButton);
        QCOMPARE(resumed.count(), 0);
    }

    void lateSeasonsAfterTitleSwitchAreDropped()
    {
        writeHistory({showEntry(QStringLiteral("Alt"), kShowId, 1, 1, kNow - 100),
                      showEntry(QStringLiteral("Neu"), 99, 1, 2, kNow - 200)});
        // Three seasons of nine episodes, unlike anything the second title has, so they would
        // stand out if they were applied to it.
        answer(seasonsPath(), held(seasonsAnswer({{1, 9}, {2, 9}, {3, 9}})));
        answer(seasonsPath(99), seasonsAnswer({{1, 4}}));
        answer(episodesPath(1, 99), episodesAnswer({{1, QStringLiteral("B1")}, {2, QStringLiteral("B2")}}));
        auto dialog = openDialog();
        Probe p{*dialog};
        // The request has to be on its way before the title is changed; otherwise no late answer
        // would exist to be dropped.
        QVERIFY(waitForRequest(seasonsPath()));
        p.shows()->setCurrentRow(1);
        QVERIFY(waitLoaded(*dialog));
        const QStringList rows{QStringLiteral("E1 B1"), QStringLiteral("E2 B2 Gesehen")};
        QCOMPARE(shownRows(p.episodes()), rows);

        release(seasonsPath());
        // Without this wait the checks could pass simply because the late answer had not arrived
        // yet.
        QVERIFY(waitRepliesDone());
        QCOMPARE(comboItems(p.seasonBox()), QStringList{QStringLiteral("Staffel 1 · 4 Folgen")});
        QCOMPARE(shownRows(p.episodes()), rows);
        // The dropped answer must not start a request for the first title's episodes either.
        QCOMPARE(requests(episodesPath(1)), 0);
    }

    void lateEpisodesAfterSeasonSwitchAreDropped()
    {
        writeHistory({showEntry(QStringLiteral("Dark"), kShowId, 2, 1, kNow - 100)});
        answer(seasonsPath(), seasonsAnswer({{1, 3}, {2, 2}}));
        answer(episodesPath(2), episodesAnswer({{1, QStringLiteral("Zwei-Eins")}, {2, QStringLiteral("Zwei-Zwei")}}));
        auto dialog = openDialog();
        Probe p{*dialog};
        QVERIFY(waitLoaded(*dialog));
        const QStringList seasonTwo = shownRows(p.episodes());

        // Registered after season 2 has loaded. Season 1 is then asked for and held back while the
        // user returns to season 2.
        answer(episodesPath(1), held(episodesAnswer({{1, QStringLiteral("Eins-Eins")}})));
        p.seasonBox()->setCurrentIndex(0);
        QVERIFY(waitForRequest(episodesPath(1)));
        p.seasonBox()->setCurrentIndex(1);
        QVERIFY(waitLoaded(*dialog));
        // Season 1's answer arrives while season 2 is on display and must change neither the
        // season box nor the rows.
        release(episodesPath(1));
        QVERIFY(waitRepliesDone());
        QCOMPARE(p.seasonBox()->currentIndex(), 1);
        QCOMPARE(shownRows(p.episodes()), seasonTwo);
    }

    void answersForAClosedDialogAreDropped()
    {
        writeHistory(threeWatched());
        // The dialog is destroyed at the end of the inner block while its request is still open.
        // There is nothing left to compare afterwards; the test passes if the late answer is
        // handled without touching the dead dialog.
        answer(seasonsPath(), held(seasonsAnswer({{1, 3}, {2, 3}})));
        {
            auto dialog = openDialog();
            QVERIFY(waitForRequest(seasonsPath()));
            dialog->reject();
        }
        release(seasonsPath());
        QVERIFY(waitRepliesDone());

        // The same for an episode list still on its way.
        answer(seasonsPath(), seasonsAnswer({{1, 3}, {2, 3}}));
        // Now the seasons are answered at once and the episodes are held, so the dialog goes away
        // one step later in the loading.
        answer(episodesPath(2), held(episodesAnswer({{1, QString()}})));
        {
            auto dialog = openDialog();
            QVERIFY(waitForRequest(episodesPath(2)));
        }
        release(episodesPath(2));
        QVERIFY(waitRepliesDone());
    }

    // --- Navigation and play --------------------------------------------------

    void navigationCrossesSeasonsAndNeverPlays()
    {
        // No episode lists are registered, so the rows are numbered from the season counts: 3 in
        // season 1 and 2 in season 2.
        writeHistory({showEntry(QStringLiteral("Dark"), kShowId, 2, 1, kNow - 100)});
        answer(seasonsPath(), seasonsAnswer({{1, 3}, {2, 2}}));
        auto dialog = openDialog();
        Probe p{*dialog};
        QSignalSpy resumed(dialog.get(), &WatchHistoryDialog::resumeRequested);
        QVERIFY(waitLoaded(*dialog));
        QCOMPARE(p.seasonBox()->currentIndex(), 1);
        QCOMPARE(p.episodes()->currentRow(), 0);
        // Season 2 is the last one, so there is no next season to go to.
        QVERIFY(!p.nextSeason()->isEnabled());

        // Back over the season border: season 1, its last episode.
        QTest::mouseClick(p.prev(), Qt::LeftButton);
        QVERIFY(waitLoaded(*dialog));
        QCOMPARE(p.seasonBox()->currentIndex(), 0);
        QCOMPARE(p.episodes()->currentRow(), 2);
        QCOMPARE(p.position()->text(), QStringLiteral("Folge 3 von 3"));
        QVERIFY(p.nextSeason()->isEnabled());
        // Episode 3 of season 1 is not in the history, so it cannot be removed from it.
        QVERIFY(!p.removeEpisode()->isEnabled());

        // From row 2 to row 0. There is no season before this one, so the button switches off at
        // the first episode.
        QTest::mouseClick(p.prev(), Qt::LeftButton);
        QTest::mouseClick(p.prev(), Qt::LeftButton);
        QCOMPARE(p.episodes()->currentRow(), 0);
        QVERIFY(!p.prev()->isEnabled());

        // Forward over the border: season 2, its first episode.
        p.episodes()->setCurrentRow(2);
        QTest::mouseClick(p.next(), Qt::LeftButton);
        QVERIFY(waitLoaded(*dialog));
        QCOMPARE(p.seasonBox()->currentIndex(), 1);
        QCOMPARE(p.episodes()->currentRow(), 0);
        QVERIFY(p.removeEpisode()->isEnabled());
        // Row 1 is the last episode of the last season, where going forward ends.
        QTest::mouseClick(p.next(), Qt::LeftButton);
        QCOMPARE(p.episodes()->currentRow(), 1);
        QVERIFY(!p.next()->isEnabled());

        p.seasonBox()->setCurrentIndex(0);
        QVERIFY(waitLoaded(*dialog));
        // Unlike the step from episode to episode, this jumps ahead from any row and lands on the
        // first episode of the next season.
        QTest::mouseClick(p.nextSeason(), Qt::LeftButton);
        QVERIFY(waitLoaded(*dialog));
        QCOMPARE(p.seasonBox()->currentIndex(), 1);
        QCOMPARE(p.episodes()->currentRow(), 0);
        // Moving around and changing seasons must not start playback at any point of the whole
        // walk.
        QCOMPARE(resumed.count(), 0);
    }

    void episodeClickAndPlayButtonResume()
    {
        writeHistory({showEntry(QStringLiteral("Dark"), kShowId, 2, 1, kNow - 100, QStringLiteral("/dark.jpg"))});
        answer(seasonsPath(), seasonsAnswer({{1, 3}, {2, 4}}));
        auto dialog = openDialog();
        Probe p{*dialog};
        QSignalSpy resumed(dialog.get(), &WatchHistoryDialog::resumeRequested);
        QVERIFY(waitLoaded(*dialog));

        // Row 2 is episode 3, which is not in the history. The signal therefore carries a new
        // entry: title, id and poster come from the show, the episode from the row, and the time
        // is now.
        QVERIFY(ModalDriver::clickRow(p.episodes(), 2));
        QCOMPARE(resumed.count(), 1);
        // takeFirst() also empties the spy, so the next count starts from zero again.
        HistoryEntry entry = resumed.takeFirst().at(0).value<HistoryEntry>();
        QCOMPARE(entry.showTitle, QStringLiteral("Dark"));
        QCOMPARE(entry.showId, kShowId);
        QCOMPARE(entry.season, 2);
        QCOMPARE(entry.episode, 3);
        QCOMPARE(entry.posterPath, QStringLiteral("/dark.jpg"));
        QVERIFY(!entry.isMovie);
        // Two seconds of leeway, since the clock may tick between the click and this check.
        QVERIFY(qAbs(entry.watchedAt - QDateTime::currentSecsSinceEpoch()) <= 2);
        QCOMPARE(p.episodes()->currentRow(), 2);
        QVERIFY(dialog->isVisible()); // closing is the caller's business

        // The play button uses the current row, which the click before has moved to episode 3.
        QTest::mouseClick(p.play(), Qt::LeftButton);
        QCOMPARE(resumed.count(), 1);
        QCOMPARE(resumed.takeFirst().at(0).value<HistoryEntry>().episode, 3);
    }

    void movieResumesItsNewestEntry()
    {
        // Two viewings of one film share a title and a single row. The click on the row and the
        // play button must each ask for it once.
        writeHistory({movieEntry(QStringLiteral("Heat"), 949, kNow - 50), movieEntry(QStringLiteral("Heat"), 949, kNow - 9000)});
        auto dialog = openDialog();
        Probe p{*dialog};
        QSignalSpy resumed(dialog.get(), &WatchHistoryDialog::resumeRequested);
        QVERIFY(ModalDriver::clickRow(p.episodes(), 0));
        QTest::mouseClick(p.play(), Qt::LeftButton);
        QCOMPARE(resumed.count(), 2);
        for (const QList<QVariant>& args : std::as_const(resumed)) {
            const HistoryEntry entry = args.at(0).value<HistoryEntry>();
            QCOMPARE(entry.showTitle, QStringLiteral("Heat"));
            QVERIFY(entry.isMovie);
            // The time sent is that of the request, not the stored one of 50 or 9000 seconds ago.
            QVERIFY(qAbs(entry.watchedAt - QDateTime::currentSecsSinceEpoch()) <= 2);
        }
        QCOMPARE(catalogue->server()->requestCount(), 0);
    }

    // --- Removal --------------------------------------------------------------

    void removal_data()
    {
        QTest::addColumn<int>("row");        // the title selected first
        QTest::addColumn<QString>("button"); // "clear", "title" or "episode"
        QTest::addColumn<QString>("answer"); // a button of the box, or "" for Escape
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("shownTitle"); // "" for the empty state

        // The untouched history, newest first. It makes three titles in the order Alpha, Beta,
        // Gamma, as Alpha's second entry joins the first.
        const QStringList all{QStringLiteral("Alpha S1E1"), QStringLiteral("Beta Film"), QStringLiteral("Gamma S1E1"),
                              QStringLiteral("Alpha S1E2")};
        QTest::newRow("everything")
            << 0 << "clear" << "Entfernen" << "Möchtest du den gesamten Verlauf löschen?" << QStringList{} << QString();
        // Gamma moves up from row 2 to row 1, and the selection stays on row 1.
        QTest::newRow("a movie: the next title takes its row")
            << 1 << "title" << "Entfernen" << "Diesen Film aus dem Verlauf entfernen?"
            << QStringList{QStringLiteral("Alpha S1E1"), QStringLiteral("Gamma S1E1"), QStringLiteral("Alpha S1E2")}
            << "Gamma";
        // Row 2 no longer exists afterwards, so the selection falls back to row 1, which is Beta.
        QTest::newRow("the last title: the new last one")
            << 2 << "title" << "Entfernen" << "„Gamma“ mit allen gesehenen Folgen aus dem Verlauf entfernen?"
            << QStringList{QStringLiteral("Alpha S1E1"), QStringLiteral("Beta Film"), QStringLiteral("Alpha S1E2")}
            << "Beta";
        // Alpha's newest episode goes, so Alpha moves to the end of the list
        // and the title that moved up into its row is shown.
        QTest::newRow("an episode: the row keeps its place")
            << 0 << "episode" << "Entfernen" << "Folge 1 aus dem Verlauf entfernen?"
            << QStringList{QStringLiteral("Beta Film"), QStringLiteral("Gamma S1E1"), QStringLiteral("Alpha S1E2")}
            << "Beta";
        QTest::newRow("cancelled") << 1 << "title" << "Abbrechen" << "Diesen Film aus dem Verlauf entfernen?" << all
                                   << "Beta";
        // Escape has to count as a refusal, just like the cancel button.
        QTest::newRow("escaped") << 0 << "episode" << "" << "Folge 1 aus dem Verlauf entfernen?" << all << "Alpha";
    }

    void removal()
    {
        QFETCH(int, row);
        QFETCH(QString, button);
        // This local hides the base class's answer() for the rest of the function, so catalogue
        // answers cannot be registered by that name here.
        QFETCH(QString, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, remaining);
        QFETCH(QString, shownTitle);
        writeHistory({showEntry(QStringLiteral("Alpha"), 1, 1, 1, kNow - 100), movieEntry(QStringLiteral("Beta"), 2, kNow - 200),
                      showEntry(QStringLiteral("Gamma"), 3, 1, 1, kNow - 300),
                      showEntry(QStringLiteral("Alpha"), 1, 1, 2, kNow - 400)});
        auto dialog = openDialog();
        Probe p{*dialog};
        QSignalSpy changed(dialog.get(), &WatchHistoryDialog::historyChanged);
        p.shows()->setCurrentRow(row);
        // The button for an episode depends on the current row, which exists once the list has
        // loaded.
        QVERIFY(waitLoaded(*dialog));
        const bool confirmed = answer == QLatin1String("Entfernen");
        QPushButton* trigger = button == QLatin1String("clear") ? p.clear()
                               : button == QLatin1String("title") ? p.removeTitle()
                                                                  : p.removeEpisode();
        QVERIFY(trigger->isEnabled());

        confirm(trigger, question, answer);
        QCOMPARE(stored(), remaining);
        // One signal for a confirmed removal, whatever the number of entries it took out, and none
        // for a refused one.
        QCOMPARE(changed.count(), confirmed ? 1 : 0);
        if (shownTitle.isEmpty()) {
            // Clearing deletes the file instead of leaving an empty history behind.
            QVERIFY(!QFile::exists(historyPath()));
            QVERIFY(p.empty()->isVisible());
            QCOMPARE(p.count()->text(), QStringLiteral("0 Titel"));
            QVERIFY(!p.clear()->isEnabled());
            return;
        }
        QCOMPARE(p.title()->text(), shownTitle);
        // Removing a title leaves 2 of 3. Removing Alpha's newest episode leaves all 3, because
        // episode 2 keeps Alpha in the list: the comparison adds 1 to the 2.
        QCOMPARE(p.shows()->count(), confirmed ? 2 + (button == QLatin1String("episode")) : 3);
    }

    // A write that fails leaves the stored history, the list and the
    // selection as they were, and says so.
    void failedWriteChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("title") << "title";
        QTest::newRow("episode") << "episode";
    }

    void failedWriteChangesNothing()
    {
        QFETCH(QString, button);
        // A full disk: the history reads, nothing can be written.
        UserScope::mutableId() = QStringLiteral("full");
        // A file system of 64 KiB in place of the user's folder, small enough to fill up. Where it
        // cannot be mounted the test is skipped, not failed.
        SmallTmpfs disk(UserScope::userFolder(), 64 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        writeHistory({showEntry(QStringLiteral("Alpha"), 1, 1, 1, kNow - 100), movieEntry(QStringLiteral("Beta"), 2, kNow - 200)});
        // The history is written and its bytes are kept before the disk is filled; afterwards
        // nothing more would fit.
        const QByteArray before = TestEnv::readFile(historyPath());
        QVERIFY(disk.fill());

        auto dialog = openDialog();
        Probe p{*dialog};
        QVERIFY(waitLoaded(*dialog));
        QSignalSpy changed(dialog.get(), &WatchHistoryDialog::historyChanged);
        const QStringList rowsBefore = shownRows(p.shows());

        QString warning;
        auto pending = ModalDriver::whenModal<GlassMessageBox>([&](GlassMessageBox* box) {
            // Armed inside the first handler and before its click, because confirming the removal
            // is what brings up the error box. confirm() is no help here, as it deals with one
            // box.
            auto second = ModalDriver::whenModal<GlassMessageBox>([&](GlassMessageBox* error) {
                warning = error->windowTitle();
                QVERIFY(ModalDriver::clickButton(error, QStringLiteral("OK")));
            });
            QVERIFY(ModalDriver::clickButton(box, QStringLiteral("Entfernen")));
        });
        QTest::mouseClick(button == QLatin1String("title") ? p.removeTitle() : p.removeEpisode(), Qt::LeftButton);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QTRY_COMPARE(warning, QStringLiteral("Fehler"));
        // Both boxes have to be gone before the state is compared, so that nothing is still in
        // progress.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

        // Compared byte by byte: a write that failed halfway must not have cut the file short.
        QCOMPARE(TestEnv::readFile(historyPath()), before);
        QCOMPARE(stored().size(), 2);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(shownRows(p.shows()), rowsBefore);
        QCOMPARE(p.shows()->currentRow(), 0);
        QCOMPARE(p.title()->text(), QStringLiteral("Alpha"));
    }

    // --- In the real window ---------------------------------------------------

    // A card of the strip opens the dialog on its title; a click on an
    // episode closes it and plays that episode on the ordinary road.
    void stripCardOpensDialogAndPlaysEpisode()
    {
        Config::setInstance(fixture.baseConfig);
        // Declared before the window, so it is still there while the window is being destroyed. It
        // keeps a record of the addresses that playback opens.
        RecordingPlatform platform;
        writeHistory({showEntry(QStringLiteral("Game of Thrones"), 1399, 2, 3, kNow - 100),
                      movieEntry(QStringLiteral("Heat"), 949, kNow - 50)});
        // Forgets earlier requests to the stream server, so that the count of 1 below belongs to
        // this test alone.
        fixture.streams.show()->clearRequests();
        auto w = MainWindowFixture::makeWindow();
        HistoryCard* card = nullptr;
        // The strip fills some time after the window is made, so the search is repeated until a
        // visible card for the show turns up.
        QTRY_VERIFY((card = [&]() -> HistoryCard* {
            for (HistoryCard* c : w->findChildren<HistoryCard*>()) {
                if (c->isVisible() && c->historyEntry().showId == 1399)
                    return c;
            }
            return nullptr;
        }()) != nullptr);

        QString shownTitle;
        int season = -1;
        // Sampled when the stream server receives a request. It must stay false, which shows that
        // the dialog was closed before playback began.
        bool stillModalAtRequest = false;
        connect(fixture.streams.show(), &FakeHttpServer::requestReceived, this,
                [&] { stillModalAtRequest = QApplication::activeModalWidget() != nullptr; });
        auto pending = ModalDriver::whenModal<WatchHistoryDialog>([&](WatchHistoryDialog* dialog) {
            Probe p{*dialog};
            shownTitle = p.title()->text();
            QVERIFY(waitLoaded(*dialog));
            // The label reads "Staffel 2" followed by the episode count, so the second word is the
            // season. The initial -1 remains if the handler does not get this far.
            season = p.seasonBox()->currentText().section(QLatin1Char(' '), 1, 1).toInt();
            // Row 4 is episode 5, as in the request path checked below. The history holds episode
            // 3, so the choice must come from the click.
            QVERIFY(ModalDriver::clickRow(p.episodes(), 4));
        });
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());
        QCOMPARE(shownTitle, QStringLiteral("Game of Thrones"));
        QCOMPARE(season, 2);
        QTRY_VERIFY(!QApplication::activeModalWidget());

        QTRY_COMPARE(fixture.streams.show()->requestCount(), 1);
        QVERIFY(!stillModalAtRequest);
        QCOMPARE(fixture.streams.show()->requests().first().path,
                 QStringLiteral("/serie/stream/game-of-thrones/staffel-2/episode-5"));
        QTRY_COMPARE(platform.openedUrls.size(), 1);
        // Playing an episode records it, and it comes first as the newest entry.
        QTRY_COMPARE(stored().value(0), QStringLiteral("Game of Thrones S2E5"));
    }

    // A removal in the dialog reaches the strip at once; closing without a
    // choice plays nothing.
    void removalRefreshesTheStrip()
    {
        Config::setInstance(fixture.baseConfig);
        RecordingPlatform platform;
        writeHistory({showEntry(QStringLiteral("Dark"), 70523, 1, 2, kNow - 100),
                      movieEntry(QStringLiteral("Heat"), 949, kNow - 200)});
        auto w = MainWindowFixture::makeWindow();
        // Hides the base class's `window`; in this test the real main window is the one meant.
        MainWindowTestProbe window{*w};
        const auto stripTitles = [&] {
            QStringList titles;
            for (HistoryCard* card : w->findChildren<HistoryCard*>())
                titles << card->historyEntry().showTitle;
            // Sorted, so the comparison does not depend on the order in which the cards are found.
            titles.sort();
            return titles;
        };
        QTRY_COMPARE(stripTitles(), (QStringList{QStringLiteral("Dark"), QStringLiteral("Heat")}));

        QStringList duringDialog;
        auto pending = ModalDriver::whenModal<WatchHistoryDialog>([&](WatchHistoryDialog* dialog) {
            Probe p{*dialog};
            QCOMPARE(p.title()->text(), QStringLiteral("Dark"));
            auto box = ModalDriver::whenModal<GlassMessageBox>([](GlassMessageBox* confirmation) {
                QVERIFY(ModalDriver::clickButton(confirmation, QStringLiteral("Entfernen")));
            });
            QTest::mouseClick(p.removeTitle(), Qt::LeftButton);
            // Checked while the dialog is still open: the strip must follow the removal itself and
            // not the closing of the dialog.
            QTRY_COMPARE(stripTitles(), QStringList{QStringLiteral("Heat")});
            duringDialog = stripTitles();
            QVERIFY(ModalDriver::clickButton(dialog, QStringLiteral("Schließen")));
        });
        QTest::mouseClick(window.topHistoryBtn(), Qt::LeftButton);
        QTRY_VERIFY(pending.state() != ModalDriver::Pending::Waiting);
        QVERIFY(pending.ran());
        // Repeated outside the handler. If a check inside had failed, the list would still be
        // empty here.
        QCOMPARE(duringDialog, QStringList{QStringLiteral("Heat")});
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(stored(), QStringList{QStringLiteral("Heat Film")});
        // Playback would open its address with a delay, so the absence is checked after a short
        // pause.
        QTest::qWait(100);
        QVERIFY(platform.openedUrls.isEmpty());
    }

    // --- Pictures for a look by eye (only with TARVELO_HISTORY_SHOTS set) ------

    void screenshots();
};

namespace {

// A picture that cannot be written gives a warning and the run goes on with the next one.
void save(const QPixmap& shot, const QString& folder, const QString& name)
{
    if (!shot.save(folder + QLatin1Char('/') + name))
        qWarning("could not save %s", qPrintable(name));
}

} // namespace

void TestHistoryDialog::screenshots()
{
    const QString folder = qEnvironmentVariable("TARVELO_HISTORY_SHOTS");
    // An unset variable reads as empty, so an ordinary run skips this slot.
    if (folder.isEmpty())
        QSKIP("TARVELO_HISTORY_SHOTS names no folder");
    QDir().mkpath(folder);

    // A busy backdrop behind the glass.
    auto* backdrop = new QLabel;
    // The base class's window pointer takes ownership of the backdrop and drops the window made in
    // init(). The dialogs below must be gone before it is replaced again, which their scope
    // ensures.
    window.reset(backdrop);
    QPixmap wallpaper(1300, 950);
    {
        // The inner block ends the painter before the pixmap is handed to the label, as a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&wallpaper);
        QLinearGradient gradient(0, 0, 1300, 950);
        gradient.setColorAt(0, QColor(40, 30, 90));
        gradient.setColorAt(1, QColor(10, 60, 70));
        painter.fillRect(wallpaper.rect(), gradient);
        // Twelve coloured cards in three staggered heights. The sixth, i = 5, sits at x 565 and y
        // 200 with hue 150; the last ends at x 1285, still inside the 1300 pixels.
        for (int i = 0; i < 12; ++i)
            painter.fillRect(QRect(40 + i * 105, 120 + (i % 3) * 40, 90, 135), QColor::fromHsv(i * 30, 160, 200));
    }
    backdrop->setPixmap(wallpaper);
    backdrop->resize(wallpaper.size());
    backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(backdrop));

    // The ages run from two minutes to 400 days, to show the time labels in their different forms.
    // Two titles are too long for a row, and the last show has id 0 and so no catalogue.
    writeHistory({showEntry(QStringLiteral("Game of Thrones"), 1399, 3, 4, kNow - 120, QStringLiteral("/got.jpg")),
                  showEntry(QStringLiteral("Game of Thrones"), 1399, 3, 2, kNow - 3600 * 30),
                  showEntry(QStringLiteral("Game of Thrones"), 1399, 1, 9, kNow - 3600 * 24 * 40),
                  movieEntry(QStringLiteral("Der Herr der Ringe: Die Gefährten – Extended Edition mit Überlänge"), 120,
                             kNow - 3600 * 5),
                  showEntry(QStringLiteral("Eine sehr lange Serie, deren Titel niemals in eine Zeile passt"), 0, 2, 17,
                            kNow - 3600 * 24 * 400)});
    // Includes one name too long for its row and one that is empty, to picture the ellipsis and
    // the numbered substitute.
    answer(episodesPath(3, 1399),
           episodesAnswer({{1, QStringLiteral("Valar Dohaeris")},
                           {2, QStringLiteral("Dark Wings, Dark Words")},
                           {3, QStringLiteral("Walk of Punishment")},
                           {4, QStringLiteral("And Now His Watch Is Ended, and a Name Much Longer Than Any Row Can Hold")},
                           {5, QStringLiteral("Kissed by Fire")},
                           {6, QStringLiteral("The Climb")},
                           {7, QString()},
                           {8, QStringLiteral("Second Sons")},
                           {9, QStringLiteral("The Rains of Castamere")},
                           {10, QStringLiteral("Mhysa")}}));
    // Belongs to the test object, so it outlives both dialogs that load posters through it.
    auto* network = new QNetworkAccessManager(this);
    WatchHistoryDialog dialog(api, network, backdrop);
    Probe p{dialog};
    dialog.resize(1120, 820);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(waitLoaded(dialog));
    // Fixed pauses are enough in this slot, because the pictures are judged by eye and no check
    // depends on them.
    QTest::qWait(1500); // posters
    save(dialog.grab(), folder, QStringLiteral("show-episodes.png"));

    // The open list is a window of its own and would be missing from dialog.grab(). The screen
    // area under the dialog is captured instead, and skipped if the dialog has no screen.
    p.seasonBox()->showPopup();
    QTest::qWait(400);
    if (QScreen* screen = dialog.screen())
        save(screen->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height()), folder,
             QStringLiteral("show-seasons.png"));
    p.seasonBox()->hidePopup();

    p.shows()->setCurrentRow(1);
    QTest::qWait(800);
    save(dialog.grab(), folder, QStringLiteral("movie.png"));
    p.shows()->setCurrentRow(2);
    QVERIFY(waitLoaded(dialog));
    QTest::qWait(300);
    save(dialog.grab(), folder, QStringLiteral("show-without-catalogue.png"));
    // The dialog's minimum size, where texts and buttons have the least room.
    dialog.resize(920, 640);
    QTest::qWait(300);
    // The current row is episode 17, far down the list, so it is brought back into view after the
    // resize.
    p.episodes()->scrollToItem(p.episodes()->currentItem(), QAbstractItemView::PositionAtCenter);
    QTest::qWait(100);
    save(dialog.grab(), folder, QStringLiteral("show-smallest-size.png"));

    // Deleted before the second dialog is built, so that this one finds no history and shows its
    // empty state.
    QFile::remove(historyPath());
    WatchHistoryDialog empty(api, network, backdrop);
    empty.show();
    QVERIFY(QTest::qWaitForWindowExposed(&empty));
    QTest::qWait(300);
    save(empty.grab(), folder, QStringLiteral("empty.png"));
}

// Supplies main() for this test class. The moc output is included below it because the class with
// Q_OBJECT is declared in a source file and not in a header.
TARVELO_TEST_MAIN(TestHistoryDialog)
#include "tst_historydialog.moc"
