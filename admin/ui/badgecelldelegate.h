#pragma once

#include "badgecelllayout.h"

#include <QImage>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

/// The client outline's cell (`VSTableBadgeCell`): the row's 16-point icon and title, and at the
/// right end one trailing element: a count badge, a badge image on a plate, a clickable second
/// icon, or a spinning progress mark. Titles are grey for a disabled client, red for an error
/// or while the spinner turns; the heading row is drawn as a small grey title
/// (`VSOutlineTitleCell`). The view tracks clicks on the second icon (clickArea())
/// and tells the delegate which row's icon is pressed.
///
/// The cell has no check box: a row's check state (whether the client takes part in operations)
/// is neither drawn nor changed by a click or a key here.
///
/// The delegate keeps no state between rows: what a row shows comes from `rowLook` for that row.
/// Main thread.
class BadgeCellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    struct RowLook
    {
        bool heading = false;       // the title row
        bool group = false;         // a group row: its name in bold
        QString title;
        QImage icon;                // the leading icon; null for none
        bool hasBadge = false;
        quint32 badgeCount = 0;
        bool usesBadgeImage = false;
        QImage badgeImage;
        QImage image2;              // the trailing, clickable icon; null for none
        bool hasError = false;
        bool disabled = false;
        bool spinner = false;       // a progress mark in place of the badge
    };
    using LookProvider = std::function<RowLook(const QModelIndex &)>;

    explicit BadgeCellDelegate(LookProvider rowLook, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    /// The row whose second icon is drawn pressed (one point lower and to the right); an
    /// invalid index for none.
    void setPressedIndex(const QModelIndex &index) { m_pressedIndex = index; }
    RowLook rowLook(const QModelIndex &index) const { return m_rowLook(index); }

    /// The second icon's click area of a row whose cell has `cellRect` (view coordinates).
    static QRectF clickArea(const QRect &cellRect);
    /// Whether any row painted since the last tick shows a spinner: the view's animation runs
    /// only then.
    bool spinnersShown() const { return m_spinnersShown; }
    /// The angle of the spinners, advanced by the owner's animation timer.
    void advanceSpinner();

private:
    void paintBadge(QPainter *painter, const QStyleOptionViewItem &option, const RowLook &look, const QRectF &frame,
                    const BadgeCellLayout::Badge &badge, bool pressed) const;
    void paintSpinner(QPainter *painter, const QRectF &square, const QColor &colour) const;

    LookProvider m_rowLook;
    QPersistentModelIndex m_pressedIndex;
    mutable bool m_spinnersShown = false;
    int m_spinnerStep = 0;
};
