#pragma once

#include "core/Types.h"

#include <QList>
#include <QWidget>

class PosterWidget;
class QGridLayout;
class QNetworkAccessManager;
class QResizeEvent;

// The search results: one card per item, in as many columns as the width
// allows. No scrolling, dragging or cache of its own; every new result list
// replaces all cards.
class PosterGrid : public QWidget
{
    Q_OBJECT

public:
    explicit PosterGrid(QNetworkAccessManager* nam, QWidget* parent = nullptr);
    ~PosterGrid() override;

    // An empty list clears the grid.
    void setItems(const QList<MediaItem>& items);
    void applyCardSize(bool animate);
    void setSelected(int id);
    void relayout();

Q_SIGNALS:
    void posterClicked(const MediaItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TestPosterGrid;

    void onCardClicked(const MediaItem& item);

    QNetworkAccessManager* nam = nullptr;
    QGridLayout* gridLayout = nullptr;
    QList<PosterWidget*> cards;
    QList<MediaItem> items;
    int selectedId = -1;
    int columns = 4;
};
