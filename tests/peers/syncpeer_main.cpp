// One machine of a signed-in account, for tests that run two of them side by
// side: a real main window in a home folder of its own, driven over stdin.
//
//   tarvelo_syncpeer <session.json>
//
// The session file is saved as the program's own before the window starts,
// so the window restores it and starts syncing. Commands, one per line; each
// answer is one line starting with "> ":
//   play <id> <title>   the play road for that show (season 1, episode 1)
//   status              {"key": cloud key, "busy": bool}
//   history             the stored history (compact JSON)
//   strip               the titles of the recently-watched strip, in order
//   quit

#include "accounts/AuthService.h"
#include "accounts/CloudSync.h"
#include "browse/MainWindow.h"
#include "browse/MainWindowTestProbe.h"
#include "core/WatchHistoryStore.h"
#include "posters/HistoryRow.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

void answer(const QByteArray& line)
{
    const QByteArray out = "> " + line + "\n";
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

AuthSession sessionFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return AuthSession();
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    AuthSession s;
    s.uid = o.value(QStringLiteral("uid")).toString();
    s.email = o.value(QStringLiteral("email")).toString();
    s.username = o.value(QStringLiteral("username")).toString();
    s.idToken = o.value(QStringLiteral("idToken")).toString();
    s.refreshToken = o.value(QStringLiteral("refreshToken")).toString();
    s.expiresAtMs = qint64(o.value(QStringLiteral("expiresAtMs")).toDouble());
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnv::nameApplication();
    if (argc < 2)
        return 2;
    const AuthSession session = sessionFrom(QString::fromLocal8Bit(argv[1]));
    if (!session.isSignedIn())
        return 2;
    AuthService::saveSession(session);

    MainWindow window;
    window.resize(1000, 800);
    window.show();
    MainWindowTestProbe probe{window};

#ifdef Q_OS_UNIX
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            if (command == QLatin1String("play")) {
                WatchState state;
                state.showId = line.section(QLatin1Char(' '), 1, 1).toInt();
                state.showTitle = line.section(QLatin1Char(' '), 2);
                state.urlName = state.showTitle;
                probe.recordPlay(state);
                answer("ok");
            } else if (command == QLatin1String("status")) {
                const QJsonObject o{{QStringLiteral("key"), probe.cloudSync()->cloudKey()},
                                    {QStringLiteral("busy"), probe.cloudSync()->isBusy()}};
                answer(QJsonDocument(o).toJson(QJsonDocument::Compact));
            } else if (command == QLatin1String("history")) {
                answer(WatchHistoryStore::toJson());
            } else if (command == QLatin1String("strip")) {
                QJsonArray titles;
                for (const HistoryCard* card : probe.historyRow()->cardList())
                    titles.append(card->historyEntry().showTitle);
                answer(QJsonDocument(titles).toJson(QJsonDocument::Compact));
            } else if (command == QLatin1String("quit")) {
                answer("bye");
                QCoreApplication::quit();
            } else {
                answer("unknown");
            }
        }
    });
    answer("ready");
    return app.exec();
#else
    return 2;
#endif
}
