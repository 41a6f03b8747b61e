#pragma once

#include "core/Network.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTimer;

// The stream resolver: finds, for one movie or one episode, a web page on
// which it can be watched, hands that page to the browser and reports its
// address. Its answers arrive only through its two signals.
//
// Order of attempts: the stream site (show site for episodes, movie site with
// its hoster links for movies), then once the same site under a title taken
// from the alias list in the realtime database, then the embed site, whose
// address needs only the catalogue id. Embed-only mode skips the first two.
//
// Only the newest request counts: an older resolution still in flight has
// its transfer ended and is dropped without a signal. A resolution that has
// not ended by its deadline drops what it still had on the way and opens the
// embed page, as every other failure of the chain does.
class WebScraper : public QObject
{
    Q_OBJECT
public:
    explicit WebScraper(QObject* parent = nullptr);

    // Starts one resolution. For a movie the query is the title and season
    // and episode are -1; for an episode it is "title,season,episode".
    // cineSrcOnly selects the English embed site alone. Returns at once; in
    // embed-only mode, on a malformed episode query and for an empty title
    // the answer is given inside the call.
    void scrapeAndPlay(const QString& query, bool isShow, int season, int episode, int tmdbId,
                       bool cineSrcOnly);

    // Lower-case, colons and hyphens as blanks, runs of white space as one
    // blank, trimmed: "Foo: Bar" and "foo - bar" both give "foo bar".
    static QString normalizeTitle(const QString& title);

    // Whether a page's <title> says it is an error page ("404" or
    // "nicht gefunden" in any case). Nothing outside the title counts.
    static bool pageNotFound(const QByteArray& html);

    // The source of a show page's player frame (the first <iframe>, written
    // in lower case, whose id is "player-iframe" and that has a non-empty
    // src after the id), as written; a null string when there is none. Not
    // checked any further.
    static QString playerFrameSource(const QByteArray& html);

    // The hoster links of a movie page in the order they are probed: its voe
    // links (<a href>) in page order, then the first veev and the first
    // streamtape player (data-player-url). Without repeats, web addresses
    // without user information and of at most kMaxLinkLength characters
    // only, at most kMaxHosterLinks, of which every hoster kind on the page
    // gets its share.
    static QList<QString> hosterLinks(const QByteArray& html);

    // For tests: the transfer time-out (ms) of the following requests; 0 or
    // less restores the program-wide one.
    static void setTransferTimeoutForTesting(int ms);
    // For tests: the largest answer body kept (bytes); 0 or less restores
    // the normal cap.
    static void setBodyCapForTesting(qint64 bytes);
    // For tests: the overall deadline (ms) of each following request; 0 or
    // less restores the normal one.
    static void setRequestDeadlineForTesting(int ms);
    // For tests: the deadline (ms) of the following resolutions; 0 or less
    // restores kResolutionDeadlineMs.
    static void setResolutionDeadlineForTesting(int ms);

    // Answer bodies beyond this size are cut off; what arrived is examined.
    static constexpr qint64 kBodyCap = Net::kPageLimits.maxBytes;
    // At most this many hoster links of a movie page are probed.
    static constexpr int kMaxHosterLinks = 16;
    // A link from a page (hoster link, player frame source) longer than this
    // is unusable: the browser hand-off could not carry it.
    static constexpr int kMaxLinkLength = 4096;
    // Links, host names, titles and aliases go into the log cut to this
    // length.
    static constexpr int kLoggedLinkLength = 200;
    // A whole resolution (every page, alias hop, probe and fallback) ends
    // by then.
    static constexpr int kResolutionDeadlineMs = 90000;

Q_SIGNALS:
    // No stream page could be resolved or opened; an English sentence.
    void scrapingError(const QString& error);
    // The page at url was handed to the browser.
    void urlReady(const QUrl& url);

private:
    // What a resolution carries through its steps. seq tells whether it is
    // still the newest one.
    struct Request
    {
        quint64 seq = 0;
        int tmdbId = 0;
        bool isShow = false;
        int season = -1;
        int episode = -1;
    };

    using Answer = Net::Answer;
    using AnswerHandler = Net::AnswerHandler;

    // GET under limits (a page: cut at the cap and examined; the alias list:
    // failed when over it) with the transfer time-out. The handler runs
    // once, later, and only while req is the newest request. An invalid or
    // empty url is answered like a failed request.
    void get(const Request& req, const QUrl& url, bool browserAgent, const Net::Limits& limits,
             AnswerHandler handler);
    bool isStale(const Request& req) const;
    // The newest resolution, as its last scrapeAndPlay() set it out.
    Request newestRequest() const;
    // What the newest resolution still has on its way becomes stale and its
    // transfer ends: left running, it would hold one of the six connections
    // Qt opens to a host until its own time-out.
    void dropInFlight();
    // The newest resolution ran out of time: what it still has on the way
    // becomes stale, and it ends in the embed fallback.
    void giveUp();
    // Ends the newest resolution with error.
    void reportError(const QString& error);

    // Episodes.
    void scrapeShow(const Request& req, const QString& name, int season, int episode, bool allowAlias);
    void parseShowPage(const Request& req, const QByteArray& html, const QString& name, int season, int episode,
                       bool allowAlias);
    void fetchAlias(const Request& req, const QString& name, int season, int episode);

    // Movies (WebScraperMovie.cpp).
    void scrapeMovie(const Request& req, const QString& title, bool allowAlias);
    void parseMoviePage(const Request& req, const QByteArray& html, const QString& title, bool allowAlias);
    void tryNextStream(const Request& req, const QList<QString>& links, int index, const QString& title,
                       bool allowAlias);
    void fetchMovieAlias(const Request& req, const QString& title);

    // The alias list's "to" for title, or a null string: no list, no entry
    // of the kind, or an entry with an empty "to".
    static QString findAlias(const QByteArray& aliasList, const QString& title, bool movie);
    // The alias list address, or an invalid url when not configured.
    static QUrl aliasListUrl();
    // A link, or other text from outside (a title, an alias), for the log:
    // its first kLoggedLinkLength characters at most, never half of a
    // surrogate pair.
    static QString loggedLink(const QString& link);
    // An answer's error text for the log. Qt's texts name the address asked
    // ("Error transferring <url> - server replied: ...") or only its host
    // ("Host <host> not found"); either is cut there as loggedLink() cuts it.
    static QString loggedError(const Answer& answer);

    // Page names: the site's spelling of a title, one encoded path segment.
    static QString showPageName(const QString& name);
    static QString moviePageName(const QString& title);
    static QString encodedSegment(const QString& pageName);

    // The embed site's page for the request, or the error when there is none.
    void openCineSrc(const Request& req);
    // Hands url to the browser; urlReady when it took it, else scrapingError.
    void openPage(const QUrl& url);

    QNetworkAccessManager* nam = nullptr;
    // The newest request's parameters.
    int tmdbId = 0;
    bool isShow = false;
    int season = -1;
    int episode = -1;
    quint64 latestSeq = 0;
    // Ends the newest resolution when it takes too long.
    QTimer* deadline = nullptr;
    // The newest request on its way (a resolution has one at a time),
    // cancelled when its resolution is superseded or gives up.
    QPointer<QNetworkReply> pending;
};
