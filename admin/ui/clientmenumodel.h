#pragma once

#include "clientrow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QList>

/// The client menu as a list model: one entry per workstation, in the order the workstations
/// came, showing the workstation's name (Qt::DisplayRole) and computer icon
/// (Qt::DecorationRole, once it has arrived), its id under IdRole. It follows the client list
/// entry by entry: an entry that stays keeps its row, so a pop-up's chosen entry stays chosen
/// while others come and go; a new workstation's entry is appended, a gone one's removed, a
/// changed name or icon updated in place. Nothing resets it. Main thread only.
class ClientMenuModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,   // quint64, the workstation's id (ClientRow::id)
        HostNameRole,                // QString, empty until known
    };

    explicit ClientMenuModel(QObject *parent = nullptr);

    /// Appends the workstation's entry, or updates it when it has one.
    void addClient(const ClientRow &row);
    /// Updates the workstation's entry (its name, host name and icon); nothing when it has none.
    void updateClient(const ClientRow &row);
    void removeClient(quint64 id);
    /// Follows a whole client list: entries of workstations no longer listed go, new ones are
    /// appended in the list's order, the others are updated where they changed.
    void setClients(const QList<ClientRow> &rows);

    /// The entry's row of a workstation, -1 for none.
    int rowOf(quint64 id) const;
    quint64 idAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Entry
    {
        quint64 id = 0;
        QString name;
        QString hostName;
        QByteArray iconData;
        QIcon icon;   // decoded once, when the data changes
    };
    static Entry entryOf(const ClientRow &row);
    void updateAt(int row, const ClientRow &client);
    void append(const ClientRow &client);

    QList<Entry> m_entries;
    QHash<quint64, int> m_rowOf;   // an entry's row by its id: a client's every change finds its entry
};
