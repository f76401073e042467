// Images the agent sends or shows: a picture drawn at another size, a bundle's icon and the
// computer icon, with drawn stand-ins where the desktop has no icon theme.
#include "imagedata.h"

#include "propertylist.h"
#include "vslog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

/// No console needs a picture larger than this many points a side; larger requests are drawn at it.
constexpr double kLargestIconSide = 1024;
/// Image files read for icons are never larger than this.
constexpr qint64 kLargestImageFile = 16 * 1024 * 1024;

/// The desktop theme's picture `name` of `category` at its largest size, as file data.
QByteArray themeImage(const QString &category, const QString &name)
{
    QStringList dataFolders = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataFolders.isEmpty())
        dataFolders = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString &theme : {QStringLiteral("Adwaita"), QStringLiteral("hicolor")}) {
        int bestSide = 0;
        QString best;
        for (const QString &data : dataFolders) {
            const QDir themeFolder(data + QStringLiteral("/icons/") + theme);
            for (const QString &sizeFolder : themeFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const int side = sizeFolder.section(QLatin1Char('x'), 0, 0).toInt();
                const QString candidate = themeFolder.filePath(sizeFolder + u'/' + category + u'/' + name + QStringLiteral(".png"));
                if (side > bestSide && QFileInfo(candidate).isFile()) {
                    bestSide = side;
                    best = candidate;
                }
            }
        }
        if (!best.isEmpty())
            return ImageData::readImageFile(best);
    }
    return QByteArray();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A plain computer (a screen on a stand), for a desktop without an icon theme.
QByteArray drawnComputer()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x5a, 0x5f, 0x66));
    painter.drawRoundedRect(QRectF(16, 28, 224, 156), 14, 14);
    painter.setBrush(QColor(0x6f, 0xa8, 0xdc));
    painter.drawRect(QRectF(30, 42, 196, 128));
    painter.setBrush(QColor(0x8a, 0x8f, 0x96));
    painter.drawRect(QRectF(108, 184, 40, 32));
    painter.drawRoundedRect(QRectF(64, 212, 128, 16), 6, 6);
    painter.end();
    return pngOf(image);
}

/// A plain application tile, for a bundle without an icon on a desktop without an icon theme.
QByteArray drawnApplication()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8a, 0x8f, 0x96));
    painter.drawRoundedRect(QRectF(24, 24, 208, 208), 40, 40);
    painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
    painter.drawEllipse(QRectF(78, 78, 100, 100));
    painter.end();
    return pngOf(image);
}

QByteArray computerImageData()
{
    QByteArray data = themeImage(QStringLiteral("devices"), QStringLiteral("computer"));
    return data.isEmpty() ? drawnComputer() : data;
}

} // namespace

namespace ImageData {

QByteArray readImageFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kLargestImageFile || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray computerIconAt(double width, double height)
{
    return scaleImageData(computerImageData(), width, height);
}

QByteArray scaleImageData(const QByteArray &data, double width, double height)
{
    if (!std::isfinite(width) || !std::isfinite(height))
        return QByteArray();
    const int targetWidth = int(std::lround(std::clamp(width, 1.0, kLargestIconSide)));
    const int targetHeight = int(std::lround(std::clamp(height, 1.0, kLargestIconSide)));
    const QImage source = QImage::fromData(data);
    if (source.isNull())
        return QByteArray();
    // Stretched to the whole target: the proportions follow the requested size.
    const QImage scaled = source.convertToFormat(QImage::Format_ARGB32)
                              .scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(scaled)) {
        VSLog::appendLog(QStringLiteral("Unable to write an image as TIFF: %@"), writer.errorString());
        return QByteArray();
    }
    return tiff;
}

QByteArray bundleIconData(const QString &bundlePath)
{
    const auto info = PropertyList::readDictionary(bundlePath + QStringLiteral("/Contents/Info.plist"));
    const QVariant iconFile = info ? info->value(QStringLiteral("CFBundleIconFile")) : QVariant();
    if (iconFile.typeId() == QMetaType::QString) {
        // A file name among the bundle's resources, never a path out of them.
        QString name = QFileInfo(iconFile.toString()).fileName();
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".icns");
        const QByteArray data = name.isEmpty() ? QByteArray()
                                               : readImageFile(bundlePath + QStringLiteral("/Contents/Resources/") + name);
        if (!QImage::fromData(data).isNull())
            return data;
    }
    const QByteArray theme = themeImage(QStringLiteral("mimetypes"), QStringLiteral("application-x-executable"));
    return theme.isEmpty() ? drawnApplication() : theme;
}

} // namespace ImageData
