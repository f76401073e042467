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
    endInsertRows();
}

void ClientMenuModel::updateClient(const ClientRow &row)
{
    updateAt(rowOf(row.id), row);
}

void ClientMenuModel::updateAt(int at, const ClientRow &row)
{
    if (at < 0)
        return;
    Entry &entry = m_entries[at];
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
    endRemoveRows();
}

void ClientMenuModel::setClients(const QList<ClientRow> &rows)
{
    QSet<quint64> listed;
    for (const ClientRow &row : rows)
        listed.insert(row.id);
    for (int at = int(m_entries.size()) - 1; at >= 0; --at) {
        if (!listed.contains(m_entries.at(at).id))
            removeClient(m_entries.at(at).id);
    }
    QHash<quint64, int> rowOfId;
    for (qsizetype at = 0; at < m_entries.size(); ++at)
        rowOfId.insert(m_entries.at(at).id, int(at));
    for (const ClientRow &row : rows) {
        const auto found = rowOfId.constFind(row.id);
        if (found != rowOfId.cend()) {
            updateAt(*found, row);
        } else if (row.isValid()) {
            rowOfId.insert(row.id, int(m_entries.size()));
            append(row);
        }
    }
}

int ClientMenuModel::rowOf(quint64 id) const
{
    for (qsizetype at = 0; at < m_entries.size(); ++at) {
        if (m_entries.at(at).id == id)
            return int(at);
    }
    return -1;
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
