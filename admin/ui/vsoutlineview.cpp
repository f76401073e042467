/*
 * The tree view gives its owner's hooks the first say on right-clicks and keys and falls back to
 * Qt's handling for keys they do not take. A right-click goes through menuForPosition(), which
 * selects the row, then a signal names that row, and then the menu pops up. The free function at
 * the end turns Qt key codes into plain numbers, which the table view uses to look up its watched
 * keys.
 */
#include "vsoutlineview.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

VSOutlineView::VSOutlineView(QWidget *parent) : QTreeView(parent)
{
    // With this policy Qt calls contextMenuEvent(); another policy would bypass the override.
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void VSOutlineView::setContextMenu(QMenu *menu)
{
    m_menu = menu;
}

QMenu *VSOutlineView::menuForPosition(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return nullptr;
    if (m_canSelect && !m_canSelect(index))
        return nullptr;
    if (selectionModel())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return m_menu;
}

QModelIndexList VSOutlineView::selectedParents() const
{
    // selectedRows() lists rows selected in all their columns and promises no order, hence the
    // sort by position on screen.
    QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return visualRect(a).top() < visualRect(b).top();
    });
    QModelIndexList parents;
    for (const QModelIndex &row : std::as_const(rows)) {
        // Goes up one level at most. With A, its child A1 and B's child B2 selected, the answer is
        // A, B.
        const QModelIndex parent = row.parent().isValid() ? row.parent() : row;
        if (!parents.contains(parent))
            parents << parent;
    }
    return parents;
}

void VSOutlineView::resetOutline()
{
    collapseAll();
    clearSelection();
}

void VSOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = menuForPosition(event->pos());
    if (!menu)
        return;
    // Emitted before popup(), so a directly connected slot can adjust the menu to the row while it
    // is still closed.
    Q_EMIT contextMenuAboutToShow(indexAt(event->pos()));
    menu->popup(event->globalPos());
}

void VSOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void VSOutlineView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_keyReleaseHandler && m_keyReleaseHandler(event)) {
        event->accept();
        return;
    }
    QTreeView::keyReleaseEvent(event);
}

int keyCharacter(const QKeyEvent &event)
{
    const int key = event.key();
    // Qt gives letters their upper-case code with or without Shift; Key_N (78) becomes 110, 'n'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'a' + (key - Qt::Key_A);
    // The other printable keys have Qt codes equal to their ASCII values, so Key_1 gives 49.
    // Letters must be handled first, as they lie in this range too.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return key;
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Delete:
        return 0xF728;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Up:
        return 0xF700;
    case Qt::Key_Down:
        return 0xF701;
    case Qt::Key_Left:
        return 0xF702;
    case Qt::Key_Right:
        return 0xF703;
    default:
        return 0;
    }
}
