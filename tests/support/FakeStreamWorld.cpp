/*
 * Runs five fake HTTP servers side by side and merges their requests into one log. The setters
 * build page bodies and paths and register them as exact GET routes, while serveDefaults() lays
 * broader prefix routes beneath them. Links and config addresses contain the port of a server, so
 * listen() has to succeed before they are built. Counting, clearing and releasing simply go
 * through all five servers.
 */
#include "support/FakeStreamWorld.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>

FakeStreamWorld::FakeStreamWorld(QObject* parent)
    : QObject(parent)
    , m_show(new FakeHttpServer(this))
    , m_movie(new FakeHttpServer(this))
    , m_hoster(new FakeHttpServer(this))
    , m_rtdb(new FakeHttpServer(this))
    , m_embed(new FakeHttpServer(this))
{
    const QList<QPair<FakeHttpServer*, QString>> named = {
        {m_show, QStringLiteral("SHOW")},
        {m_movie, QStringLiteral("MOVIE")},
        {m_hoster, QStringLiteral("HOSTER")},
        {m_rtdb, QStringLiteral("RTDB")},
        {m_embed, QStringLiteral("EMBED")},
    };
    for (const auto& entry : named) {
        const QString name = entry.second;
        // The name is captured by value because the handler outlives this loop. One shared list
        // gives the order across servers, which the separate request lists cannot show.
        connect(entry.first, &FakeHttpServer::requestReceived, this, [this, name](const FakeRequest& request) {
            m_log.append(name + QLatin1Char(' ') + QString::fromLatin1(request.rawTarget));
        });
    }
    // A missing node of the realtime database reads as JSON null.
    setAliases("null");
}

// Stops at the first server that fails; those before it keep listening.
bool FakeStreamWorld::listen()
{
    for (FakeHttpServer* server : {m_show, m_movie, m_hoster, m_rtdb, m_embed}) {
        if (!server->listen())
            return false;
    }
    return true;
}

// Call after listen(), since the addresses carry the ports. The hoster gets no field here: it is
// reached through links placed in pages, see hosterLink().
void FakeStreamWorld::applyTo(Config& config) const
{
    config.showSiteUrl = m_show->baseUrl();
    config.movieSiteUrl = m_movie->baseUrl();
    config.embedSiteUrl = m_embed->baseUrl();
    config.cloudDatabaseUrl = m_rtdb->baseUrl();
}

// For example, page "a,-b", season 2, episode 5 gives "/serie/stream/a,-b/staffel-2/episode-5";
// numbers are not zero-padded.
QString FakeStreamWorld::showPath(const QString& pageName, int season, int episode)
{
    // One arg() call: a "%2" in the page name must stay as it is.
    return QStringLiteral("/serie/stream/%1/staffel-%2/episode-%3")
        .arg(pageName, QString::number(season), QString::number(episode));
}

QString FakeStreamWorld::moviePath(const QString& pageName)
{
    return QStringLiteral("/stream/") + pageName;
}

QByteArray FakeStreamWorld::framePage(const QString& src)
{
    return "<html><head><title>Folge</title></head><body>\n"
           "<div class=\"hosterSiteVideo\"><iframe class=\"player\" id=\"player-iframe\" width=\"100%\" src=\""
        + src.toUtf8() + "\" allowfullscreen></iframe></div>\n</body></html>\n";
}

// Hoster links come first, then player addresses, each in list order. An empty list adds nothing,
// so two empty lists give a valid page without any stream.
QByteArray FakeStreamWorld::moviePage(const QStringList& voeLinks, const QStringList& playerUrls)
{
    QByteArray page = "<html><head><title>Film</title></head><body>\n";
    for (const QString& link : voeLinks)
        page += "<a class=\"watch\" href=\"" + link.toUtf8() + "\">VOE</a>\n";
    for (const QString& url : playerUrls)
        page += "<div class=\"player\" data-player-url=\"" + url.toUtf8() + "\"></div>\n";
    page += "</body></html>\n";
    return page;
}

QByteArray FakeStreamWorld::titledPage(const QString& title, const QByteArray& body)
{
    return "<html><head><title>" + title.toUtf8() + "</title></head><body>" + body + "</body></html>\n";
}

void FakeStreamWorld::setShowPage(const QString& pageName, int season, int episode, const FakeResponse& response)
{
    m_show->route("GET", showPath(pageName, season, episode), response);
}

void FakeStreamWorld::setShowFrame(const QString& pageName, int season, int episode, const QString& src)
{
    setShowPage(pageName, season, episode, FakeResponse::text(framePage(src)));
}

void FakeStreamWorld::setMoviePage(const QString& pageName, const FakeResponse& response)
{
    m_movie->route("GET", moviePath(pageName), response);
}

void FakeStreamWorld::setMovieLinks(const QString& pageName, const QStringList& voeLinks,
                                    const QStringList& playerUrls)
{
    setMoviePage(pageName, FakeResponse::text(moviePage(voeLinks, playerUrls)));
}

void FakeStreamWorld::setHoster(const QString& path, const FakeResponse& response)
{
    m_hoster->route("GET", path, response);
}

void FakeStreamWorld::setAliases(const QByteArray& json)
{
    setAliasesResponse(FakeResponse::json(json));
}

void FakeStreamWorld::setAliasesResponse(const FakeResponse& response)
{
    m_rtdb->route("GET", QStringLiteral("/aliases.json"), response);
}

// Call after listen(), because the movie link is built here with the hoster's port. Exact routes
// win over these prefixes, so a test can still override single pages before or after this call.
void FakeStreamWorld::serveDefaults()
{
    // Makes a handler that holds its own copy of the title. The requested path is echoed in the
    // body, escaped because it becomes HTML text.
    const auto page = [](const QString& title) {
        return [title](const FakeRequest& request) {
            return FakeResponse::text(titledPage(title, "<p>" + request.path.toHtmlEscaped().toUtf8() + "</p>"));
        };
    };
    m_show->routePrefix("GET", QStringLiteral("/serie/stream/"), [](const FakeRequest&) {
        // The frame source has no host, so a client resolves it against the show server, where the
        // next route answers it.
        return FakeResponse::text(framePage(QStringLiteral("/redirect/1")));
    });
    m_show->routePrefix("GET", QStringLiteral("/redirect/"), page(QStringLiteral("Stream")));
    const QString link = hosterLink(QStringLiteral("/voe.sx/demo"));
    m_movie->routePrefix("GET", QStringLiteral("/stream/"), [link](const FakeRequest&) {
        return FakeResponse::text(moviePage({link}));
    });
    m_hoster->routePrefix("GET", QStringLiteral("/voe.sx/"), page(QStringLiteral("Hoster")));
    m_embed->routePrefix("GET", QStringLiteral("/embed/"), page(QStringLiteral("Embed")));
}

int FakeStreamWorld::requestCount() const
{
    int count = 0;
    for (const FakeHttpServer* server : {m_show, m_movie, m_hoster, m_rtdb, m_embed})
        count += server->requestCount();
    return count;
}

// Both records must go together: clearing a single server directly would leave its lines in the
// log. Routes and held answers stay, so releaseAll() still works afterwards.
void FakeStreamWorld::clearRequests()
{
    for (FakeHttpServer* server : {m_show, m_movie, m_hoster, m_rtdb, m_embed})
        server->clearRequests();
    m_log.clear();
}

// Arrival order holds within one server only; across servers, all held answers of the show site go
// first and those of the embed site last.
void FakeStreamWorld::releaseAll()
{
    for (FakeHttpServer* server : {m_show, m_movie, m_hoster, m_rtdb, m_embed})
        server->release();
}

int FakeStreamWorld::heldCount() const
{
    int count = 0;
    for (const FakeHttpServer* server : {m_show, m_movie, m_hoster, m_rtdb, m_embed})
        count += server->heldCount();
    return count;
}

QString FakeStreamWorld::closedAddress()
{
    QTcpServer probe;
    // The system picks a free port for the probe. If that fails, the result is port 1, which is
    // not handed out to servers asking for a free port.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QStringLiteral("http://127.0.0.1:1");
    // Read before close(), as a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    // Nothing reserves the port from here on, so use the address before starting further servers.
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
