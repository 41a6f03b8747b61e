/*
 * Checks how a PosterGrid turns its width and the card size into columns, fills them row by row,
 * replaces and selects cards, and lights them up under the pointer. Most tests get their grid from
 * makeGrid, which hangs it into the shared host, then call setItems and read cells back through
 * positionOf. cleanup destroys that host and resets the static card size after each test. The last
 * test builds its own page against a fake image server, and swaps the application's font and
 * configuration while it runs.
 */
#include "core/Config.h"
#include "posters/PosterGrid.h"
#include "posters/PosterWidget.h"
#include "support/FakeCatalogue.h"
#include "PosterTestItems.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

namespace {

// Sends press and release straight to the card, so both are handled before this returns and the
// caller can check the result without waiting. The release names LeftButton as its cause but
// NoButton as the state, since nothing is held down any more.
void click(QWidget* card)
{
    const QPointF local(60, 80);
    const QPointF global = card->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &release);
}

// The first colour is the page background that rendersFilledGrid later compares poster pixels
// with. The last rule makes the poster widgets transparent, otherwise the QWidget rule would paint
// that background on them as well.
const char* kPageStyle = "QWidget { background-color: #0A0A0F; font-family: 'Poppins'; }"
                         "QLabel { color: #FFFFFF; background: transparent; }"
                         "QLabel#ratingLabel { color: #8A8AFF; font-size: 13px; "
                         "background-color: rgba(255, 255, 255, 0.06); border-radius: 7px; padding: 2px 8px; }"
                         "PosterRow, PosterWidget, PosterPlaceholder, PosterGrid { background: transparent; }";

} // namespace

class TestPosterGrid : public QObject
{
    Q_OBJECT

private:
    // The grid inside a parent, so that it can be given any width, zero too.
    std::unique_ptr<QWidget> host;

    // The host owns the grid, so the returned pointer lives until the next makeGrid or cleanup.
    // The grid gets no network manager, and no layout manages it inside the host, so its width is
    // exactly the one passed in.
    PosterGrid* makeGrid(int width)
    {
        host = std::make_unique<QWidget>();
        auto* grid = new PosterGrid(nullptr, host.get());
        grid->setGeometry(0, 0, width, 600);
        return grid;
    }

    // Returns the cell as x = column and y = row, the order the comparisons use.
    static QPoint positionOf(PosterGrid* grid, int index)
    {
        // If the layout does not hold the card, indexOf gives -1 and these start values stay, so
        // the caller's comparison fails on (-1, -1).
        int row = -1;
        int column = -1;
        int rowSpan = 0;
        int columnSpan = 0;
        const int layoutIndex = grid->gridLayout->indexOf(grid->cards.at(index));
        grid->gridLayout->getItemPosition(layoutIndex, &row, &column, &rowSpan, &columnSpan);
        return QPoint(column, row);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The durations are static and apply to cards made later, so once is enough. With zero,
        // sizes and hover states can be compared without waiting for an animation.
        PosterWidget::setDefaultHoverAnimationDuration(0);
        PosterWidget::setAutoFocusAnimationDuration(0);
        PosterWidget::setDefaultSizeAnimationDuration(0);
    }

    void cleanup()
    {
        // The host goes first, so no grid is left when the card size changes. The flush comes
        // last, to delete whatever was given to deleteLater during the test.
        host.reset();
        // cardSizeChangesColumns leaves 150 behind in this static value, which would shift the
        // column counts of the tests after it.
        PosterWidget::setDefaultCardSize(100, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The widths follow from 24 pixels of margin and 180 + 16 per card: 808 - 24 = 784 is exactly
    // 4 x 196, while 807 leaves 783 and only three fit. At 200 and 24 not even one card fits, and
    // one column is still expected.
    void columnsForWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1000") << 1000 << 4;
        QTest::newRow("808, exactly four") << 808 << 4;
        QTest::newRow("807") << 807 << 3;
        QTest::newRow("760") << 760 << 3;
        QTest::newRow("200") << 200 << 1;
        QTest::newRow("24") << 24 << 1;
    }

    void columnsForWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        PosterGrid* grid = makeGrid(width);
        grid->setItems(makeItems(9));
        QCOMPARE(grid->columns, columns);
        // Row by row: with three columns, card 5 belongs in column 5 % 3 = 2 and row 5 / 3 = 1.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(positionOf(grid, i), QPoint(i % columns, i / columns));
    }

    void zeroWidthKeepsTheCount()
    {
        PosterGrid* grid = makeGrid(0);
        grid->setItems(makeItems(5));
        // Zero is a case of its own: a width of 24 gives one column, but a width of 0 leaves the
        // count at four, so the fifth card starts the second row.
        QCOMPARE(grid->columns, 4);
        QCOMPARE(positionOf(grid, 4), QPoint(0, 1));
    }

    void resizeRelaysOut()
    {
        PosterGrid* grid = makeGrid(1000);
        grid->setItems(makeItems(6));
        // Qt holds back the resize events of a hidden widget until it is shown. In a visible host,
        // grid->resize delivers them at once and the new layout can be checked on the next line.
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // Comparing the pointers afterwards shows that the same cards were moved, not built again.
        const QList<PosterWidget*> cards = grid->cards;
        // 400 - 24 = 376 is short of the 392 that two cards need.
        grid->resize(400, 600);
        QCOMPARE(grid->columns, 1);
        QCOMPARE(grid->cards, cards);
        QCOMPARE(positionOf(grid, 5), QPoint(0, 5));
        grid->resize(760, 600);
        QCOMPARE(grid->columns, 3);
        QCOMPARE(positionOf(grid, 5), QPoint(2, 1));
    }

    void newResultsReplaceTheCards()
    {
        PosterGrid* grid = makeGrid(1000);
        grid->setItems(makeItems(6));
        // QPointer turns null when its card is deleted, which a plain pointer could not show.
        QList<QPointer<PosterWidget>> old;
        for (PosterWidget* card : grid->cards)
            old.append(card);
        grid->setItems(makeItems(2, 50));
        QCOMPARE(grid->cards.size(), 2);
        // The old cards must have left the layout already, before their deferred deletion runs on
        // the next line.
        QCOMPARE(grid->gridLayout->count(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<PosterWidget>& card : old)
            QVERIFY(!card);
        QCOMPARE(grid->cards.at(1)->mediaItem().id, 51);

        grid->setItems({});
        QVERIFY(grid->cards.isEmpty());
        QCOMPARE(grid->gridLayout->count(), 0);
    }

    void clickSelectsAndReports()
    {
        PosterGrid* grid = makeGrid(1000);
        QList<MediaItem> items = makeItems(5);
        // The same title twice, both with id 1, so one click has to mark cards 0 and 3.
        items[3] = items[0];
        grid->setItems(items);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QSignalSpy clicks(grid, &PosterGrid::posterClicked);
        click(grid->cards.at(3));
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(clicks.at(0).at(0).value<MediaItem>().id, 1);
        for (int i = 0; i < grid->cards.size(); ++i)
            QCOMPARE(grid->cards.at(i)->isSelected(), i == 0 || i == 3);
        // A new result list keeps the mark on the same title.
        grid->setItems(makeItems(2));
        // makeItems(2) starts again at id 1, the id clicked before, so the first of the new cards
        // carries the mark.
        QVERIFY(grid->cards.at(0)->isSelected());
        QVERIFY(!grid->cards.at(1)->isSelected());
    }

    // Under the pointer a grid card lights up instead of growing as a row's
    // card does, and goes back when the pointer leaves.
    void hoverTintsWithoutGrowing()
    {
        PosterGrid* grid = makeGrid(1000);
        grid->setItems(makeItems(2));
        // The host must hold both cards and the empty point (990, 590) the pointer moves to at the
        // end.
        host->resize(1000, 600);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        PosterWidget* card = grid->cards.at(0);
        PosterWidget* other = grid->cards.at(1);
        // Inside the poster, clear of its rounded corner and its centred text.
        const QPoint spot = card->shimmerPosterRect().topLeft() + QPoint(30, 30);
        // Draws the card afresh on each call and reads the lightness, 0 to 255, of one pixel.
        auto shade = [spot](PosterWidget* c) { return c->grab().toImage().pixelColor(spot).lightness(); };
        const int plain = shade(card);
        // Both cards start equal, so the second one can later serve as the unlit reference.
        QCOMPARE(shade(other), plain);
        const QSize size = card->size();

        QTest::mouseMove(host.get(), card->mapTo(host.get(), spot));
        QTRY_VERIFY(card->underMouse());
        QTRY_VERIFY2(shade(card) > plain + 20, qPrintable(QString::number(shade(card))));
        QCOMPARE(card->currentHoverScale(), 1.0);
        QCOMPARE(card->size(), size);
        QCOMPARE(shade(other), plain);

        QTest::mouseMove(host.get(), QPoint(990, 590));
        QTRY_VERIFY(!card->underMouse());
        QTRY_COMPARE(shade(card), plain);
        QCOMPARE(card->size(), size);
    }

    void cardSizeChangesColumns()
    {
        PosterGrid* grid = makeGrid(1000);
        grid->setItems(makeItems(5));
        QCOMPARE(grid->columns, 4);
        // This alone changes only the default; applyCardSize makes the existing grid take it over.
        PosterWidget::setDefaultCardSize(150, false);
        grid->applyCardSize(false);
        // 270 + 16 per card: three fit into 976.
        QCOMPARE(grid->columns, 3);
        QCOMPARE(positionOf(grid, 4), QPoint(1, 1));
        // The 270 of the poster at 150 percent plus 8 around it.
        QCOMPARE(grid->cards.at(0)->width(), 278);
    }

    // Twelve search results with posters from the image server, in three
    // rows of four. Saved when TARVELO_SHOT_DIR names a folder.
    void rendersFilledGrid()
    {
        FakeCatalogue fake;
        QVERIFY(fake.listen());
        const Config previousConfig = Config::instance();
        Config::setInstance(fake.config());
        const QFont previousFont = QApplication::font();
        for (const char* file : {":/fonts/Poppins-Regular.ttf", ":/fonts/Poppins-Bold.ttf"})
            QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0);
        QApplication::setFont(QFont(QStringLiteral("Poppins"), 10, QFont::Bold));

        const QStringList titles{QStringLiteral("Sturmwarnung"),       QStringLiteral("Die Insel"),
                                 QStringLiteral("Zwischen den Zeilen"), QStringLiteral("Funkstille"),
                                 QStringLiteral("Das Haus am See"),     QStringLiteral("Letzte Runde"),
                                 QStringLiteral("Wintergarten"),        QStringLiteral("Auf dünnem Eis"),
                                 QStringLiteral("Die Rückkehr des Kapitäns"), QStringLiteral("Nachtzug"),
                                 QStringLiteral("Sieben Tage"),         QStringLiteral("Goldrausch")};
        QList<MediaItem> items;
        for (int i = 0; i < titles.size(); ++i)
            items.append(makeItem(700 + i, titles.at(i), QStringLiteral("/grid-poster-%1.jpg").arg(i), 5.9 + 0.3 * i));

        // Declared outside the page's block, so that it outlives the cards that load through it.
        QNetworkAccessManager nam;
        {
            QWidget page;
            page.setStyleSheet(QString::fromLatin1(kPageStyle));
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(20, 20, 20, 20);
            auto* grid = new PosterGrid(&nam, &page);
            layout->addWidget(grid);
            layout->addStretch();
            // The margins take 20 on each side, which leaves the grid the 808 that just hold four
            // columns.
            page.resize(808 + 40, 1200);
            grid->setItems(items);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QTRY_COMPARE(grid->columns, 4);
            // The screenshot needs finished posters: revealed, and with the cover over them faded
            // out completely.
            for (PosterWidget* card : grid->cards)
                QTRY_VERIFY_WITH_TIMEOUT(card->isRevealed() && card->currentRevealCover() == 0.0, 15000);
            // Cuts the page to its content, so the saved picture has no empty strip below the last
            // row.
            page.resize(page.width(), layout->sizeHint().height());
            QTRY_COMPARE(page.height(), layout->sizeHint().height());

            const QImage shot = page.grab().toImage();
            const QString dir = qEnvironmentVariable("TARVELO_SHOT_DIR");
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                QVERIFY(shot.save(dir + QStringLiteral("/grid.png")));
            }
            for (int i = 0; i < grid->cards.size(); ++i) {
                PosterWidget* card = grid->cards.at(i);
                QCOMPARE(positionOf(grid, i), QPoint(i % 4, i / 4));
                // The middle of each poster, in page coordinates, must show something other than
                // the bare page.
                const QColor colour = shot.pixelColor(card->mapTo(&page, card->shimmerPosterRect().center()));
                QVERIFY(colour != QColor(0x0A, 0x0A, 0x0F));
                QVERIFY(colour != QColor(0x1E, 0x1E, 0x2A));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setFont(previousFont);
        Config::setInstance(previousConfig);
    }
};

// The moc include has to follow the class, because Q_OBJECT stands in a source file and not in a
// header.
TARVELO_TEST_MAIN(TestPosterGrid)
#include "tst_postergrid.moc"
