/*
 * Tests a scrolling row of poster cards by building the real widget, sending it mouse events or
 * calls, and reading its scroll bar, signals and internals. A card takes 188 px plus an 8 px gap,
 * with 12 px at each end of the row, and most expected numbers follow from that 196 px pitch.
 * Tests either share one row built by a helper and dropped in cleanup, or make their own when they
 * need a network manager and a fake server. Size and animation defaults on the card class are
 * static, so each change has to be put back before the next test runs.
 */
#include "core/Config.h"
#include "posters/PosterPlaceholder.h"
#include "posters/PosterRow.h"
#include "posters/PosterRowLogic.h"
#include "posters/PosterWidget.h"
#include "posters/SkeletonOverlay.h"
#include "support/FakeCatalogue.h"
#include "PosterTestItems.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace {

// Delivers one mouse event synchronously to the given widget, so its effects can be checked as
// soon as the call returns. No hit testing takes place: the point may lie outside the visible part
// of the target. `buttons` is the state after the event, so a press includes the button, a release
// leaves it out, and a move passes NoButton with the held one in `buttons`.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Callers work in global coordinates because a drag moves the cards under the pointer. The
    // local point is worked out afresh for each event, from where the target is at that moment.
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The application's style rules that decide how a row and its cards look.
const char* kPageStyle = "QWidget { background-color: #0A0A0F; font-family: 'Poppins'; }"
                         "QLabel { color: #FFFFFF; background: transparent; }"
                         "QLabel#ratingLabel { color: #8A8AFF; font-size: 13px; "
                         "background-color: rgba(255, 255, 255, 0.06); border-radius: 7px; padding: 2px 8px; }"
                         "PosterRow, PosterWidget, PosterPlaceholder, PosterGrid { background: transparent; }"
                         "PosterRow QScrollArea, PosterRow QScrollArea > QWidget > QWidget { background: transparent; }";

} // namespace

// Qt Test calls each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per table row.
class TestPosterRow : public QObject
{
    Q_OBJECT

private:
    // The row of the current test, replaced by each shownRow() call and freed in cleanup(). Tests
    // that need a network manager keep a local row instead and leave this one empty.
    std::unique_ptr<PosterRow> row;

    // A row of the given width with `count` cards without posters, laid out.
    PosterRow& shownRow(int width = 1000, int count = 20)
    {
        row = std::make_unique<PosterRow>(nullptr);
        row->resize(width, row->sizeHint().height());
        row->show();
        // The helper can only warn here: QVERIFY contains a bare return, which does not compile in
        // a function that returns a reference.
        if (!QTest::qWaitForWindowExposed(row.get()))
            qWarning("row window not exposed");
        if (count > 0)
            row->addItems(makeItems(count));
        // Two side margins of 12, then the cards and the gaps between them. For 20 cards that is
        // 24 + 3760 + 152 = 3936, so a row 1000 wide scrolls up to 2936. With no cards the inner
        // max keeps the gap count from going negative.
        const int contentWidth = 24 + count * 188 + std::max(0, count - 1) * 8;
        const int expectedMax = std::max(0, contentWidth - width);
        // Layout runs through the event loop, so the scroll range is not right straight after
        // addItems(). Tests that set a scroll value at once would otherwise be clamped to a range
        // that is too small.
        if (!QTest::qWaitFor([&] { return row->scrollBar()->maximum() == expectedMax; }, 5000))
            qWarning("row content did not reach its width");
        return *row;
    }

    // A point inside the card, in global coordinates. It depends on the current scroll value, so
    // take it after scrolling and keep it for the whole gesture.
    QPoint cardPoint(int index) const { return row->cards.at(index)->mapToGlobal(QPoint(60, 80)); }

    // count items with ids from firstId on whose posters are in the cache.
    static QList<MediaItem> cachedPosterItems(int count, int firstId)
    {
        QList<MediaItem> items;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/cached-%1.jpg").arg(firstId + i);
            // Four times the 180 x 260 poster area in each direction. The path is the cache key,
            // so tests use separate id ranges (800, 900, 950) to keep their images apart.
            QImage master(720, 1040, QImage::Format_RGB32);
            master.fill(QColor::fromHsv((i * 37) % 360, 180, 200));
            PosterWidget::saveMasterImage(path, master);
            items.append(makeItem(firstId + i, QStringLiteral("Titel %1").arg(firstId + i), path));
        }
        return items;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With these durations at zero, a test can compare hover scales and card widths right
        // after the call that changes them, without waiting.
        PosterWidget::setDefaultHoverAnimationDuration(0);
        PosterWidget::setAutoFocusAnimationDuration(0);
        PosterWidget::setDefaultSizeAnimationDuration(0);
    }

    void cleanup()
    {
        // The row goes first, so that its cards are gone before the static defaults change under
        // them.
        row.reset();
        PosterWidget::setAutoFocusScale(1.2);
        PosterWidget::setDefaultCardSize(100, false);
        PosterWidget::setDefaultSizeAnimationDuration(0);
        // Objects handed to deleteLater() are normally freed only when control returns to an event
        // loop. Flushing them here keeps one test's widgets from living on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void construction()
    {
        PosterRow& r = shownRow(1000, 0);
        QCOMPARE(r.scrollArea->frameShape(), QFrame::NoFrame);
        QCOMPARE(r.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(r.scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(r.rowHeight(), 382);
        QCOMPARE(r.layout()->contentsMargins(), QMargins(0, 0, 0, 8));
        QCOMPARE(r.container->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(r.overlay->geometry(), QRect(QPoint(0, 0), r.scrollArea->viewport()->size()));
        QVERIFY(!r.hasPosters());
        // An empty row answers -1, so callers have to check the result before using it as an
        // index.
        QCOMPARE(r.firstVisiblePosterIndex(), -1);
    }

    void dragOrClick_data()
    {
        QTest::addColumn<bool>("onContainer");
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<bool>("clicked");
        // A plain click counts no interactions. A drag counts two more than the number of moves
        // that scroll it: one such move gives 3, three give 5.
        QTest::addColumn<int>("interactions");
        QTest::addColumn<int>("value");
        const QList<QPoint> none;
        QTest::newRow("still") << false << none << true << 0 << 300;
        QTest::newRow("vertical 100") << false << QList<QPoint>{{0, 40}, {0, 100}} << true << 0 << 300;
        QTest::newRow("right 5") << false << QList<QPoint>{{5, 0}} << true << 0 << 300;
        // Only the horizontal distance decides: 5 px sideways is still a click, however far the
        // pointer strays up or down, and 6 px is a drag.
        QTest::newRow("left 5, down 30") << false << QList<QPoint>{{-5, 30}} << true << 0 << 300;
        // The content follows the pointer, so moving right lowers the scroll value: 300 - 6 = 294.
        // The 6 px needed to start the drag are not lost.
        QTest::newRow("right 6") << false << QList<QPoint>{{6, 0}} << false << 3 << 294;
        QTest::newRow("left 6") << false << QList<QPoint>{{-6, 0}} << false << 3 << 306;
        // Small moves are swallowed, the drag starts at 10; later moves once each.
        QTest::newRow("several moves") << false << QList<QPoint>{{3, 0}, {10, 0}, {20, 5}, {50, 0}} << false << 5
                                       << 250;
        QTest::newRow("on the container") << true << QList<QPoint>{{-40, 0}} << false << 3 << 340;
        QTest::newRow("beyond the start") << false << QList<QPoint>{{1000, 0}} << false << 3 << 0;
        // The scroll bar clamps the result: 300 + 5000 ends at 2936, the maximum for 20 cards in
        // 1000 px.
        QTest::newRow("beyond the end") << false << QList<QPoint>{{-5000, 0}} << false << 3 << 2936;
    }

    void dragOrClick()
    {
        QFETCH(bool, onContainer);
        QFETCH(QList<QPoint>, moves);
        QFETCH(bool, clicked);
        QFETCH(int, interactions);
        QFETCH(int, value);
        PosterRow& r = shownRow();
        r.scrollBar()->setValue(300);
        QSignalSpy clicks(&r, &PosterRow::posterClicked);
        QSignalSpy interacted(&r, &PosterRow::userInteracted);

        QWidget* target = onContainer ? static_cast<QWidget*>(r.container) : r.cards.at(2);
        // The container point lies at about x = 3916, far outside the 1000 px on show. That does
        // no harm, as the event goes straight to the container.
        const QPoint start = onContainer ? r.container->mapToGlobal(QPoint(r.container->width() - 20, 5)) : cardPoint(2);
        sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(r.container->cursor().shape(), Qt::ClosedHandCursor);
        for (const QPoint& offset : moves)
            sendMouse(target, QEvent::MouseMove, start + offset, Qt::NoButton, Qt::LeftButton);
        // The release comes where the last move ended, or at the press point if there was none, so
        // it adds no movement of its own.
        const QPoint end = start + (moves.isEmpty() ? QPoint() : moves.last());
        sendMouse(target, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);

        QCOMPARE(clicks.size(), clicked ? 1 : 0);
        if (clicked)
            QCOMPARE(clicks.at(0).at(0).value<MediaItem>().id, 3);
        QCOMPARE(interacted.size(), interactions);
        QCOMPARE(r.scrollBar()->value(), value);
        QCOMPARE(r.container->cursor().shape(), Qt::OpenHandCursor);
        // A grab or a pressed flag left behind would make later mouse moves scroll the row with no
        // button held, so all three must be clear after a click as well as after a drag.
        QVERIFY(QWidget::mouseGrabber() != r.container);
        QVERIFY(!r.pressed);
        QVERIFY(!r.dragging);
    }

    void clickMarksTheSelection()
    {
        PosterRow& r = shownRow(1000, 0);
        QList<MediaItem> items = makeItems(6);
        items[4] = items[1]; // the service can list a title twice
        r.addItems(items);
        // The positions of the cards are used below, so the last one has to be visible first.
        QTRY_VERIFY(r.cards.at(5)->isVisible());
        QSignalSpy clicks(&r, &PosterRow::posterClicked);
        const QPoint at = cardPoint(1);
        sendMouse(r.cards.at(1), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(r.cards.at(1), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(clicks.size(), 1);
        const MediaItem clicked = clicks.at(0).at(0).value<MediaItem>();
        QCOMPARE(clicked.id, 2);
        QCOMPARE(clicked.title, QStringLiteral("Titel 2"));
        // The mark belongs to the title, not to the card that was clicked: cards 1 and 4 both
        // carry id 2, so both light up, while the click is still reported once.
        for (int i = 0; i < r.cards.size(); ++i)
            QCOMPARE(r.cards.at(i)->isSelected(), i == 1 || i == 4);
        // Cards made later take the mark as well.
        r.addItems({items.at(1)});
        QVERIFY(r.cards.last()->isSelected());
    }

    void otherButtonsDoNotDrag()
    {
        PosterRow& r = shownRow();
        r.scrollBar()->setValue(300);
        QSignalSpy interacted(&r, &PosterRow::userInteracted);
        const QPoint at = cardPoint(2);
        // The same 60 px move with the left button would scroll the row to 240.
        sendMouse(r.cards.at(2), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        sendMouse(r.cards.at(2), QEvent::MouseMove, at + QPoint(60, 0), Qt::NoButton, Qt::RightButton);
        sendMouse(r.cards.at(2), QEvent::MouseButtonRelease, at + QPoint(60, 0), Qt::RightButton, Qt::NoButton);
        QCOMPARE(r.scrollBar()->value(), 300);
        QCOMPARE(interacted.size(), 0);
    }

    void pageStep_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("step");
        // A page is the view less one card, 1000 - 188 = 812, so a card cut off at the edge is
        // seen whole after the step.
        QTest::newRow("1000") << 1000 << 812;
        QTest::newRow("500") << 500 << 312;
        // Here the view less one card would be 212, so the lower limit of 240 takes over. It also
        // holds at 300, where only 112 would be left.
        QTest::newRow("400") << 400 << 240;
        QTest::newRow("300") << 300 << 240;
    }

    void pageStep()
    {
        QFETCH(int, width);
        QFETCH(int, step);
        PosterRow& r = shownRow(width);
        r.setPageAnimationDuration(0);
        QSignalSpy interacted(&r, &PosterRow::userInteracted);
        QScrollBar* bar = r.scrollBar();
        r.scrollPage(1);
        QCOMPARE(bar->value(), step);
        r.scrollPage(1);
        QCOMPARE(bar->value(), 2 * step);
        r.scrollPage(-1);
        QCOMPARE(bar->value(), step);
        // Direction 0 neither moves the row nor counts as an interaction, which is why three are
        // counted after four calls.
        r.scrollPage(0);
        QCOMPARE(bar->value(), step);
        QCOMPARE(interacted.size(), 3);
        // The first call returns to 0 and the second has nowhere left to go. Steps are cut off at
        // both ends of the range rather than refused.
        r.scrollPage(-1);
        r.scrollPage(-1);
        QCOMPARE(bar->value(), 0);
        bar->setValue(bar->maximum() - 100);
        r.scrollPage(1);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void pageScrollIsAnimated()
    {
        PosterRow& r = shownRow();
        r.setPageAnimationDuration(1500);
        QScrollBar* bar = r.scrollBar();
        r.scrollPage(1);
        QCOMPARE(r.pageAnimation->duration(), 1500);
        QCOMPARE(r.pageAnimation->easingCurve().type(), QEasingCurve::InOutQuad);
        // The duration is long enough for the second page to be asked for while the first is still
        // under way.
        QTRY_VERIFY(bar->value() > 0);
        QVERIFY(r.pageAnimation->state() == QAbstractAnimation::Running);
        // A second page starts from the value reached, not from the first target.
        const int reached = bar->value();
        r.scrollPage(1);
        QCOMPARE(r.pageAnimation->startValue().toInt(), reached);
        QCOMPARE(r.pageAnimation->endValue().toInt(), reached + 812);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), reached + 812, 10000);
        // This holds because the first page was cut short below 812. Had the targets been added
        // up, the row would have ended at exactly 1624.
        QVERIFY(bar->value() < 2 * 812);

        // A negative duration is taken as none rather than refused.
        r.setPageAnimationDuration(-50);
        r.scrollPage(-1);
        // With no duration the page lands within the call: reached + 812 - 812 is the earlier
        // value again.
        QCOMPARE(r.pageAnimation->duration(), 0);
        QCOMPARE(bar->value(), reached);
    }

    void pressStopsThePageScroll()
    {
        PosterRow& r = shownRow();
        r.setPageAnimationDuration(3000);
        QScrollBar* bar = r.scrollBar();
        r.scrollPage(1);
        QTRY_VERIFY(bar->value() > 20);
        const QPoint at = cardPoint(3);
        sendMouse(r.cards.at(3), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(r.pageAnimation->state(), QAbstractAnimation::Stopped);
        // The press alone has to stop the animation, before any move. Otherwise the animation and
        // the drag would both write the scroll value.
        const int frozen = bar->value();
        QTest::qWait(60);
        QCOMPARE(bar->value(), frozen);
        sendMouse(r.cards.at(3), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // Every value change near the end asks again; a page scroll asks only
    // once, when it has arrived.
    void endOfRowAsksForMore()
    {
        PosterRow& r = shownRow();
        QScrollBar* bar = r.scrollBar();
        const int max = bar->maximum();
        QSignalSpy more(&r, &PosterRow::loadMoreRequested);

        // The end zone begins 200 px before the maximum, that distance included: 201 away is
        // silent, 200 away asks.
        bar->setValue(max - 201);
        QCOMPARE(more.size(), 0);
        bar->setValue(max - 200);
        QCOMPARE(more.size(), 1);
        bar->setValue(max - 100);
        QCOMPARE(more.size(), 2);
        bar->setValue(max - 300);
        QCOMPARE(more.size(), 2);

        r.setPageAnimationDuration(250);
        bar->setValue(max - 900);
        r.scrollPage(1);
        QTRY_COMPARE(r.pageAnimation->state(), QAbstractAnimation::Stopped);
        // From max - 900 a page of 812 ends at max - 88. The animation passes through many values
        // inside the end zone on the way, yet the count rises by just one.
        QCOMPARE(bar->value(), max - 88);
        QCOMPARE(more.size(), 3);

        // At the very end the page scroll still runs and asks once.
        bar->setValue(max);
        QCOMPARE(more.size(), 4);
        r.scrollPage(1);
        QCOMPARE(r.pageAnimation->state(), QAbstractAnimation::Running);
        QTRY_COMPARE(r.pageAnimation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(more.size(), 5);

        // Dragging inside the end zone asks on every move.
        bar->setValue(max - 150);
        // Setting max - 150 has already asked once, so the spy is emptied to count the drag alone.
        // The two moves reach max - 130 and max - 110; press and release add nothing.
        more.clear();
        const QPoint at = cardPoint(16);
        sendMouse(r.cards.at(16), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(r.cards.at(16), QEvent::MouseMove, at + QPoint(-20, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(r.cards.at(16), QEvent::MouseMove, at + QPoint(-40, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(r.cards.at(16), QEvent::MouseButtonRelease, at + QPoint(-40, 0), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(more.size(), 2);
    }

    void rowThatFitsNeverAsks()
    {
        PosterRow& r = shownRow(1000, 3);
        // Three cards need 604 px of the 1000. Value and maximum are both 0, which by distance
        // alone would count as being at the end, so a row that cannot scroll has to be ruled out
        // separately.
        QCOMPARE(r.scrollBar()->maximum(), 0);
        QSignalSpy more(&r, &PosterRow::loadMoreRequested);
        r.setPageAnimationDuration(0);
        r.scrollPage(1);
        r.scrollPage(-1);
        QCOMPARE(more.size(), 0);
    }

    // The backdrop rotation's scroll to the last card runs unattended: it
    // must not fetch pages. A drag from there does.
    void rotationScrollNeverAsks()
    {
        PosterRow& r = shownRow();
        QScrollBar* bar = r.scrollBar();
        QSignalSpy more(&r, &PosterRow::loadMoreRequested);
        r.scrollToPoster(19);
        QTRY_COMPARE(r.focusAnimation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(more.size(), 0);
        // The enlarged last card widens the row a little beyond the target.
        QVERIFY2(PosterRowLogic::nearRowEnd(bar->value(), bar->maximum()),
                 qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));

        // Ends the unattended scroll and its highlight before the user's drag. The drag moves back
        // by 20 px, which is still inside the end zone, so it asks once.
        r.stopAutoScroll();
        const QPoint at = cardPoint(18);
        sendMouse(r.cards.at(18), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(r.cards.at(18), QEvent::MouseMove, at + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(r.cards.at(18), QEvent::MouseButtonRelease, at + QPoint(20, 0), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(more.size(), 1);
    }

    void scrollToPosterHighlightsAndCentres()
    {
        PosterRow& r = shownRow();
        QScrollBar* bar = r.scrollBar();
        // Valid indexes are 0 to 19. Those on either side are ignored completely: not even the
        // animation object is created.
        r.scrollToPoster(-1);
        r.scrollToPoster(20);
        QVERIFY(!r.highlightedCard);
        QVERIFY(!r.focusAnimation);
        QCOMPARE(bar->value(), 0);

        r.scrollToPoster(5);
        PosterWidget* fifth = r.cards.at(5);
        QCOMPARE(r.highlightedCard.data(), fifth);
        QCOMPARE(fifth->currentHoverScale(), PosterWidget::autoFocusScale());
        // Card 5 starts at 12 + 5 * 196 and is 224 wide while enlarged.
        QCOMPARE(r.focusAnimation->endValue().toInt(), 992 + 112 - 500);
        QCOMPARE(r.focusAnimation->duration(), 900);
        QTRY_COMPARE(bar->value(), 604);

        // Asking for the card that is already highlighted must leave it enlarged, not switch it
        // off.
        r.scrollToPoster(5);
        QCOMPARE(r.highlightedCard.data(), fifth);
        QCOMPARE(fifth->currentHoverScale(), PosterWidget::autoFocusScale());

        // Moving the highlight shrinks the old card at once. Centring card 0 would need 12 + 112 -
        // 500 = -376, so the target is cut to 0.
        r.scrollToPoster(0);
        QCOMPARE(r.highlightedCard.data(), r.cards.at(0));
        QCOMPARE(fifth->currentHoverScale(), 1.0);
        QCOMPARE(r.focusAnimation->endValue().toInt(), 0);

        r.stopAutoScroll();
        QCOMPARE(r.focusAnimation->state(), QAbstractAnimation::Stopped);
        QVERIFY(!r.highlightedCard);
        QCOMPARE(r.cards.at(0)->currentHoverScale(), 1.0);
    }

    void autoHighlight()
    {
        PosterRow& r = shownRow();
        r.setAutoHighlight(3);
        PosterWidget* third = r.cards.at(3);
        QCOMPARE(third->currentHoverScale(), PosterWidget::autoFocusScale());
        // Imitates the pointer leaving the card, which would end its enlargement. The refresh has
        // to bring it back without a new index being set.
        third->simulateHover(false);
        r.refreshAutoHighlight();
        QCOMPARE(third->currentHoverScale(), PosterWidget::autoFocusScale());
        // An index beyond the last card clears the highlight, so no card stays enlarged by
        // mistake.
        r.setAutoHighlight(99);
        QVERIFY(!r.highlightedCard);
        QCOMPARE(third->currentHoverScale(), 1.0);
    }

    void firstVisiblePoster_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("index");
        QTest::newRow("start") << 0 << 0;
        // Card 2 ends at x = 591: still counts while more than two columns show.
        QTest::newRow("card 2 barely in") << 588 << 2;
        QTest::newRow("card 2 out") << 589 << 3;
        // Card 14 covers x = 2756 to 2943, so eight columns of it still show at 2936.
        QTest::newRow("end") << 2936 << 14;
    }

    void firstVisiblePoster()
    {
        QFETCH(int, value);
        QFETCH(int, index);
        PosterRow& r = shownRow();
        r.scrollBar()->setValue(value);
        QCOMPARE(r.firstVisiblePosterIndex(), index);
    }

    void heights_data()
    {
        QTest::addColumn<bool>("autoFocus");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("height");
        // A plain row ignores the focus scale. A focus row adds the growth of the 260 px poster:
        // 0.2 of it is 52, giving 434, and 0.4 is 104, giving 486.
        QTest::newRow("plain row") << false << 1.2 << 382;
        QTest::newRow("focus row 1.2") << true << 1.2 << 434;
        QTest::newRow("focus row 1.1") << true << 1.1 << 408;
        QTest::newRow("focus row 1.4") << true << 1.4 << 486;
    }

    void heights()
    {
        QFETCH(bool, autoFocus);
        QFETCH(double, scale);
        QFETCH(int, height);
        // Set before the row is built, because the scale is a static default of the card class.
        // cleanup() puts back 1.2.
        PosterWidget::setAutoFocusScale(scale);
        PosterRow& r = shownRow(1000, 0);
        r.setAutoFocusRow(autoFocus);
        r.applyFocusRoom();
        QCOMPARE(r.rowHeight(), height);
        QCOMPARE(r.extraFocusRoom(), height - 382);
        QCOMPARE(r.layout()->contentsMargins().bottom(), 8);
    }

    void cardSizeWithUnchangedHeight()
    {
        PosterRow& r = shownRow(1000, 3);
        // A size animation is allowed here, yet none may run: the card size has not changed, so
        // start and end height would be equal.
        PosterWidget::setDefaultSizeAnimationDuration(200);
        r.applyCardSize(true);
        QCOMPARE(r.rowHeight(), 382);
        QVERIFY(!r.rowHeightAnimation || r.rowHeightAnimation->state() == QAbstractAnimation::Stopped);
    }

    // Every card takes the new size, also the hidden ones of the other mode
    // and the placeholders of a build.
    void cardSizeReachesEveryCard()
    {
        PosterRow& r = shownRow(1000, 0);
        r.setItems(makeItems(4, 1), QStringLiteral("serien"));
        // Drives the build by hand instead of waiting for its timer. The key is empty once every
        // queued card has been made.
        while (!r.buildKey.isEmpty())
            r.buildNextQueuedPoster();
        const QList<PosterWidget*> hidden = r.cards;
        r.setItems(makeItems(12, 100), QStringLiteral("filme"));
        // The first mode's cards are now hidden but kept, and the new mode is still building, so
        // all three kinds are present: hidden cards, built cards and placeholders.
        QVERIFY(!r.placeholders.isEmpty());

        PosterWidget::setDefaultSizeAnimationDuration(150);
        PosterWidget::setDefaultCardSize(150, true);
        r.applyCardSize(true);
        QCOMPARE(r.rowHeightAnimation->state(), QAbstractAnimation::Running);
        // At 150 percent the poster is 390 high, up from 260, while the 122 px below it stay the
        // same.
        QCOMPARE(r.rowHeightAnimation->endValue().toInt(), 390 + 122);
        // No waiting here: hidden cards and placeholders take the final size at once. 278 is the
        // 270 px poster plus 4 px on each side. Only the cards on show may take time, which is why
        // they are polled further down.
        for (PosterWidget* card : hidden)
            QCOMPARE(card->width(), 278);
        for (PosterPlaceholder* placeholder : r.placeholders)
            QCOMPARE(placeholder->size(), QSize(278, 512));
        QTRY_COMPARE(r.rowHeight(), 512);
        for (PosterWidget* card : r.cards)
            QTRY_COMPARE(card->width(), 278);

        PosterWidget::setDefaultCardSize(100, false);
        r.applyCardSize(false);
        QCOMPARE(r.rowHeight(), 382);
        QCOMPARE(r.cards.at(0)->width(), 188);
    }

    void overlayFollowsTheViewport()
    {
        PosterRow& r = shownRow(1000, 20);
        QTRY_COMPARE(r.overlay->currentSlots().size(), 6);
        QCOMPARE(r.overlay->currentSlots().at(0).card.topLeft(), QPoint(12, 0));
        r.scrollBar()->setValue(196);
        // 12 - 196 = -184. The card still reaches into the view by four columns, so it keeps its
        // slot.
        QCOMPARE(r.overlay->currentSlots().at(0).card.topLeft(), QPoint(-184, 0));
        r.resize(600, r.height());
        QTRY_COMPARE(r.overlay->geometry(), QRect(0, 0, 600, r.scrollArea->viewport()->height()));
        // Scrolled by 196, the cards start at -184, 12, 208 and 404. The next would start at 600,
        // just outside the 600 px view.
        QCOMPARE(r.overlay->currentSlots().size(), 4);
    }

    // Placeholders hand the overlay a card-sized slot with the poster inset
    // as the placeholder paints it; built cards hand their poster area.
    void overlaySlotsOfABuild()
    {
        PosterRow& r = shownRow(1000, 0);
        r.setItems(makeItems(20), QStringLiteral("serien"));
        // Held still, so that the slots stay placeholders while the scroll
        // area widens the container.
        r.buildTimer->stop();
        // 1000 px show the places at x = 12, 208, ..., 992.
        QTRY_COMPARE(r.overlay->currentSlots().size(), 6);
        const QList<SkeletonOverlay::Slot> slotList = r.overlay->currentSlots();
        const QSize card = PosterWidget::cardSize();
        const SkeletonOverlay::Slot& placeholder = slotList.at(2);
        QCOMPARE(placeholder.card.topLeft(), QPoint(12 + 2 * (card.width() + 16), 0));
        // The slot's poster rectangle has the bare poster size, moved in by 4 px. The pitch above
        // is that width plus 16: twice the 4 px inset and the 8 px gap.
        QCOMPARE(placeholder.poster, QRect(placeholder.card.topLeft() + QPoint(4, 4), card));
        // setItems() makes the first card itself, before the timer runs, so slot 0 is a real card
        // while slot 2 is still a placeholder.
        const SkeletonOverlay::Slot& built = slotList.at(0);
        QCOMPARE(built.poster, r.cards.at(0)->shimmerPosterRect().translated(built.card.topLeft()));
    }

    void posterResidency_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("residency");
        const int load = int(PosterRowLogic::PosterResidency::Load);
        const int keep = int(PosterRowLogic::PosterResidency::Keep);
        const int release = int(PosterRowLogic::PosterResidency::Release);
        // The view is 1000..1999.
        QTest::newRow("in view") << 1200 << 1387 << load;
        // The distance that counts is from the view to the nearer edge of the card: its left edge
        // when ahead, its right edge when behind. The keep band between load and release stops
        // small scrolls back and forth from dropping and reloading the same poster.
        QTest::newRow("one view ahead") << 2999 << 3186 << load;
        QTest::newRow("just past one view ahead") << 3000 << 3187 << keep;
        QTest::newRow("two views ahead") << 3999 << 4186 << keep;
        QTest::newRow("past two views ahead") << 4000 << 4187 << release;
        QTest::newRow("one view behind") << 0 << 0 << load;
        QTest::newRow("past two views behind") << -1200 << -1001 << release;
        // Adding view widths to a card edge this large would overflow an int and could turn a
        // distant card into a near one.
        QTest::newRow("far out, no overflow") << std::numeric_limits<int>::max() - 10 << std::numeric_limits<int>::max()
                                              << release;
    }

    void posterResidency()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, residency);
        QCOMPARE(int(PosterRowLogic::posterResidency(left, right, 1000, 1000)), residency);
    }

    // Paging through a long row, every card in view shows its poster: cards
    // far behind give theirs up and get them back from the cache before they
    // are in view again. Nothing is downloaded.
    void pagingKeepsPostersInViewOnly()
    {
        FakeCatalogue fake;
        QVERIFY(fake.listen());
        const Config previousConfig = Config::instance();
        Config::setInstance(fake.config());
        const QList<MediaItem> items = cachedPosterItems(24, 800);
        QNetworkAccessManager nam;
        {
            // Declared in an inner block so that the row is gone before the pending work is
            // flushed and the configuration is put back.
            PosterRow r(&nam);
            r.resize(700, r.sizeHint().height());
            r.setPageAnimationDuration(400);
            r.setItems(items, QStringLiteral("serien"));
            r.show();
            QVERIFY(QTest::qWaitForWindowExposed(&r));
            QTRY_COMPARE(r.cards.size(), items.size());
            for (PosterWidget* card : std::as_const(r.cards))
                QTRY_VERIFY(card->isRevealed());

            QScrollBar* bar = r.scrollBar();
            int blank = 0;
            // Runs on every scroll value, the steps in the middle of an animation included, so a
            // poster that is missing only for a moment is counted too.
            const auto conn = connect(bar, &QScrollBar::valueChanged, this, [&] {
                const int v = bar->value();
                const int w = r.scrollArea->viewport()->width();
                for (PosterWidget* card : std::as_const(r.cards)) {
                    const QRect g = card->geometry();
                    if (g.right() >= v && g.left() < v + w && !card->hasPoster())
                        ++blank;
                }
            });
            // Scrolls one page and waits for it to finish. It returns false after 5 seconds, so a
            // stuck animation fails the test instead of looping forever.
            const auto page = [&](int direction) {
                r.scrollPage(direction);
                return QTest::qWaitFor([&] { return r.pageAnimation->state() != QAbstractAnimation::Running; }, 5000);
            };
            while (bar->value() < bar->maximum())
                QVERIFY(page(1));
            // Those more than two views behind gave their posters up.
            const int v = bar->value();
            const int w = r.scrollArea->viewport()->width();
            int released = 0;
            for (PosterWidget* card : std::as_const(r.cards)) {
                // At a width of 700 the row ends at 4020, so cards whose right edge is below 4020
                // - 1400 = 2620 are released. Card 12 ends at 2551 and card 13 at 2747, so
                // thirteen cards are.
                const bool far = card->geometry().right() < v - 2 * w;
                QCOMPARE(card->isPosterReleased(), far);
                released += far ? 1 : 0;
            }
            QVERIFY(released > 5);

            while (bar->value() > 0)
                QVERIFY(page(-1));
            // The lambda refers to locals of this block, so it is cut off before they go out of
            // scope.
            disconnect(conn);
            QCOMPARE(blank, 0);
            QTRY_VERIFY(r.cards.first()->hasPoster());
            QCOMPARE(fake.server()->requestCount(), 0);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Poster jobs run on a pool of their own and can outlast the row, so they are waited for
        // while the test's configuration is still in place.
        PosterWidget::posterPool()->waitForDone();
        Config::setInstance(previousConfig);
    }

    // Cards kept for the other mode keep the posters of the first views, so a
    // switch back shows them at once; the rest are given up until needed.
    void modeSwitchKeepsTheFirstPosters()
    {
        FakeCatalogue fake;
        QVERIFY(fake.listen());
        const Config previousConfig = Config::instance();
        Config::setInstance(fake.config());
        const QList<MediaItem> shows = cachedPosterItems(20, 900);
        const QList<MediaItem> movies = cachedPosterItems(4, 950);
        QNetworkAccessManager nam;
        {
            PosterRow r(&nam);
            r.resize(700, r.sizeHint().height());
            r.setItems(shows, QStringLiteral("serien"));
            r.show();
            QVERIFY(QTest::qWaitForWindowExposed(&r));
            QTRY_COMPARE(r.cards.size(), shows.size());
            for (PosterWidget* card : std::as_const(r.cards))
                QTRY_VERIFY(card->isRevealed() && card->hasPoster());
            const QList<PosterWidget*> kept = r.cards;

            r.setItems(movies, QStringLiteral("filme"));
            QTRY_COMPARE(r.cards.size(), movies.size());
            const int w = r.scrollArea->viewport()->width();
            for (qsizetype i = 0; i < kept.size(); ++i) {
                // Positions are calculated because hidden cards are no longer laid out. The view
                // counts as starting at 0, so the limit is 3 * 700 - 1 = 2099: card 10 at 1972
                // keeps its poster, card 11 at 2168 gives it up.
                const int left = PosterRowLogic::sideMargin + int(i) * 196;
                QCOMPARE(kept.at(i)->isPosterReleased(), left > w - 1 + 2 * w);
            }

            r.setItems(shows, QStringLiteral("serien"));
            // The same widgets come back in the same order; nothing is built again.
            QCOMPARE(r.cards, kept);
            // At once: no card in view waits for its poster.
            for (qsizetype i = 0; i < kept.size(); ++i) {
                if (PosterRowLogic::sideMargin + int(i) * 196 < w)
                    QVERIFY(kept.at(i)->hasPoster());
            }
            // Waits for the layout to place both the first and the last card, since the checks
            // below read real positions.
            QTRY_VERIFY(r.cards.first()->geometry().left() == PosterRowLogic::sideMargin
                        && r.cards.last()->geometry().left() == PosterRowLogic::sideMargin + 19 * 196);
            // The layout has placed them: nothing near the view is missing.
            for (PosterWidget* card : std::as_const(r.cards)) {
                // Cards up to one view ahead must get their posters, possibly after a short wait.
                // Those in the band between the two limits may be in either state and are not
                // checked.
                if (card->geometry().left() <= 2 * w - 1)
                    QTRY_VERIFY(card->hasPoster());
                else if (card->geometry().left() > 3 * w - 1)
                    QVERIFY(card->isPosterReleased());
            }
            QCOMPARE(fake.server()->requestCount(), 0);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PosterWidget::posterPool()->waitForDone();
        Config::setInstance(previousConfig);
    }

    // A row of real cards with posters from the image server, rendered the
    // way the page shows it. Saved when TARVELO_SHOT_DIR names a folder.
    void rendersFilledRow()
    {
        FakeCatalogue fake;
        QVERIFY(fake.listen());
        const Config previousConfig = Config::instance();
        Config::setInstance(fake.config());
        const QFont previousFont = QApplication::font();
        for (const char* file : {":/fonts/Poppins-Regular.ttf", ":/fonts/Poppins-Bold.ttf"})
            QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0);
        QApplication::setFont(QFont(QStringLiteral("Poppins"), 10, QFont::Bold));
        // A short fade here, unlike in the other tests, so the reveal is really played. cleanup()
        // does not reset this value, so the test does so at its end.
        PosterWidget::setDefaultHoverAnimationDuration(140);

        const QStringList titles{QStringLiteral("Die Nacht der Sterne"), QStringLiteral("Kalte Spur"),
                                 QStringLiteral("Das letzte Ufer vor dem Sturm"), QStringLiteral("Nordlicht"),
                                 QStringLiteral("Im Schatten der Berge"), QStringLiteral("Grenzgänger"),
                                 QStringLiteral("Der stille Hafen"), QStringLiteral("Stadt ohne Namen")};
        QList<MediaItem> items;
        for (int i = 0; i < titles.size(); ++i)
            items.append(makeItem(500 + i, titles.at(i), QStringLiteral("/row-poster-%1.jpg").arg(i),
                                  6.1 + 0.4 * i));

        QNetworkAccessManager nam;
        {
            QWidget page;
            page.setStyleSheet(QString::fromLatin1(kPageStyle));
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(20, 20, 20, 12);
            auto* posterRow = new PosterRow(&nam, &page);
            layout->addWidget(posterRow);
            // Eight cards need 24 + 1504 + 56 = 1584 px. The layout's side margins add 40, so the
            // whole row fits without scrolling.
            page.resize(1584 + 40, 420);
            posterRow->setItems(items, QStringLiteral("serien"));
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QTRY_COMPARE_WITH_TIMEOUT(posterRow->cards.size(), 8, 5000);
            for (PosterWidget* card : posterRow->cards) {
                // Being revealed is not enough: the cover has to have faded out fully, or the
                // picture would show a mixture of cover and poster.
                QTRY_VERIFY_WITH_TIMEOUT(card->isRevealed() && card->currentRevealCover() == 0.0, 15000);
            }
            QVERIFY(posterRow->overlay->isHidden());

            const QImage shot = page.grab().toImage();
            const QString dir = qEnvironmentVariable("TARVELO_SHOT_DIR");
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                QVERIFY(shot.save(dir + QStringLiteral("/row.png")));
            }
            // Posters, not the empty poster area or the page, fill the cards.
            for (PosterWidget* card : posterRow->cards) {
                // The centre of the poster is mapped to page coordinates, as the picture is of the
                // whole page and not of a single card.
                const QPoint centre = card->mapTo(&page, card->shimmerPosterRect().center());
                const QColor colour = shot.pixelColor(centre);
                QVERIFY(colour != QColor(0x0A, 0x0A, 0x0F));
                QVERIFY(colour != QColor(0x1E, 0x1E, 0x2A));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PosterWidget::setDefaultHoverAnimationDuration(0);
        QApplication::setFont(previousFont);
        Config::setInstance(previousConfig);
    }
};

// The moc include after this is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
TARVELO_TEST_MAIN(TestPosterRow)
#include "tst_posterrow.moc"
