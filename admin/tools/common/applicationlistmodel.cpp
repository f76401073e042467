/*
 * Turns one list of application rows into a two-level tree that Qt item views can walk. setRows()
 * swaps in the list; index() then packs a line's place into the internal id, and parent(),
 * rowCount(), data() and selectedOf() unpack it to reach the same row again. No node objects
 * exist, so an index holds nothing but positions in the current list and means nothing once that
 * list is replaced.
 */
#include "applicationlistmodel.h"

#include "panelimages.h"
#include "servicename.h"

namespace {
constexpr int kColumns = 3;   // "name", "version", "status"

int shownHosts(const ApplicationList::Row &row)
{
    // Every workstation that answered has its line below the application, a single one too.
    return int(row.hosts.size());
}
} // namespace

ApplicationListModel::ApplicationListModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ApplicationListModel::setRows(QList<ApplicationList::Row> rows)
{
    // The reset makes views drop their indexes, selection and unfolded lines. This is needed
    // because an old index would silently point at whichever application now stands at its
    // position.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QList<ApplicationList::Selected> ApplicationListModel::selectedOf(const QModelIndexList &indexes) const
{
    QList<ApplicationList::Selected> selected;
    for (const QModelIndex &index : indexes) {
        // Only column 0 counts, so a line whose three cells are all selected is returned once, not
        // three times.
        if (!index.isValid() || index.model() != this || index.column() != 0)
            continue;
        // The first value is the application's position, the second the workstation's below it, or
        // nothing for the application's own line. Application 2 gives {2, nothing}; its second
        // workstation line has id 3 and row 1, which gives {2, 1}.
        if (index.internalId() == kTopLevel)
            selected.append({index.row(), std::nullopt});
        else
            selected.append({int(index.internalId() - 1), index.row()});
    }
    return selected;
}

QModelIndex ApplicationListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= kColumns)
        return {};
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, column, kTopLevel) : QModelIndex();
    // A parent with a non-zero id is itself a workstation line, and nothing hangs below those.
    if (parent.internalId() != kTopLevel || parent.row() >= m_rows.size())
        return {};
    // Adding 1 keeps application 0 apart from the top-level id: lines below application 0 carry 1,
    // lines below application 4 carry 5.
    return row < shownHosts(m_rows.at(parent.row())) ? createIndex(row, column, quintptr(parent.row()) + 1)
                                                     : QModelIndex();
}

QModelIndex ApplicationListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return {};
    // The parent is given in column 0, the one column for which rowCount() reports lines below.
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int ApplicationListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.column() != 0 || parent.internalId() != kTopLevel || parent.row() >= m_rows.size())
        return 0;
    return shownHosts(m_rows.at(parent.row()));
}

int ApplicationListModel::columnCount(const QModelIndex &) const
{
    return kColumns;
}

QVariant ApplicationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const bool application = index.internalId() == kTopLevel;
    const int rowIndex = application ? index.row() : int(index.internalId() - 1);
    // Both positions are checked before use, since QList::at() must not be given one past the end.
    if (rowIndex >= m_rows.size())
        return {};
    const ApplicationList::Row &row = m_rows.at(rowIndex);
    if (!application && index.row() >= row.hosts.size())
        return {};
    const QVariantMap host = application ? QVariantMap() : row.hosts.at(index.row());

    switch (role) {
    case Qt::DisplayRole:
    // Sorting and display share the same text, so versions and status words are offered as text
    // here too.
    case PanelRoles::SortValue:
        switch (index.column()) {
        case 0:
            return application ? row.entry.name
                               : friendlyServiceName(host.value(QStringLiteral("hostname")).toString());
        case 1:
            return application ? ApplicationList::versionText(row) : host.value(QStringLiteral("version")).toString();
        case 2:
            return application ? ApplicationList::statusText(row) : ApplicationList::statusWord(host);
        }
        return {};
    case PanelRoles::ImageName:
    case Qt::DecorationRole: {
        // An application's line shows its icon, a workstation's line its computer icon.
        static const QString keys[kColumns] = {QStringLiteral("name"), QStringLiteral("version"), QStringLiteral("status")};
        // Just the name cell of an application passes an icon of its own; other cells pass an
        // empty one, and workstation lines add their host name for the lookup.
        const QString own = application && index.column() == 0 ? row.entry.iconName : QString();
        const QString hostName = application ? QString() : host.value(QStringLiteral("hostname")).toString();
        return PanelImages::imageData(
            role, PanelImages::cellImage(PanelImages::View::Outline, own, index.column(), keys[index.column()], hostName), m_images);
    }
    case PanelRoles::HostName:
        return application ? QVariant() : host.value(QStringLiteral("hostname"));
    }
    return {};
}

QVariant ApplicationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Version");
    case 2:
        return QStringLiteral("Status");
    }
    return {};
}
