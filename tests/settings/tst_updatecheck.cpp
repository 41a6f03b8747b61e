/*
 * Runs the update check end to end against a fake project site on this machine and judges it by
 * what it leaves behind: boxes, requests, log lines, files, and process starts and quits noted by
 * a recording platform. A typical test sets the site's answers, arms a handler for the next modal
 * box, then calls UpdateChecker::check; the handler must be armed first because an open box waits
 * for its answer. Window, network manager and platform are rebuilt for each data row, while the
 * site, the temporary folder and the log list are shared and reset. A check holds back others
 * while it runs, so several tests finish by starting one more and counting manifest requests,
 * which shows that the earlier check has let go.
 */
#include "core/Config.h"
#include "core/GlassMessageBox.h"
#include "core/GlassProgressDialog.h"
#include "settings/UpdateChecker.h"
#include "settings/UpdateCheckerState_p.h"
#include "support/FakeProjectSite.h"
#include "support/ModalDriver.h"
#include "support/RecordingPlatform.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

namespace {

// Shared by the message handler and the tests. A local static is built on first use, so a message
// logged at any point finds a list to append to.
QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

// Set when captureLog is installed. It is still null if a message arrives between the installation
// and the assignment, hence the null test in captureLog.
QtMessageHandler previousHandler = nullptr;

// Copies the checker's lines into logLines() and passes the message on whether it matched or not,
// so the normal test output stays complete.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("UpdateChecker:")))
        logLines().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Matches the start of a line, so a test can ask for "UpdateChecker: Netzwerkfehler:" without
// knowing the error text that follows it.
bool logHas(const QString& prefix)
{
    for (const QString& line : logLines()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// What a message box showed before the test closed it.
struct BoxSeen
{
    // Doubles as the sign that the box has appeared: tests poll until it is no longer empty, then
    // read the other fields.
    QString title;
    QString text;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    QString defaultButton;
    // Stays false when the box has no default button, so a check on it fails in that case too.
    bool defaultTextFits = false;
};

// Gives an empty string both for a missing label and for one that was explicitly hidden.
// isHidden() is asked rather than isVisible(), so the result does not depend on whether the parent
// box is on screen yet.
QString labelText(const QWidget* box, const char* name)
{
    const auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
    return label && !label->isHidden() ? label->text() : QString();
}

// Keeps every request as it was handed to the network.
class RecordingNam : public QNetworkAccessManager
{
public:
    // In order of sending. The list lives as long as its manager, which init() replaces for each
    // data row.
    QList<QNetworkRequest> requests;

    // Compares the path alone, so the changing "t" query of the manifest request does not matter.
    // The first match wins; without a match the caller gets a default request that carries no
    // headers.
    QNetworkRequest requestFor(const QString& path) const
    {
        for (const QNetworkRequest& r : requests) {
            if (r.url().path() == path)
                return r;
        }
        return QNetworkRequest();
    }

protected:
    // The virtual hook through which QNetworkAccessManager sends its requests. The copy is taken
    // before the base class sees the request, so it holds the attributes and headers just as the
    // checker set them.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        requests.append(request);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each row that a *_data() slot
// supplies. A row therefore starts with an empty folder and fresh objects, whatever the row before
// it did.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    FakeProjectSite site;
    // Stands in for the system's temporary folder. init() empties it for each row, which is what
    // lets tests demand that it is empty afterwards.
    QTemporaryDir temp;
    std::unique_ptr<RecordingPlatform> platform;
    // Parent handed to the check. The progress dialog is looked up among its children, and
    // destroying it is how tests close the program's window.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RecordingNam> nam;
    // Folder for pictures of the boxes; when empty, no pictures are taken.
    QString shotsFolder;

    // The path where the download is expected, worked out apart from the checker: for 1.1.26 it is
    // Tarvelo-Setup-1.1.26.exe inside the temporary folder. A change to the checker's file naming
    // has to be repeated here.
    QString installerTarget(const QString& version = QStringLiteral("1.1.26")) const
    {
        return temp.filePath(QStringLiteral("Tarvelo-Setup-") + version + QStringLiteral(".exe"));
    }

    // Records the next message box, saves its picture when asked, then
    // clicks `click` (empty: Escape).
    std::shared_ptr<BoxSeen> answerBox(const QString& click, const QString& shot = QString(),
                                       std::function<void()> before = {}, std::shared_ptr<BoxSeen> into = {})
    {
        // A caller may pass in its own record. offerThen() needs this, because it returns the
        // record before the handler that fills it has been armed.
        auto seen = into ? into : std::make_shared<BoxSeen>();
        const QString folder = shotsFolder;
        // Runs later, once a message box is modal. The captures are copies, and the shared pointer
        // keeps the record alive even if the test function has returned by then.
        ModalDriver::whenModal<GlassMessageBox>([seen, click, shot, folder, before](GlassMessageBox* box) {
            seen->title = box->windowTitle();
            seen->text = labelText(box, "glassText");
            seen->informative = labelText(box, "glassInformative");
            if (const auto* label = box->findChild<QLabel*>(QStringLiteral("glassText")))
                seen->format = label->textFormat();
            for (const QPushButton* b : box->findChildren<QPushButton*>()) {
                // The close button in the title bar is a QPushButton as well, but it is not one of
                // the answers the box offers.
                if (b->objectName() == QLatin1String("glassCloseBtn"))
                    continue;
                // Collected in findChildren() order, that is by object tree and not by screen
                // position. The list compared in acceptedUpdateIsVerifiedAndHandedOver() relies on
                // this order.
                seen->buttons.append(b->text());
                if (b->isDefault()) {
                    seen->defaultButton = b->text();
                    // Shown bold: the button must be wide enough for that.
                    QFont bold = b->font();
                    bold.setWeight(QFont::Bold);
                    // Text that measures 120 pixels in bold needs a button of at least 156.
                    // Measuring with the button's own font could pass a width in which the bold
                    // text is cut off.
                    seen->defaultTextFits = b->width() >= QFontMetrics(bold).horizontalAdvance(b->text()) + 36;
                }
            }
            if (!folder.isEmpty() && !shot.isEmpty()) {
                // Keeps events running for a moment so that the box is painted before it is
                // grabbed.
                QTest::qWait(150);
                box->window()->grab().save(folder + QLatin1Char('/') + shot + QStringLiteral(".png"));
            }
            // Runs while the box is still open, ahead of the click. Tests use this moment to arm
            // the next handler, start a competing check or set the block flag.
            if (before)
                before();
            if (click.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QVERIFY(ModalDriver::clickButton(box, click));
        });
        return seen;
    }

    // Accepts the offer, then records the box that follows it and clicks
    // `click` there. The second driver is set up while the offer closes: a
    // box opened inside a wait would otherwise block that wait.
    std::shared_ptr<BoxSeen> offerThen(const QString& click, const QString& shot = QString())
    {
        // Made here so that the caller can start waiting on it at once, although it is filled two
        // boxes later in the chain: the offer's handler arms the second one, and that one writes
        // into this record.
        auto next = std::make_shared<BoxSeen>();
        answerBox(QStringLiteral("Jetzt aktualisieren"), QString(),
                  [this, next, click, shot] { answerBox(click, shot, {}, next); });
        return next;
    }

    // A manifest for 1.1.26 pointing at the site's installer.
    void offerInstaller(const QByteArray& bytes, const std::function<void(QJsonObject&)>& change = {})
    {
        // The bytes are set before the manifest is built, so the manifest can describe them. A
        // test that wants a different answer on the wire calls site.setInstaller() again
        // afterwards.
        site.setInstaller(bytes);
        QJsonObject manifest = site.manifestFor(QStringLiteral("1.1.26"));
        // Last chance to alter the manifest before it is published, for example to drop the digest
        // or add a size.
        if (change)
            change(manifest);
        site.setManifest(manifest);
    }

    // Random content, so a file left by another run or row cannot pass for this one. The first two
    // bytes are overwritten with the "MZ" mark of Windows programs, which means size must be at
    // least 2.
    static QByteArray installerBytes(int size = 256 * 1024)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        bytes[0] = 'M';
        bytes[1] = 'Z';
        return bytes;
    }

    // Waits until the check has ended and no box is open.
    bool settled()
    {
        // True as soon as no modal widget is open, so it is also true before a box has appeared.
        // Tests that expect a box wait for its title first and call this afterwards.
        return QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A proxy configured on the machine could otherwise take the requests meant for the local
        // site.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        previousHandler = qInstallMessageHandler(captureLog);
        QVERIFY(temp.isValid());
        QVERIFY(site.listen());
        Config config;
        // The address is read after listen() has succeeded, because the server has to be running
        // before its base address is of use.
        config.projectSiteUrl = site.baseUrl() + QStringLiteral("/");
        Config::setInstance(config);
        shotsFolder = qEnvironmentVariable("TARVELO_UPDATE_SHOTS");
    }

    void init()
    {
        logLines().clear();
        site.server().resetFaults();
        UpdateCheckerState::blocked() = false;
        platform = std::make_unique<RecordingPlatform>();
        // Directs the checker's downloads into the test folder. Tests may point it elsewhere after
        // init().
        platform->tempDir = temp.path();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->setStyleSheet(QStringLiteral("background: #1b1830;"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        nam = std::make_unique<RecordingNam>();
        // Removes whatever the last row left, then creates the folder again under the same path,
        // since the download needs an existing folder.
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
    }

    void cleanup()
    {
        // A box still open is running its own event loop and may have the window as parent, so it
        // must be closed before the window is destroyed.
        QVERIFY(settled());
        // Goes before the manager, so whatever the window owns ends while the manager still
        // exists. The other order is covered by windowClosedMidDownload().
        window.reset();
        nam.reset();
        platform.reset();
        UpdateCheckerState::blocked() = false;
        // Whatever the check left is released before the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every silent end writes its line, shows nothing and frees the next check.
    void silentEnds_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        // The expected lines are prefixes. For a version that is not newer, the line repeats the
        // manifest's own spelling, as in "online V1.1.25)", which shows that the text was logged
        // as received.
        const QString same = QStringLiteral("UpdateChecker: Kein Update noetig (aktuell 1.1.25, online ");
        const QString incomplete = QStringLiteral("UpdateChecker: Manifest unvollstaendig");
        const QString error = QStringLiteral("UpdateChecker: Netzwerkfehler:");
        auto manifest = [](const QString& version, const QString& url) {
            QJsonObject o;
            o.insert(QStringLiteral("version"), version);
            o.insert(QStringLiteral("download_url"), url);
            return QJsonDocument(o).toJson();
        };
        // Needed to make the manifest complete. These rows end before a download, so nothing
        // should ever connect to it.
        const QString url = QStringLiteral("http://127.0.0.1:1/Setup.exe");
        QTest::newRow("same version") << manifest(QStringLiteral("1.1.25"), url) << 200 << same + "1.1.25)";
        QTest::newRow("same with a fourth zero") << manifest(QStringLiteral("1.1.25.0"), url) << 200 << same + "1.1.25.0)";
        QTest::newRow("same with a letter") << manifest(QStringLiteral("V1.1.25"), url) << 200 << same + "V1.1.25)";
        // Numbers decide, not text: 3 is less than 25, so 1.1.3 is older than 1.1.25. Compared as
        // text, "1.1.3" would come out newer, because '3' sorts after '2'.
        QTest::newRow("older by number") << manifest(QStringLiteral("1.1.3"), url) << 200 << same + "1.1.3)";
        QTest::newRow("garbage") << QByteArray("<html>oops") << 200 << incomplete;
        // The version becomes part of the installer's file name, so slashes and ".." in it would
        // lead out of the temporary folder. Such a manifest has to count as incomplete, although
        // the number itself is newer.
        QTest::newRow("slash in version") << manifest(QStringLiteral("1.1.26/../../x"), url) << 200 << incomplete;
        QTest::newRow("file address") << manifest(QStringLiteral("1.1.26"), QStringLiteral("file:///bin/sh")) << 200
                                      << incomplete;
        // The body is valid JSON, so the row shows that the status is judged before the content:
        // the line must report a network error and not an incomplete manifest.
        QTest::newRow("server error") << QByteArray("{}") << 500 << error;
    }

    void silentEnds()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(int, status);
        QFETCH(QString, line);
        site.setManifest(FakeResponse::json(manifest, status));
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(logHas(line), 10000);
        // Leaves time for a box or a download that would wrongly follow the log line.
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(site.installerRequests(), 0);
        QVERIFY(QDir(temp.path()).isEmpty());

        // The request: fresh, marked, with its own agent.
        const FakeRequest request = site.server().requestsFor(FakeProjectSite::manifestPath).constLast();
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Tarvelo-Updater"));
        bool numeric = false;
        // The left side runs first and sets numeric, which the right side then reads. A missing or
        // non-numeric "t" gives 0 and fails the comparison.
        QVERIFY(request.queryValue(QStringLiteral("t")).toLongLong(&numeric) > 0 && numeric);

        // Over: the next check asks again.
        UpdateChecker::check(window.get(), nam.get());
        // One request from the check above and one from this one. If the first check still counted
        // as running, the number would stay at 1.
        QTRY_COMPARE(site.manifestRequests(), 2);
    }

    void acceptedUpdateIsVerifiedAndHandedOver_data()
    {
        QTest::addColumn<bool>("upperCaseDigest");
        QTest::newRow("digest as computed") << false;
        QTest::newRow("digest in upper case") << true;
    }

    void acceptedUpdateIsVerifiedAndHandedOver()
    {
        QFETCH(bool, upperCaseDigest);
        const QByteArray bytes = installerBytes();
        // The changelog carries markup, an ampersand and a line break, to show how outside text is
        // prepared for a rich-text box.
        offerInstaller(bytes, [upperCaseDigest](QJsonObject& m) {
            m.insert(QStringLiteral("changelog"), QStringLiteral("<b>Neu</b> & besser\nZeile 2"));
            // Hex digits mean the same in either case, so an upper-case digest must still match
            // the computed one.
            if (upperCaseDigest)
                m.insert(QStringLiteral("sha256"), m.value(QStringLiteral("sha256")).toString().toUpper());
        });
        // Held, so that the progress dialog can be seen.
        FakeResponse held = FakeResponse::text(bytes, 200, "application/octet-stream");
        held.mode = FakeResponse::Mode::Hold;
        // Replaces the answer that offerInstaller() set, with the same bytes, so the digest in the
        // manifest still fits.
        site.setInstaller(held);

        auto offer = answerBox(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("update-offer"));
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!offer->title.isEmpty(), 10000);
        QCOMPARE(offer->title, QStringLiteral("Update verfügbar"));
        QCOMPARE(offer->format, Qt::RichText);
        // The box's own markup works, while the changelog's is escaped: "<b>" turns into
        // "&lt;b&gt;", "&" into "&amp;" and the line break into "<br>". A changelog therefore
        // shows its tags as text.
        QCOMPARE(offer->text, QStringLiteral("<b>Version 1.1.26 ist verfügbar.</b><br><br>Installiert: v1.1.25<br><br>"
                                             "&lt;b&gt;Neu&lt;/b&gt; &amp; besser<br>Zeile 2<br><br>"
                                             "Möchtest du jetzt aktualisieren?"));
        QCOMPARE(offer->buttons, (QStringList{QStringLiteral("Jetzt aktualisieren"), QStringLiteral("Später")}));
        QCOMPARE(offer->defaultButton, QStringLiteral("Jetzt aktualisieren"));
        QVERIFY(offer->defaultTextFits);

        // One held answer means the installer request has reached the server but no body has been
        // sent, which is why the bar must still stand at 0 below.
        QTRY_COMPARE_WITH_TIMEOUT(site.server().heldCount(), 1, 10000);
        auto* dialog = window->findChild<GlassProgressDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Update wird heruntergeladen"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        const auto* label = dialog->findChild<QLabel*>(QStringLiteral("glassText"));
        QCOMPARE(label->text(), QStringLiteral("Tarvelo 1.1.26 wird heruntergeladen \u2026"));
        // The text contains the version from the manifest; as plain text it cannot be taken for
        // markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("glassTitle"))->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->findChild<QProgressBar*>()->value(), 0);
        if (!shotsFolder.isEmpty()) {
            // Fills part of the bar for the picture. It runs after the value check above, so that
            // check is not affected.
            dialog->findChild<QProgressBar*>()->setValue(42);
            QTest::qWait(150);
            dialog->grab().save(shotsFolder + QStringLiteral("/update-progress.png"));
        }
        site.server().release();

        QTRY_COMPARE_WITH_TIMEOUT(platform->startedProcesses.size(), 1, 10000);
        const auto& started = platform->startedProcesses.first();
        QCOMPARE(started.first, installerTarget());
        QCOMPARE(started.second, (QStringList{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                                              QStringLiteral("/CLOSEAPPLICATIONS")}));
        // One start, with the temporary folder as its working directory.
        QCOMPARE(platform->startedIn, QStringList{temp.path()});
        QCOMPARE(platform->quitCodes.size(), 1);
        QVERIFY(logHas(QStringLiteral("UpdateChecker: Installer gestartet: ") + installerTarget()));
        // Left for the installer.
        QCOMPARE(TestEnv::readFile(installerTarget()), bytes);
        // Waits instead of checking at once, since the dialog may be deleted a little after the
        // installer has started.
        QTRY_VERIFY(!window->findChild<GlassProgressDialog*>());

        // Neither answer comes from or goes into the disk cache; a redirect
        // may not drop to plain http.
        for (const QString& path : {FakeProjectSite::manifestPath, FakeProjectSite::installerPath}) {
            const QNetworkRequest r = nam->requestFor(path);
            QCOMPARE(r.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
                     int(QNetworkRequest::AlwaysNetwork));
            // The second argument is what an unset attribute yields. With true there, the check
            // passes only if the checker itself switched saving off.
            QCOMPARE(r.attribute(QNetworkRequest::CacheSaveControlAttribute, true).toBool(), false);
            QCOMPARE(r.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                     int(QNetworkRequest::NoLessSafeRedirectPolicy));
            QCOMPARE(r.rawHeader("User-Agent"), QByteArray("Tarvelo-Updater"));
        }
        QCOMPARE(nam->requestFor(FakeProjectSite::manifestPath).transferTimeout(), 15000);
        // Silence ends the download too, only later.
        QVERIFY(nam->requestFor(FakeProjectSite::installerPath).transferTimeout() >= 15000);
    }

    // The file on disk is run only when its digest is the manifest's, whole.
    void digestMustMatch_data()
    {
        QTest::addColumn<QString>("digest"); // "-" leaves the key out
        QTest::addColumn<QString>("expectedShown");
        QTest::newRow("one digit changed") << "flip" << "flip";
        QTest::newRow("first half only") << "half" << "half";
        // A manifest without a digest is not a reason to skip the comparison. The file is still
        // downloaded and hashed, and nothing equals an empty expectation, so it ends in the same
        // mismatch box.
        QTest::newRow("missing") << "-" << "";
        QTest::newRow("empty") << "" << "";
    }

    void digestMustMatch()
    {
        QFETCH(QString, digest);
        const QByteArray bytes = installerBytes();
        const QString actual =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QString given = digest;
        // Swaps the digit at index 20 for one that is sure to differ: '0' becomes '1', anything
        // else becomes '0'. The length stays 20 + 1 + 43 = 64, so the content alone causes the
        // mismatch.
        if (digest == QLatin1String("flip"))
            given = actual.left(20) + (actual.at(20) == QLatin1Char('0') ? QStringLiteral("1") : QStringLiteral("0"))
                + actual.mid(21);
        else if (digest == QLatin1String("half"))
            given = actual.left(32);
        offerInstaller(bytes, [given, digest](QJsonObject& m) {
            if (digest == QLatin1String("-"))
                m.remove(QStringLiteral("sha256"));
            else
                m.insert(QStringLiteral("sha256"), given);
        });
        // For "-" the variable given still holds the dash, but the manifest has no digest at all,
        // so the box shows nothing after "Erwartet: ".
        const QString shown = digest == QLatin1String("-") ? QString() : given;

        const QString shot = digest == QLatin1String("flip") ? QStringLiteral("update-mismatch") : QString();
        const auto mismatch = offerThen(QStringLiteral("OK"), shot);
        UpdateChecker::check(window.get(), nam.get());
        // Covers the offer, the download and the hashing, hence the longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(!mismatch->title.isEmpty(), 15000);
        QCOMPARE(mismatch->title, QStringLiteral("Update"));
        QCOMPARE(mismatch->text,
                 QStringLiteral("Die Prüfsumme der Update-Datei stimmt nicht. Der Download wurde verworfen."));
        QCOMPARE(mismatch->informative, QStringLiteral("Erwartet: ") + shown + QStringLiteral("\nErhalten: ") + actual);
        QVERIFY(settled());
        QVERIFY(platform->startedProcesses.isEmpty());
        QVERIFY(platform->quitCodes.isEmpty());
        QVERIFY(!QFileInfo::exists(installerTarget()));
    }

    // "Später", Escape: nothing is downloaded.
    void declinedOfferDownloadsNothing_data()
    {
        QTest::addColumn<QString>("click");
        QTest::newRow("later") << "Später";
        QTest::newRow("escape") << "";
    }

    void declinedOfferDownloadsNothing()
    {
        QFETCH(QString, click);
        offerInstaller(installerBytes(1024));
        auto offer = answerBox(click);
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!offer->title.isEmpty(), 10000);
        QVERIFY(settled());
        QTest::qWait(100);
        QCOMPARE(site.installerRequests(), 0);
        QVERIFY(QDir(temp.path()).isEmpty());
        // Declining is not remembered: the next check makes the same offer again.
        const auto again = answerBox(QStringLiteral("Später"));
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!again->title.isEmpty(), 10000);
        QCOMPARE(site.manifestRequests(), 2);
    }

    // Escape ends the download as "Abbrechen" does: hiding the dialog would
    // leave the download running unseen and its partial file behind.
    void cancelDeletesThePartialFile_data()
    {
        QTest::addColumn<bool>("viaEscape");
        QTest::newRow("Abbrechen") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelDeletesThePartialFile()
    {
        QFETCH(bool, viaEscape);
        offerInstaller(installerBytes(1024));
        // Replaces the complete installer with a slow answer, so that the download is still
        // running when the test cancels it.
        site.setInstaller(FakeResponse::trickle("MZ", 20, "application/octet-stream"));
        answerBox(QStringLiteral("Jetzt aktualisieren"));
        UpdateChecker::check(window.get(), nam.get());
        // The partial data is written under the final file name. Waiting for more than 4 bytes
        // makes sure there is something on disk for the cancel to remove.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerTarget()).size() > 4, 10000);
        auto* dialog = window->findChild<GlassProgressDialog*>();
        QVERIFY(dialog);
        // Turns null when the dialog is destroyed, which tells a real end from a dialog that is
        // merely hidden.
        QPointer<GlassProgressDialog> guard(dialog);
        if (viaEscape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QVERIFY(ModalDriver::clickButton(dialog, QStringLiteral("Abbrechen")));
        QTRY_VERIFY(!guard);
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget()); // no box
        QVERIFY(!QFileInfo::exists(installerTarget()));
        QVERIFY(platform->startedProcesses.isEmpty());
        // Over: the next check asks again.
        site.setManifest(site.manifestFor(QStringLiteral("1.1.25")));
        site.server().clearRequests();
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE(site.manifestRequests(), 1);
    }

    void downloadFailuresSayWhy_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<qint64>("manifestSize"); // 0: none given
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shot");
        QTest::newRow("404") << FakeResponse::error(404) << qint64(0) << "Download fehlgeschlagen:\n"
                             << "update-download-failed";
        // No size in the manifest, so this failure has to come from the broken transfer and not
        // from the size limit.
        QTest::newRow("closed mid-body") << FakeResponse::endless("MZ", 512 * 1024, 64 * 1024) << qint64(0)
                                         << "Download fehlgeschlagen:\n" << "";
        // Endless, with no length: stopped at the size the manifest gave.
        QTest::newRow("more than the manifest's size") << FakeResponse::endless("MZ") << qint64(200 * 1024)
                                                     << "Download fehlgeschlagen:\nDie Datei ist größer als angekündigt."
                                                     << "update-too-large";
        // Here the size limit is 1024 bytes, far below the 10 MiB of the answer; the box must give
        // the same reason as in the endless case.
        QTest::newRow("announced more than the manifest's size")
            << FakeResponse::endless("MZ", 10 * 1024 * 1024, 10 * 1024 * 1024) << qint64(1024)
            << "Download fehlgeschlagen:\nDie Datei ist größer als angekündigt." << "";
    }

    void downloadFailuresSayWhy()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(qint64, manifestSize);
        QFETCH(QString, text);
        QFETCH(QString, shot);
        offerInstaller(installerBytes(1024), [manifestSize](QJsonObject& m) {
            if (manifestSize > 0)
                m.insert(QStringLiteral("size"), double(manifestSize));
        });
        // Must come after offerInstaller(), which sets a complete installer that would download
        // without failing.
        site.setInstaller(answer);
        const auto failure = offerThen(QStringLiteral("OK"), shot);
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!failure->title.isEmpty(), 15000);
        QCOMPARE(failure->title, QStringLiteral("Update"));
        QVERIFY2(failure->text.startsWith(text), qPrintable(failure->text));
        // The heading is 25 characters long with its line break, so at least one more character,
        // the reason, has to follow.
        QVERIFY(failure->text.size() > QStringLiteral("Download fehlgeschlagen:\n").size());
        QCOMPARE(failure->format, Qt::PlainText);
        QVERIFY(settled());
        QVERIFY(!QFileInfo::exists(installerTarget()));
        QVERIFY(platform->startedProcesses.isEmpty());
    }

    // A missing temporary folder or a full disk: the same honest box.
    void unsavableFileSaysSo_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("folder missing") << false;
        QTest::newRow("disk full") << true;
    }

    void unsavableFileSaysSo()
    {
        QFETCH(bool, fullDisk);
        // Declared outside the if block so that the small disk stays mounted until the checks at
        // the end have run.
        std::unique_ptr<SmallTmpfs> tmpfs;
        const QString folder = temp.filePath(QStringLiteral("target"));
        if (fullDisk) {
            // The disk holds 64 KiB and the installer has 512 KiB, so writing has to fail partway
            // through.
            tmpfs = std::make_unique<SmallTmpfs>(folder, 64 * 1024);
            // Mounting depends on the machine and its rights; where it is not possible, the row is
            // skipped with the reason given.
            if (!tmpfs->mounted())
                QSKIP(qPrintable(tmpfs->reason()));
        }
        platform->tempDir = folder; // missing unless mounted
        offerInstaller(installerBytes(512 * 1024));
        const auto failure =
            offerThen(QStringLiteral("OK"), fullDisk ? QStringLiteral("update-write-failed") : QString());
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!failure->title.isEmpty(), 15000);
        QCOMPARE(failure->text, QStringLiteral("Die Update-Datei konnte nicht gespeichert werden."));
        QVERIFY(settled());
        // A missing folder is noticed when the file is opened, before anything is requested. A
        // full disk shows only once data arrives, so the request has been sent by then.
        QCOMPARE(site.installerRequests(), fullDisk ? 1 : 0);
        // Spelled out because installerTarget() points into the outer folder and not into this
        // one.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Tarvelo-Setup-1.1.26.exe")));
        QVERIFY(platform->startedProcesses.isEmpty());
    }

    void refusedStartKeepsTheFile()
    {
        const QByteArray bytes = installerBytes();
        offerInstaller(bytes);
        // The platform still records the attempt but reports failure, which is why one started
        // process is expected below.
        platform->startResult = false;
        const auto failure = offerThen(QStringLiteral("OK"), QStringLiteral("update-start-failed"));
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!failure->title.isEmpty(), 15000);
        QCOMPARE(failure->text, QStringLiteral("Der Installer konnte nicht gestartet werden."));
        QCOMPARE(failure->informative, QStringLiteral("Datei: ") + installerTarget());
        QVERIFY(settled());
        QCOMPARE(platform->startedProcesses.size(), 1);
        // The program must keep running if the installer did not start, and the file named in the
        // box has to stay in place.
        QVERIFY(platform->quitCodes.isEmpty());
        QCOMPARE(TestEnv::readFile(installerTarget()), bytes);
    }

    // One check at a time: a second call while one runs sends nothing.
    void oneCheckInFlight()
    {
        FakeResponse held = FakeResponse::json(QJsonDocument(site.manifestFor(QStringLiteral("1.1.25"))).toJson());
        // Keeps the first check waiting for its manifest, so the two calls that follow surely fall
        // into a running check.
        held.mode = FakeResponse::Mode::Hold;
        site.setManifest(held);
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE_WITH_TIMEOUT(site.server().heldCount(), 1, 10000);
        UpdateChecker::check(window.get(), nam.get());
        UpdateChecker::check(window.get(), nam.get());
        QTest::qWait(200);
        QCOMPARE(site.manifestRequests(), 1);
        site.server().release();
        QTRY_VERIFY(logHas(QStringLiteral("UpdateChecker: Kein Update noetig")));

        // Also while the offer is open.
        offerInstaller(installerBytes(1024));
        site.server().clearRequests();
        // This call happens inside the open offer. If it were let through, it would add a second
        // manifest request and the count at the end would be 2.
        auto offer = answerBox(QStringLiteral("Später"), QString(), [this] {
            UpdateChecker::check(window.get(), nam.get());
        });
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(!offer->title.isEmpty(), 10000);
        QVERIFY(settled());
        QTest::qWait(100);
        QCOMPARE(site.manifestRequests(), 1);
    }

    void gate_data()
    {
        QTest::addColumn<bool>("noParent");
        QTest::addColumn<bool>("noManager");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("no parent") << true << false << false;
        QTest::newRow("no manager") << false << true << false;
        QTest::newRow("blocked build") << false << false << true;
    }

    void gate()
    {
        QFETCH(bool, noParent);
        QFETCH(bool, noManager);
        QFETCH(bool, blocked);
        // A newer version is on offer, so a check that got past the gate would show up as a
        // request.
        offerInstaller(installerBytes(1024));
        UpdateCheckerState::blocked() = blocked;
        UpdateChecker::check(noParent ? nullptr : window.get(), noManager ? nullptr : nam.get());
        QTest::qWait(200);
        QCOMPARE(site.server().requestCount(), 0);
    }

    // Blocked while the manifest was on its way: the answer is dropped.
    void blockedWhileAskingDropsTheAnswer()
    {
        // A newer version, so an answer that was not dropped would open an offer.
        FakeResponse held = FakeResponse::json(QJsonDocument(site.manifestFor(QStringLiteral("1.1.26"))).toJson());
        held.mode = FakeResponse::Mode::Hold;
        site.setManifest(held);
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE_WITH_TIMEOUT(site.server().heldCount(), 1, 10000);
        UpdateCheckerState::blocked() = true;
        site.server().release();
        // A fixed wait, because the drop leaves no log line or box to wait for; the absence of
        // both is what is tested.
        QTest::qWait(300);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(logLines().isEmpty());
    }

    // A download the user accepted still installs after a later block.
    void acceptedDownloadSurvivesALaterBlock()
    {
        offerInstaller(installerBytes());
        // The flag is set while the offer is open, just before the click accepts it. The download
        // that follows must not look at the flag again.
        answerBox(QStringLiteral("Jetzt aktualisieren"), QString(), [] { UpdateCheckerState::blocked() = true; });
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE_WITH_TIMEOUT(platform->startedProcesses.size(), 1, 10000);
    }

    // A manifest site that never answers ends the check after its time-out.
    void silentSiteEndsTheCheck()
    {
        site.setManifest(FakeResponse::hang());
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE_WITH_TIMEOUT(site.manifestRequests(), 1, 10000);
        // The manifest request gives up after 15 seconds without data, so 40 seconds leaves ample
        // room.
        QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("UpdateChecker: Netzwerkfehler:")), 40000);
        QVERIFY(!QApplication::activeModalWidget());
        site.setManifest(site.manifestFor(QStringLiteral("1.1.25")));
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE(site.manifestRequests(), 2);
    }

    // The window goes while the offer is open: the check ends with it.
    void windowClosedDuringTheOffer()
    {
        offerInstaller(installerBytes(1024));
        bool ran = false;
        // Does not use answerBox(), since no button is pressed here: the window is destroyed while
        // the offer is still open, and the check has to notice that its parent is gone.
        ModalDriver::whenModal<GlassMessageBox>([this, &ran](GlassMessageBox*) {
            ran = true;
            window.reset();
        });
        UpdateChecker::check(window.get(), nam.get());
        QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
        QTest::qWait(100);
        QCOMPARE(site.installerRequests(), 0);
        window = std::make_unique<QWidget>();
        site.setManifest(site.manifestFor(QStringLiteral("1.1.25")));
        site.server().clearRequests();
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE(site.manifestRequests(), 1);
    }

    // Closing the window mid-download ends everything and leaves no file.
    // The main window owns its manager, made before any check: the manager
    // and its replies go first, then the download.
    void windowClosedMidDownload_data()
    {
        QTest::addColumn<bool>("managerInWindow");
        QTest::newRow("manager apart") << false;
        QTest::newRow("manager owned by the window") << true;
    }

    void windowClosedMidDownload()
    {
        QFETCH(bool, managerInWindow);
        // As a child of the window, this manager is destroyed with it while the download is
        // running. Otherwise it outlives the window, so both orders of destruction are tried.
        QNetworkAccessManager* manager = managerInWindow ? new QNetworkAccessManager(window.get()) : nam.get();
        offerInstaller(installerBytes(1024));
        site.setInstaller(FakeResponse::trickle("MZ", 20, "application/octet-stream"));
        answerBox(QStringLiteral("Jetzt aktualisieren"));
        UpdateChecker::check(window.get(), manager);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerTarget()).size() > 4, 10000);
        window.reset();
        // No events are processed between the reset and this line, so the file has to be removed
        // during the destruction itself. A clean-up left to the event loop would come too late
        // here.
        QVERIFY(!QFileInfo::exists(installerTarget()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(100);
        QVERIFY(QDir(temp.path()).isEmpty());
        window = std::make_unique<QWidget>();
        site.setManifest(site.manifestFor(QStringLiteral("1.1.25")));
        site.server().clearRequests();
        // Uses the separate manager in both rows, because one owned by the window was destroyed
        // along with it.
        UpdateChecker::check(window.get(), nam.get());
        QTRY_COMPARE(site.manifestRequests(), 1);
    }
};

TARVELO_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
