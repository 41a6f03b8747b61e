#include "core/Icons.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

namespace {

// An SVG icon of the resources, read when it is first drawn or measured and
// drawn by the program itself. Qt's own SVG icon loads an icon plugin on first
// use, parses the file once when the icon is made and again for every size it
// draws; a page makes far more icons than its first frame shows. The pixmaps
// come out as Qt's would: the picture scaled into the size with its aspect
// kept, on a transparent ground, the style's look for the mode applied.
// Whether the icon is null is answered from the file's existence, so laying
// out a button does not read it.
class SvgResourceIconEngine : public QIconEngine
{
public:
    explicit SvgResourceIconEngine(const QString& path)
        : path(path)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        QSize size = rect.size();
        if (painter->device())
            size *= painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(size, mode, state));
    }

    // Sizes arrive in device pixels: QIcon asks scaledPixmap(), whose default
    // comes here, with the size already multiplied by the screen's ratio.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override
    {
        const QString key = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height())
                            + QLatin1Char('/') + QString::number(int(mode));
        const auto found = drawn.constFind(key);
        if (found != drawn.constEnd())
            return found.value();
        QSvgRenderer* svg = renderer();
        QPixmap result;
        QSize fitted = svg->isValid() ? svg->defaultSize() : QSize(0, 0);
        if (!fitted.isNull())
            fitted.scale(size, Qt::KeepAspectRatio);
        if (!fitted.isEmpty()) {
            result = QPixmap(fitted);
            result.fill(Qt::transparent);
            QPainter painter(&result);
            svg->render(&painter);
            painter.end();
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, result, &option);
            if (!styled.isNull())
                result = styled;
        }
        drawn.insert(key, result);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    bool isNull() override
    {
        if (svg)
            return !svg->isValid();
        return !QFile::exists(path);
    }

    QString key() const override { return QStringLiteral("SvgResourceIconEngine"); }

    QIconEngine* clone() const override { return new SvgResourceIconEngine(path); }

private:
    QSvgRenderer* renderer()
    {
        if (!svg)
            svg = std::make_unique<QSvgRenderer>(path);
        return svg.get();
    }

    QString path;
    std::unique_ptr<QSvgRenderer> svg;
    // A handful of sizes and modes per icon; shared by every copy of it.
    QHash<QString, QPixmap> drawn;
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
    const QIcon icon(new SvgResourceIconEngine(path));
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
