#pragma once

#include "result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

/// The reader of an update feed: an RSS document whose first item (the first "item" element
/// directly inside a "channel", at any depth) describes the newest offer, its "enclosure" naming
/// the download with attributes such as "url", "sparkle:version" and "sparkle:shortVersionString".
/// Outside input: a feed that is not well-formed XML is a failure, never a partial answer.
/// Thread-safe; no state.
namespace UpdateFeed {

struct Item
{
    /// The child elements of the item, in document order: name and text (elements inside them
    /// are read as their text).
    QList<QPair<QString, QString>> children;
    /// The first "enclosure" child's attributes in document order, names as written
    /// ("sparkle:version"); nothing when the item has no enclosure.
    std::optional<QList<QPair<QString, QString>>> enclosure;
};

/// The feed's first item; nothing when it has none.
Result<std::optional<Item>> firstItem(const QByteArray &feed);

} // namespace UpdateFeed
