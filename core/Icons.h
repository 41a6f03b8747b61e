#pragma once

#include <QIcon>
#include <QString>

// Icons from the program's resources.
namespace Icons {

// Made once per path and shared from then on: the page has two arrow buttons
// for every row, and copies of one icon also share the pixmaps drawn from it.
// The SVG file is read when the icon is first drawn or measured, and drawn
// without Qt's icon plugin. GUI thread only.
QIcon resource(const QString& path);

// A PNG read as PNG: loading an icon by file name asks every image plugin
// whether it can read the file, which loads them all.
QIcon png(const QString& path);

} // namespace Icons
