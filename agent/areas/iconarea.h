#pragma once

#include "agentcontext.h"
#include "published.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

/// The computer icon and the icon cache: the menu-bar images ("normal", "highlight",
/// "maintenance", "disconnected": the client bundle's files, else a drawn spanner) and the small
/// computer icon ("smallServiceIcon", TIFF data). The cache is replaced whole; any thread.
class IconArea final
{
public:
    explicit IconArea(std::shared_ptr<AgentContext> context);

    /// Builds the cache afresh from the client bundle.
    void setupIconDict();
    void clearIconCache();
    QVariantMap iconDict() const;
    /// The menu-bar image `key`, building the cache when it is empty.
    QImage cachedImage(const QString &key);
    /// The cached 16 x 16 computer icon (building the cache when empty), TIFF data.
    QByteArray computerIcon();
    /// The computer icon drawn afresh at a size from the wire ({"width", "height"}, [w, h] or
    /// "{w, h}"), each side clamped to 1 ... 1024 points; empty for a size that is no size.
    QByteArray computerIconOfSize(const QVariant &size);

private:
    const std::shared_ptr<AgentContext> m_context;
    Published<QVariantMap> m_iconDict;
};
