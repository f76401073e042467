#pragma once

#include "clientrow.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class AdminCore;
class VSService;
using ServicePtr = std::shared_ptr<VSService>;

/// The client outline as an item model: the title row "SERVICES" at the root, under it the
/// clients of no group and the groups, sorted by name without regard to case, and under each
/// group its members. It follows the console core row by row: a client that changes updates its
/// own row (dataChanged), clients and groups that come and go are inserted and removed, a
/// re-sort moves rows; nothing resets the model, so the view keeps its selection and expansion.
/// Clients that join and rows that clients' notices changed are taken together, in passes at
/// most one beat apart: a pass follows at the next turn of the event loop, or a beat after the
/// one before when that was sooner. A fleet joining and connecting adds thousands of rows one at
/// a time and changes each several times; the view then hears of each run of neighbouring rows
/// once per pass (one insertion, one dataChanged over the run) and lays out and paints its rows
/// a few times a second, not once for every client.
///
/// Every column shows the row's name; the roles below give the rest. Main thread only; the core
/// outlives the model.
class ClientOutlineModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class Kind { Title, Group, Client };

    enum Role {
        KindRole = Qt::UserRole + 1,   // Kind as int
        ClientIdRole,                  // quint64; 0 for the title and groups
        HostNameRole,                  // QString
        IconRole,                      // QByteArray image data; empty for none
        ConnectedRole,                 // bool
        ProcessingRole,                // bool: the row's spinner runs
        NeedsMaintenanceRole,          // bool
        ErrorCodeRole,                 // int
        EnabledRole,                   // bool (also Qt::CheckStateRole for client rows)
        ClientRowRole,                 // ClientRow of a client row
        GroupNameRole,                 // QString: the group's name, or the client's group
    };

    static inline const QString kTitle = QStringLiteral("SERVICES");

    explicit ClientOutlineModel(AdminCore &core, QObject *parent = nullptr);
    ~ClientOutlineModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /// Client rows: the check box (Qt::CheckStateRole) turns the client on or off.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex titleIndex() const;
    QModelIndex indexOfClient(quint64 clientId) const;
    QModelIndex indexOfGroup(const QString &name) const;
    Kind kindOf(const QModelIndex &index) const;

    /// The outline's answers for the title row: it cannot collapse and selecting it clears the
    /// selection instead (the view asks these).
    bool shouldCollapse(const QModelIndex &index) const;
    bool shouldSelect(const QModelIndex &index) const;

    /// The view expanded or collapsed a row: a group's state is saved at once ("expandedGroups").
    void setExpanded(const QModelIndex &index, bool expanded);
    /// The groups to show expanded (saved, or set since).
    QStringList expandedGroups() const;

private:
    struct Node;
    void rebuild();   // reconciles the tree with the core, row by row
    /// A client joined the core's list: its row is inserted in the next pass.
    void clientAdded(const ServicePtr &service);
    /// A client's notice: its row is brought up to date in the next pass.
    void noteChanged(const ServicePtr &service);
    /// Asks for a pass: at the next turn of the event loop, or a beat after the last pass.
    void schedulePass();
    void runPass();
    /// Inserts the clients that joined where the core put them, each run of neighbours at once;
    /// false when the rows around them are not the core's (then the whole tree is compared).
    bool insertAdded();
    /// Brings the rows of the clients noted as changed up to date, neighbouring rows together.
    void applyChanges();
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(Node *node) const;

    AdminCore &m_core;             // not owned; outlives the model
    std::unique_ptr<Node> m_root;  // the invisible root; its one child is the title row
    QHash<quint64, Node *> m_clients;   // every client row, by client id
    QHash<quint64, ServicePtr> m_changed;   // clients whose notices are not applied yet
    QList<ServicePtr> m_added;              // clients that joined since the last pass
    QTimer m_pass;                          // single shot: the next pass
    QElapsedTimer m_sinceLastPass;
};
