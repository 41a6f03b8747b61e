// Serves the fake outside services on 127.0.0.1 for manual runs and the
// end-to-end check. Prints one line per service with its address.
#include "support/FakeHttpServer.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeHttpServer server;
    if (!server.listen())
        return 1;
    QTextStream(stdout) << "fake services at " << server.baseUrl() << Qt::endl;
    return QCoreApplication::exec();
}
