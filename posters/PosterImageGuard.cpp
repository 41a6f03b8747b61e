#include "posters/PosterImageGuard.h"

#include <QBuffer>
#include <QImageReader>

QByteArray PosterImageGuard::sniffFormat(const QByteArray& data)
{
    if (data.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return QByteArrayLiteral("jpeg");
    if (data.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n")))
        return QByteArrayLiteral("png");
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return QByteArray();
}

bool PosterImageGuard::acceptableSize(const QSize& size)
{
    const qint64 w = size.width();
    const qint64 h = size.height();
    if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide)
        return false;
    return w <= h * MaxAspect && h <= w * MaxAspect;
}

QImage PosterImageGuard::decode(const QByteArray& data)
{
    const QByteArray format = sniffFormat(data);
    if (format.isEmpty())
        return QImage();

    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, format);
    // Never fall back to guessing: only the sniffed format's plugin may read.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead() || reader.format() != format)
        return QImage();
    if (!acceptableSize(reader.size()))
        return QImage();

    QImage image = reader.read();
    // The header may lie about the size; judge what was really decoded.
    if (image.isNull() || !acceptableSize(image.size()))
        return QImage();
    return image;
}
