// Serves the fake outside services on 127.0.0.1 for manual runs and the
// end-to-end check. Prints one line per service with its address.
//   --port N             the catalogue listens on port N (default: a free one);
//                        the stream sites always take free ports
//   --write-config FILE  write a tarvelo.json that points the program at the fakes
// The account services come with one user to sign in with by hand; its
// name, address and password are printed.
#include "support/FakeCatalogue.h"
#include "support/FakeFirebase.h"
#include "support/FakeStreamWorld.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

namespace {

bool writeConfig(const QString& path, const Config& c)
{
    QJsonObject o;
    o.insert(QStringLiteral("catalogueBaseUrl"), c.catalogueBaseUrl);
    o.insert(QStringLiteral("catalogueImageBaseUrl"), c.catalogueImageBaseUrl);
    o.insert(QStringLiteral("catalogueApiKey"), c.catalogueApiKey);
    // Empty addresses: services without a fake here are not asked at all.
    o.insert(QStringLiteral("identityUrl"), c.identityUrl);
    o.insert(QStringLiteral("tokenUrl"), c.tokenUrl);
    o.insert(QStringLiteral("cloudDatabaseUrl"), c.cloudDatabaseUrl);
    o.insert(QStringLiteral("cloudApiKey"), c.cloudApiKey);
    o.insert(QStringLiteral("showSiteUrl"), c.showSiteUrl);
    o.insert(QStringLiteral("movieSiteUrl"), c.movieSiteUrl);
    o.insert(QStringLiteral("embedSiteUrl"), c.embedSiteUrl);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(o).toJson()) >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    quint16 port = 0;
    QString configPath;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            const uint value = args.at(++i).toUInt(&ok);
            if (!ok || value > 65535) {
                err << "invalid port: " << args.at(i) << Qt::endl;
                return 2;
            }
            port = quint16(value);
        } else if (args.at(i) == QLatin1String("--write-config") && i + 1 < args.size()) {
            configPath = args.at(++i);
        } else {
            err << "usage: tarvelo_fakeservices [--port N] [--write-config FILE]" << Qt::endl;
            return 2;
        }
    }

    FakeCatalogue catalogue;
    if (!catalogue.listen(port)) {
        err << "cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    // The stream sites on ports of their own: every show page has a player
    // frame, every movie page one hoster that answers.
    FakeStreamWorld streams;
    if (!streams.listen()) {
        err << "cannot listen for the stream sites" << Qt::endl;
        return 1;
    }
    streams.serveDefaults();
    // Identity, token and database services; the database also answers
    // the alias list (none), as the stream world's own route does.
    FakeFirebase firebase;
    if (!firebase.listen()) {
        err << "cannot listen for the account services" << Qt::endl;
        return 1;
    }
    const QString userName = QStringLiteral("tester");
    const QString email = QStringLiteral("test@example.com");
    const QString password = QStringLiteral("geheim123");
    const QString uid = firebase.addUser(email, password);
    firebase.setNode(QStringLiteral("/usernames/") + userName,
                     QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("uid"), uid}});

    Config config = catalogue.config();
    streams.applyTo(config);
    firebase.applyTo(config);

    if (!configPath.isEmpty() && !writeConfig(configPath, config)) {
        err << "cannot write " << configPath << Qt::endl;
        return 1;
    }

    QTextStream out(stdout);
    out << "catalogue " << catalogue.apiBaseUrl() << Qt::endl;
    out << "images " << catalogue.imageBaseUrl() << Qt::endl;
    out << "show site " << config.showSiteUrl << Qt::endl;
    out << "movie site " << config.movieSiteUrl << Qt::endl;
    out << "embed site " << config.embedSiteUrl << Qt::endl;
    out << "realtime database " << config.cloudDatabaseUrl << Qt::endl;
    out << "identity service " << config.identityUrl << Qt::endl;
    out << "token service " << config.tokenUrl << Qt::endl;
    out << "account " << userName << " / " << email << " / " << password << Qt::endl;
    out << "hosters " << streams.hoster()->baseUrl() << Qt::endl;
    return QCoreApplication::exec();
}
