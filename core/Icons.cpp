#include "core/Icons.h"

#include <QHash>
#include <QImageReader>
#include <QPixmap>

namespace Icons {

QIcon resource(const QString& path)
{
    // Never destroyed: an icon engine may come from a plugin that is gone
    // by the time static objects are.
    static auto* loaded = new QHash<QString, QIcon>;
    const auto found = loaded->constFind(path);
    if (found != loaded->constEnd())
        return found.value();
    const QIcon icon(path);
    loaded->insert(path, icon);
    return icon;
}

QIcon png(const QString& path)
{
    QImageReader reader(path, "png");
    const QImage image = reader.read();
    if (image.isNull())
        return QIcon();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace Icons
