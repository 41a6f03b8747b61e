/*
 * Gives the settings tests static access to private members of a MainWindow, plus the default
 * accent and a lookup for running animations. Accessors that return references let a test change
 * the window's state in place; those that return plain pointers only hand out the object.
 */
#pragma once

// What the settings tests read of the main window (the class names
// MainWindowTestProbe as a friend), and what they share.

#include "browse/MainWindow.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QMap>
#include <QPropertyAnimation>

class HoverButton;
class PosterGrid;
class PosterRow;
class QNetworkAccessManager;
class QNetworkDiskCache;

// MainWindowTestProbe.h defines a struct of the same name with other members, so a source file can
// include only one of the two headers.
struct MainWindowTestProbe
{
    static Keybindings& keys(MainWindow& w) { return w.keybindings; }
    static int& lastHistoryPercent(MainWindow& w) { return w.lastHistoryPosterPercent; }
    static QMap<QString, PosterRow*>& rows(MainWindow& w) { return w.rows; }
    static QMap<QString, QWidget*>& sections(MainWindow& w) { return w.sections; }
    static PosterGrid* grid(MainWindow& w) { return w.searchGrid; }
    // A reference to the pointer itself, so a test can put another button in its place.
    static HoverButton*& playButton(MainWindow& w) { return w.nowWatchingPlayBtn; }
    static HoverButton*& modeButton(MainWindow& w) { return w.modeToggleBtn; }
    static QImage& backdropImage(MainWindow& w) { return w.backdropImage; }
    static QImage& softMaster(MainWindow& w) { return w.backdropSoftMaster; }
    static QNetworkAccessManager* nam(MainWindow& w) { return w.nam; }
    static QNetworkDiskCache* netCache(MainWindow& w) { return w.netCache; }
    static QJsonObject& categoryCache(MainWindow& w) { return w.categoryCacheJson; }
};

using Probe = MainWindowTestProbe;

inline const QColor kDefaultAccent(0x8A, 0x8A, 0xFF);

// The animation of `property` that a widget runs on itself.
inline QPropertyAnimation* ownAnimation(QObject* widget, const QByteArray& property)
{
    const auto animations = widget->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* animation : animations) {
        // The target is compared too, since an animation may be a child of this widget and yet
        // move another object. The first match wins.
        if (animation->targetObject() == widget && animation->propertyName() == property)
            return animation;
    }
    return nullptr;
}
