#pragma once

#include "core/Config.h"
#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

// The catalogue service and its image server on one FakeHttpServer, speaking
// the real answer shapes with the recorded fixtures:
//   /3/<path>?api_key=K&...  catalogue answers (401 for a wrong key)
//   /t/p/<size>/<file>       generated poster images
// Single answers are overridden with server()->route() (exact paths win over
// the fake's own prefix routes); catalogueAnswer() and imageAnswer() give the
// fake's normal answer, so an override can delay, hold or alter it. Every
// request is logged by the server.
class FakeCatalogue : public QObject
{
    Q_OBJECT
public:
    enum class ImageFormat { Jpeg, Png, WebP };

    // A dummy key in the catalogue's shape (32 lower-case hex digits).
    static constexpr const char* kTestApiKey = "0123456789abcdef0123456789abcdef";

    explicit FakeCatalogue(QObject* parent = nullptr);

    bool listen(quint16 port = 0);
    FakeHttpServer* server() const { return m_server; }

    QString baseUrl() const;      // "http://127.0.0.1:<port>"
    QString apiBaseUrl() const;   // baseUrl() + "/3/"
    QString imageBaseUrl() const; // baseUrl() + "/t/p/"

    // A configuration pointing the catalogue at this fake. Every other
    // service address is left empty, so a test never reaches a real one.
    Config config() const;

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key) { m_apiKey = key; }

    // Shortcut for server()->route("GET", "/3/" + apiPath, response).
    void overrideAnswer(const QString& apiPath, const FakeResponse& response);
    void overrideAnswer(const QString& apiPath, FakeHttpServer::Handler handler);

    // The items of the category lists without a fixture of their own
    // (top rated, on the air, discover, search/tv); each answer is a
    // rotation of them that depends on the path and filters, so rows differ.
    void setGenericShows(const QJsonArray& results) { m_genericShows = results; }
    void setGenericMovies(const QJsonArray& results) { m_genericMovies = results; }
    QJsonArray genericShows() const { return m_genericShows; }
    QJsonArray genericMovies() const { return m_genericMovies; }

    // Images.
    void setImageFormat(ImageFormat format) { m_imageFormat = format; }
    void setImageSize(const QSize& size) { m_imageSize = size; }
    // When off, only poster paths that occur in the catalogue answers (and
    // those added with addImage) are served; others get 404.
    void setServeAnyImage(bool on) { m_serveAnyImage = on; }
    void addImage(const QString& posterPath) { m_knownImages.insert(posterPath); }

    // The fake's own answers, for overrides that wrap them.
    FakeResponse catalogueAnswer(const FakeRequest& request) const;
    FakeResponse imageAnswer(const FakeRequest& request) const;

    // A poster-like picture with a colour and motif derived from the path.
    static QByteArray posterImage(const QString& posterPath, const QSize& size = QSize(500, 750),
                                  ImageFormat format = ImageFormat::Jpeg);
    static QByteArray contentType(ImageFormat format);

    QList<FakeRequest> catalogueRequests() const; // "/3/..." only
    QList<FakeRequest> imageRequests() const;     // "/t/p/..." only

private:
    FakeResponse showDetails(int showId) const;
    FakeResponse seasonDetails(int showId, int season) const;
    FakeResponse genericList(const FakeRequest& request, bool movies) const;
    FakeResponse search(const FakeRequest& request, bool movies) const;

    FakeHttpServer* m_server;
    QString m_apiKey = QString::fromLatin1(kTestApiKey);
    QHash<QString, QByteArray> m_fixtureAnswers; // api path -> body
    QJsonArray m_genericShows;
    QJsonArray m_genericMovies;
    QJsonArray m_searchMovies;
    QHash<int, QList<int>> m_showSeasons; // show id -> episode count per season (index 0: specials)
    QSet<QString> m_knownImages;
    ImageFormat m_imageFormat = ImageFormat::Jpeg;
    QSize m_imageSize{500, 750};
    bool m_serveAnyImage = true;
};
