#pragma once

#include "published.h"

#include "traypixmap.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

/// The computer icon and the icon cache: the menu-bar images ("normal", "highlight",
/// "maintenance", "disconnected": the client bundle's files, else a drawn spanner) and the small
/// computer icon ("smallServiceIcon", TIFF data). The cache is replaced whole; any thread.
///
/// Nothing is drawn before a picture is asked for: a service start only empties the cache, and
/// the first picture asked for builds its part afresh from the client bundle: the menu-bar
/// pictures when a tray host shows the item, the small computer icon when a console asks for it.
class IconArea final
{
public:
    struct Icons
    {
        QMap<QString, TrayPixmap> menuBar;   // by state
        QByteArray smallServiceIcon;         // TIFF
        bool isEmpty() const { return menuBar.isEmpty() && smallServiceIcon.isEmpty(); }
    };

    /// Empties the cache: the next picture asked for is made afresh.
    void clearIconCache();
    Icons iconDict() const;
    /// The menu-bar picture `key`, making the menu-bar pictures when the cache has none.
    TrayPixmap cachedImage(const QString &key);
    /// The cached 16 x 16 computer icon (made when the cache has none), TIFF data.
    QByteArray computerIcon();
    /// The computer icon drawn afresh at a size from the wire ({"width", "height"}, [w, h] or
    /// "{w, h}"), each side clamped to 1 ... 1024 points; empty for a size that is no size.
    QByteArray computerIconOfSize(const QVariant &size);

private:
    Published<Icons> m_iconDict;
    std::mutex m_building;   // one change of the cache at a time (a part is added to what is there)
};
