#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

/// The geometry and colours of the client outline's badge cell: a leading 16-point icon, the
/// title, and at the right end one trailing element (a count badge, a badge image on a plate, a
/// clickable second icon or a spinner). Plain arithmetic on frames in view coordinates (y grows
/// downwards), so it is tested without drawing.
namespace BadgeCellLayout {

constexpr qreal kIconSize = 16;
constexpr qreal kImage2Size = 14;
constexpr qreal kBadgeImageSize = 12;
constexpr qreal kBadgeHeight = 14;
constexpr qreal kMinimumWidthForBadge = 60;   // a count badge needs a wider frame than this

struct Badge
{
    QRectF plate;        // the rounded plate (14 high, its top at the frame's top)
    qreal textStart = 0; // where the count's text (or the badge image, 2 points earlier) begins
    qreal width = 0;     // what the trailing element takes from the title: plate width + 6
};

/// The trailing element's place for a count text `textWidth` wide in `frame`.
Badge badge(const QRectF &frame, qreal textWidth);

/// Whether the cell draws a trailing element: a count badge in a frame wider than 60 points, or
/// a second icon, or a spinner.
bool drawsTrailing(qreal frameWidth, bool hasBadge, bool hasImage2, bool hasSpinner);

/// Where the leading icon goes (16 x 16 at the frame's origin).
QRectF iconRect(const QRectF &frame);
/// Where the title goes, beside the icon when there is one, before the trailing element.
QRectF titleRect(const QRectF &frame, bool hasIcon, qreal trailingWidth);
/// Where the second icon is drawn (its top-left corner); one point lower and to the right while
/// it is pressed.
QPointF image2Origin(const Badge &badge, qreal frameY, bool pressed);
/// The second icon's click area: the icon's rectangle moved to the right end of the cell, grown
/// by 5 points on every side (26 x 26 for the 16-point icon).
QRectF clickArea(const QRectF &iconRect, qreal cellWidth);

enum class TitleColour { Disabled, Error, Highlighted, Normal };
TitleColour titleColour(bool disabled, bool hasError, bool hasSpinner, bool highlighted);

struct BadgeColours
{
    QColor fill;
    QColor text;
};
/// The plate and text colours by the main window's visibility, whether the outline has the
/// keyboard focus and whether the row is selected. `selection` stands for the platform's
/// selected-control colour, `disabledText` for its disabled text colour.
BadgeColours badgeColours(bool mainWindowVisible, bool viewHasFocus, bool highlighted, const QColor &selection,
                          const QColor &disabledText);

/// The count as drawn: "%d".
QString countText(quint32 count);

} // namespace BadgeCellLayout

/// A press on the second icon, followed until the mouse goes up: pressed while the pointer is
/// inside the click area, a click only when it goes up inside. Dragging out and back in presses
/// again. Main thread.
class BadgeClickTracker
{
public:
    /// A press at `point`: tracking starts when it is inside `area` (true); otherwise the press is
    /// left to the view.
    bool press(const QPointF &point, const QRectF &area);
    /// The pointer moved with the button down.
    void move(const QPointF &point);
    /// The button went up: true when this is a click on the icon.
    bool release(const QPointF &point);

    bool isTracking() const { return m_tracking; }
    /// Whether the icon is drawn pressed.
    bool isPressed() const { return m_pressed; }

private:
    QRectF m_area;
    bool m_tracking = false;
    bool m_pressed = false;
};
