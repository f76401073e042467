/*
 * Presents the core's groups and clients as a tree: an invisible root, one title row under it,
 * then groups and ungrouped clients, with group members one level deeper. Added clients and state
 * changes are collected and handled together by a timed pass, whereas a changed service list
 * rebuilds at once. A pass first tries to insert the added clients in runs and falls back to
 * rebuild(), which brings the rows to the core's list step by step, so that indexes and the view's
 * state survive. Each node carries a copy of its client's row; data() reads the copy, and
 * comparing it with the live row decides whether a change is signalled.
 */
#include "clientoutlinemodel.h"

#include "admincore.h"
#include "consolenotification.h"
#include "vsservice.h"
#include "vsservicegroup.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

// One row of the tree. Model indexes carry the node's address, so a node must stay at the same
// address while it is listed; the unique_ptr ensures this when siblings are inserted, erased or
// moved.
struct ClientOutlineModel::Node
{
    Kind kind = Kind::Client;
    // Identifies the row among its siblings in rebuild(). The prefix keeps a group named "c:5"
    // (key "g:c:5") apart from client 5 (key "c:5").
    QString key;          // "title", "g:<name>" or "c:<id>"
    QString groupName;    // group rows
    ClientRow row;        // client rows
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // A linear search, since a stored position would go stale with every insertion above it. The
    // root, which has no parent, gives 0.
    int indexInParent() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i) {
            if (parent->children[i].get() == this)
                return int(i);
        }
        return 0;
    }
};

namespace {
using namespace std::chrono_literals;

// How often the rows change at most while clients join and change (a few times a second: the
// view lays out and paints its rows once per pass).
constexpr std::chrono::milliseconds kBeat = 100ms;

// What a parent row should hold, in order.
struct Wanted
{
    ClientOutlineModel::Kind kind;
    QString key;
    QString groupName;
    ClientRow row;
    std::vector<Wanted> children;
};

QString clientKey(quint64 id)
{
    return QStringLiteral("c:") + QString::number(id);
}

Wanted wantedClient(const ServicePtr &service)
{
    // Read once, so that the key and the row come from the same snapshot.
    const ClientRow row = service->row();
    return Wanted{ClientOutlineModel::Kind::Client, clientKey(row.id), {}, row, {}};
}
} // namespace

ClientOutlineModel::ClientOutlineModel(AdminCore &core, QObject *parent)
    : QAbstractItemModel(parent), m_core(core), m_root(std::make_unique<Node>())
{
    // The root is never shown: nodeOf() returns it for an invalid index, and parent() hides it
    // again. The title is its one child and is never removed, which is why other methods take
    // children.front() without a check.
    m_root->kind = Kind::Title;
    auto title = std::make_unique<Node>();
    title->kind = Kind::Title;
    title->key = QStringLiteral("title");
    title->parent = m_root.get();
    m_root->children.push_back(std::move(title));
    m_pass.setSingleShot(true);
    connect(&m_pass, &QTimer::timeout, this, &ClientOutlineModel::runPass);
    // Fills the rows before the signals are connected, so the model is complete when the
    // constructor returns.
    rebuild();
    // A changed list is applied at once, while added clients and refreshed ones wait for the pass.
    connect(&m_core, &AdminCore::serviceListChanged, this, [this] { rebuild(); });
    connect(&m_core, &AdminCore::serviceAdded, this, &ClientOutlineModel::clientAdded);
    connect(&m_core, &AdminCore::notificationPosted, this, [this](const ConsoleNotification &notification) {
        if (notification.name != ConsoleNotificationName::serviceRefresh)
            return;
        if (notification.service)
            noteChanged(notification.service);
        else
            rebuild();   // the whole outline was asked for again: rows that changed update
    });
}

ClientOutlineModel::~ClientOutlineModel() = default;

ClientOutlineModel::Node *ClientOutlineModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the top of the tree in Qt's models, hence the root.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex ClientOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column >= columnCount(parent) || row < 0)
        return {};
    Node *node = nodeOf(parent);
    if (row >= int(node->children.size()))
        return {};
    return createIndex(row, column, node->children[size_t(row)].get());
}

QModelIndex ClientOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    Node *node = nodeOf(child)->parent;
    // The title's parent is the root, which has no index of its own, so the title reports none.
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->indexInParent(), 0, node);
}

int ClientOutlineModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int ClientOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ClientOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *node = nodeOf(index);
    // Group and title rows have no client data, so the client roles below answer with a neutral
    // value (0, false or empty) instead of reading their unused row.
    const bool client = node->kind == Kind::Client;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (node->kind == Kind::Title)
            return kTitle;
        return client ? node->row.name : node->groupName;
    case Qt::CheckStateRole:
        // An empty value makes the view draw no check box.
        return client ? QVariant(node->row.enabled ? Qt::Checked : Qt::Unchecked) : QVariant();
    case KindRole:
        return int(node->kind);
    case ClientIdRole:
        return client ? QVariant::fromValue(node->row.id) : QVariant::fromValue(quint64(0));
    case HostNameRole:
        return client ? node->row.hostName : QString();
    case IconRole:
        return client ? node->row.icon : QByteArray();
    case ConnectedRole:
        return client && node->row.isConnected;
    case ProcessingRole:
        return client && node->row.isProcessing;
    case NeedsMaintenanceRole:
        return client && node->row.needsMaintenance;
    case ErrorCodeRole:
        return client ? node->row.errorCode : 0;
    case EnabledRole:
        return client && node->row.enabled;
    case ClientRowRole:
        return client ? QVariant::fromValue(node->row) : QVariant();
    case GroupNameRole:
        return client ? node->row.groupName : node->groupName;
    default:
        return {};
    }
}

bool ClientOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || kindOf(index) != Kind::Client)
        return false;
    // The node holds just a copy of the state, so the change goes to the service itself. The
    // client may have left the core while its row is still listed; the edit is then refused.
    const ServicePtr service = m_core.serviceWithId(nodeOf(index)->row.id);
    if (!service)
        return false;
    // Only Qt::Checked enables; a partially checked value counts as off.
    const bool enabled = value.toInt() == Qt::Checked;
    service->update([enabled](VSService::State &state) { state.enabled = enabled; });
    m_changed.insert(service->id(), service);
    // This also takes the other changes waiting in m_changed; a pass already scheduled then finds
    // fewer or none left.
    applyChanges();   // at once: the view shows the box as it was set
    return true;
}

Qt::ItemFlags ClientOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (kindOf(index)) {
    case Kind::Title:
        return Qt::ItemIsEnabled;
    case Kind::Group:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::Client:
        // ItemNeverHasChildren spares the view from asking a client row for children.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    }
    return Qt::NoItemFlags;
}

QHash<int, QByteArray> ClientOutlineModel::roleNames() const
{
    // Starts from Qt's own names, so that standard ones such as "display" stay available.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(ClientIdRole, "clientId");
    names.insert(HostNameRole, "hostName");
    names.insert(IconRole, "icon");
    names.insert(ConnectedRole, "connected");
    names.insert(ProcessingRole, "processing");
    names.insert(NeedsMaintenanceRole, "needsMaintenance");
    names.insert(ErrorCodeRole, "errorCode");
    names.insert(EnabledRole, "enabled");
    names.insert(ClientRowRole, "clientRow");
    names.insert(GroupNameRole, "groupName");
    return names;
}

QModelIndex ClientOutlineModel::titleIndex() const
{
    return index(0, 0);
}

QModelIndex ClientOutlineModel::indexOfClient(quint64 clientId) const
{
    // An unknown id gives a null node and so an invalid index.
    return indexOfNode(m_clients.value(clientId));
}

QModelIndex ClientOutlineModel::indexOfNode(Node *node) const
{
    return node ? createIndex(node->indexInParent(), 0, node) : QModelIndex();
}

QModelIndex ClientOutlineModel::indexOfGroup(const QString &name) const
{
    const Node *title = m_root->children.front().get();
    for (const auto &top : title->children) {
        if (top->kind == Kind::Group && top->groupName == name)
            return createIndex(top->indexInParent(), 0, top.get());
    }
    return {};
}

ClientOutlineModel::Kind ClientOutlineModel::kindOf(const QModelIndex &index) const
{
    // An invalid index counts as the title, so shouldCollapse() and setExpanded() leave it alone.
    return index.isValid() ? nodeOf(index)->kind : Kind::Title;
}

bool ClientOutlineModel::shouldCollapse(const QModelIndex &index) const
{
    return kindOf(index) != Kind::Title;
}

bool ClientOutlineModel::shouldSelect(const QModelIndex &index) const
{
    return index.isValid() && kindOf(index) != Kind::Title;
}

void ClientOutlineModel::setExpanded(const QModelIndex &index, bool expanded)
{
    if (kindOf(index) != Kind::Group)
        return;
    const QString name = nodeOf(index)->groupName;
    QStringList names = m_core.expandedGroups();
    // Removed before it is appended, so a group expanded twice is listed once.
    names.removeAll(name);
    if (expanded)
        names.append(name);
    m_core.setExpandedGroups(names);
    m_core.saveGroups();
}

QStringList ClientOutlineModel::expandedGroups() const
{
    return m_core.expandedGroups();
}

void ClientOutlineModel::noteChanged(const ServicePtr &service)
{
    // Keyed by id: a client that changes many times between two passes is kept once, and its row
    // is read when the pass runs.
    m_changed.insert(service->id(), service);
    schedulePass();
}

void ClientOutlineModel::clientAdded(const ServicePtr &service)
{
    m_added.append(service);
    schedulePass();
}

void ClientOutlineModel::schedulePass()
{
    // A running timer is not restarted, or a steady stream of changes could put the pass off
    // without end.
    if (m_pass.isActive())
        return;
    // Before the first pass there is no clock to read; a full beat counts as elapsed, so the first
    // pass starts without delay.
    const qint64 since = m_sinceLastPass.isValid() ? m_sinceLastPass.elapsed() : kBeat.count();
    // A last pass 30 ms ago gives a wait of 70 ms; one 250 ms ago gives -150, which is clamped to
    // 0.
    m_pass.start(int(std::clamp<qint64>(kBeat.count() - since, 0, kBeat.count())));
}

void ClientOutlineModel::runPass()
{
    m_sinceLastPass.start();
    // Insertion comes before the changes, so a client that was added and then changed already has
    // its row when applyChanges() looks it up.
    if (!insertAdded())
        rebuild();
    applyChanges();
}

void ClientOutlineModel::applyChanges()
{
    // Taken out before any signal is sent: a change noted by a slot during this pass goes into the
    // new set and is not lost.
    const QHash<quint64, ServicePtr> changed = std::exchange(m_changed, {});
    // The rows whose state differs from their client's, by parent row.
    QHash<Node *, QSet<Node *>> byParent;
    for (const ServicePtr &service : changed) {
        Node *node = m_clients.value(service->id());
        if (!node)
            continue;   // gone, or not listed yet: its insertion shows its state
        const ClientRow row = service->row();
        // Notices that altered nothing shown cost no repaint.
        if (row == node->row)
            continue;
        // A group's badge counts its members that ask for maintenance.
        if (row.needsMaintenance != node->row.needsMaintenance && node->parent->kind == Kind::Group)
            byParent[node->parent->parent].insert(node->parent);
        node->row = row;
        byParent[node->parent].insert(node);
    }
    // One pass over each parent's rows finds every changed row's place; neighbours go together.
    for (auto it = byParent.cbegin(); it != byParent.cend(); ++it) {
        Node *parent = it.key();
        const QSet<Node *> &rows = it.value();
        const QModelIndex parentIndex = parent == m_root.get() ? QModelIndex() : indexOfNode(parent);
        int first = -1;
        const int count = int(parent->children.size());
        // Runs one step past the last row, so that a run reaching the end is closed too. With rows
        // 2, 3 and 5 of six changed, it signals 2 to 3 and then 5 to 5.
        for (int i = 0; i <= count; ++i) {
            const bool hit = i < count && rows.contains(parent->children[size_t(i)].get());
            if (hit && first < 0)
                first = i;
            if (!hit && first >= 0) {
                Q_EMIT dataChanged(index(first, 0, parentIndex), index(i - 1, 0, parentIndex));
                first = -1;
            }
        }
    }
}

// Inserts the clients added since the last pass, a whole run per signal instead of row by row.
// Returns false as soon as the rows and the core's list disagree in some other way. Runs inserted
// by then stay, properly signalled, and rebuild() continues from them.
bool ClientOutlineModel::insertAdded()
{
    if (m_added.isEmpty())
        return true;
    QSet<quint64> joined;
    QList<std::shared_ptr<VSServiceGroup>> groups;   // the groups that gained members
    for (const ServicePtr &service : std::exchange(m_added, {})) {
        if (m_clients.contains(service->id()) || joined.contains(service->id()))
            return false;   // listed already: something else changed the rows meanwhile
        joined.insert(service->id());
        // Only groups that gained a member are walked below; the other groups' members are not
        // compared here.
        if (const auto group = service->state().parent.lock(); group && !groups.contains(group))
            groups.append(group);
    }

    // Walks what the core lists under one parent beside the parent's rows: every row but the
    // joined clients must already be there in the same order; each run of joined clients is
    // inserted where the walk meets it.
    struct Listed
    {
        ServicePtr client;   // null for a group
        QString groupName;
    };
    // Example: the rows are A, C and the core lists A, B, D, C with B and D joined. A matches and
    // `at` is 1; B and D are collected; at C they go in as rows 1 to 2 and `at` becomes 3; C
    // matches row 3, and `at` ends at 4, the row count.
    const auto merge = [&](Node *parent, const QList<Listed> &listed) {
        const QModelIndex parentIndex = indexOfNode(parent);
        int at = 0;
        std::vector<std::unique_ptr<Node>> run;
        const auto insertRun = [&] {
            // beginInsertRows() needs at least one row; an empty run would give it a last row
            // before the first.
            if (run.empty())
                return;
            const int count = int(run.size());
            beginInsertRows(parentIndex, at, at + count - 1);
            for (auto &node : run) {
                m_clients.insert(node->row.id, node.get());
                // `at` moves with each node, so the run keeps its order and the walk goes on
                // behind it.
                parent->children.insert(parent->children.begin() + at++, std::move(node));
            }
            run.clear();
            endInsertRows();
        };
        for (const Listed &item : listed) {
            if (item.client && joined.contains(item.client->id())) {
                auto node = std::make_unique<Node>();
                node->kind = Kind::Client;
                node->row = item.client->row();
                node->key = clientKey(node->row.id);
                node->parent = parent;
                run.push_back(std::move(node));
                continue;
            }
            // An item that should already be listed ends the run; what was collected belongs in
            // front of it.
            insertRun();
            // The core lists something that has no row and was not announced as added, such as a
            // new group.
            if (at >= int(parent->children.size()))
                return false;
            const Node *row = parent->children[size_t(at)].get();
            const bool same = item.client ? row->kind == Kind::Client && row->row.id == item.client->id()
                                          : row->kind == Kind::Group && row->groupName == item.groupName;
            if (!same)
                return false;
            ++at;
        }
        insertRun();
        // Rows left over are no longer listed by the core, and taking them out is rebuild()'s
        // work.
        return at == int(parent->children.size());
    };

    Node *title = m_root->children.front().get();
    QList<Listed> top;
    for (const AdminCore::OutlineItem &item : m_core.items()) {
        if (const auto *client = std::get_if<ServicePtr>(&item))
            top.append({*client, {}});
        else
            top.append({nullptr, std::get<std::shared_ptr<VSServiceGroup>>(item)->state().name});
    }
    // The top level comes first: it confirms that the group rows match before members are put
    // under them.
    if (!merge(title, top))
        return false;
    for (const auto &group : std::as_const(groups)) {
        const VSServiceGroup::State state = group->state();
        Node *node = nullptr;
        for (const auto &row : title->children) {
            if (row->kind == Kind::Group && row->groupName == state.name)
                node = row.get();
        }
        QList<Listed> members;
        for (const ServicePtr &member : state.children)
            members.append({member, {}});
        if (!node || !merge(node, members))
            return false;
    }
    return true;
}

// Brings the whole tree to the core's list with the smallest signals that fit: removals,
// insertions, moves and data changes instead of a model reset, which would cost the view its
// selection and expanded rows. Rows are matched by key, so a renamed group is removed and inserted
// anew, while a client that changed its name keeps its row.
void ClientOutlineModel::rebuild()
{
    m_added.clear();   // the walk below inserts them with the rest
    std::vector<Wanted> top;
    for (const AdminCore::OutlineItem &item : m_core.items()) {
        if (const auto *service = std::get_if<ServicePtr>(&item)) {
            top.push_back(wantedClient(*service));
            continue;
        }
        const VSServiceGroup::State group = std::get<std::shared_ptr<VSServiceGroup>>(item)->state();
        Wanted wanted{Kind::Group, QStringLiteral("g:") + group.name, group.name, {}, {}};
        for (const ServicePtr &member : group.children)
            wanted.children.push_back(wantedClient(member));
        top.push_back(std::move(wanted));
    }

    // Brings `parent`'s children to `wanted`, one row at a time.
    std::function<void(Node *, const QModelIndex &, const std::vector<Wanted> &)> reconcile =
        [&](Node *parent, const QModelIndex &parentIndex, const std::vector<Wanted> &wanted) {
            QSet<QString> keep;
            for (const Wanted &w : wanted)
                keep.insert(w.key);
            // From the back, so that an erased row does not shift those still to be checked.
            // Afterwards the rows left are ones that `wanted` names, and only their order and the
            // missing ones remain to be settled.
            for (int i = int(parent->children.size()) - 1; i >= 0; --i) {
                if (keep.contains(parent->children[size_t(i)]->key))
                    continue;
                beginRemoveRows(parentIndex, i, i);
                const Node *gone = parent->children[size_t(i)].get();
                // Unlisted before the node is destroyed, so that indexOfClient() cannot return a
                // dangling node to a slot run by endRemoveRows(). A group takes its members with
                // it.
                m_clients.remove(gone->row.id);
                for (const auto &member : gone->children)
                    m_clients.remove(member->row.id);
                parent->children.erase(parent->children.begin() + i);
                endRemoveRows();
            }
            // After step i, rows 0 to i match `wanted`, so the search for the next key can start
            // at i.
            for (int i = 0; i < int(wanted.size()); ++i) {
                const Wanted &w = wanted[size_t(i)];
                int at = -1;
                for (int j = i; j < int(parent->children.size()); ++j) {
                    if (parent->children[size_t(j)]->key == w.key) {
                        at = j;
                        break;
                    }
                }
                if (at < 0) {
                    auto node = std::make_unique<Node>();
                    node->kind = w.kind;
                    node->key = w.key;
                    node->groupName = w.groupName;
                    // The new node already has the current row, so the comparison further down
                    // signals no change for it. A new group goes in without children; the
                    // recursion adds its members with signals of their own.
                    node->row = w.row;
                    node->parent = parent;
                    beginInsertRows(parentIndex, i, i);
                    parent->children.insert(parent->children.begin() + i, std::move(node));
                    endInsertRows();
                } else if (at != i) {
                    beginMoveRows(parentIndex, at, at, parentIndex, i);
                    auto node = std::move(parent->children[size_t(at)]);
                    parent->children.erase(parent->children.begin() + at);
                    parent->children.insert(parent->children.begin() + i, std::move(node));
                    endMoveRows();
                }
                Node *node = parent->children[size_t(i)].get();
                // Taken after the insertion or move, when the row has its final place.
                const QModelIndex nodeIndex = index(i, 0, parentIndex);
                if (node->kind == Kind::Client && node->row != w.row) {
                    node->row = w.row;
                    Q_EMIT dataChanged(nodeIndex, nodeIndex);
                }
                if (node->kind == Kind::Group)
                    reconcile(node, nodeIndex, w.children);
            }
        };
    reconcile(m_root->children.front().get(), titleIndex(), top);

    // Built anew, because a client that went from one group to another was inserted under one
    // parent and removed under the other, and the order of the two depends on the list. The map
    // has to point to the node that is left.
    m_clients.clear();
    for (const auto &row : m_root->children.front()->children) {
        if (row->kind == Kind::Client)
            m_clients.insert(row->row.id, row.get());
        for (const auto &member : row->children)
            m_clients.insert(member->row.id, member.get());
    }
}
