/*
 * Works out the geometry and colours of an outline cell and follows a mouse press on its second
 * icon, without painting anything. badge() comes first: its width is what titleRect() gives up at
 * the right, and its text start places the second icon. The layout functions keep no state, so
 * equal input gives equal positions for painting and hit testing. The click tracker does keep
 * state, from press() to release().
 */
#include "badgecelllayout.h"

namespace BadgeCellLayout {

Badge badge(const QRectF &frame, qreal textWidth)
{
    Badge result;
    qreal plateWidth = 0;
    qreal left = 0;
    // In a frame 100 wide at x 0, a text 20 wide gets a plate of 26 at 69 with its text at 73. A
    // text 7 wide gets the fixed plate of 20 at 75 with its text at 81. Both plates end at 95, 5
    // short of the edge.
    if (textWidth >= 8) {
        plateWidth = textWidth + 6;
        left = frame.x() + frame.width() - 5 - plateWidth;
        result.textStart = left + 4;
    } else {
        // One digit: a round badge of fixed width.
        plateWidth = 20;
        left = frame.x() + frame.width() - 25;
        result.textStart = left + 6;
    }
    result.plate = QRectF(left, frame.y(), plateWidth, kBadgeHeight);
    // The 5 points right of the plate and 1 between it and the title.
    result.width = plateWidth + 6;
    return result;
}

bool drawsTrailing(qreal frameWidth, bool hasBadge, bool hasImage2, bool hasSpinner)
{
    // Only the count gives way in a narrow cell; a second icon or a spinner is drawn at any width.
    return (hasBadge && frameWidth > kMinimumWidthForBadge) || hasImage2 || hasSpinner;
}

QRectF iconRect(const QRectF &frame)
{
    return QRectF(frame.x(), frame.y(), kIconSize, kIconSize);
}

QRectF titleRect(const QRectF &frame, bool hasIcon, qreal trailingWidth)
{
    // With an icon, a frame 196 wide and a trailing width of 26 leave the title 150. The top moves
    // down by 1 and the height shrinks by 1, so the bottom edge stays.
    if (hasIcon)
        return QRectF(frame.x() + 20, frame.y() + 1, frame.width() - (trailingWidth + 20), frame.height() - 1);
    return QRectF(frame.x(), frame.y() + 1, frame.width() - trailingWidth, frame.height() - 1);
}

QPointF image2Origin(const Badge &badge, qreal frameY, bool pressed)
{
    // The original composited in a flipped view from the image's bottom-left corner at
    // (text start - 2, y + 13); its top-left is one image height (14) higher.
    const QPointF bottomLeft = pressed ? QPointF(badge.textStart - 1, frameY + 14) : QPointF(badge.textStart - 2, frameY + 13);
    // With the height of 14, the top lies at y - 1 normally and at y when pressed.
    return QPointF(bottomLeft.x(), bottomLeft.y() - kImage2Size);
}

QRectF clickArea(const QRectF &iconRect, qreal cellWidth)
{
    // An icon 16 wide in a cell of 196 moves right by 180, flush with the cell's right edge, and
    // then grows by 5 on each side to 26 by 26.
    return iconRect.translated(cellWidth - iconRect.width(), 0).adjusted(-5, -5, 5, 5);
}

TitleColour titleColour(bool disabled, bool hasError, bool hasSpinner, bool highlighted)
{
    // The order is the precedence: disabled wins over error, and error over selection, so a
    // selected row with an error keeps its red title.
    if (disabled)
        return TitleColour::Disabled;
    if (hasError || hasSpinner)
        return TitleColour::Error;
    return highlighted ? TitleColour::Highlighted : TitleColour::Normal;
}

BadgeColours badgeColours(bool mainWindowVisible, bool viewHasFocus, bool highlighted, const QColor &selection,
                          const QColor &disabledText)
{
    const QColor white(Qt::white);
    // Tested first, so focus makes no difference while the window is hidden.
    if (!mainWindowVisible)
        return highlighted ? BadgeColours{white, disabledText} : BadgeColours{disabledText, white};
    if (viewHasFocus)
        return highlighted ? BadgeColours{white, selection} : BadgeColours{QColor::fromRgbF(0.53f, 0.60f, 0.74f), white};
    return highlighted ? BadgeColours{white, QColor::fromRgbF(0.51f, 0.58f, 0.72f)} : BadgeColours{disabledText, white};
}

QString countText(quint32 count)
{
    return QString::number(count);
}

} // namespace BadgeCellLayout

bool BadgeClickTracker::press(const QPointF &point, const QRectF &area)
{
    // The area is kept for the whole gesture, so later moves and the release are judged against
    // the place where the press began.
    m_area = area;
    m_tracking = area.contains(point);
    m_pressed = m_tracking;
    return m_tracking;
}

void BadgeClickTracker::move(const QPointF &point)
{
    // Leaving the area only lifts the pressed look; tracking goes on, and coming back presses the
    // icon again.
    if (m_tracking)
        m_pressed = m_area.contains(point);
}

bool BadgeClickTracker::release(const QPointF &point)
{
    // Decided before the state is reset: a click needs both the press and the release inside the
    // area.
    const bool click = m_tracking && m_area.contains(point);
    m_tracking = false;
    m_pressed = false;
    return click;
}
