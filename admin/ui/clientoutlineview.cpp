#include "clientoutlineview.h"

#include "badgecelldelegate.h"

#include <QMouseEvent>

ClientOutlineView::ClientOutlineView(QWidget *parent) : VSOutlineView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setExpandsOnDoubleClick(false);
    setMouseTracking(false);
    setIndentation(14);
    // The heading is the only root row and has no disclosure triangle: it starts at the edge.
    setRootIsDecorated(false);
    // The heading cannot be collapsed.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (isHeading(index))
            expand(index);
    });
    // Started by the first row drawn with a spinner, stopped by the first step that finds none.
    m_spinnerTimer.setInterval(80);
    connect(&m_spinnerTimer, &QTimer::timeout, this, &ClientOutlineView::animateSpinners);
}

void ClientOutlineView::setBadgeDelegate(BadgeCellDelegate *delegate)
{
    m_delegate = delegate;
    delegate->setParent(this);
    setItemDelegate(delegate);
}

QRectF ClientOutlineView::badgeClickArea(const QModelIndex &index) const
{
    if (!m_delegate || !index.isValid() || m_delegate->rowLook(index).image2.isNull())
        return {};
    return BadgeCellDelegate::clickArea(visualRect(index));
}

void ClientOutlineView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const QRectF area = badgeClickArea(index);
        if (!area.isEmpty() && m_tracker.press(event->position(), area)) {
            m_tracked = index;
            m_delegate->setPressedIndex(index);
            viewport()->update(visualRect(index));
            event->accept();
            return;
        }
    }
    VSOutlineView::mousePressEvent(event);
}

void ClientOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracker.isTracking()) {
        VSOutlineView::mouseMoveEvent(event);
        return;
    }
    m_tracker.move(event->position());
    m_delegate->setPressedIndex(m_tracker.isPressed() ? QModelIndex(m_tracked) : QModelIndex());
    if (m_tracked.isValid())
        viewport()->update(visualRect(m_tracked));
    event->accept();
}

void ClientOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracker.isTracking()) {
        VSOutlineView::mouseReleaseEvent(event);
        return;
    }
    const bool clicked = m_tracker.release(event->position());
    const QModelIndex index = m_tracked;
    m_tracked = QPersistentModelIndex();
    m_delegate->setPressedIndex({});
    event->accept();
    if (!index.isValid())
        return;
    viewport()->update(visualRect(index));
    // Only while the row still shows its mark: its state may have changed meanwhile.
    if (!clicked || badgeClickArea(index).isEmpty())
        return;
    // The mark acts on its own row: the row becomes the selection first.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Q_EMIT badgeClicked(index);
}

void ClientOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on the mark is two clicks on the mark, not the row's double action.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && badgeClickArea(index).contains(event->position())) {
        mousePressEvent(event);
        return;
    }
    VSOutlineView::mouseDoubleClickEvent(event);
}

void ClientOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (isHeading(index))
        return;   // no disclosure triangle on the heading
    VSOutlineView::drawBranches(painter, rect, index);
}

QItemSelectionModel::SelectionFlags ClientOutlineView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Clicking the heading selects nothing and clears what was selected.
    if (isHeading(index))
        return QItemSelectionModel::Clear;
    return VSOutlineView::selectionCommand(index, event);
}

void ClientOutlineView::paintEvent(QPaintEvent *event)
{
    VSOutlineView::paintEvent(event);
    if (m_delegate && m_delegate->spinnersShown() && !m_spinnerTimer.isActive())
        m_spinnerTimer.start();
}

void ClientOutlineView::animateSpinners()
{
    // No row drew a spinner since the last step: they are gone (or out of sight) and the
    // animation rests until one is drawn again.
    if (!m_delegate || !m_delegate->spinnersShown()) {
        m_spinnerTimer.stop();
        return;
    }
    m_delegate->advanceSpinner();
    viewport()->update();
}
