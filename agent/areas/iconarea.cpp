// The computer icon and the icon cache (the menu-bar images and the small computer icon).
#include "iconarea.h"

#include "agentidentity.h"
#include "imagedata.h"
#include "vslog.h"

#include <QImage>
#include <QPainter>

namespace {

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
    painter.translate(24, 12);
    painter.rotate(45);
    painter.drawRect(QRectF(-3, -11, 6, 9));
    painter.end();
    image.setDevicePixelRatio(2);
    return image;
}

/// A requested size from the wire: {"width", "height"}, [width, height] or the text "{w, h}".
std::optional<std::pair<double, double>> sizeFrom(const QVariant &value)
{
    QVariantList parts;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        parts = {map.value(QStringLiteral("width")), map.value(QStringLiteral("height"))};
    } else if (value.typeId() == QMetaType::QVariantList) {
        parts = value.toList();
    } else if (value.typeId() == QMetaType::QString) {
        QString text = value.toString().trimmed();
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

IconArea::IconArea(std::shared_ptr<AgentContext> context) : m_context(std::move(context)) {}

void IconArea::setupIconDict()
{
    const QString resources = AgentIdentity::bundlePath() + QStringLiteral("Contents/Resources/");
    QVariantMap icons;
    for (const StatusImage &status : kStatusImages) {
        const QImage image = QImage::fromData(ImageData::readImageFile(resources + status.file));
        icons.insert(status.key, image.isNull() ? drawnSpanner(status.drawnColour) : image);
    }
    const QByteArray small = ImageData::computerIconAt(16, 16);
    if (!small.isEmpty())
        icons.insert(QStringLiteral("smallServiceIcon"), small);
    m_iconDict.replace(icons);
}

void IconArea::clearIconCache()
{
    m_iconDict.replace(QVariantMap());
}

QVariantMap IconArea::iconDict() const
{
    return *m_iconDict.snapshot();
}

QByteArray IconArea::computerIcon()
{
    VSLog::appendLog(QStringLiteral("Getting computer icon..."));
    if (m_iconDict.snapshot()->isEmpty())
        setupIconDict();
    return m_iconDict.snapshot()->value(QStringLiteral("smallServiceIcon")).toByteArray();
}

QByteArray IconArea::computerIconOfSize(const QVariant &size)
{
    const auto requested = sizeFrom(size);
    if (!requested) {
        VSLog::appendLog(QStringLiteral("Invalid icon size %@"), size);
        return QByteArray();
    }
    return ImageData::computerIconAt(requested->first, requested->second);
}

QImage IconArea::cachedImage(const QString &key)
{
    if (m_iconDict.snapshot()->isEmpty())
        setupIconDict();
    return m_iconDict.snapshot()->value(key).value<QImage>();
}
