#include "core/Icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace {

// An icon that reads its file when it is first drawn or measured. Qt's SVG
// icon parses the file once when the icon is made and again when it draws it;
// a page makes far more icons than its first frame shows. Whether the icon is
// null is answered from the file's existence, so laying out a button does not
// read it either.
class DeferredIconEngine : public QIconEngine
{
public:
    explicit DeferredIconEngine(const QString& path)
        : path(path)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    // Sizes arrive in device pixels: QIcon asks scaledPixmap(), whose default
    // comes here, with the size already multiplied by the screen's ratio.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, 1.0, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().availableSizes(mode, state);
    }

    bool isNull() override
    {
        if (icon)
            return icon->isNull();
        return !QFile::exists(path);
    }

    QString key() const override { return QStringLiteral("DeferredIconEngine"); }

    QIconEngine* clone() const override
    {
        auto* copy = new DeferredIconEngine(path);
        copy->icon = icon;
        return copy;
    }

private:
    const QIcon& loaded()
    {
        if (!icon)
            icon = QIcon(path);
        return *icon;
    }

    QString path;
    std::optional<QIcon> icon;
};

} // namespace

namespace Icons {

QIcon resource(const QString& path)
{
    // Never destroyed: an icon engine may come from a plugin that is gone
    // by the time static objects are.
    static auto* loaded = new QHash<QString, QIcon>;
    const auto found = loaded->constFind(path);
    if (found != loaded->constEnd())
        return found.value();
    const QIcon icon(new DeferredIconEngine(path));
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
