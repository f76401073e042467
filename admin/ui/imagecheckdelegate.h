#pragma once

#include <QStyledItemDelegate>

/// The check-box cell of the panels' outlines (`VSOutlineImageCheckCell`): a check box that can
/// be on, off or mixed (Qt::CheckStateRole), then an image (Qt::DecorationRole), the title
/// (Qt::DisplayRole) and up to two small subtitle lines (SubtitleRole, Subtitle2Role), grey, or
/// white on a selected row. Clicking the box cycles it (mixed becomes on); the title is edited
/// beside the box and the image. Main thread.
class ImageCheckDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 200, Subtitle2Role };

    explicit ImageCheckDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    /// Where the check box of a cell is (view coordinates).
    static QRect checkBoxRect(const QRect &cell);
};
