// Images the agent sends or shows: a picture drawn at another size, a bundle's icon and the
// computer icon, with drawn stand-ins where the desktop has no icon theme (through the image
// module), and the menu-bar item's pictures (read and drawn here, without it).
#include "imagedata.h"

#include "imagecodecs.h"
#include "propertylist.h"
#include "vslog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <dlfcn.h>
#include <png.h>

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

/// The image module, loaded on first use from beside the program; null (said once in the log)
/// when it cannot be loaded: the agent then answers without pictures.
const ImageCodecs *codecs()
{
    static const ImageCodecs *const loaded = [] () -> const ImageCodecs * {
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString module = QFileInfo(program).absolutePath() + QStringLiteral("/libmdwk-agent-images.so");
        void *handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = handle ? reinterpret_cast<ImageCodecsEntry>(::dlsym(handle, MDWK_AGENT_IMAGE_CODECS)) : nullptr;
        if (!entry) {
            VSLog::appendLog(QStringLiteral("Unable to load the image module %@: %@"), module,
                             QString::fromLocal8Bit(::dlerror()));
            return nullptr;
        }
        return entry();
    }();
    return loaded;
}

QByteArray computerImageData()
{
    const QByteArray data = themeImage(QStringLiteral("devices"), QStringLiteral("computer"));
    if (!data.isEmpty() || !codecs())
        return data;
    return codecs()->drawnComputer();
}

/// The PNG picture in `data` as a tray host takes it; null when it is no PNG or larger than a
/// tray's picture can sensibly be.
TrayPixmap pngPicture(const QByteArray &data)
{
    constexpr png_uint_32 kLargestSide = 256;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (data.isEmpty() || !png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size())))
        return TrayPixmap();
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide) {
        png_image_free(&image);
        return TrayPixmap();
    }
    image.format = PNG_FORMAT_ARGB;   // alpha, red, green, blue bytes: ARGB32 in network order
    QByteArray argb(qsizetype(PNG_IMAGE_SIZE(image)), Qt::Uninitialized);
    if (!png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return TrayPixmap();
    }
    return TrayPixmap{int(image.width), int(image.height), argb};
}

/// A spanner of 18 points a side (36 pixels) in `colour` (ARGB), for a client bundle without its
/// menu-bar pictures: a handle with round ends and a round head with its jaw cut out, each pixel
/// covered by how far its centre lies inside the shape (antialiased edges).
TrayPixmap drawnSpanner(quint32 colour)
{
    constexpr int kSide = 36;
    struct Point
    {
        double x;
        double y;
    };
    const auto length = [](Point p) { return std::hypot(p.x, p.y); };
    // Distance from p to the segment a-b.
    const auto toSegment = [&](Point p, Point a, Point b) {
        const Point ab{b.x - a.x, b.y - a.y};
        const double t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0, 1.0);
        return length({p.x - a.x - t * ab.x, p.y - a.y - t * ab.y});
    };
    const double cosine = std::cos(M_PI / 4);
    TrayPixmap picture{kSide, kSide, QByteArray(kSide * kSide * 4, '\0')};
    auto *out = reinterpret_cast<unsigned char *>(picture.argb.data());
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x, out += 4) {
            const Point p{x + 0.5, y + 0.5};
            const double handle = toSegment(p, {7, 29}, {21, 15}) - 3;
            const double head = length({p.x - 24, p.y - 12}) - 9;
            // The jaw: a 6 x 9 opening above the head's centre, turned by 45 degrees.
            const Point local{(p.x - 24) * cosine + (p.y - 12) * cosine, -(p.x - 24) * cosine + (p.y - 12) * cosine};
            const Point beyond{std::abs(local.x) - 3, std::abs(local.y + 6.5) - 4.5};
            const double jaw = length({std::max(beyond.x, 0.0), std::max(beyond.y, 0.0)}) + std::min(std::max(beyond.x, beyond.y), 0.0);
            const double covered = std::clamp(0.5 - std::min(handle, head), 0.0, 1.0) * (1 - std::clamp(0.5 - jaw, 0.0, 1.0));
            const double alpha = covered * double(colour >> 24);
            out[0] = static_cast<unsigned char>(std::lround(alpha));
            out[1] = static_cast<unsigned char>(colour >> 16);
            out[2] = static_cast<unsigned char>(colour >> 8);
            out[3] = static_cast<unsigned char>(colour);
        }
    }
    return picture;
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
    if (!codecs())
        return QByteArray();
    QString error;
    const QByteArray tiff = codecs()->scaleToTiff(data, targetWidth, targetHeight, &error);
    if (!error.isEmpty())
        VSLog::appendLog(QStringLiteral("Unable to write an image as TIFF: %@"), error);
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
        if (codecs() && codecs()->isImage(data))
            return data;
    }
    const QByteArray theme = themeImage(QStringLiteral("mimetypes"), QStringLiteral("application-x-executable"));
    if (!theme.isEmpty() || !codecs())
        return theme;
    return codecs()->drawnApplication();
}

TrayPixmap trayPicture(const QByteArray &data, quint32 colour)
{
    const TrayPixmap picture = pngPicture(data);
    return picture.isNull() ? drawnSpanner(colour) : picture;
}

} // namespace ImageData
