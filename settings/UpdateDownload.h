#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Streams one installer into a file: never held whole in memory, bounded in
// size and time, every write checked. A download that does not end complete
// removes its file; a complete one leaves it closed on disk.
class UpdateDownload : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxBytes = 0;    // body bytes at most, announced or received
        int deadlineMs = 0;     // the whole download ends by then
        int stallTimeoutMs = 0; // no byte for this long ends it
    };
    // No installer is this large; a manifest may name a smaller cap.
    static constexpr qint64 kMaxInstallerBytes = qint64(512) * 1024 * 1024;
    static constexpr Limits kInstallerLimits{kMaxInstallerBytes, 30 * 60 * 1000, 60000};

    enum class Outcome {
        Complete,
        Canceled,     // cancel() was called, or the network manager went first
        NetworkError, // the server or the connection failed
        TooLarge,     // more bytes announced or sent than allowed
        TimedOut,     // the deadline passed or the server went silent
        WriteFailed,  // the file could not take the bytes (disk full, say)
    };
    Q_ENUM(Outcome)

    UpdateDownload(QNetworkAccessManager* nam, const QUrl& url, const QString& targetPath, const Limits& limits,
                   QObject* parent = nullptr);
    // A download still running is aborted and its partial file removed.
    ~UpdateDownload() override;

    // Creates the target file (replacing an old one) and sends the request.
    // False, with nothing sent, when the file cannot be created.
    bool start();
    // Ends the download as Canceled; finished() is emitted before it returns.
    void cancel();

    QString targetPath() const { return target.fileName(); }

    // The lower-case hex SHA-256 of a file, read in pieces; false when the
    // file cannot be read whole.
    static bool sha256OfFile(const QString& path, QString* hex);

Q_SIGNALS:
    // 0..100 of the announced length; nothing without one.
    void progress(int percent);
    // Once. errorText is set for NetworkError, TooLarge and TimedOut.
    void finished(UpdateDownload::Outcome outcome, const QString& errorText);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onReplyGone();
    // Stops reading at once; the reply is aborted from the event loop.
    void stop(Outcome reason);
    bool writeAvailable();
    void release();

    QPointer<QNetworkAccessManager> nam;
    QUrl url;
    QFile target;
    Limits limits;
    // Weak: the manager deletes its replies when it goes, and the window
    // that owns it may delete it before this download.
    QPointer<QNetworkReply> reply;
    QTimer* deadline = nullptr;
    qint64 received = 0;
    qint64 announced = -1;
    Outcome stopReason = Outcome::Complete;
    bool stopped = false;
    bool canceled = false;
    bool done = false;
};
