#include "vstableview.h"

#include "systemconsole.h"
#include "vsoutlineview.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>

VSTableView::VSTableView(QWidget *parent) : QTableView(parent) {}

void VSTableView::addWatchKeys(const QList<int> &keycodes, const QByteArray &selector)
{
    QList<WatchKey> keys = m_watchKeys;
    for (const int code : keycodes)
        keys.append({code, selector});
    m_watchKeys = keys;
}

void VSTableView::setContextMenu(QMenu *menu)
{
    m_menu = menu;
}

bool VSTableView::runWatchedKey(int keycode)
{
    if (keycode == 0)
        return false;
    for (const WatchKey &key : std::as_const(m_watchKeys)) {
        if (key.keycode != keycode)
            continue;
        const QMetaObject *meta = m_watchDelegate ? m_watchDelegate->metaObject() : nullptr;
        if (meta && meta->indexOfMethod(QByteArray(key.selector + "()").constData()) >= 0) {
            QMetaObject::invokeMethod(m_watchDelegate, key.selector.constData(), Qt::DirectConnection);
            return true;
        }
        writeToSystemConsole(QStringLiteral("Selector %1 doesn't exist").arg(QString::fromLatin1(key.selector)));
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
