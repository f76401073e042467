#pragma once

#include <QRectF>
#include <QSizeF>

/// The geometry of the outlines' check-box cell: the box, an image, a title and up to two
/// subtitle lines (`VSOutlineImageCheckCell`). View coordinates, y downwards. (The heading cell
/// of the client outline needs none: the outline does not indent its root, so the heading starts
/// at the view's edge.)
namespace OutlineCellLayout {

/// The cell's size: the check box's own size widened by the image's width + 3 (by 3 without one).
QSizeF checkCellSize(const QSizeF &baseSize, const QSizeF &imageSize);
/// Where the image is drawn: its left edge 25 points in (after the box), centred vertically.
QRectF checkImageDrawRect(const QRectF &frame, const QSizeF &imageSize);
/// The frame left to the field editor: the box and the image cut off on the left.
QRectF checkEditorFrame(const QRectF &frame, qreal imageWidth);

struct CheckCellText
{
    QRectF title;       // 30 points in
    QRectF subtitle;    // empty without a first subtitle
    QRectF subtitle2;   // empty without a second subtitle
};
/// The title and subtitle lines for a title font of `titlePointSize` (p), subtitles measured
/// `subtitleHeight` and `subtitle2Height` high. The title moves up by p + 3 to make room for a
/// first subtitle; a second subtitle alone leaves it where it is.
CheckCellText checkCellText(const QRectF &frame, qreal titlePointSize, bool hasSubtitle, qreal subtitleHeight,
                            bool hasSubtitle2, qreal subtitle2Height);

} // namespace OutlineCellLayout
