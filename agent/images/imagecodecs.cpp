// The agent's pictures for the consoles: decoding, drawing, scaling and writing them. Built as a
// module of its own and loaded on the first one a console asks for (imagedata.cpp), so an idle
// agent maps none of it.
#include "imagecodecs.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>

#include <malloc.h>

namespace {

/// PNG data is read by the image library itself; only other data is offered to every format
/// plug-in in turn (which loads them all).
QImage imageFrom(const QByteArray &data)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    return QImage::fromData(data, data.startsWith(pngSignature) ? "PNG" : nullptr);
}

bool isImage(const QByteArray &data)
{
    return !imageFrom(data).isNull();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray scaleToTiff(const QByteArray &data, int width, int height, QString *error)
{
    const QImage source = imageFrom(data);
    if (source.isNull())
        return QByteArray();
    // Stretched to the whole target: the proportions follow the requested size.
    const QImage scaled = source.convertToFormat(QImage::Format_ARGB32)
                              .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(scaled)) {
        if (error)
            *error = writer.errorString();
        return QByteArray();
    }
    // The conversion's buffers were freed in the pool threads' malloc arenas, which keep them:
    // hand them back (about 1 MiB of an idle agent after a console's icons). Not under
    // AddressSanitizer, whose allocator holds them: there the C library's allocator never
    // started, and two conversions at once would start it together, which it does not survive.
#if !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
    return tiff;
}

// A 256-pixel picture on a clear ground, as PNG, of what `draw` paints with filled shapes.
template <typename Draw>
QByteArray drawnPicture(Draw draw)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    draw(painter);
    painter.end();
    return pngOf(image);
}

QByteArray drawnComputer()
{
    return drawnPicture([](QPainter &painter) {
        painter.setBrush(QColor(0x5a, 0x5f, 0x66));
        painter.drawRoundedRect(QRectF(16, 28, 224, 156), 14, 14);
        painter.setBrush(QColor(0x6f, 0xa8, 0xdc));
        painter.drawRect(QRectF(30, 42, 196, 128));
        painter.setBrush(QColor(0x8a, 0x8f, 0x96));
        painter.drawRect(QRectF(108, 184, 40, 32));
        painter.drawRoundedRect(QRectF(64, 212, 128, 16), 6, 6);
    });
}

QByteArray drawnApplication()
{
    return drawnPicture([](QPainter &painter) {
        painter.setBrush(QColor(0x8a, 0x8f, 0x96));
        painter.drawRoundedRect(QRectF(24, 24, 208, 208), 40, 40);
        painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
        painter.drawEllipse(QRectF(78, 78, 100, 100));
    });
}

const ImageCodecs kCodecs{isImage, scaleToTiff, drawnComputer, drawnApplication};

} // namespace

extern "C" Q_DECL_EXPORT const ImageCodecs *mdwkAgentImageCodecs()
{
    // Converting and scaling a picture spreads over the shared thread pool; nothing else of the
    // agent uses it, so its threads end soon after a picture instead of idling for 30 s.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    return &kCodecs;
}
