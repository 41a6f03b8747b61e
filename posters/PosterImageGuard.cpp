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

bool PosterImageGuard::completeJpeg(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    while (pos < size) {
        // A marker: 0xFF, maybe more 0xFF as fill, then its code.
        if (bytes[pos] != 0xFF)
            return false;
        while (pos < size && bytes[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return false;
        const uchar code = bytes[pos++];
        if (code == 0xD9)
            return true;
        if (code == 0x00 || code == 0xD8)
            return false;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue; // no length follows
        if (size - pos < 2)
            return false;
        const qsizetype length = (qsizetype(bytes[pos]) << 8) | bytes[pos + 1];
        if (length < 2 || length > size - pos)
            return false;
        pos += length;
        if (code != 0xDA)
            continue;
        // Scan data runs up to the next marker; 0xFF 0x00 is a stuffed byte
        // and restart markers belong to the scan.
        for (;;) {
            pos = data.indexOf('\xFF', pos);
            if (pos < 0 || pos + 1 >= size)
                return false;
            const uchar next = bytes[pos + 1];
            if (next == 0xFF)
                ++pos;
            else if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                pos += 2;
            else
                break;
        }
    }
    return false;
}

QImage PosterImageGuard::decode(const QByteArray& data)
{
    const QByteArray format = sniffFormat(data);
    if (format.isEmpty())
        return QImage();
    if (format == "jpeg" && !completeJpeg(data))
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
