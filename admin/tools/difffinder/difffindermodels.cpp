/*
 * Presents the groups as a tree of two levels and the differences as a flat table, both replaced
 * as a whole through a model reset. In the tree, an index's internalId tells a category from a row
 * beneath it, and index(), parent(), data(), flags() and dropTarget() all rely on that coding. A
 * drag leaves through mimeData() as host names; a drop is checked by canDropMimeData(), resolved
 * to a category by dropTarget() and carried out by dropMimeData().
 */
#include "difffindermodels.h"

#include "servicename.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMimeData>

using namespace DiffFinder;

namespace {
// internalId of a category row; a workstation's (or placeholder's) row carries its category's
// position + 1.
constexpr quintptr kTopLevel = 0;
} // namespace

DiffFinderCategoryModel::DiffFinderCategoryModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

// The reset invalidates every index and persistent index of the model, so views lose their
// selection and must not keep indexes across this call.
void DiffFinderCategoryModel::setCategories(const QList<Category> &categories)
{
    beginResetModel();
    m_categories = categories;
    endResetModel();
}

QModelIndex DiffFinderCategoryModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_categories.size() ? createIndex(row, 0, kTopLevel) : QModelIndex();
    // Rows exist only beneath a category. rowCount() counts a placeholder as a row, so an empty
    // category showing one has a valid index at row 0.
    if (parent.internalId() != kTopLevel || row >= rowCount(parent))
        return QModelIndex();
    // The fifth workstation of Unassigned (category 2) gets row 4 and id 3; parent() turns the 3
    // back into row 2. The added 1 keeps children of category 0 apart from kTopLevel.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex DiffFinderCategoryModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int DiffFinderCategoryModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_categories.size());
    if (parent.internalId() != kTopLevel || parent.row() >= m_categories.size())
        return 0;
    const Category &category = m_categories.at(parent.row());
    if (!category.children.isEmpty())
        return int(category.children.size());
    // The placeholder is a row of the model but not an entry in children, so code that indexes
    // children must first test for an empty category.
    return placeholderOf(parent.row()) ? 1 : 0;
}

int DiffFinderCategoryModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant DiffFinderCategoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (index.internalId() == kTopLevel) {
        if (index.row() >= m_categories.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_categories.at(index.row()).title;
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    }
    const int categoryRow = int(index.internalId() - 1);
    if (categoryRow >= m_categories.size())
        return QVariant();
    const Category &category = m_categories.at(categoryRow);
    // Must come before children is indexed: the one row here is the placeholder, which has no
    // Computer behind it. It answers no HostName role, so it never supplies a host to a drag.
    if (category.children.isEmpty()) {
        if (role == Qt::DisplayRole)
            return placeholderOf(categoryRow).value_or(QString());
        if (role == Qt::FontRole) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        if (role == Qt::ForegroundRole)
            return QColor(Qt::gray);
        return QVariant();
    }
    if (index.row() >= category.children.size())
        return QVariant();
    const Computer &computer = category.children.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return friendlyServiceName(computer.title);
    case PanelRoles::HostName:
        return computer.hostname;
    case Qt::ToolTipRole:
        return computer.hostname;
    case Qt::DecorationRole: {
        if (computer.icon.isEmpty())
            return QVariant();
        // Decoded again at each request. Bytes that form no readable image give no icon, just as
        // empty data does.
        const QImage image = QImage::fromData(computer.icon);
        return image.isNull() ? QVariant() : QVariant(image);
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags DiffFinderCategoryModel::flags(const QModelIndex &index) const
{
    // The empty area below the rows accepts drops too; dropTarget() sends them to Unassigned.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (index.internalId() == kTopLevel)
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    const int categoryRow = int(index.internalId() - 1);
    if (categoryRow < m_categories.size() && m_categories.at(categoryRow).children.isEmpty())
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;   // the placeholder
    // Without ItemIsDropEnabled a workstation's row is no drop target, in line with dropTarget(),
    // which returns nothing for it.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList DiffFinderCategoryModel::mimeTypes() const
{
    return {kDragMimeType};
}

// One category or placeholder among the indexes cancels the whole drag rather than being skipped.
// Host names keep the order of the indexes, with repeats removed, and the caller takes ownership
// of the returned object.
QMimeData *DiffFinderCategoryModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList hosts;
    for (const QModelIndex &index : indexes) {
        // Only workstations are dragged, never a category or a placeholder.
        if (!(flags(index) & Qt::ItemIsDragEnabled))
            return nullptr;
        const QString host = data(index, PanelRoles::HostName).toString();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    if (hosts.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setData(kDragMimeType, dragPayload(hosts));
    return mime;
}

std::optional<int> DiffFinderCategoryModel::dropTarget(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(Unassigned);
    if (parent.internalId() == kTopLevel)
        return parent.row();
    const int categoryRow = int(parent.internalId() - 1);
    // A placeholder stands for its category; a workstation takes no drop.
    if (categoryRow < m_categories.size() && m_categories.at(categoryRow).children.isEmpty())
        return categoryRow;
    return std::nullopt;
}

// The payload is parsed already at this point, so malformed data is refused while it is still
// being dragged. Row and column are ignored: a drop between two workstations counts as one on
// their category. A copy is accepted as well, but dropMimeData() moves the workstations in either
// case.
bool DiffFinderCategoryModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &parent) const
{
    return data && (action == Qt::MoveAction || action == Qt::CopyAction) && data->hasFormat(kDragMimeType)
        && hostnamesOfPayload(data->data(kDragMimeType)).has_value() && dropTarget(parent).has_value();
}

bool DiffFinderCategoryModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Both optionals may be dereferenced without a test only because canDropMimeData() has just
    // found them filled for the same arguments.
    const int target = *dropTarget(parent);
    // This completes the move, including removal from the old category. removeRows() is not
    // overridden and its base version removes nothing, so a view tidying up after a move takes no
    // row away.
    setCategories(moveComputers(m_categories, *hostnamesOfPayload(data->data(kDragMimeType)), target));
    // Sent for drops only; a direct setCategories() call announces itself through the model reset
    // alone.
    Q_EMIT categoriesChanged();
    return true;
}

Qt::DropActions DiffFinderCategoryModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions DiffFinderCategoryModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

DiffFinderResultModel::DiffFinderResultModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void DiffFinderResultModel::setRows(const QList<DiffRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int DiffFinderResultModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows beneath its cells, so a valid parent must report 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DiffFinderResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant DiffFinderResultModel::data(const QModelIndex &index, int role) const
{
    // The tooltip repeats the cell's text, so a value cut off by a narrow column can still be
    // read.
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const DiffRow &row = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return row.description;
    case 1:
        return row.nonworking;
    case 2:
        return row.working;
    default:
        return QVariant();
    }
}

// The section order must match the columns in data(): description, failing value, working value.
QVariant DiffFinderResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return QStringLiteral("Description");
    case 1:
        return QStringLiteral("Not Working");
    case 2:
        return QStringLiteral("Working");
    default:
        return QVariant();
    }
}
