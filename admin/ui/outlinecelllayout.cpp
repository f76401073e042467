/*
 * Works out, from a cell's frame and sizes measured by the caller, where the image, the editor and
 * the text lines go; the functions keep no state.
 */
#include "outlinecelllayout.h"

#include <cmath>

namespace OutlineCellLayout {

QSizeF checkCellSize(const QSizeF &baseSize, const QSizeF &imageSize)
{
    return QSizeF(baseSize.width() + (imageSize.isEmpty() ? 0 : imageSize.width()) + 3, baseSize.height());
}

QRectF checkImageDrawRect(const QRectF &frame, const QSizeF &imageSize)
{
    if (imageSize.isEmpty())
        return {};
    // Flipped view: the image's bottom edge sits at y + ceil((height + image height) / 2).
    const qreal bottom = frame.y() + std::ceil((frame.height() + imageSize.height()) / 2);
    return QRectF(frame.x() + 25, bottom - imageSize.height(), imageSize.width(), imageSize.height());
}

QRectF checkEditorFrame(const QRectF &frame, qreal imageWidth)
{
    // An image 16 wide moves the left edge by 23 and leaves the right edge in place, so the width
    // shrinks by 23.
    const qreal cut = imageWidth + 7;
    return frame.adjusted(cut, 0, 0, 0);
}

CheckCellText checkCellText(const QRectF &frame, qreal titlePointSize, bool hasSubtitle, qreal subtitleHeight,
                            bool hasSubtitle2, qreal subtitle2Height)
{
    const qreal p = titlePointSize;
    qreal ty = frame.y() + 3 + std::ceil((frame.height() - p) / 2);
    // Frame at y 0, 40 high, p 12: ty starts at 17 and a first subtitle lifts it to 2. The title
    // is then 18 high and the subtitle starts at 18.
    if (hasSubtitle)
        ty -= p + 3;
    CheckCellText text;
    text.title = QRectF(frame.x() + 30, ty, frame.width() - 30, p + 6);
    const qreal below = ty + p + 4;
    if (hasSubtitle)
        text.subtitle = QRectF(frame.x() + 30, below, frame.width() - 30, subtitleHeight);
    if (hasSubtitle2)
        text.subtitle2 = QRectF(frame.x() + 30, below + (hasSubtitle ? subtitleHeight : 0), frame.width() - 30,
                                subtitle2Height);
    return text;
}

} // namespace OutlineCellLayout
