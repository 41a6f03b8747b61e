#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

// Gives each test executable its own HOME and XDG folders, so the data
// folder and the settings store are never the real ones, and runs Qt on the
// offscreen platform.
class TestEnv
{
public:
    // Call before the application object exists.
    static void setUpProcess();
    // After the application object exists: names it like the program.
    static void nameApplication();

    static QString root();         // the temporary HOME
    static QString dataFolder();   // the program's data folder
    static QString fixturePath(const QString& relative);
    static QByteArray readFixture(const QString& relative);

    // Whole-file helpers for fixtures; writing creates missing folders.
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path); // empty when unreadable

    // Empties the data folder and the settings store between test cases.
    static void resetDataFolder();

    // The text a tooltip shows: Qt renders a tooltip as rich text when it
    // looks like markup, else as it is.
    static QString shownToolTip(const QString& tip);

    // A named pipe at path; false when it could not be made.
    static bool makeFifo(const QString& path);
    // The kept copies of a damaged store file ("<name>.damaged-..."), oldest first.
    static QStringList damagedCopies(const QString& path);
};

// A small tmpfs mounted over a folder while the object lives, for real
// "disk full" failures. Mounting needs root (as in CI); reason() says why it
// did not happen.
class SmallTmpfs
{
public:
    SmallTmpfs(const QString& folder, qint64 bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return isMounted; }
    QString reason() const { return why; }
    // Writes a filler file until the file system refuses more; true when it
    // ended full.
    bool fill();

private:
    QString folder;
    QString why;
    bool isMounted = false;
};

// Like QTEST_MAIN, with the isolated environment. Widgets need a
// QApplication; every test gets one so that fonts and styles are uniform.
#define TARVELO_TEST_MAIN(TestObject)                                  \
    int main(int argc, char** argv)                                    \
    {                                                                  \
        TestEnv::setUpProcess();                                       \
        QApplication app(argc, argv);                                  \
        TestEnv::nameApplication();                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                       \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        TestObject tc;                                                 \
        return QTest::qExec(&tc, argc, argv);                          \
    }
