/*
 * Fetches one address into a file and reports the end through a single finished() signal. start()
 * opens the file and sends the request; after that the reply's signals drive the work: headers set
 * the announced length, arriving bytes go through writeAvailable() into the file, and onFinished()
 * chooses the outcome. A passed limit goes through stop(), which notes the reason and aborts
 * later, so onFinished() finds it there. onFinished() and onReplyGone() both set done, after which
 * start() and cancel() do nothing.
 */
#include "settings/UpdateDownload.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "settings/UpdateModel.h"

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

} // namespace

UpdateDownload::UpdateDownload(QNetworkAccessManager* nam, const QUrl& url, const QString& targetPath,
                               const Limits& limits, QObject* parent)
    : QObject(parent)
    , nam(nam)
    , url(url)
    , target(targetPath)
    , limits(limits)
{
}

UpdateDownload::~UpdateDownload()
{
    if (reply) {
        // Disconnected first: abort() emits finished() at once and would otherwise run
        // onFinished() on an object that is being destroyed.
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    // Not done means the file is partial. A complete download has set done, so its file stays on
    // disk.
    if (!done && target.isOpen()) {
        target.close();
        target.remove();
    }
}

bool UpdateDownload::start()
{
    if (reply || done || !nam)
        return false;
    // Created afresh, never opened through an existing name: a stale file
    // or a link planted under this name is not written through.
    if (target.exists())
        QFile::remove(target.fileName());
    // NewOnly fails if something has appeared under the name since the removal. Unbuffered hands
    // each chunk to the system at once, so a full disk shows at the write that hits it.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("User-Agent", "Tarvelo-Updater");
    // Bytes as sent: a compressed body would grow past every announced size.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(limits.stallTimeoutMs);

    reply = nam->get(request);
    connect(reply, &QNetworkReply::metaDataChanged, this, &UpdateDownload::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateDownload::onReadyRead);
    // The total is -1 while the length is unknown, so no percentage goes out then.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 got, qint64 total) {
        if (!stopped && total > 0)
            Q_EMIT progress(UpdateModel::progressPercent(got, total));
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateDownload::onFinished);
    connect(reply, &QObject::destroyed, this, &UpdateDownload::onReplyGone);

    // The transfer timeout starts over whenever bytes arrive, so a server that trickles data would
    // not trip it; this timer bounds the whole run.
    if (limits.deadlineMs > 0) {
        deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { stop(Outcome::TimedOut); });
        deadline->start(limits.deadlineMs);
    }
    return true;
}

void UpdateDownload::cancel()
{
    if (!reply || done)
        return;
    // Set before abort(), which runs onFinished() inside the call; without the flag the outcome
    // there would read as TimedOut.
    canceled = true;
    reply->abort();
}

void UpdateDownload::onMetaData()
{
    // Each answer of a redirect chain brings its own headers: a length from
    // an earlier one says nothing about this body, and a redirect's own
    // length nothing about the file.
    announced = -1;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return;
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (!known)
        return;
    announced = length;
    if (length > limits.maxBytes)
        stop(Outcome::TooLarge);
}

void UpdateDownload::onReadyRead()
{
    if (!stopped)
        writeAvailable();
}

bool UpdateDownload::writeAvailable()
{
    while (!stopped && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        received += chunk.size();
        // Counted before writing, so an overrunning chunk does not reach the file: with maxBytes
        // 100000 the first 65536 bytes are written, a second full chunk makes 131072 and stops the
        // download.
        if (received > limits.maxBytes || (announced >= 0 && received > announced)) {
            stop(Outcome::TooLarge);
            return false;
        }
        if (target.write(chunk) != chunk.size()) {
            stop(Outcome::WriteFailed);
            return false;
        }
    }
    return !stopped;
}

void UpdateDownload::stop(Outcome reason)
{
    // The first reason wins: a deadline passing after a failed write does not replace it.
    if (stopped || done)
        return;
    stopped = true;
    stopReason = reason;
    // Not inside the reply's own signal: aborting there re-enters it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (reply && !reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}

void UpdateDownload::onFinished()
{
    if (done)
        return;
    // The last bytes may still be unread. Draining them can call stop(), so this comes before the
    // outcome is chosen.
    if (!stopped && !canceled)
        writeAvailable();
    if (deadline)
        deadline->stop();

    Outcome outcome = Outcome::Complete;
    QString errorText;
    const QNetworkReply::NetworkError error = reply->error();
    // Own reasons come before the reply's error, because an abort from cancel() or stop() leaves
    // OperationCanceledError there too.
    if (canceled) {
        outcome = Outcome::Canceled;
    } else if (stopped) {
        outcome = stopReason;
    } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // Aborted without cancel(): the server went silent.
        outcome = Outcome::TimedOut;
    } else if (error != QNetworkReply::NoError) {
        outcome = Outcome::NetworkError;
        errorText = reply->errorString();
    }
    if (outcome == Outcome::TooLarge)
        errorText = QStringLiteral("Die Datei ist größer als angekündigt.");
    else if (outcome == Outcome::TimedOut)
        errorText = QStringLiteral("Zeitüberschreitung beim Herunterladen.");

    if (outcome == Outcome::Complete && (!target.flush() || target.error() != QFileDevice::NoError))
        outcome = Outcome::WriteFailed;
    target.close();
    if (outcome != Outcome::Complete)
        target.remove();
    // Settled before the signal: a listener calling start() or cancel() finds the download over,
    // and the file is closed for it to open.
    done = true;
    release();
    Q_EMIT finished(outcome, errorText);
}

void UpdateDownload::onReplyGone()
{
    if (done)
        return;
    if (deadline)
        deadline->stop();
    target.close();
    target.remove();
    done = true;
    // Queued: the manager is usually going down with the window, and with
    // it whoever listens; a download deleted meanwhile sends nothing.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT finished(Outcome::Canceled, QString()); }, Qt::QueuedConnection);
}

void UpdateDownload::release()
{
    if (!reply)
        return;
    reply->disconnect(this);
    // Deleted later, since this runs inside the reply's own finished() signal.
    reply->deleteLater();
    reply = nullptr;
}

bool UpdateDownload::sha256OfFile(const QString& path, QString* hex)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error part way ends here, with *hex untouched.
    if (!hash.addData(&file))
        return false;
    if (hex)
        *hex = QString::fromLatin1(hash.result().toHex());
    return true;
}
