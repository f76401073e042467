/*
 * The table view looks up each key press in an ordered list of watched keys before Qt sees it, and
 * selects the row under a right-click before the menu opens. A press that no living entry takes
 * goes on to QTableView.
 */
#include "vstableview.h"

#include "vsoutlineview.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

VSTableView::VSTableView(QWidget *parent) : QTableView(parent) {}

void VSTableView::addWatchKeys(const QList<int> &keycodes, QObject *context, std::function<void()> operation)
{
    // Duplicates are not checked: a code added twice has two entries, and the earlier one wins
    // while its context lives.
    for (const int code : keycodes)
        m_watchKeys.append({code, context, operation});
}

void VSTableView::setContextMenu(QMenu *menu)
{
    m_menu = menu;
}

bool VSTableView::runWatchedKey(int keycode)
{
    // keyCharacter() answers 0 for keys without a character; an entry left at its default keycode
    // of 0 would otherwise match all of those.
    if (keycode == 0)
        return false;
    // A copy: an operation may change the keys.
    const QList<WatchKey> keys = m_watchKeys;
    for (const WatchKey &key : keys) {
        // A dead context is passed over rather than ending the search, so a later entry for the
        // same code can still run.
        if (key.keycode == keycode && key.context && key.operation) {
            key.operation();
            return true;
        }
    }
    return false;
}

QMenu *VSTableView::menuForPosition(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return nullptr;
    if (selectionModel())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return m_menu;
}

void VSTableView::keyPressEvent(QKeyEvent *event)
{
    if (runWatchedKey(keyCharacter(*event))) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void VSTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForPosition(event->pos()))
        menu->popup(event->globalPos());
}
