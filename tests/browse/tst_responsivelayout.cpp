/*
 * Checks what ResponsiveLayout::forWidth returns for given window widths; no window is opened by
 * the slots here. Qt Test pairs each slot ending in _data with the slot of the same name and runs
 * that one once per row. The big table fixes every field for the shows mode, and a small second
 * table adds the mode button's text for the movies. Rows sit in pairs one pixel apart, so a
 * threshold that moves by a single pixel fails a row.
 */
#include "browse/ResponsiveLayout.h"
#include "support/TestEnv.h"

// The width rules of the main window as one table: every threshold is
// crossed by at least one pair of rows.
class TestResponsiveLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data()
    {
        // Every row streams its values in the order of these columns, and each column's type has
        // to match the type that QFETCH or QTEST reads from it. A new column therefore needs a
        // value at the same position in all rows.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("title");
        QTest::addColumn<bool>("alias");
        QTest::addColumn<QString>("historyText");
        QTest::addColumn<QSize>("historySize");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<int>("modeWidth");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("search");
        QTest::addColumn<int>("results");
        QTest::addColumn<bool>("poster");
        QTest::addColumn<bool>("season");
        QTest::addColumn<bool>("episode");

        // The comparison is exact, so the two leading blanks belong to the expected text.
        const QString full = QStringLiteral("  Verlauf");
        const QSize wide(108, 34), narrow(42, 34);
        const QString serien = QStringLiteral("Serien"), s = QStringLiteral("S");
        //                        width title alias history     mode        card search results poster season episode
        QTest::newRow("1280") << 1280 << true << true << full << wide << serien << 80 << 760 << 950 << 1248 << true << true << true;
        // The content is 32 px narrower than the window: 982 - 32 = 950 just reaches the search
        // cap. At 1280 the results take the full 1248, while the search field stays at 950 and the
        // card at 760.
        QTest::newRow("982: search cap") << 982 << true << true << full << wide << serien << 80 << 760 << 950 << 950 << true << true << true;
        // 792 - 32 = 760 is where the card's cap stops mattering; from here down to the 260 px
        // floor, card, search and results share one width.
        QTest::newRow("792: card cap") << 792 << true << true << full << wide << serien << 80 << 760 << 760 << 760 << true << true << true;
        QTest::newRow("700") << 700 << true << true << full << wide << serien << 80 << 668 << 668 << 668 << true << true << true;
        // The alias needs 700 px.
        QTest::newRow("699") << 699 << true << false << full << wide << serien << 80 << 667 << 667 << 667 << true << true << true;
        QTest::newRow("600") << 600 << true << false << full << wide << serien << 80 << 568 << 568 << 568 << true << true << true;
        // Below 600 px the history button loses its text and shrinks from 108 to 42 px in the same
        // step; its height stays 34.
        QTest::newRow("599") << 599 << true << false << QString() << narrow << serien << 80 << 567 << 567 << 567 << true << true << true;
        QTest::newRow("560") << 560 << true << false << QString() << narrow << serien << 80 << 528 << 528 << 528 << true << true << true;
        // The season button needs 560 px, while the episode stays visible down to 360.
        QTest::newRow("559") << 559 << true << false << QString() << narrow << serien << 80 << 527 << 527 << 527 << true << false << true;
        QTest::newRow("480") << 480 << true << false << QString() << narrow << serien << 80 << 448 << 448 << 448 << true << false << true;
        QTest::newRow("479") << 479 << false << false << QString() << narrow << serien << 80 << 447 << 447 << 447 << true << false << true;
        QTest::newRow("460") << 460 << false << false << QString() << narrow << serien << 80 << 428 << 428 << 428 << true << false << true;
        // Text and width of the mode button change together at 460: "Serien" in 80 px becomes "S"
        // in 40 px.
        QTest::newRow("459") << 459 << false << false << QString() << narrow << s << 40 << 427 << 427 << 427 << true << false << true;
        QTest::newRow("430") << 430 << false << false << QString() << narrow << s << 40 << 398 << 398 << 398 << true << false << true;
        QTest::newRow("429") << 429 << false << false << QString() << narrow << s << 40 << 397 << 397 << 397 << false << false << true;
        QTest::newRow("420") << 420 << false << false << QString() << narrow << s << 40 << 388 << 388 << 388 << false << false << true;
        QTest::newRow("360") << 360 << false << false << QString() << narrow << s << 40 << 328 << 328 << 328 << false << false << true;
        QTest::newRow("359") << 359 << false << false << QString() << narrow << s << 40 << 327 << 327 << 327 << false << false << false;
        QTest::newRow("320") << 320 << false << false << QString() << narrow << s << 40 << 288 << 288 << 288 << false << false << false;
        // Below the window's minimum the content keeps 260 px.
        QTest::newRow("200") << 200 << false << false << QString() << narrow << s << 40 << 260 << 260 << 260 << false << false << false;
    }

    void table()
    {
        QFETCH(int, width);
        // The flag is fixed to the shows mode here, so the table can only hold "Serien" and "S";
        // modeText covers the movies.
        const ResponsiveLayout l = ResponsiveLayout::forWidth(width, true);
        // A mismatch ends the run for this row only, so the fields after it go unchecked while the
        // remaining rows still run.
        QTEST(l.titleVisible, "title");
        QTEST(l.aliasVisible, "alias");
        QTEST(l.historyText, "historyText");
        QTEST(l.historySize, "historySize");
        QTEST(l.modeText, "modeText");
        QTEST(l.modeWidth, "modeWidth");
        QTEST(l.nowWatchingMaxWidth, "card");
        QTEST(l.searchInputMaxWidth, "search");
        QTEST(l.searchResultsMaxWidth, "results");
        QTEST(l.nowWatchingPosterVisible, "poster");
        QTEST(l.seasonButtonVisible, "season");
        QTEST(l.episodeVisible, "episode");
    }

    void modeText_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("seriesMode");
        QTest::addColumn<QString>("text");
        // 460 and 459 are the two sides of the mode button's threshold, each tried with both
        // modes.
        QTest::newRow("shows wide") << 460 << true << QStringLiteral("Serien");
        QTest::newRow("movies wide") << 460 << false << QStringLiteral("Filme");
        QTest::newRow("shows narrow") << 459 << true << QStringLiteral("S");
        QTest::newRow("movies narrow") << 459 << false << QStringLiteral("F");
    }

    void modeText()
    {
        QFETCH(int, width);
        QFETCH(bool, seriesMode);
        QTEST(ResponsiveLayout::forWidth(width, seriesMode).modeText, "text");
    }
};

TARVELO_TEST_MAIN(TestResponsiveLayout)
#include "tst_responsivelayout.moc"
