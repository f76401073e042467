#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

class AdminCore;
class QAction;

/// The software update toolbar item's picture: the update icon, with the number of available
/// updates (every workstation's and the console's own) on a badge in its upper right corner.
/// Painting only; any thread that may paint on images.
namespace UpdateBadge {

/// The sum of the counts by host (numbers above 0; anything else counts nothing).
qint64 total(const QVariantMap &counts);

/// Where the badge goes on an image of `image` size for a number whose text measures `text`:
/// its side s is the larger of the text's width and height plus 10; the plate is s - 5 wide
/// and s high, in the upper right corner with 5 points of the icon to its right; the text is
/// centred on the plate.
struct Geometry
{
    QRectF plate;
    QRectF text;
};
Geometry geometry(const QSizeF &image, const QSizeF &text);

/// A copy of `image` with `number` on the badge (white bold text on the "Badge" plate).
QImage addBadgeToImage(const QImage &image, int number);

/// The toolbar item's picture at 128 x 128 points: the plain icon for a total of 0 or less,
/// else the badged copy.
QImage softwareUpdateIcon(qint64 total);

/// Keeps the toolbar item's picture on the console's update counts (every workstation's and the
/// console's own): drawn now and again at every change. The item's property "updateCount" holds
/// the total shown. Main thread; `core` outlives the item.
void follow(QAction *item, AdminCore &core);

} // namespace UpdateBadge
