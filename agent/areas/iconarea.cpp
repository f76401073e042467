// The computer icon and the icon cache (the menu-bar images and the small computer icon).
#include "iconarea.h"

#include "agentidentity.h"
#include "imagedata.h"
#include "vslog.h"

namespace {

struct StatusImage
{
    QString key;
    QString file;
    quint32 drawnColour;   ///< ARGB of the spanner drawn when the bundle lacks the file
};
const QList<StatusImage> kStatusImages{
    {QStringLiteral("normal"), QStringLiteral("spanner-18.png"), 0xff3c3f44},
    {QStringLiteral("highlight"), QStringLiteral("spanner-highlight-18.png"), 0xffffffff},
    {QStringLiteral("maintenance"), QStringLiteral("spanner-maintenance-18.png"), 0xffe07b00},
    {QStringLiteral("disconnected"), QStringLiteral("spanner-disconnected-18.png"), 0xff9a9ea4},
};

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

void IconArea::clearIconCache()
{
    std::scoped_lock building(m_building);
    m_iconDict.replace(Icons());
}

IconArea::Icons IconArea::iconDict() const
{
    return *m_iconDict.snapshot();
}

QByteArray IconArea::computerIcon()
{
    VSLog::appendLog(QStringLiteral("Getting computer icon..."));
    std::scoped_lock building(m_building);
    Icons icons = *m_iconDict.snapshot();
    if (icons.smallServiceIcon.isEmpty()) {
        icons.smallServiceIcon = ImageData::computerIconAt(16, 16);
        m_iconDict.replace(icons);
    }
    return icons.smallServiceIcon;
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

TrayPixmap IconArea::cachedImage(const QString &key)
{
    std::scoped_lock building(m_building);
    Icons icons = *m_iconDict.snapshot();
    if (icons.menuBar.isEmpty()) {
        const QString resources = AgentIdentity::bundlePath() + QStringLiteral("Contents/Resources/");
        for (const StatusImage &status : kStatusImages) {
            const QByteArray file = ImageData::readImageFile(resources + status.file);
            icons.menuBar.insert(status.key, ImageData::trayPicture(file, status.drawnColour));
        }
        m_iconDict.replace(icons);
    }
    return icons.menuBar.value(key);
}
