#pragma once

#include "core/Config.h"
#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// The outside services of the stream resolver, each on a fake server of its
// own on 127.0.0.1, so a test can tell which one was asked:
//   show()    show site     GET /serie/stream/<page>/staffel-<s>/episode-<e>
//   movie()   movie site    GET /stream/<page>
//   hoster()  video hosters GET <link>; links carry the hoster's name in
//                           the path ("/voe.sx/abc", "/veev/1")
//   rtdb()    realtime database, GET /aliases.json (default: null, no aliases)
//   embed()   embed site; the resolver only builds addresses on it, so it
//             records requests and a test expects none
// Unrouted paths answer 404. Paths are the decoded ones of FakeRequest::path.
class FakeStreamWorld : public QObject
{
    Q_OBJECT
public:
    explicit FakeStreamWorld(QObject* parent = nullptr);

    // All five servers on free ports; false when one could not listen.
    bool listen();

    FakeHttpServer* show() const { return m_show; }
    FakeHttpServer* movie() const { return m_movie; }
    FakeHttpServer* hoster() const { return m_hoster; }
    FakeHttpServer* rtdb() const { return m_rtdb; }
    FakeHttpServer* embed() const { return m_embed; }

    // Points showSiteUrl, movieSiteUrl, embedSiteUrl and cloudDatabaseUrl of
    // config at the fakes; the other fields stay.
    void applyTo(Config& config) const;

    // Request paths for a page name (the site's spelling of a title).
    static QString showPath(const QString& pageName, int season, int episode);
    static QString moviePath(const QString& pageName);

    // Page bodies; the texts are put in as they are (no HTML escaping).
    static QByteArray framePage(const QString& src); // show page with the player frame
    static QByteArray moviePage(const QStringList& voeLinks, const QStringList& playerUrls = {});
    static QByteArray titledPage(const QString& title, const QByteArray& body = QByteArray());

    void setShowPage(const QString& pageName, int season, int episode, const FakeResponse& response);
    void setShowFrame(const QString& pageName, int season, int episode, const QString& src);
    void setMoviePage(const QString& pageName, const FakeResponse& response);
    // A movie page with voe links (<a href>) and player addresses
    // (data-player-url, for veev and streamtape).
    void setMovieLinks(const QString& pageName, const QStringList& voeLinks, const QStringList& playerUrls = {});

    // Absolute address of path on the hoster fake.
    QString hosterLink(const QString& path) const { return m_hoster->url(path); }
    void setHoster(const QString& path, const FakeResponse& response);

    // The alias list: a 200 answer with this body, or any answer.
    void setAliases(const QByteArray& json);
    void setAliasesResponse(const FakeResponse& response);

    // A world in which everything plays: every show page has a player frame
    // leading to a page on the show site, every movie page links one hoster
    // that answers, the embed site serves its pages. For manual runs and
    // tests that only need some stream to be found.
    void serveDefaults();

    // Requests seen by all five servers together.
    int requestCount() const;
    // One line per request in arrival order, the server's name and the
    // target exactly as sent: "SHOW /serie/stream/a,-b/staffel-2/episode-5",
    // "RTDB /aliases.json"; names SHOW, MOVIE, HOSTER, RTDB, EMBED.
    QStringList requestLog() const { return m_log; }
    // Forgets the requests of all five servers and the log.
    void clearRequests();
    // Answers every held request of all five servers.
    void releaseAll();
    // Held requests of all five servers.
    int heldCount() const;

    // "http://127.0.0.1:<port>" with nothing listening: connections are refused.
    static QString closedAddress();

private:
    FakeHttpServer* m_show;
    FakeHttpServer* m_movie;
    FakeHttpServer* m_hoster;
    FakeHttpServer* m_rtdb;
    FakeHttpServer* m_embed;
    QStringList m_log;
};
