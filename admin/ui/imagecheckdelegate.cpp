/*
 * Draws and operates an outline cell made of a check box, an optional picture, a title and up to
 * two subtitles. The delegate keeps no state: each call reads the model's roles again, and a click
 * writes the new check state back through setData(). Painting, size and editor placement share
 * imageSizeOf() and the OutlineCellLayout helpers, while painting and clicking share
 * checkBoxRect(). A change to the geometry therefore has to be made in the shared function, or the
 * parts drift apart.
 */
#include "imagecheckdelegate.h"

#include "outlinecelllayout.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kBox = 14;

// Reports a fixed 16 by 16 for a usable picture, whatever its real size. Otherwise the result is a
// default QSizeF, whose isEmpty() is true; callers use that as the test for "no picture".
QSizeF imageSizeOf(const QModelIndex &index)
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull())
        return QSizeF(16, 16);
    if (decoration.canConvert<QImage>() && !decoration.value<QImage>().isNull())
        return QSizeF(16, 16);
    return {};
}

// Meant to be called once imageSizeOf() has found a picture. Images and pixmaps are scaled here,
// so 64 by 64 becomes 16 by 16; with an icon, QIcon chooses the best source itself.
QPixmap pixmapOf(const QModelIndex &index)
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.typeId() == QMetaType::QImage)
        return QPixmap::fromImage(decoration.value<QImage>().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (decoration.typeId() == QMetaType::QPixmap)
        return decoration.value<QPixmap>().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return decoration.value<QIcon>().pixmap(16, 16);
}
} // namespace

ImageCheckDelegate::ImageCheckDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QRect ImageCheckDelegate::checkBoxRect(const QRect &cell)
{
    // The box sits 4 pixels in and is centred vertically: in a cell at y 20 with height 24 it
    // starts at 20 + (24 - 14) / 2 = 25.
    return QRect(cell.x() + 4, cell.y() + (cell.height() - kBox) / 2, kBox, kBox);
}

QSize ImageCheckDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics metrics(option.font);
    const QSizeF base(30 + metrics.horizontalAdvance(index.data().toString()), metrics.height() + 6);
    // Only the width comes from the layout helper; the height is added up here. With a font height
    // of 15 the title needs 21, one subtitle makes it 36 and two make it 51, and the result is at
    // least 20. Subtitle widths are not counted, so long ones are elided when painted.
    int height = int(base.height());
    if (!index.data(SubtitleRole).toString().isEmpty())
        height += metrics.height();
    if (!index.data(Subtitle2Role).toString().isEmpty())
        height += metrics.height();
    const QSizeF size = OutlineCellLayout::checkCellSize(base, imageSizeOf(index));
    return QSize(int(size.width()), std::max(height, 20));
}

void ImageCheckDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With text, icon and check indicator removed, the style draws just the item's background,
    // including the selection. It has to come first, as everything below is painted over it.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    QStyleOptionButton box;
    box.rect = checkBoxRect(option.rect);
    box.state = QStyle::State_Enabled;
    // A missing check state converts to 0, which is Qt::Unchecked, so such an item shows an empty
    // box.
    switch (Qt::CheckState(index.data(Qt::CheckStateRole).toInt())) {
    case Qt::Checked:
        box.state |= QStyle::State_On;
        break;
    case Qt::PartiallyChecked:
        box.state |= QStyle::State_NoChange;
        break;
    case Qt::Unchecked:
        box.state |= QStyle::State_Off;
        break;
    }
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    const QRectF frame(option.rect);
    const QSizeF imageSize = imageSizeOf(index);
    if (!imageSize.isEmpty())
        painter->drawPixmap(OutlineCellLayout::checkImageDrawRect(frame, imageSize).toRect(), pixmapOf(index));

    const QString subtitle = index.data(SubtitleRole).toString();
    const QString subtitle2 = index.data(Subtitle2Role).toString();
    QFont small = option.font;
    // Subtitles use 85 percent of the title's size: 10 points become 8.5.
    small.setPointSizeF(option.font.pointSizeF() * 0.85);
    const qreal smallHeight = QFontMetricsF(small).height();
    const auto text = OutlineCellLayout::checkCellText(frame, QFontMetricsF(option.font).height() - 3, !subtitle.isEmpty(),
                                                       smallHeight, !subtitle2.isEmpty(), smallHeight);
    const bool selected = option.state & QStyle::State_Selected;
    // The title starts after the image when there is one.
    const qreal shift = imageSize.isEmpty() ? 0 : imageSize.width() + 4;
    // The view uses the same painter for its other cells, so the font and pen set below must not
    // outlast this call.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Only the left edge moves. With a picture it moves by 16 + 4 = 20 pixels, which also narrows
    // the rectangle by 20, and the text is elided to that smaller width.
    const QRectF title = text.title.adjusted(shift, 0, 0, 0);
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, int(title.width())));
    painter->setFont(small);
    painter->setPen(selected ? QColor(Qt::white) : QColor(Qt::gray));
    for (const auto &[rect, line] : {std::pair{text.subtitle, subtitle}, std::pair{text.subtitle2, subtitle2}}) {
        if (line.isEmpty())
            continue;
        const QRectF shifted = rect.adjusted(shift, 0, 0, 0);
        painter->drawText(shifted, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(small).elidedText(line, Qt::ElideRight, int(shifted.width())));
    }
    painter->restore();
}

void ImageCheckDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The field editor never covers the box and the image.
    const QSizeF imageSize = imageSizeOf(index);
    const qreal imageWidth = imageSize.isEmpty() ? 0 : imageSize.width() + 4;
    // The reserved width is 16 for the box alone, or 16 + 20 = 36 with a picture.
    editor->setGeometry(OutlineCellLayout::checkEditorFrame(QRectF(option.rect), 16 + imageWidth).toRect());
}

bool ImageCheckDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // Other events go to the base class, so keyboard toggling still works. Past this test the
    // event is known to be a mouse release, which the cast below relies on.
    if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsUserCheckable))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // A release outside the drawn box, or with another button, changes nothing and is reported as
    // not handled.
    if (mouse->button() != Qt::LeftButton || !checkBoxRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    // Off and mixed become on; on becomes off.
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    // The result of setData() is passed on, so a change the model refuses counts as not handled.
    return model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
