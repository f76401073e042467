#pragma once

#include "badgecelllayout.h"
#include "vsoutlineview.h"

#include <QPersistentModelIndex>
#include <QTimer>

class BadgeCellDelegate;

/// The client outline: the heading row without a disclosure triangle (it cannot be collapsed,
/// and clicking it clears the selection), client and group rows drawn by the badge cell, clicks
/// on a row's status mark, drags of client rows onto groups and the heading, and in-place
/// renaming of groups. The spinners of rows whose client is busy turn while any is shown; with
/// none shown the view sets no timer, so an idle window sleeps until something happens.
/// Main thread.
class ClientOutlineView final : public VSOutlineView
{
    Q_OBJECT
public:
    explicit ClientOutlineView(QWidget *parent = nullptr);

    /// The cell; the view takes it over (the view is its parent).
    void setBadgeDelegate(BadgeCellDelegate *delegate);
    BadgeCellDelegate *badgeDelegate() const { return m_delegate; }
    /// Which row is the heading.
    void setHeadingTest(std::function<bool(const QModelIndex &)> isHeading) { m_isHeading = std::move(isHeading); }

    /// Where a click on the row's status mark counts (viewport coordinates); empty for a row
    /// without a mark to click.
    QRectF badgeClickArea(const QModelIndex &index) const;
    /// Whether the spinners' animation runs (a row with a spinner was drawn since its last step).
    bool isAnimatingSpinners() const { return m_spinnerTimer.isActive(); }

Q_SIGNALS:
    /// The status mark of the row was clicked (pressed and released inside its area); the row is
    /// selected first.
    void badgeClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event = nullptr) const override;

private:
    bool isHeading(const QModelIndex &index) const { return m_isHeading && m_isHeading(index); }
    void animateSpinners();

    BadgeCellDelegate *m_delegate = nullptr;   // owned by the view (its parent)
    std::function<bool(const QModelIndex &)> m_isHeading;
    BadgeClickTracker m_tracker;
    QPersistentModelIndex m_tracked;
    QTimer m_spinnerTimer;
};
