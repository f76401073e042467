#pragma once

#include "synchronized.h"
#include "traypixmap.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

/// The computer icon and the icon cache: the menu-bar images ("normal", "highlight",
/// "maintenance", "disconnected": the client bundle's files, else a drawn spanner) and the small
/// computer icon ("smallServiceIcon", TIFF data). Any thread.
///
/// Nothing is drawn before a picture is asked for: a service start only empties the cache, and
/// the first picture asked for builds its part afresh from the client bundle: the menu-bar
/// pictures when a tray host shows the item, the small computer icon when a console asks for it.
/// A part is built outside the cache's lock and added to what the cache holds then, so the main
/// thread's menu-bar pictures never wait for a serving thread's computer icon (or the reverse).
class IconArea final
{
public:
    struct Icons
    {
        QMap<QString, TrayPixmap> menuBar;   // by state
        QByteArray smallServiceIcon;         // TIFF
        bool isEmpty() const { return menuBar.isEmpty() && smallServiceIcon.isEmpty(); }
    };
    /// How the parts are made (the client bundle's files and the desktop's pictures by default).
    struct Painters
    {
        std::function<QMap<QString, TrayPixmap>()> menuBar;
        std::function<QByteArray(double width, double height)> computerIcon;
    };

    IconArea();
    explicit IconArea(Painters painters);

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
    struct Cache
    {
        Icons icons;
        quint64 generation = 0;   // counts the clears: a part built before one is not kept
    };

    const Painters m_painters;
    Synchronized<Cache> m_cache;
};
