#include "app/PageCapture.h"
#include "support/TestEnv.h"

#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// A window with the page skeleton the capture looks for and a tall page.
struct StandInWindow
{
    QMainWindow window;
    QScrollArea* scroll = nullptr;
    QWidget* page = nullptr;

    explicit StandInWindow(int pageHeight, bool named = true)
    {
        auto* central = new QWidget(&window);
        window.setCentralWidget(central);
        scroll = new QScrollArea(central);
        scroll->setWidgetResizable(true);
        page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        for (int i = 0; i < 10; ++i) {
            auto* block = new QLabel(QStringLiteral("Section %1").arg(i));
            // Whole-number division: 3000 gives ten blocks of 300. The layout's margins and
            // spacing come on top, so the page ends up no shorter than the requested height.
            block->setFixedHeight(pageHeight / 10);
            block->setStyleSheet(QStringLiteral("background: #303053; color: white;"));
            layout->addWidget(block);
        }
        // The page needs its layout before it is handed over, as QScrollArea requires; from here
        // on the scroll area owns it.
        scroll->setWidget(page);
        auto* centralLayout = new QVBoxLayout(central);
        centralLayout->setContentsMargins(0, 0, 0, 0);
        centralLayout->addWidget(scroll);
        if (named) {
            scroll->setObjectName(QStringLiteral("trScroll"));
            page->setObjectName(QStringLiteral("trPage"));
        }
        // Deliberately not the 1000 x 900 expected after a capture, so the test can tell that the
        // capture resized the window.
        window.resize(1400, 1000);
        window.show();
    }
};

// Short waits keep the tests quick; they change the pauses, not the steps being tested.
PageCapture::Timings fastTimings()
{
    PageCapture::Timings t;
    t.settleMs = 10;
    t.resizeMs = 10;
    t.stepMs = 5;
    t.bottomMs = 10;
    t.renderMs = 10;
    return t;
}

} // namespace

class TestPageCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void optionPath_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::newRow("absent") << QStringList{"tarvelo"} << QString();
        QTest::newRow("with path") << QStringList{"tarvelo", "--capture-page", "out.png"} << "out.png";
        QTest::newRow("among others") << QStringList{"tarvelo", "-x", "--capture-page", "a b.png", "-y"} << "a b.png";
        QTest::newRow("last argument") << QStringList{"tarvelo", "--capture-page"} << QString();
        QTest::newRow("other letter case") << QStringList{"tarvelo", "--Capture-Page", "out.png"} << QString();
    }

    void optionPath()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QCOMPARE(PageCapture::pathFromArguments(arguments), path);
    }

    void targetsNeedBothNames()
    {
        StandInWindow named(600);
        QVERIFY(PageCapture::findTargets(named.window).isValid());
        StandInWindow unnamed(600, false);
        QVERIFY(!PageCapture::findTargets(unnamed.window).isValid());
    }

    // The walk steps by max(240, viewport height - 140) down to the end,
    // then the whole page is written at the viewport's width.
    void walksThePageAndWritesIt()
    {
        StandInWindow w(3000);
        // valueChanged fires only when the value really changes, so the starting position 0 is not
        // in the list and the first entry is the first step.
        QList<int> values;
        connect(w.scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [&values](int v) { values.append(v); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.png"));
        // -1 stands for "not finished yet", so the wait below ends as soon as the callback stores
        // another code.
        int exitCode = -1;
        PageCapture::schedule(w.window, PageCapture::findTargets(w.window), path, fastTimings(),
                              [&exitCode](int code) { exitCode = code; });
        QTRY_VERIFY_WITH_TIMEOUT(exitCode != -1, 10000);
        QCOMPARE(exitCode, int(PageCapture::Written));
        QCOMPARE(w.window.size(), QSize(1000, 900));

        const int viewportHeight = w.scroll->viewport()->height();
        const int step = qMax(240, viewportHeight - 140);
        QVERIFY(values.size() >= 3);
        QCOMPARE(values.last(), 0); // back to the top before rendering
        // The final entry is the jump back to 0 and is left out; the step before it may be short.
        // With a viewport of 900 the step is 760, and a scroll range of 2200 gives 760, 1520,
        // 2200, 0: differences of 760 and then 680, the latter at i = 2 = size - 2.
        for (int i = 1; i < values.size() - 1; ++i) {
            const int delta = values.at(i) - values.at(i - 1);
            QVERIFY2(delta == step || (delta < step && i == values.size() - 2),
                     qPrintable(QStringLiteral("step %1 was %2").arg(i).arg(delta)));
        }

        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QSize size = reader.size();
        QCOMPARE(size.width(), w.scroll->viewport()->width());
        QCOMPARE(size.height(), w.page->sizeHint().height());
        QVERIFY(size.height() >= 3000);
    }

    void unwritablePathIsAFailure_data()
    {
        QTest::addColumn<QString>("name");
        // Here the folder exists and only the suffix is wrong; in the next row the suffix is good
        // and only the folder is missing.
        QTest::newRow("unknown suffix") << "out.nosuchext";
        QTest::newRow("missing folder") << "no/such/folder/out.png";
    }

    void unwritablePathIsAFailure()
    {
        QFETCH(QString, name);
        StandInWindow w(1200);
        QTemporaryDir dir;
        int exitCode = -1;
        // Must be set before the capture runs. It also makes the warning compulsory: Qt Test fails
        // the row if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^capture-page: save failed")));
        PageCapture::schedule(w.window, PageCapture::findTargets(w.window), dir.filePath(name), fastTimings(),
                              [&exitCode](int code) { exitCode = code; });
        QTRY_VERIFY_WITH_TIMEOUT(exitCode != -1, 10000);
        QCOMPARE(exitCode, int(PageCapture::SaveFailed));
    }
};

TARVELO_TEST_MAIN(TestPageCapture)
#include "tst_pagecapture.moc"
