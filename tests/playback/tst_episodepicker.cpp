/*
 * Drives EpisodePickerDialog against the fake catalogue: a test sets answers for the season and
 * episode paths, opens the dialog, waits until the loading row is gone, clicks rows and compares
 * rows, header, choice and request counts. Answers have to be set before the dialog is
 * constructed, because construction already asks for the seasons. Held answers stay open until the
 * test releases them, which is how late replies are produced. Further tests send mouse and hover
 * events by hand or render the dialog to check the picture of the window behind it.
 */
#include "core/HoverRow.h"
#include "core/RowHoverTracker.h"
#include "core/Types.h"
#include "core/WindowDrag.h"
#include "playback/CatalogueDialogTest.h"
#include "playback/EpisodePickerDialog.h"
#include "support/ModalDriver.h"
#include "support/TestEnv.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <utility>

// Read access to the dialog's members; the dialog names it as a friend.
struct EpisodePickerTestProbe
{
    // A reference, so the accessors read the dialog's state at the moment of the call. The probe
    // must not be used after its dialog is destroyed.
    EpisodePickerDialog& d;

    QListWidget* list() const { return d.list; }
    QLabel* header() const { return d.header; }
    // Handed out as a plain number, which is why the tests compare it with
    // int(EpisodePickerDialog::Seasons) or int(EpisodePickerDialog::Episodes).
    int view() const { return d.view; }
    // Null while no row is highlighted, for example over a text row or below the last one.
    HoverRow* hoveredRow() const { return d.hover->row(); }
    bool dragging() const { return d.drag->dragging(); }
    const QImage& glass() const { return d.glass; }
};


namespace {

// The id has to be kShowId: seasonsPath() and episodesPath() use it by default, so with another id
// the dialog would ask for paths the tests have set no answer for.
MediaItem showItem(const QString& title = QStringLiteral("Dark"))
{
    MediaItem item;
    item.id = kShowId;
    item.title = title;
    item.isMovie = false;
    return item;
}

// Collects the labels that sit directly in the row's layout. A null row or one without a layout
// gives an empty list, so a text row is harmless here, but callers that use last() need a row with
// labels. Spacers have no widget and are skipped by the cast.
QList<QLabel*> rowLabels(QWidget* row)
{
    QList<QLabel*> labels;
    if (!row || !row->layout())
        return labels;
    for (int i = 0; i < row->layout()->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(row->layout()->itemAt(i)->widget()))
            labels.append(label);
    }
    return labels;
}

// What each row shows: the texts of its widget's labels in layout order,
// empty ones included.
QStringList shownRows(QListWidget* list)
{
    // The reader runs only for rows with a widget; text rows come back in brackets. Labels are
    // joined by a blank, so "Folge 3:" and "Drei" read "Folge 3: Drei", and a superfluous empty
    // label would show up as a stray blank in the comparison.
    return listedRows(list, [](QWidget* row) {
        QStringList texts;
        for (QLabel* label : rowLabels(row))
            texts << label->text();
        return texts;
    });
}

// Null for a text row, such as the loading row, because it has no widget. Check the result before
// using it where the list may still be loading.
HoverRow* rowWidget(QListWidget* list, int row)
{
    return qobject_cast<HoverRow*>(list->itemWidget(list->item(row)));
}

// Waits until the list shows an answer instead of a loading row.
bool waitLoaded(EpisodePickerDialog& dialog)
{
    QListWidget* list = EpisodePickerTestProbe{dialog}.list();
    return QTest::qWaitFor(
        [list] {
            // Loading means exactly one row, without a widget, whose text begins with "Lade".
            // "Keine Staffeln gefunden" is a text row too but counts as loaded, so the wait also
            // ends after a failed answer.
            return !(list->count() == 1 && !list->itemWidget(list->item(0))
                     && list->item(0)->text().startsWith(QLatin1String("Lade")));
        },
        5000);
}

// Uses show() instead of exec(), so the test keeps control and can click step by step. Not usable
// while the seasons answer is held: the loading row would stay and the wait would run into its
// timeout.
bool showAndWait(EpisodePickerDialog& dialog)
{
    dialog.show();
    return QTest::qWaitForWindowExposed(&dialog) && waitLoaded(dialog);
}

// Paints the widget and its children onto a transparent picture. DrawWindowBackground is left out
// of the flags, as it would fill the ground first; pixels the widget does not paint therefore keep
// alpha 0, which the corner checks rely on.
QImage renderTransparent(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A dark main window stand-in: red on the left half, blue on the right, or
// green all over once `green` is set.
class TwoColourWindow : public QWidget
{
public:
    // Read at each paint, so a picture taken after setting it is green without a call to update().
    bool green = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (green) {
            painter.fillRect(rect(), Qt::green);
            return;
        }
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        // The right half takes the remainder, so an odd width leaves no gap: at 801 pixels red
        // covers 0 to 399 and blue the 401 pixels from 400 on.
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just around each test function.
// Request counts therefore start at zero in every row, and the exact totals compared below hold.
class TestEpisodePicker : public CatalogueDialogTest
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(startCatalogue(QSize(1000, 700))); }
    // Also runs after a failed check, which merely returns from the test function. Dialogs on the
    // test's stack are gone by then, so the parent window is destroyed after them and does not
    // delete them a second time.
    void cleanup() { stopCatalogue(); }

    // --- Choosing inside exec() ---------------------------------------------

    void chooseThroughExec()
    {
        answer(seasonsPath(), seasonsAnswer({{1, 3}, {2, 4}}));
        answer(episodesPath(2), episodesAnswer({{1, QStringLiteral("Eins")},
                                                {2, QStringLiteral("Zwei")},
                                                {3, QStringLiteral("Drei")},
                                                {4, QStringLiteral("Vier")}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};

        // exec() blocks in its own event loop, so the steps have to be registered before it is
        // called. A failed check in here leaves only the lambda, not the test function.
        const auto pending = ModalDriver::whenModal<EpisodePickerDialog>([&](EpisodePickerDialog* shown) {
            QCOMPARE(shown, &dialog);
            QVERIFY(waitLoaded(dialog));
            QCOMPARE(probe.header()->text(), QStringLiteral("Dark"));
            QCOMPARE(shownRows(probe.list()),
                     (QStringList{QStringLiteral("Staffel 1 · 3 Folgen"), QStringLiteral("Staffel 2 · 4 Folgen")}));
            QVERIFY(ModalDriver::clickRow(probe.list(), 1));
            // The header changes with the click itself, before the episodes have arrived.
            QCOMPARE(probe.header()->text(), QStringLiteral("Staffel 2"));
            // A second wait is needed because the same list went back to a loading row; without
            // it, at(2) could reach past the end.
            QVERIFY(waitLoaded(dialog));
            QCOMPARE(shownRows(probe.list()).at(2), QStringLiteral("Folge 3: Drei"));
            QVERIFY(ModalDriver::clickRow(probe.list(), 2));
        });
        const int result = dialog.exec();

        // Without this, a lambda that was not called would go unnoticed, together with all the
        // checks in it.
        QVERIFY(pending.ran());
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.selectedSeason, 2);
        QCOMPARE(dialog.selectedEpisode, 3);
        QCOMPARE(requests(seasonsPath()), 1);
        QCOMPARE(requests(episodesPath(2)), 1);
        // The total of two, one per path, shows that nothing else was asked for, not even a path
        // the test did not think of.
        QCOMPARE(catalogue->server()->requestCount(), 2);
        QVERIFY(!probe.glass().isNull());
    }

    void failedSeasonsOnlyLetTheUserLeave_data()
    {
        QTest::addColumn<QString>("leaveBy");
        QTest::newRow("Zurück") << QStringLiteral("Zurück");
        QTest::newRow("Abbrechen") << QStringLiteral("Abbrechen");
        // The empty string stands for the Escape key; the other rows name the button to click.
        QTest::newRow("Escape") << QString();
    }

    void failedSeasonsOnlyLetTheUserLeave()
    {
        QFETCH(QString, leaveBy);
        answer(seasonsPath(), FakeResponse::error(500));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};

        const auto pending = ModalDriver::whenModal<EpisodePickerDialog>([&](EpisodePickerDialog*) {
            QVERIFY(waitLoaded(dialog));
            const QStringList failed{QStringLiteral("[Keine Staffeln gefunden]")};
            QCOMPARE(shownRows(probe.list()), failed);

            // The text row is no choice: nothing is asked for, nothing closes.
            QVERIFY(ModalDriver::clickRow(probe.list(), 0));
            // Nothing is expected to happen, so there is no condition to wait for. The pause gives
            // a wrongly sent request time to reach the server before the count is compared.
            QTest::qWait(50);
            QCOMPARE(shownRows(probe.list()), failed);
            QCOMPARE(probe.view(), int(EpisodePickerDialog::Seasons));
            QCOMPARE(catalogue->server()->requestCount(), 1);
            QVERIFY(dialog.isVisible());

            if (leaveBy.isEmpty()) {
                QWidget* focus = QApplication::focusWidget();
                // A real key press goes to the widget with the focus, so that one gets it if it
                // lies in the dialog. Otherwise the dialog receives the key directly.
                QTest::keyClick(focus && dialog.isAncestorOf(focus) ? focus : &dialog, Qt::Key_Escape);
            } else {
                QVERIFY(ModalDriver::clickButton(&dialog, leaveBy));
            }
        });
        const int result = dialog.exec();

        QVERIFY(pending.ran());
        QCOMPARE(result, int(QDialog::Rejected));
        // Both stay at -1, the value for no choice, so a rejected dialog leaves no half-made
        // selection behind.
        QCOMPARE(dialog.selectedSeason, -1);
        QCOMPARE(dialog.selectedEpisode, -1);
    }

    // --- Seasons ------------------------------------------------------------

    void seasonRowsFollowTheCatalogue()
    {
        // Specials first, then the seasons out of order: listed as given, specials never.
        answer(seasonsPath(), seasonsAnswer({{0, 3}, {2, 7}, {1, 0}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));

        QListWidget* list = probe.list();
        QCOMPARE(shownRows(list),
                 (QStringList{QStringLiteral("Staffel 2 · 7 Folgen"), QStringLiteral("Staffel 1 · 0 Folgen")}));
        QCOMPARE(TestEnv::shownToolTip(list->item(0)->toolTip()), QStringLiteral("Staffel 2 · 7 Folgen"));
        QCOMPARE(TestEnv::shownToolTip(list->item(1)->toolTip()), QStringLiteral("Staffel 1 · 0 Folgen"));

        // Rows let the mouse through to the list, and highlight in the picker's colour.
        for (int i = 0; i < list->count(); ++i) {
            HoverRow* row = rowWidget(list, i);
            // The cast gives null for a row without the expected widget; stopping here keeps the
            // lines below from dereferencing it.
            QVERIFY(row);
            QVERIFY(row->testAttribute(Qt::WA_TransparentForMouseEvents));
            for (QLabel* label : rowLabels(row))
                QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
            QCOMPARE(row->hoverColor(), QColor(200, 200, 220, 34));
            QCOMPARE(row->radius(), 9);
        }

        // The second row is season 1, whatever its position.
        QVERIFY(ModalDriver::clickRow(list, 1));
        QCOMPARE(probe.header()->text(), QStringLiteral("Staffel 1"));
        QCOMPARE(probe.view(), int(EpisodePickerDialog::Episodes));
        // Compared without waiting for the reply, which would replace the loading row.
        QCOMPARE(shownRows(list), QStringList{QStringLiteral("[Lade Folgen...]")});
        QVERIFY(waitForRequest(episodesPath(1)));
        // Counting rows from one would have asked for season 2 here. The click on the second row
        // has to use the number stored for it, which is 1.
        QCOMPARE(requests(episodesPath(2)), 0);
    }

    void titleIsShownAsPlainText()
    {
        const QString title = QStringLiteral("<b>x</b> & <img src=\"http://127.0.0.1:9/p.png\">");
        answer(seasonsPath(), seasonsAnswer({{1, 2}}));
        // The failed answer is enough to end the loading: with a count of 2 the list falls back to
        // numbered rows.
        answer(episodesPath(1), FakeResponse::error(404));
        EpisodePickerDialog dialog(showItem(title), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));

        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(probe.header()->text(), title);
        // Comparing text() is not enough, since a label returns its source string even when it
        // renders that string as markup.
        QVERIFY(showsLiterally(probe.header()));

        // Back from a season, the title returns as it was.
        QVERIFY(ModalDriver::clickRow(probe.list(), 0));
        QVERIFY(waitLoaded(dialog));
        QVERIFY(ModalDriver::clickButton(&dialog, QStringLiteral("Zurück")));
        QCOMPARE(probe.header()->text(), title);
        QVERIFY(showsLiterally(probe.header()));
    }

    // --- Episodes -----------------------------------------------------------

    void episodeRows_data()
    {
        QTest::addColumn<int>("episodeCount"); // the season row's count
        QTest::addColumn<FakeResponse>("episodesResponse");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QString>("firstRow");
        QTest::addColumn<QString>("lastRow");
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<int>("chosenEpisode"); // -1: the click chooses nothing

        // Clicked rows count from zero and episodes from one, so in a list numbered after the
        // count, row 4 is episode 5.
        QTest::newRow("failed, numbered after the count")
            << 12 << FakeResponse::error(500) << 12 << QStringLiteral("Folge 1") << QStringLiteral("Folge 12")
            << 4 << 5;
        QTest::newRow("no episodes, numbered after the count")
            << 3 << episodesAnswer({}) << 3 << QStringLiteral("Folge 1") << QStringLiteral("Folge 3") << 2 << 3;

        QList<std::pair<int, QString>> late;
        for (int n = 11; n <= 20; ++n)
            late.append({n, QStringLiteral("Teil %1").arg(n)});
        // The season claims 12 episodes but the list holds ten, 11 to 20, and the list wins. Row 0
        // must choose episode 11; a choice by position would give 1.
        QTest::newRow("catalogue numbers, not positions, and its list over the count")
            << 12 << episodesAnswer(late) << 10 << QStringLiteral("Folge 11: Teil 11")
            << QStringLiteral("Folge 20: Teil 20") << 0 << 11;

        QTest::newRow("nothing and no count")
            << 0 << FakeResponse::error(500) << 1 << QStringLiteral("[Keine Folgen gefunden]")
            << QStringLiteral("[Keine Folgen gefunden]") << 0 << -1;
        QTest::newRow("nothing and a negative count")
            << -5 << episodesAnswer({}) << 1 << QStringLiteral("[Keine Folgen gefunden]")
            << QStringLiteral("[Keine Folgen gefunden]") << 0 << -1;
        // The count is the largest 32-bit int. Unlimited, the fallback would try to build over two
        // billion rows; limited, the last row has index kMaxEpisodeCount - 1 and chooses episode
        // kMaxEpisodeCount.
        QTest::newRow("nothing and an absurd count")
            << 2147483647 << FakeResponse::error(500) << kMaxEpisodeCount << QStringLiteral("Folge 1")
            << QStringLiteral("Folge %1").arg(kMaxEpisodeCount) << kMaxEpisodeCount - 1 << kMaxEpisodeCount;
    }

    void episodeRows()
    {
        QFETCH(int, episodeCount);
        QFETCH(FakeResponse, episodesResponse);
        QFETCH(int, rowCount);
        QFETCH(QString, firstRow);
        QFETCH(QString, lastRow);
        QFETCH(int, clickedRow);
        QFETCH(int, chosenEpisode);

        // Season 3 is the only row, so neither its index 0 nor its position 1 can pass for the
        // season number checked at the end.
        answer(seasonsPath(), seasonsAnswer({{3, episodeCount}}));
        answer(episodesPath(3), episodesResponse);
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));
        QListWidget* list = probe.list();
        // The season row shows the catalogue's count, read within 0..kMaxEpisodeCount.
        const int shownCount = qBound(0, episodeCount, kMaxEpisodeCount);
        // A count of 12 is shown as it is, -5 as 0 and 2147483647 as kMaxEpisodeCount.
        QCOMPARE(shownRows(list), QStringList{QStringLiteral("Staffel 3 · %1 Folgen").arg(shownCount)});

        QVERIFY(ModalDriver::clickRow(list, 0));
        QVERIFY(waitLoaded(dialog));
        const QStringList rows = shownRows(list);
        // The size comes first: a mismatch returns from the test, so first() and last() are not
        // called on an empty list.
        QCOMPARE(rows.size(), rowCount);
        QCOMPARE(rows.first(), firstRow);
        QCOMPARE(rows.last(), lastRow);
        QCOMPARE(probe.header()->text(), QStringLiteral("Staffel 3"));

        QVERIFY(ModalDriver::clickRow(list, clickedRow));
        // The rows with -1 end in a text row. Clicking it must leave the dialog open, the choice
        // unset and the list unchanged, so the checks for an accepted dialog are skipped.
        if (chosenEpisode < 0) {
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.selectedSeason, -1);
            QCOMPARE(dialog.selectedEpisode, -1);
            QCOMPARE(shownRows(list), rows);
            return;
        }
        // The dialog was opened with show(), so accepting it shows in its being hidden and in
        // result(), which holds what exec() would have returned.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedSeason, 3);
        QCOMPARE(dialog.selectedEpisode, chosenEpisode);
    }

    void episodeTexts_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("toolTip");

        QTest::newRow("named") << 3 << QStringLiteral("Pilot")
                               << QStringList{QStringLiteral("Folge 3:"), QStringLiteral("Pilot")}
                               << QStringLiteral("Folge 3: Pilot");
        // Without a name there is one label and no colon; the colon appears only when a name
        // follows it.
        QTest::newRow("without a name") << 4 << QString() << QStringList{QStringLiteral("Folge 4")}
                                        << QStringLiteral("Folge 4");
        QTest::newRow("markup") << 5 << QStringLiteral("<b>x</b>")
                                << QStringList{QStringLiteral("Folge 5:"), QStringLiteral("<b>x</b>")}
                                << QStringLiteral("Folge 5: <b>x</b>");
        // The entity must stay "&amp;" in label and tooltip. Seeing "&" there would mean the name
        // had been read as markup.
        const QString image = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> Tom &amp; Jerry");
        QTest::newRow("image and entity") << 6 << image << QStringList{QStringLiteral("Folge 6:"), image}
                                          << QStringLiteral("Folge 6: ") + image;
    }

    void episodeTexts()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QStringList, labels);
        QFETCH(QString, toolTip);

        answer(seasonsPath(), seasonsAnswer({{1, 1}}));
        answer(episodesPath(1), episodesAnswer({{number, name}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));
        QVERIFY(ModalDriver::clickRow(probe.list(), 0));
        QVERIFY(waitLoaded(dialog));

        QListWidget* list = probe.list();
        QCOMPARE(list->count(), 1);
        QStringList shown;
        // If the row had no widget, rowLabels() would return an empty list and this loop would
        // check nothing; the comparison after it still fails in that case.
        for (QLabel* label : rowLabels(rowWidget(list, 0))) {
            QVERIFY2(showsLiterally(label), qPrintable(label->text()));
            shown << label->text();
        }
        QCOMPARE(shown, labels);
        QCOMPARE(TestEnv::shownToolTip(list->item(0)->toolTip()), toolTip);
    }

    void longNameStaysInsideTheList()
    {
        // Six repeats of 44 characters, less the final blank, make 263, far wider than the list.
        // Trimming matters because the label is later compared with exactly this string.
        const QString name = QStringLiteral("Die lange Nacht der verlorenen Erinnerungen ").repeated(6).trimmed();
        answer(seasonsPath(), seasonsAnswer({{1, 2}}));
        answer(episodesPath(1), episodesAnswer({{1, name}, {2, QStringLiteral("Kurz")}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));
        QVERIFY(ModalDriver::clickRow(probe.list(), 0));
        QVERIFY(waitLoaded(dialog));
        // Lets pending layout events run, so that the row geometry below is final.
        QCoreApplication::processEvents();

        QListWidget* list = probe.list();
        // A maximum of 0 means there is nothing to scroll to sideways.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        for (int i = 0; i < list->count(); ++i) {
            HoverRow* row = rowWidget(list, i);
            // QRect::right() is the last pixel inside the rectangle, so the comparison is strict:
            // in a viewport 300 wide, a row may reach 299.
            QVERIFY2(row->geometry().right() < list->viewport()->width(), qPrintable(QString::number(i)));
        }
        // Shortened on screen only: the label and the tooltip keep the whole name.
        QCOMPARE(rowLabels(rowWidget(list, 0)).last()->text(), name);
        QCOMPARE(TestEnv::shownToolTip(list->item(0)->toolTip()), QStringLiteral("Folge 1: ") + name);
    }

    // --- Answers that come too late ------------------------------------------

    void clickWhileLoadingDoesNothing_data()
    {
        QTest::addColumn<bool>("inEpisodes");
        QTest::newRow("seasons loading") << false;
        QTest::newRow("episodes loading") << true;
    }

    void clickWhileLoadingDoesNothing()
    {
        QFETCH(bool, inEpisodes);
        if (inEpisodes) {
            answer(seasonsPath(), seasonsAnswer({{1, 5}}));
            answer(episodesPath(1), held(episodesAnswer({{1, QStringLiteral("A")}})));
        } else {
            answer(seasonsPath(), held(seasonsAnswer({{1, 5}})));
        }
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        dialog.show();
        // showAndWait() would not do here: with the seasons held, the loading row does not go away
        // before the timeout.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (inEpisodes) {
            QVERIFY(waitLoaded(dialog));
            QVERIFY(ModalDriver::clickRow(probe.list(), 0));
        }
        const QString heldPath = inEpisodes ? episodesPath(1) : seasonsPath();
        // Waiting for the request first makes the later total definite: one request while seasons
        // load, two while episodes load. A click that asked again would raise it.
        QVERIFY(waitForRequest(heldPath));
        const QStringList loading{inEpisodes ? QStringLiteral("[Lade Folgen...]")
                                             : QStringLiteral("[Lade Staffeln...]")};
        QCOMPARE(shownRows(probe.list()), loading);

        QVERIFY(ModalDriver::clickRow(probe.list(), 0));
        QTest::qWait(50);
        QCOMPARE(shownRows(probe.list()), loading);
        QCOMPARE(catalogue->server()->requestCount(), inEpisodes ? 2 : 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.selectedEpisode, -1);
    }

    void staleEpisodesAnswerIsDropped_data()
    {
        QTest::addColumn<bool>("chooseSecond");
        QTest::newRow("while season 2 is shown") << true;
        QTest::newRow("while the seasons are shown") << false;
    }

    void staleEpisodesAnswerIsDropped()
    {
        QFETCH(bool, chooseSecond);
        answer(seasonsPath(), seasonsAnswer({{1, 4}, {2, 2}}));
        // Season 1 is held and season 2 answers at once, so the replies arrive in the opposite
        // order to the clicks. The names S1 and S2 tell which answer filled the list.
        answer(episodesPath(1), held(episodesAnswer({{1, QStringLiteral("S1E1")}, {2, QStringLiteral("S1E2")}})));
        answer(episodesPath(2), episodesAnswer({{1, QStringLiteral("S2E1")}, {2, QStringLiteral("S2E2")}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));
        QListWidget* list = probe.list();

        QVERIFY(ModalDriver::clickRow(list, 0));
        QVERIFY(waitForRequest(episodesPath(1)));
        // The server has the request and is keeping the answer back, so season 1 is truly still
        // open when the user leaves it.
        QCOMPARE(catalogue->server()->heldCount(), 1);

        // Back: the seasons are asked for again.
        QVERIFY(ModalDriver::clickButton(&dialog, QStringLiteral("Zurück")));
        QCOMPARE(probe.view(), int(EpisodePickerDialog::Seasons));
        QCOMPARE(probe.header()->text(), QStringLiteral("Dark"));
        QVERIFY(waitLoaded(dialog));
        // One request from opening the dialog and one from going back; the first answer is not
        // reused.
        QCOMPARE(requests(seasonsPath()), 2);

        QStringList expected = {QStringLiteral("Staffel 1 · 4 Folgen"), QStringLiteral("Staffel 2 · 2 Folgen")};
        QString header = QStringLiteral("Dark");
        if (chooseSecond) {
            QVERIFY(ModalDriver::clickRow(list, 1));
            QVERIFY(waitLoaded(dialog));
            expected = {QStringLiteral("Folge 1: S2E1"), QStringLiteral("Folge 2: S2E2")};
            header = QStringLiteral("Staffel 2");
        }
        QCOMPARE(shownRows(list), expected);

        release(episodesPath(1));
        // The late answer has to reach its callback before the list is compared. Without this wait
        // the checks would pass simply because nothing had arrived yet.
        QVERIFY(waitRepliesDone());
        QCOMPARE(probe.header()->text(), header);
        QCOMPARE(shownRows(list), expected);

        // And a click still chooses from what is shown.
        QVERIFY(ModalDriver::clickRow(list, 1));
        // Row 1 is episode 2 of season 2 in one case and season 2 itself in the other. Had the
        // late answer changed the stored state without touching the rows, the click would give it
        // away.
        if (chooseSecond) {
            QCOMPARE(dialog.selectedSeason, 2);
            QCOMPARE(dialog.selectedEpisode, 2);
        } else {
            QCOMPARE(probe.header()->text(), QStringLiteral("Staffel 2"));
        }
    }

    void answerAfterTheDialogIsGone_data()
    {
        QTest::addColumn<bool>("inEpisodes");
        QTest::newRow("seasons") << false;
        QTest::newRow("episodes") << true;
    }

    void answerAfterTheDialogIsGone()
    {
        QFETCH(bool, inEpisodes);
        if (inEpisodes) {
            answer(seasonsPath(), seasonsAnswer({{1, 5}}));
            // Held as an error, so the failure path also gets its turn with no dialog left to
            // report to.
            answer(episodesPath(1), held(FakeResponse::error(500)));
        } else {
            answer(seasonsPath(), held(seasonsAnswer({{1, 5}})));
        }
        const QString heldPath = inEpisodes ? episodesPath(1) : seasonsPath();
        {
            // Lives in a block of its own, so that it is destroyed while its request is still
            // open.
            EpisodePickerDialog dialog(showItem(), api, window.get());
            if (inEpisodes) {
                QVERIFY(showAndWait(dialog));
                QVERIFY(ModalDriver::clickRow(EpisodePickerTestProbe{dialog}.list(), 0));
            }
            // In the seasons case the dialog is not shown at all; the request arriving here proves
            // that the constructor sends it.
            QVERIFY(waitForRequest(heldPath));
        }
        QCOMPARE(catalogue->server()->heldCount(), 1);
        release(heldPath);
        // The main check is that the callback runs without touching the destroyed dialog. The line
        // after it makes sure the late answer left no dialog under the window.
        QVERIFY(waitRepliesDone());
        QVERIFY(window->findChildren<EpisodePickerDialog*>().isEmpty());
    }

    // --- Mouse ----------------------------------------------------------------

    void dragByTheTopStrip_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<qreal>("y");
        QTest::addColumn<bool>("viaChild"); // to the widget under the point, else to the dialog itself
        QTest::addColumn<bool>("drags");
        QTest::newRow("left at 49") << Qt::LeftButton << qreal(49) << true << true;
        QTest::newRow("left at 50") << Qt::LeftButton << qreal(50) << true << false;
        // The position is rounded to whole pixels before it is compared with the strip's edge:
        // 49.4 becomes 49 and drags, 49.6 becomes 50 and does not.
        QTest::newRow("left at 49.4, rounded down") << Qt::LeftButton << qreal(49.4) << false << true;
        QTest::newRow("left at 49.6, rounded up") << Qt::LeftButton << qreal(49.6) << false << false;
        QTest::newRow("right at 10") << Qt::RightButton << qreal(10) << true << false;
        QTest::newRow("left on the list") << Qt::LeftButton << qreal(200) << true << false;
    }

    void dragByTheTopStrip()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(qreal, y);
        QFETCH(bool, viaChild);
        QFETCH(bool, drags);
        answer(seasonsPath(), seasonsAnswer({{1, 5}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        dialog.move(300, 120);
        QVERIFY(showAndWait(dialog));
        const QPoint start = dialog.pos();

        // As the pointer would, the press goes to the widget under the point:
        // the header passes it up to the dialog. Passing it up rounds the
        // position, so fractions are sent to the dialog itself.
        const QPointF point(240, y);
        // childAt() returns null where no child covers the point; the dialog itself then takes the
        // event.
        QWidget* target = viaChild ? dialog.childAt(point.toPoint()) : &dialog;
        if (!target)
            target = &dialog;
        // Events carry positions in the target's own coordinates, so the point is converted when a
        // child receives it. For the dialog itself it stays the same.
        const QPointF local = target->mapFrom(&dialog, point);
        sendMouse(target, QEvent::MouseButtonPress, local, button, button);
        QCOMPARE(probe.dragging(), drags);
        // A move has no button of its own, hence NoButton, but the pressed one is still listed as
        // held.
        sendMouse(target, QEvent::MouseMove, local + QPointF(30, 20), Qt::NoButton, button);
        QCOMPARE(dialog.pos(), drags ? start + QPoint(30, 20) : start);
        sendMouse(target, QEvent::MouseButtonRelease, local + QPointF(30, 20), button, Qt::NoButton);
        QVERIFY(!probe.dragging());

        // Once released, moving no longer drags.
        const QPoint after = dialog.pos();
        // The left button is reported as held although it was released. The dialog must stay put
        // because the drag has ended, not because the button is missing from the event.
        sendMouse(target, QEvent::MouseMove, local + QPointF(60, 60), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), after);
    }

    void hoverOneRowAtATime_data()
    {
        QTest::addColumn<bool>("hoverEvents"); // hover events instead of mouse moves
        QTest::newRow("mouse moves") << false;
        QTest::newRow("hover events") << true;
    }

    void hoverOneRowAtATime()
    {
        QFETCH(bool, hoverEvents);
        answer(seasonsPath(), seasonsAnswer({{1, 5}, {2, 6}, {3, 7}}));
        EpisodePickerDialog dialog(showItem(), api, window.get());
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));
        QListWidget* list = probe.list();
        QWidget* viewport = list->viewport();
        QList<HoverRow*> rows;
        for (int i = 0; i < list->count(); ++i)
            rows << rowWidget(list, i);
        QCOMPARE(rows.size(), 3);

        // Hover events carry the previous position as well, so it is remembered from one step to
        // the next.
        QPointF last;
        const auto moveTo = [&](const QPointF& pos) {
            if (hoverEvents) {
                QHoverEvent event(QEvent::HoverMove, pos, viewport->mapToGlobal(pos), last);
                QApplication::sendEvent(viewport, &event);
            } else {
                sendMouse(viewport, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
            }
            last = pos;
        };
        const auto leave = [&] {
            if (hoverEvents) {
                QHoverEvent event(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), last);
                QApplication::sendEvent(viewport, &event);
            } else {
                QEvent event(QEvent::Leave);
                QApplication::sendEvent(viewport, &event);
            }
        };
        // Reads the value a row is fading towards, so the tests see 1 or 0 right after the event
        // and need not wait for the animation.
        const auto targets = [&] {
            QList<double> values;
            for (HoverRow* row : rows)
                values << hoverTarget(row);
            return values;
        };
        // visualItemRect() is in viewport coordinates, and the viewport is also where the events
        // are sent, so no conversion is needed.
        const auto centre = [&](int row) { return QPointF(list->visualItemRect(list->item(row)).center()); };

        moveTo(centre(0));
        QCOMPARE(probe.hoveredRow(), rows[0]);
        QCOMPARE(targets(), (QList<double>{1, 0, 0}));

        moveTo(centre(1));
        QCOMPARE(probe.hoveredRow(), rows[1]);
        QCOMPARE(targets(), (QList<double>{0, 1, 0}));

        // Below the last row there is no row to highlight.
        const QRect lastRect = list->visualItemRect(list->item(2));
        // The next point lies 30 pixels below the last row. This makes sure it is still inside the
        // viewport, so that empty list space is tested and not a point outside it.
        QVERIFY(lastRect.bottom() + 40 < viewport->height());
        moveTo(QPointF(lastRect.center().x(), lastRect.bottom() + 30));
        QCOMPARE(probe.hoveredRow(), nullptr);
        QCOMPARE(targets(), (QList<double>{0, 0, 0}));

        moveTo(centre(2));
        QCOMPARE(targets(), (QList<double>{0, 0, 1}));
        leave();
        QCOMPARE(probe.hoveredRow(), nullptr);
        QCOMPARE(targets(), (QList<double>{0, 0, 0}));

        // A rebuild forgets the hovered row; the old rows may then go at any time.
        moveTo(centre(0));
        QCOMPARE(probe.hoveredRow(), rows[0]);
        dialog.showSeasons();
        QCOMPARE(probe.hoveredRow(), nullptr);
        // Deletes the old rows now, if they were left for later deletion, so that a kept pointer
        // to one would be caught by the leave that follows. The pointers in rows may be dead from
        // here on, so targets() must not be called any more.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        leave();
        moveTo(centre(0)); // the loading row: nothing to highlight
        QCOMPARE(probe.hoveredRow(), nullptr);
        QVERIFY(waitLoaded(dialog));
        moveTo(centre(1));
        // The row is looked up afresh, as the rebuild has made new widgets.
        QCOMPARE(probe.hoveredRow(), rowWidget(list, 1));
    }

    // --- Glass ----------------------------------------------------------------

    void glassShowsTheWindowBehind_data()
    {
        QTest::addColumn<QPoint>("inWindow"); // the dialog's corner in the window
        QTest::addColumn<bool>("overRed");
        // The window is 1400 wide, so the colours meet at x = 700. The pixel checked is 6 to the
        // right of the dialog's corner: 20 + 6 = 26 is red, 900 + 6 = 906 is blue. If the window's
        // own offset of 700 were left in, the first would read 726 and come out blue.
        QTest::newRow("over the red half") << QPoint(20, 40) << true;
        QTest::newRow("over the blue half") << QPoint(900, 40) << false;
    }

    void glassShowsTheWindowBehind()
    {
        QFETCH(QPoint, inWindow);
        QFETCH(bool, overRed);
        answer(seasonsPath(), seasonsAnswer({{1, 5}}));
        // Away from the screen origin, so the window's own offset matters.
        TwoColourWindow behind;
        // move() places the outer frame. Without a frame, the window's contents start exactly at
        // the position given.
        behind.setWindowFlag(Qt::FramelessWindowHint);
        behind.resize(1400, 600);
        behind.move(700, 50);
        behind.show();
        QVERIFY(QTest::qWaitForWindowExposed(&behind));

        EpisodePickerDialog dialog(showItem(), api, &behind);
        EpisodePickerTestProbe probe{dialog};
        // Placed before the first show, so the dialog already has its final position when it is
        // painted.
        dialog.move(behind.mapToGlobal(inWindow));
        QVERIFY(showAndWait(dialog));
        // The snapshot covers the whole window, not just the part under the dialog; which part is
        // seen is decided when painting.
        QCOMPARE(probe.glass().size(), behind.size());

        const QImage image = renderTransparent(&dialog);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the rounded corner
        // The margin beside the list shows only the panel over the snapshot.
        const QColor panel = image.pixelColor(6, 300);
        // Fully opaque, although the fill alone is not: the snapshot beneath closes the rest.
        QCOMPARE(panel.alpha(), 255);
        if (overRed)
            QVERIFY2(panel.red() > panel.blue() + 40, qPrintable(panel.name()));
        else
            QVERIFY2(panel.blue() > panel.red() + 40, qPrintable(panel.name()));
        // Darkened: the fill lies over it.
        QVERIFY2(qMax(panel.red(), panel.blue()) < 120, qPrintable(panel.name()));
    }

    void glassIsTakenOnceAtTheFirstShow()
    {
        answer(seasonsPath(), seasonsAnswer({{1, 5}}));
        TwoColourWindow behind;
        behind.resize(800, 500);
        EpisodePickerDialog dialog(showItem(), api, &behind);
        EpisodePickerTestProbe probe{dialog};
        // Constructing the dialog takes no picture yet.
        QVERIFY(probe.glass().isNull());
        // The window behind is not shown in this test; the snapshot is taken from it all the same.
        QVERIFY(showAndWait(dialog));
        const qint64 first = probe.glass().cacheKey();
        QVERIFY(!probe.glass().isNull());

        dialog.hide();
        // Gives a second snapshot something different to show. The comparison is by cacheKey(),
        // which would change with a newly made image even if it looked the same.
        behind.green = true;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(probe.glass().cacheKey(), first);
    }

    void withoutParentThePanelIsOpaquer()
    {
        answer(seasonsPath(), seasonsAnswer({{1, 5}}));
        EpisodePickerDialog dialog(showItem(), api, nullptr);
        EpisodePickerTestProbe probe{dialog};
        QVERIFY(showAndWait(dialog));
        QVERIFY(probe.glass().isNull());

        const QImage image = renderTransparent(&dialog);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        const QColor panel = image.pixelColor(6, 300);
        // With no snapshot beneath, the fill's own alpha of 235 is what remains in the picture;
        // one step is allowed for rounding.
        QVERIFY2(qAbs(panel.alpha() - 235) <= 1, qPrintable(QString::number(panel.alpha())));
        // The picture stores colours multiplied by alpha in 8 bits, so reading them back can be
        // slightly off: 16 is kept as 15 at alpha 235 and comes back as about 16.3. Hence the
        // tolerance of 2.
        QVERIFY2(qAbs(panel.red() - 16) <= 2 && qAbs(panel.green() - 16) <= 2 && qAbs(panel.blue() - 26) <= 2,
                 qPrintable(panel.name()));
    }
};

// The moc file is included after the class because a Q_OBJECT class declared in a .cpp file needs
// its generated code in the same translation unit.
TARVELO_TEST_MAIN(TestEpisodePicker)
#include "tst_episodepicker.moc"
