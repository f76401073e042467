/*
 * Presents the update rows as a two-level tree: updates at the top, the workstations offering each
 * one beneath. An index holds no pointer; its internal id is either kTopRow or the parent's row
 * plus one, and itemAt() and parent() decode what index() put there. Ticks live in the items
 * themselves, and setItems(), setManual() and setData() each emit selectionChanged() once the
 * ticks are updated.
 */
#include "softwareupdatemodel.h"

#include "panelimages.h"

SoftwareUpdateModel::SoftwareUpdateModel(QObject *parent) : QAbstractItemModel(parent) {}

void SoftwareUpdateModel::setItems(QList<VSSoftwareUpdateItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    // Emitted after the reset has ended, so that a listener querying the model sees the new rows.
    Q_EMIT selectionChanged();
}

const VSSoftwareUpdateItem *SoftwareUpdateModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // For a workstation's index this gives the update it belongs to: id 3 leads to row 2. The
    // returned pointer refers into m_items and must not be kept across a change of the list.
    const qsizetype row = index.internalId() == kTopRow ? index.row() : qsizetype(index.internalId() - 1);
    return row >= 0 && row < m_items.size() ? &m_items.at(row) : nullptr;
}

void SoftwareUpdateModel::setManual(bool manual)
{
    m_manual = manual;
    SoftwareUpdateList::applyInstallType(m_items, manual);
    // An empty list has no last row to name, so dataChanged is left out, while selectionChanged
    // still goes out.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_items.size()) - 1, ColumnCount - 1));
    Q_EMIT selectionChanged();
}

QModelIndex SoftwareUpdateModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex() relies on rowCount(), which returns 0 beneath a workstation, so no third level
    // can be created.
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kTopRow);
    // The first workstation under row 2 gets row 0 and id 3.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex SoftwareUpdateModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopRow)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kTopRow);
}

int SoftwareUpdateModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_items.size());
    // Children hang from column 0 of a top row alone, which matches the column parent() returns.
    if (parent.internalId() != kTopRow || parent.column() != 0 || parent.row() >= m_items.size())
        return 0;
    return int(m_items.at(parent.row()).children.size());
}

int SoftwareUpdateModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant SoftwareUpdateModel::data(const QModelIndex &index, int role) const
{
    const VSSoftwareUpdateItem *item = itemAt(index);
    if (!item)
        return {};
    if (index.internalId() != kTopRow) {
        // value() yields an empty map when the row is out of range, as itemAt() has checked the
        // parent's row but not this one.
        const QString host = item->children.value(index.row()).value(QStringLiteral("hostname")).toString();
        if (index.column() != HostnameColumn)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return SoftwareUpdateList::displayHostName(host);
        case PanelRoles::HostName:
            // The full name, with any suffix that the display text leaves out.
            return host;
        case PanelRoles::ImageName:
        case Qt::DecorationRole:
            // The shared icon step: the workstation's computer icon beside its name.
            return PanelImages::imageData(
                role, PanelImages::cellImage(PanelImages::View::Outline, QString(), index.column(), QStringLiteral("hostname"), host),
                m_imageLookup);
        default:
            return {};
        }
    }
    switch (index.column()) {
    case HostnameColumn:
        if (role == Qt::DisplayRole)
            return item->manualOnly ? item->title + QStringLiteral(" (Manual Install)") : item->title;
        if (role == Qt::CheckStateRole)
            return item->selected == 1 ? Qt::Checked : Qt::Unchecked;
        return {};
    case SizeColumn:
        return role == Qt::DisplayRole ? QVariant(item->downloadSize) : QVariant();
    default:
        return {};
    }
}

bool SoftwareUpdateModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The flags() test comes last and also covers the range: it reports nothing checkable for a
    // row outside the list, so the write below stays in bounds. It also rejects a manual-only row
    // while the automatic type is set.
    if (role != Qt::CheckStateRole || !index.isValid() || index.internalId() != kTopRow || index.column() != HostnameColumn
        || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    // A partially checked state is stored as unticked.
    m_items[index.row()].selected = Qt::CheckState(value.toInt()) == Qt::Checked ? 1 : 0;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
    return true;
}

Qt::ItemFlags SoftwareUpdateModel::flags(const QModelIndex &index) const
{
    const VSSoftwareUpdateItem *item = itemAt(index);
    if (!item)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Workstations carry no check box; ticking works on the update as a whole.
    if (index.internalId() != kTopRow)
        return flags | Qt::ItemNeverHasChildren;
    // A row whose box cannot be ticked stays selectable: its change list says how to install it.
    if (index.column() == HostnameColumn && SoftwareUpdateList::checkable(*item, m_manual))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant SoftwareUpdateModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HostnameColumn:
        return QStringLiteral("Update");
    case SizeColumn:
        return QStringLiteral("Size");
    default:
        return {};
    }
}
