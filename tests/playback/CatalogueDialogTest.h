#pragma once

// Shared by the tests of the season/episode picker and the history dialog:
// the fake catalogue behind a TmdbApi, a parent window, catalogue answers,
// and the mouse and hover helpers for their lists.

#include "core/Config.h"
#include "core/HoverRow.h"
#include "core/TmdbApi.h"
#include "support/FakeCatalogue.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPropertyAnimation>
#include <QTextDocument>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

// The show the dialogs are opened for.
constexpr int kShowId = 4242;

inline QString seasonsPath(int id = kShowId)
{
    return QStringLiteral("tv/%1").arg(id);
}

inline QString episodesPath(int season, int id = kShowId)
{
    return QStringLiteral("tv/%1/season/%2").arg(id).arg(season);
}

// A catalogue answer for a show: (season number, episode count) pairs in this order.
inline FakeResponse seasonsAnswer(std::initializer_list<std::pair<int, int>> seasons)
{
    QJsonArray array;
    for (const auto& [number, count] : seasons)
        array.append(QJsonObject{{QStringLiteral("season_number"), number}, {QStringLiteral("episode_count"), count}});
    return FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("seasons"), array}}).toJson());
}

// A catalogue answer for a season: (episode number, name) pairs in this order.
inline FakeResponse episodesAnswer(const QList<std::pair<int, QString>>& episodes)
{
    QJsonArray array;
    for (const auto& [number, name] : episodes)
        array.append(QJsonObject{{QStringLiteral("episode_number"), number}, {QStringLiteral("name"), name}});
    return FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("episodes"), array}}).toJson());
}

// The answer, kept back until the test releases its path.
inline FakeResponse held(FakeResponse response)
{
    response.mode = FakeResponse::Mode::Hold;
    return response;
}

inline void sendMouse(QWidget* target, QEvent::Type type, const QPointF& local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The hover value a row is at or fading towards.
inline double hoverTarget(HoverRow* row)
{
    auto* fade = row->findChild<QPropertyAnimation*>();
    if (fade && fade->state() == QAbstractAnimation::Running)
        return fade->endValue().toDouble();
    return row->hoverProgress();
}

// Whether a label shows its text as it is: in automatic format, a label (like
// a tooltip) renders anything that looks like markup.
inline bool showsLiterally(const QLabel* label)
{
    return label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// What each row of a list shows: a row widget's texts, as rowTexts reads
// them, joined by a blank, or a text row's own text in brackets.
inline QStringList listedRows(const QListWidget* list, const std::function<QStringList(QWidget*)>& rowTexts)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (QWidget* row = list->itemWidget(item))
            rows << rowTexts(row).join(QLatin1Char(' '));
        else
            rows << QLatin1Char('[') + item->text() + QLatin1Char(']');
    }
    return rows;
}

// The test object of a dialog test derives from this: init() calls
// startCatalogue(), cleanup() stopCatalogue().
class CatalogueDialogTest : public QObject
{
protected:
    FakeCatalogue* catalogue = nullptr;
    TmdbApi* api = nullptr;
    std::unique_ptr<QWidget> window; // the dialogs' parent

    // A fresh fake catalogue as the configured one, and the parent window.
    bool startCatalogue(const QSize& windowSize)
    {
        catalogue = new FakeCatalogue(this);
        if (!catalogue->listen())
            return false;
        Config::setInstance(catalogue->config());
        api = new TmdbApi(this);
        window = std::make_unique<QWidget>();
        window->resize(windowSize);
        return true;
    }

    void stopCatalogue()
    {
        window.reset();
        delete api;
        api = nullptr;
        delete catalogue;
        catalogue = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void answer(const QString& apiPath, const FakeResponse& response) { catalogue->overrideAnswer(apiPath, response); }
    int requests(const QString& apiPath) const
    {
        return catalogue->server()->requestCount(QStringLiteral("/3/") + apiPath);
    }
    bool waitForRequest(const QString& apiPath, int count = 1) const
    {
        return QTest::qWaitFor([&] { return requests(apiPath) >= count; }, 5000);
    }
    void release(const QString& apiPath) { catalogue->server()->release(QStringLiteral("/3/") + apiPath); }
    // Every answer sent has been handed to its callback.
    bool waitRepliesDone() const
    {
        return QTest::qWaitFor([this] { return api->findChildren<QNetworkReply*>().isEmpty(); }, 5000);
    }
};
