/*
 * Paints the outline's rows from the look that a callback supplies for each index, and works out
 * where a click on the second icon counts. A heading is drawn on its own; for other rows the style
 * draws the background, then come the trailing element, the icon and finally the title in the
 * width left over. Positions and colour choices come from BadgeCellLayout, and this code turns
 * them into painter calls. Painting and the view's animation share the spinner state: painting
 * notes that a spinner was shown, and advanceSpinner() moves the step on and clears that note.
 */
#include "badgecelldelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Both the number of spokes, 30 degrees apart, and the number of steps in a full turn.
constexpr int kSpinnerSpokes = 12;

QColor titleColour(BadgeCellLayout::TitleColour colour, const QPalette &palette)
{
    switch (colour) {
    case BadgeCellLayout::TitleColour::Disabled:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case BadgeCellLayout::TitleColour::Error:
        return QColor(200, 20, 20);
    case BadgeCellLayout::TitleColour::Highlighted:
        return palette.color(QPalette::HighlightedText);
    // Normal leaves the switch for the return below, which also gives a colour for a value outside
    // the enumeration.
    case BadgeCellLayout::TitleColour::Normal:
        break;
    }
    return palette.color(QPalette::Text);
}

// The frame the cell draws in: the item's rectangle without the view's decoration margin.
QRectF cellFrame(const QRect &rect)
{
    // For a cell of 200 by 20 at the origin this gives 196 by 18 at (2, 1). Painting and
    // clickArea() both start from it, so a change here moves the drawing and the click area
    // together.
    return QRectF(rect).adjusted(2, 1, -2, -1);
}
} // namespace

// The callback must be callable: sizeHint(), paint() and rowLook() call it without a test, and an
// empty std::function throws.
BadgeCellDelegate::BadgeCellDelegate(LookProvider rowLook, QObject *parent)
    : QStyledItemDelegate(parent), m_rowLook(std::move(rowLook))
{
}

QSize BadgeCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowLook look = m_rowLook(index);
    const QFontMetrics metrics(option.font);
    const int textWidth = metrics.horizontalAdvance(look.title);
    // The 20 is the title's offset past the icon, and the 40 is room for the trailing element and
    // the frame's margins. The margins take 4, so a trailing width of up to 36 fits beside the
    // full title, which is a count 24 wide with its plate and gap.
    return QSize(textWidth + 20 + 40, std::max(20, metrics.height() + 4));
}

bool BadgeCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // The base class would turn the check state on a click beside the icon or on Space.
    Q_UNUSED(event) Q_UNUSED(model) Q_UNUSED(option) Q_UNUSED(index)
    return false;
}

void BadgeCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const RowLook look = m_rowLook(index);
    // The view uses one painter for many rows, so both ways out of this method restore it;
    // otherwise font, pen and render hint would carry over to the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF frame = cellFrame(option.rect);
    if (look.heading) {
        // The heading: a small bold grey title at the outline's edge, no selection or focus look.
        QFont font = option.font;
        font.setBold(true);
        // A 10-point view font gives a heading of 8.5 points.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
        painter->drawText(frame.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, look.title);
        painter->restore();
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption() has filled in the model's text, icon and check state. They are taken out
    // so that the style draws only the background with its selection and focus look; otherwise the
    // title and icon would appear twice.
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget *widget = option.widget;
    // An option may come without a widget, and then the application's style draws.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    const bool highlighted = option.state & QStyle::State_Selected;

    // Stays 0 when nothing trails, which leaves the title the whole width.
    qreal trailing = 0;
    BadgeCellLayout::Badge badge;
    if (BadgeCellLayout::drawsTrailing(frame.width(), look.hasBadge, !look.image2.isNull(), look.spinner)) {
        QFont bold = option.font;
        bold.setBold(true);
        // Measured in the same bold font that paintBadge() draws with. It is also needed for a
        // spinner or second icon, because they take their place from the badge's plate and text
        // start; a count of 0 measures as "0".
        const qreal textWidth = QFontMetricsF(bold).horizontalAdvance(BadgeCellLayout::countText(look.badgeCount));
        // The trailing element sits in the vertical middle of the row.
        const QRectF badgeFrame(frame.x(), frame.y() + (frame.height() - BadgeCellLayout::kBadgeHeight) / 2, frame.width(),
                                BadgeCellLayout::kBadgeHeight);
        badge = BadgeCellLayout::badge(badgeFrame, textWidth);
        trailing = badge.width;
        paintBadge(painter, option, look, badgeFrame, badge, m_pressedIndex.isValid() && m_pressedIndex == index);
    }

    const auto colour = BadgeCellLayout::titleColour(look.disabled, look.hasError, look.spinner, highlighted);
    // Centres the icon: in a frame 18 high, a 16-point icon starts 1 below the top. iconRect()
    // uses only the position of this area, not its size.
    const QRectF iconArea(frame.x(), frame.y() + (frame.height() - BadgeCellLayout::kIconSize) / 2, frame.width(),
                          frame.height());
    if (!look.icon.isNull())
        painter->drawImage(BadgeCellLayout::iconRect(iconArea), look.icon);
    const QRectF title = BadgeCellLayout::titleRect(frame, !look.icon.isNull(), trailing);
    QFont font = option.font;
    font.setBold(look.group);
    painter->setFont(font);
    painter->setPen(titleColour(colour, option.palette));
    // Shortened with the metrics of the font it is drawn in, since a group's bold name is wider
    // than the plain one. Cutting the width to a whole number errs on the narrow side, so the text
    // does not reach the trailing element.
    const QString elided = QFontMetrics(font).elidedText(look.title, Qt::ElideRight, int(title.width()));
    painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
    painter->restore();
    // The flag is only set here and not cleared, so one spinning row is enough whatever rows are
    // painted after it.
    if (look.spinner)
        m_spinnersShown = true;
}

// Draws exactly one trailing element, and the order of the tests is the precedence: spinner, badge
// image, second icon, count. A row with both a count and a second icon therefore shows only the
// icon.
void BadgeCellDelegate::paintBadge(QPainter *painter, const QStyleOptionViewItem &option, const RowLook &look,
                                   const QRectF &frame, const BadgeCellLayout::Badge &badge, bool pressed) const
{
    const QWidget *widget = option.widget;
    // Without a widget the window counts as hidden and the view as unfocused.
    const bool mainWindowVisible = widget && widget->window()->isVisible();
    const bool focused = widget && widget->hasFocus();
    const auto colours = BadgeCellLayout::badgeColours(mainWindowVisible, focused, option.state & QStyle::State_Selected,
                                                       option.palette.color(QPalette::Highlight),
                                                       option.palette.color(QPalette::Disabled, QPalette::Text));
    QPainterPath plate;
    plate.addRoundedRect(badge.plate, 7, 7);
    if (look.spinner) {
        // The square takes the smaller of the two measures, so that the spinner stays round and
        // within the plate's width, centred on the plate.
        const qreal side = std::min(badge.plate.width(), frame.height() + 2);
        const QRectF square(badge.plate.center().x() - side / 2, badge.plate.center().y() - side / 2, side, side);
        paintSpinner(painter, square, option.palette.color(QPalette::Text));
        return;
    }
    if (look.usesBadgeImage && !look.badgeImage.isNull()) {
        painter->fillPath(plate, colours.fill);
        const QRectF image(badge.textStart - 2, frame.y() + 1, BadgeCellLayout::kBadgeImageSize,
                           BadgeCellLayout::kBadgeImageSize);
        painter->drawImage(image, look.badgeImage);
        return;
    }
    if (look.image2.isNull()) {
        if (!look.hasBadge)
            return;
        painter->fillPath(plate, colours.fill);
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(colours.text);
        painter->drawText(QRectF(badge.textStart, frame.y(), badge.plate.right() - badge.textStart, frame.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, BadgeCellLayout::countText(look.badgeCount));
        return;
    }
    const QPointF origin = BadgeCellLayout::image2Origin(badge, frame.y(), pressed);
    painter->drawImage(QRectF(origin, QSizeF(BadgeCellLayout::kImage2Size, BadgeCellLayout::kImage2Size)), look.image2);
}

void BadgeCellDelegate::paintSpinner(QPainter *painter, const QRectF &square, const QColor &colour) const
{
    painter->save();
    painter->translate(square.center());
    // A square of side 16 gives spokes from 3.15 to 7 from the centre. The 1 taken off leaves room
    // for the round cap, which reaches 0.75 past the end of a pen 1.5 wide.
    const qreal outer = square.width() / 2 - 1;
    const qreal inner = outer * 0.45;
    for (int spoke = 0; spoke < kSpinnerSpokes; ++spoke) {
        // Age 0 is the spoke at the current step, drawn at full strength. Adding the spoke count
        // keeps the remainder from going negative: at step 3, spoke 1 gives (1 - 3 + 12) % 12 = 10
        // and an opacity of about 0.17. Spoke 2 has age 11 and would get 0.08, which is raised to
        // 0.15 so that it stays visible.
        const int age = (spoke - m_spinnerStep + kSpinnerSpokes) % kSpinnerSpokes;
        QColor shade = colour;
        shade.setAlphaF(std::max(0.15f, 1.0f - float(age) / kSpinnerSpokes));
        painter->setPen(QPen(shade, std::max(1.5, outer / 5), Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * spoke / kSpinnerSpokes;
        // Angle 0 points up, because y grows downwards and the cosine is negated. Spoke 3, at a
        // quarter turn, points right, so rising numbers run clockwise.
        painter->drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                          QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
    painter->restore();
}

void BadgeCellDelegate::advanceSpinner()
{
    // Steps backwards through the spokes: the brightest one runs clockwise.
    m_spinnerStep = (m_spinnerStep + 1) % kSpinnerSpokes;
    // Rows painted from now on set it again. The owner has to read spinnersShown() before this
    // call, as afterwards it is false until a spinner is painted.
    m_spinnersShown = false;
}

// Rebuilds the icon rectangle just as paint() does, and the layout then moves it to the right end.
// The two calculations have to stay alike.
QRectF BadgeCellDelegate::clickArea(const QRect &cellRect)
{
    const QRectF frame = cellFrame(cellRect);
    const QRectF icon = BadgeCellLayout::iconRect(
        QRectF(frame.x(), frame.y() + (frame.height() - BadgeCellLayout::kIconSize) / 2, frame.width(), frame.height()));
    return BadgeCellLayout::clickArea(icon, frame.width());
}
