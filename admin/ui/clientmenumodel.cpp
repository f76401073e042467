/*
 * Keeps a list of client entries in step with incoming rows through single-row inserts, updates
 * and removals. Two structures share the state: m_entries holds the rows in order, and m_rowOf
 * maps an id to its row, so both must change together. setClients() works through removeClient()
 * and addClient(), which lets views see the same fine-grained signals as for single changes.
 */
#include "clientmenumodel.h"

#include "consoleimages.h"

#include <QHash>
#include <QPixmap>
#include <QSet>

ClientMenuModel::ClientMenuModel(QObject *parent) : QAbstractListModel(parent) {}

ClientMenuModel::Entry ClientMenuModel::entryOf(const ClientRow &row)
{
    Entry entry{row.id, row.name, row.hostName, row.icon, {}};
    const QImage picture = ConsoleImages::clientIcon(row.icon);
    // An icon that cannot be decoded stays null, and data() then returns no decoration for the
    // row.
    if (!picture.isNull())
        entry.icon = QIcon(QPixmap::fromImage(picture));
    return entry;
}

void ClientMenuModel::addClient(const ClientRow &row)
{
    if (!row.isValid())
        return;
    const int at = rowOf(row.id);
    if (at >= 0)
        updateAt(at, row);
    else
        append(row);
}

void ClientMenuModel::append(const ClientRow &row)
{
    const int at = int(m_entries.size());
    beginInsertRows({}, at, at);
    m_entries.append(entryOf(row));
    m_rowOf.insert(row.id, at);
    endInsertRows();
}

void ClientMenuModel::updateClient(const ClientRow &row)
{
    updateAt(rowOf(row.id), row);
}

void ClientMenuModel::updateAt(int at, const ClientRow &row)
{
    // rowOf() gives -1 for an unknown id, which makes updateClient() do nothing for it.
    if (at < 0)
        return;
    Entry &entry = m_entries[at];
    // Compares the raw icon bytes, so an unchanged row costs no image decoding and sends no
    // signal.
    if (entry.name == row.name && entry.hostName == row.hostName && entry.iconData == row.icon)
        return;
    entry = entryOf(row);
    Q_EMIT dataChanged(index(at), index(at));
}

void ClientMenuModel::removeClient(quint64 id)
{
    const int at = rowOf(id);
    if (at < 0)
        return;
    beginRemoveRows({}, at, at);
    m_entries.removeAt(at);
    m_rowOf.remove(id);
    // Rows behind the removed one moved up by one; their stored numbers must follow before views
    // are told that the removal is complete.
    for (qsizetype later = at; later < m_entries.size(); ++later)
        m_rowOf[m_entries.at(later).id] = int(later);
    endRemoveRows();
}

void ClientMenuModel::setClients(const QList<ClientRow> &rows)
{
    QSet<quint64> listed;
    for (const ClientRow &row : rows)
        listed.insert(row.id);
    // Runs backwards because a removal shifts only the rows behind it, which were already visited.
    // Rows that stay are not reordered: A, B, C followed by the list C, D, A ends as A, C, D.
    for (int at = int(m_entries.size()) - 1; at >= 0; --at) {
        if (!listed.contains(m_entries.at(at).id))
            removeClient(m_entries.at(at).id);
    }
    for (const ClientRow &row : rows)
        addClient(row);
}

int ClientMenuModel::rowOf(quint64 id) const
{
    return m_rowOf.value(id, -1);
}

quint64 ClientMenuModel::idAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row).id : 0;
}

int ClientMenuModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ClientMenuModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case Qt::DecorationRole:
        return entry.icon.isNull() ? QVariant() : QVariant(entry.icon);
    case IdRole:
        return QVariant::fromValue(entry.id);
    case HostNameRole:
        return entry.hostName;
    default:
        return {};
    }
}
