/*
 * Turns the first image of a Windows cursor file into a QImage with its hotspot, and that into a
 * QCursor. readCursorFile checks the file header and first directory entry, cuts out the image
 * bytes, and passes them to Qt's PNG reader or to decodeBitmap, which builds the image from a
 * bottom-up bitmap and its AND mask. Every failed check gives std::nullopt rather than an error.
 */
#include "ui/CursorFile.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace ui {

namespace {

quint16 u16(const QByteArray &d, qsizetype at) { return qFromLittleEndian<quint16>(d.constData() + at); }
quint32 u32(const QByteArray &d, qsizetype at) { return qFromLittleEndian<quint32>(d.constData() + at); }
qint32 s32(const QByteArray &d, qsizetype at) { return qFromLittleEndian<qint32>(d.constData() + at); }

std::optional<QImage> decodeBitmap(const QByteArray &res)
{
    if (res.size() < 40 || u32(res, 0) < 40)
        return std::nullopt;
    const qint32 width = s32(res, 4);
    // The header's height counts the colour rows and the mask rows together, so a 32 by 32 cursor
    // stores 64.
    const qint32 height = s32(res, 8) / 2; // colour image and AND mask stacked
    const quint16 bpp = u16(res, 14);
    const quint32 headerSize = u32(res, 0);
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || (bpp != 32 && bpp != 24))
        return std::nullopt;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as 16, and the same
    // row's 1-bit mask takes 4.
    const qsizetype xorStride = ((width * bpp + 31) / 32) * 4;
    const qsizetype andStride = ((width + 31) / 32) * 4;
    const qsizetype xorAt = headerSize;
    const qsizetype andAt = xorAt + xorStride * height;
    if (res.size() < andAt + andStride * height)
        return std::nullopt;

    QImage image(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    // Skipped for 24 bits. A 32-bit image whose alpha bytes are all zero takes its transparency
    // from the AND mask, since its own alpha would make it wholly invisible.
    for (int y = 0; y < height && bpp == 32; ++y)
        for (int x = 0; x < width; ++x)
            anyAlpha |= static_cast<uchar>(res[xorAt + (height - 1 - y) * xorStride + x * 4 + 3]) != 0;
    for (int y = 0; y < height; ++y) {
        const int row = height - 1 - y; // bottom-up rows
        for (int x = 0; x < width; ++x) {
            const qsizetype p = xorAt + row * xorStride + x * (bpp / 8);
            const uchar b = res[p], g = res[p + 1], r = res[p + 2];
            uchar a;
            if (bpp == 32 && anyAlpha) {
                a = res[p + 3];
            } else {
                const uchar maskByte = res[andAt + row * andStride + x / 8];
                // A set mask bit makes the pixel transparent; pixel 10 reads mask byte 1, bit
                // 0x20.
                a = (maskByte & (0x80 >> (x % 8))) ? 0 : 255;
            }
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    }
    return image;
}

} // namespace

std::optional<CursorImage> readCursorFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray d = file.read(1 << 20);
    // Needs the 6-byte header and one 16-byte directory entry: reserved 0, type 2, a count of 1 or
    // more. Only the first entry is used.
    if (d.size() < 6 + 16 || u16(d, 0) != 0 || u16(d, 2) != 2 || u16(d, 4) < 1)
        return std::nullopt;
    CursorImage cursor;
    cursor.hotX = u16(d, 6 + 4);
    cursor.hotY = u16(d, 6 + 6);
    const quint32 size = u32(d, 6 + 8);
    const quint32 offset = u32(d, 6 + 12);
    // Checked this way so that offset plus size cannot wrap round in 32 bits.
    if (offset > static_cast<quint32>(d.size()) || size > static_cast<quint32>(d.size()) - offset)
        return std::nullopt;
    const QByteArray res = d.mid(offset, size);
    if (res.startsWith("\x89PNG")) {
        cursor.image = QImage::fromData(res, "PNG");
        if (cursor.image.isNull())
            return std::nullopt;
    } else if (auto image = decodeBitmap(res)) {
        cursor.image = *image;
    } else {
        return std::nullopt;
    }
    return cursor;
}

std::optional<QCursor> loadCursorFile(const QString &path)
{
    const auto c = readCursorFile(path);
    if (!c)
        return std::nullopt;
    return QCursor(QPixmap::fromImage(c->image), c->hotX, c->hotY);
}

} // namespace ui
