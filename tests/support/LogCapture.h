#pragma once

// Every message the test process logs, kept for checks that no secret (a
// password, a token, an address with auth=) reaches the log.

#include <QStringList>
#include <QtGlobal>

namespace LogCapture {

inline QStringList& lines()
{
    static QStringList captured;
    return captured;
}

inline void install()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    });
}

} // namespace LogCapture
