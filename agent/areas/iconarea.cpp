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

/// The menu-bar pictures: the client bundle's files, else a spanner drawn in each state's colour.
QMap<QString, TrayPixmap> bundleMenuBarPictures()
{
    const QString resources = AgentIdentity::bundlePath() + QStringLiteral("Contents/Resources/");
    QMap<QString, TrayPixmap> pictures;
    for (const StatusImage &status : kStatusImages) {
        const QByteArray file = ImageData::readImageFile(resources + status.file);
        pictures.insert(status.key, ImageData::trayPicture(file, status.drawnColour));
    }
    return pictures;
}

} // namespace

IconArea::IconArea()
    : IconArea(Painters{bundleMenuBarPictures, ImageData::computerIconAt})
{
}

IconArea::IconArea(Painters painters)
    : m_painters(std::move(painters))
{
}

void IconArea::clearIconCache()
{
    m_cache.withLock([](Cache &cache) {
        cache.icons = Icons();
        ++cache.generation;
    });
}

IconArea::Icons IconArea::iconDict() const
{
    return m_cache.withLock([](const Cache &cache) { return cache.icons; });
}

QByteArray IconArea::computerIcon()
{
    VSLog::appendLog(QStringLiteral("Getting computer icon..."));
    const Cache before = m_cache.snapshot();
    if (!before.icons.smallServiceIcon.isEmpty())
        return before.icons.smallServiceIcon;
    // Drawn without the lock; two threads that ask at once may both draw it, and the first kept wins.
    const QByteArray drawn = m_painters.computerIcon(16, 16);
    return m_cache.withLock([&](Cache &cache) {
        if (cache.generation != before.generation)
            return drawn;   // cleared meanwhile: the next one asked for is made afresh
        if (cache.icons.smallServiceIcon.isEmpty())
            cache.icons.smallServiceIcon = drawn;
        return cache.icons.smallServiceIcon;
    });
}

QByteArray IconArea::computerIconOfSize(const QVariant &size)
{
    const auto requested = sizeFrom(size);
    if (!requested) {
        VSLog::appendLog(QStringLiteral("Invalid icon size %@"), size);
        return QByteArray();
    }
    return m_painters.computerIcon(requested->first, requested->second);
}

TrayPixmap IconArea::cachedImage(const QString &key)
{
    const Cache before = m_cache.snapshot();
    if (!before.icons.menuBar.isEmpty())
        return before.icons.menuBar.value(key);
    const QMap<QString, TrayPixmap> made = m_painters.menuBar();
    return m_cache.withLock([&](Cache &cache) {
        if (cache.generation == before.generation && cache.icons.menuBar.isEmpty())
            cache.icons.menuBar = made;
        return cache.generation == before.generation ? cache.icons.menuBar.value(key) : made.value(key);
    });
}
