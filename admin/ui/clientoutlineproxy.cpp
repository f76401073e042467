/*
 * Adds renaming, dragging, dropping and tool tips to an outline model without storing any change
 * itself. Nearly every decision starts with kindOf(), which maps an index to the source model and
 * asks the kind hook. A drag goes from mimeData(), which packs host names into a property list, to
 * dropMimeData(), which unpacks them with hostNamesOf() and passes them to the moveClients hook. A
 * rename goes from setData() to the renameGroup hook.
 */
#include "clientoutlineproxy.h"

#include "propertylist.h"

#include <QMimeData>

ClientOutlineProxy::ClientOutlineProxy(Hooks hooks, QObject *parent) : QIdentityProxyModel(parent), m_hooks(std::move(hooks)) {}

ClientOutlineProxy::RowKind ClientOutlineProxy::kindOf(const QModelIndex &proxyIndex) const
{
    // Without a kind hook each row is Other, so nothing can be edited, dragged or dropped on. The
    // hostName and groupName hooks are called unchecked, so they must be set if kind can report
    // clients or groups.
    if (!proxyIndex.isValid() || !m_hooks.kind)
        return RowKind::Other;
    return m_hooks.kind(mapToSource(proxyIndex));
}

Qt::ItemFlags ClientOutlineProxy::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
    // Drag, drop and edit flags are forced on or off by row kind, whatever the source model says;
    // its other flags, such as selectable, pass through.
    switch (kindOf(index)) {
    case RowKind::Heading:
        return (flags | Qt::ItemIsDropEnabled) & ~(Qt::ItemIsDragEnabled | Qt::ItemIsEditable);
    case RowKind::Group:
        return (flags | Qt::ItemIsEditable | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled;
    case RowKind::Client:
        return (flags | Qt::ItemIsDragEnabled) & ~(Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
    case RowKind::Other:
        break;
    }
    return flags & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEditable);
}

QVariant ClientOutlineProxy::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole) {
        // Tool tips come from the hook alone; one offered by the source model is not consulted.
        if (kindOf(index) != RowKind::Client || !m_hooks.toolTip)
            return {};
        const QString tip = m_hooks.toolTip(mapToSource(index));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    return QIdentityProxyModel::data(index, role);
}

bool ClientOutlineProxy::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return QIdentityProxyModel::setData(index, value, role);
    // Only a group takes a name; other rows (and an empty name) change nothing.
    if (kindOf(index) != RowKind::Group || value.typeId() != QMetaType::QString || !m_hooks.renameGroup)
        return false;
    const QString name = value.toString();
    if (name.isEmpty())
        return false;
    // Passes on the hook's verdict. No dataChanged is sent here, since the new name arrives
    // through the source model.
    return m_hooks.renameGroup(m_hooks.groupName(mapToSource(index)), name);
}

QStringList ClientOutlineProxy::mimeTypes() const
{
    return {kServicePasteboardType};
}

QMimeData *ClientOutlineProxy::mimeData(const QModelIndexList &indexes) const
{
    QStringList hostNames;
    for (const QModelIndex &index : indexes) {
        // A selected row may contribute one index per column; only the first column stands for the
        // row.
        if (index.column() != 0)
            continue;
        const RowKind kind = kindOf(index);
        if (kind == RowKind::Group || kind == RowKind::Heading)
            return nullptr;   // a selection with a group starts no drag
        // Rows of kind Other yield no name and are skipped without stopping the drag.
        const QString host = kind == RowKind::Client ? m_hooks.hostName(mapToSource(index)) : QString();
        if (!host.isEmpty() && !hostNames.contains(host))
            hostNames << host;
    }
    if (hostNames.isEmpty())
        return nullptr;
    const auto bytes = PropertyList::toBytes(QVariant(hostNames), PropertyList::Format::Binary);
    if (!bytes.ok())
        return nullptr;
    // The caller takes ownership of the returned object, as Qt's mimeData() contract requires.
    auto *data = new QMimeData;
    data->setData(kServicePasteboardType, bytes.value());
    return data;
}

QStringList ClientOutlineProxy::hostNamesOf(const QMimeData *data)
{
    if (!data || !data->hasFormat(kServicePasteboardType))
        return {};
    // The payload is outside input (another program may offer it): a list of texts, or nothing.
    const QByteArray bytes = data->data(kServicePasteboardType);
    // The size limit of 1 MiB applies before parsing, so an oversized payload costs no decoding.
    if (bytes.size() > 1024 * 1024)
        return {};
    const auto value = PropertyList::fromBytes(bytes);
    if (!value.ok() || value->typeId() != QMetaType::QVariantList)
        return {};
    QStringList hostNames;
    // Entries that are not texts, or are empty, are dropped one by one; the remaining names still
    // count.
    for (const QVariant &entry : value->toList()) {
        if (entry.typeId() == QMetaType::QString && !entry.toString().isEmpty())
            hostNames << entry.toString();
    }
    return hostNames;
}

Qt::DropActions ClientOutlineProxy::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ClientOutlineProxy::supportedDropActions() const
{
    return Qt::MoveAction;
}

// The optional tells two cases apart that both lack a group name: an empty text means the top
// level, while no value means the drop is refused. An invalid parent counts as Other and is
// refused.
std::optional<QString> ClientOutlineProxy::dropTarget(int row, const QModelIndex &parent) const
{
    switch (kindOf(parent)) {
    case RowKind::Group:
        // Onto the group, or between its rows: into the group.
        return m_hooks.groupName(mapToSource(parent));
    case RowKind::Heading:
        // Onto the heading: out of every group. Between the top-level rows: refused.
        if (row < 0)
            return QString();
        return std::nullopt;
    case RowKind::Client:
    case RowKind::Other:
        break;
    }
    return std::nullopt;
}

bool ClientOutlineProxy::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                         const QModelIndex &parent) const
{
    // Only the presence of the format is tested while the pointer moves; the payload is decoded
    // once, at the drop.
    Q_UNUSED(column)
    return action == Qt::MoveAction && data && data->hasFormat(kServicePasteboardType) && dropTarget(row, parent).has_value();
}

bool ClientOutlineProxy::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                      const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !m_hooks.moveClients)
        return false;
    const QStringList hostNames = hostNamesOf(data);
    if (hostNames.isEmpty())
        return false;
    // Dereferencing is valid because canDropMimeData() has already found a target for the same row
    // and parent.
    m_hooks.moveClients(hostNames, *dropTarget(row, parent));
    // The core moved the clients and the source model follows; the view must not remove the
    // dragged rows itself.
    return false;
}
