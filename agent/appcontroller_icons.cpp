// The computer icon and the icon cache (the menu-bar images and the small computer icon), and the
// one routine that draws an image at another size.
#include "appcontroller.h"

#include "propertylist.h"
#include "vsexception.h"
#include "vslog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

/// No console needs a picture larger than this many points a side; larger requests are drawn at it.
constexpr double kLargestIconSide = 1024;
/// Image files read for icons are never larger than this.
constexpr qint64 kLargestImageFile = 16 * 1024 * 1024;

// Ties a key of the icon cache to an image file among the bundle's resources and to the colour
// used when that file gives no image.
struct StatusImage
{
    QString key;
    QString file;
    QColor drawnColour;   ///< of the spanner drawn when the bundle lacks the file
};
const QList<StatusImage> kStatusImages{
    {QStringLiteral("normal"), QStringLiteral("spanner-18.png"), QColor(0x3c, 0x3f, 0x44)},
    {QStringLiteral("highlight"), QStringLiteral("spanner-highlight-18.png"), QColor(0xff, 0xff, 0xff)},
    {QStringLiteral("maintenance"), QStringLiteral("spanner-maintenance-18.png"), QColor(0xe0, 0x7b, 0x00)},
    {QStringLiteral("disconnected"), QStringLiteral("spanner-disconnected-18.png"), QColor(0x9a, 0x9e, 0xa4)},
};

// Gives the raw bytes, not a decoded image. A missing path, a folder, an oversized file and a
// failed open all yield an empty array, which callers take as "no picture".
QByteArray readImageFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kLargestImageFile || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

/// The desktop theme's picture `name` of `category` at its largest size, as file data.
QByteArray themeImage(const QString &category, const QString &name)
{
    // An unset or empty variable falls back to the two standard data folders of the XDG base
    // directory specification.
    QStringList dataFolders = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataFolders.isEmpty())
        dataFolders = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString &theme : {QStringLiteral("Adwaita"), QStringLiteral("hicolor")}) {
        int bestSide = 0;
        QString best;
        for (const QString &data : dataFolders) {
            const QDir themeFolder(data + QStringLiteral("/icons/") + theme);
            for (const QString &sizeFolder : themeFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                // The number before the "x" is the side: "48x48" gives 48. A folder such as
                // "scalable" gives 0 and can't beat the starting value of bestSide, so it is
                // passed over.
                const int side = sizeFolder.section(QLatin1Char('x'), 0, 0).toInt();
                const QString candidate = themeFolder.filePath(sizeFolder + u'/' + category + u'/' + name + QStringLiteral(".png"));
                // The strict comparison lets the earlier data folder win when two offer the same
                // size.
                if (side > bestSide && QFileInfo(candidate).isFile()) {
                    bestSide = side;
                    best = candidate;
                }
            }
        }
        // The first theme that has the picture wins, even if the next one holds a larger copy.
        if (!best.isEmpty())
            return readImageFile(best);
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
    // Leaves a frame 14 wide around the screen: 30 - 16 on the left and 240 - 226 on the right.
    painter.drawRect(QRectF(30, 42, 196, 128));
    painter.setBrush(QColor(0x8a, 0x8f, 0x96));
    // The stem begins at 184, where the frame ends (28 + 156), and is centred on the image: 108 +
    // 40 / 2 = 128. The foot starts at 212, inside the stem's last 4 pixels, so no gap shows.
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

/// A spanner of 18 points a side in `colour`, for a client bundle without its menu-bar images.
QImage drawnSpanner(const QColor &colour)
{
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(7, 29), QPointF(21, 15));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(24, 12), 9, 9);
    // The jaw: an opening cut out of the head.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // With the origin at the head's centre and a turn of 45 degrees, "up" points to the upper
    // right, away from the handle. The rectangle reaches from 2 to 11 units out, past the head's
    // radius of 9, so the opening breaks through the rim. Clear mode makes these pixels
    // transparent whatever the brush.
    painter.translate(24, 12);
    painter.rotate(45);
    painter.drawRect(QRectF(-3, -11, 6, 9));
    painter.end();
    // 36 pixels at a ratio of 2 show as 18 points. The ratio is set after the drawing, so the
    // coordinates above are plain pixels.
    image.setDevicePixelRatio(2);
    return image;
}

QByteArray computerImageData()
{
    QByteArray data = themeImage(QStringLiteral("devices"), QStringLiteral("computer"));
    return data.isEmpty() ? drawnComputer() : data;
}

/// A requested size from the wire: {"width", "height"}, [width, height] or the text "{w, h}".
std::optional<std::pair<double, double>> sizeFrom(const QVariant &value)
{
    QVariantList parts;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // A missing key gives an invalid value, which fails the number conversion below, so a map
        // with only one of the two is refused.
        parts = {map.value(QStringLiteral("width")), map.value(QStringLiteral("height"))};
    } else if (value.typeId() == QMetaType::QVariantList) {
        parts = value.toList();
    } else if (value.typeId() == QMetaType::QString) {
        QString text = value.toString().trimmed();
        // "{16, 32}" becomes "16, 32" and then the parts "16" and "32". The braces are optional,
        // but the comma isn't: "16x32" stays one part and is refused.
        if (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')))
            text = text.mid(1, text.size() - 2);
        for (const QString &part : text.split(QLatin1Char(',')))
            parts << part.trimmed();
    }
    if (parts.size() != 2)
        return std::nullopt;
    bool wideOk = false;
    bool highOk = false;
    const double width = parts[0].toDouble(&wideOk);
    const double height = parts[1].toDouble(&highOk);
    if (!wideOk || !highOk)
        return std::nullopt;
    return std::make_pair(width, height);
}

} // namespace

void AppController::addIconOperations()
{
    // A missing argument reads as an invalid value, which is no size, so the answer is then empty.
    // Both operations turn empty data into an invalid QVariant, so the console never gets an image
    // of zero bytes.
    addOperation("computerIcon:", [this](const QVariantList &a) {
        const QByteArray icon = computerIcon(a.value(0));
        return icon.isEmpty() ? QVariant() : QVariant(icon);
    });
    addOperation("computerIcon", [this](const QVariantList &) {
        const QByteArray icon = computerIcon();
        return icon.isEmpty() ? QVariant() : QVariant(icon);
    });
}

// Fills the cache with two kinds of value: the menu-bar images as QImage, and the small computer
// icon as TIFF bytes. Readers must convert by key.
void AppController::setupIconDict()
{
    // bundlePath() ends its paths with a slash, so none is added here. In bundleIconData a
    // parameter of the same name hides that method, and there the slash is added.
    const QString resources = bundlePath() + QStringLiteral("Contents/Resources/");
    QVariantMap icons;
    for (const StatusImage &status : kStatusImages) {
        // A file that is missing or can't be decoded gives a null image, and the drawn spanner
        // takes its place, so each status key is always present.
        const QImage image = QImage::fromData(readImageFile(resources + status.file));
        icons.insert(status.key, image.isNull() ? drawnSpanner(status.drawnColour) : image);
    }
    const QByteArray small = computerIconAt(16, 16);
    if (!small.isEmpty())
        icons.insert(QStringLiteral("smallServiceIcon"), small);
    // The map is completed locally and put in place in one step, so a reader doesn't meet a
    // half-filled cache.
    m_iconDict.replace(icons);
}

// An empty map also marks the cache as not yet set up: the next computerIcon() without a size
// fills it again.
void AppController::clearIconCache()
{
    m_iconDict.replace(QVariantMap());
}

QVariantMap AppController::iconDict() const
{
    return *m_iconDict.snapshot();
}

QByteArray AppController::computerIcon()
{
    VSLog::appendLog(QStringLiteral("Getting computer icon..."));
    // The test covers the whole map, not just the small icon. If that icon couldn't be made, the
    // status images still count as a filled cache and the answer stays empty until the cache is
    // cleared.
    if (m_iconDict.snapshot()->isEmpty())
        setupIconDict();
    return m_iconDict.snapshot()->value(QStringLiteral("smallServiceIcon")).toByteArray();
}

// Unlike the version without a size, this one bypasses the cache and renders at each call.
QByteArray AppController::computerIcon(const QVariant &size)
{
    const auto requested = sizeFrom(size);
    if (!requested) {
        VSLog::appendLog(QStringLiteral("Invalid icon size %@"), size);
        return QByteArray();
    }
    return computerIconAt(requested->first, requested->second);
}

QByteArray AppController::computerIconAt(double width, double height)
{
    return scaleImageData(computerImageData(), width, height);
}

// Decodes any format Qt can read and answers with TIFF bytes. An empty array stands for each
// failure: a size that isn't finite, data that is no image, or a write that fails.
QByteArray AppController::scaleImageData(const QByteArray &data, double width, double height)
{
    // Sizes sent as text can be "nan" or "inf", which Qt accepts as numbers. A NaN would pass
    // through std::clamp, and rounding it has no defined result.
    if (!std::isfinite(width) || !std::isfinite(height))
        return QByteArray();
    // Clamping comes before rounding so that the value fits an int: 0 and -5 become 1, 16.5
    // becomes 17 and 5000 becomes 1024.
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

// Gives the picture for an application bundle as file data in its stored size and format. It tries
// the bundle's own icon, then the theme's picture for executables, then the drawn tile.
QByteArray AppController::bundleIconData(const QString &bundlePath)
{
    const auto info = PropertyList::readDictionary(bundlePath + QStringLiteral("/Contents/Info.plist"));
    const QVariant iconFile = info ? info->value(QStringLiteral("CFBundleIconFile")) : QVariant();
    if (iconFile.typeId() == QMetaType::QString) {
        // A file name among the bundle's resources, never a path out of them.
        QString name = QFileInfo(iconFile.toString()).fileName();
        // The property list may name the icon without its extension: "App" is looked up as
        // "App.icns", while "App.png" stays as it is.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".icns");
        const QByteArray data = name.isEmpty() ? QByteArray()
                                               : readImageFile(bundlePath + QStringLiteral("/Contents/Resources/") + name);
        // The bytes are test-decoded but returned unchanged. An icon that Qt can't decode here
        // falls through to the general picture, as scaleImageData would fail on it too.
        if (!QImage::fromData(data).isNull())
            return data;
    }
    const QByteArray theme = themeImage(QStringLiteral("mimetypes"), QStringLiteral("application-x-executable"));
    return theme.isEmpty() ? drawnApplication() : theme;
}
