/*
 * Supplies the index arithmetic of a two-level tree, while the derived class owns the rows.
 * Structure questions from a view are answered from the two virtual counts, topLevelCount() and
 * childCount(), and from the position stored in the internal id. The counts must therefore match
 * what the view was last told: a derived class that replaces its rows has to do so inside a model
 * reset, as FoldedItemModel::setRows() does.
 */
#include "foldedoutlinemodel.h"

#include "folding.h"

namespace {
// The internal id of a top-level row; a row below one carries the top-level row's position + 1.
constexpr quintptr kTopLevel = 0;
} // namespace

FoldedOutlineModel::FoldedOutlineModel(int columnCount, QObject *parent)
    : QAbstractItemModel(parent)
    , m_columns(columnCount)
{
}

void FoldedOutlineModel::setImageLookup(ImageLookup lookup)
{
    // No change is signalled, so cells already drawn keep their look until something else repaints
    // them.
    m_images = std::move(lookup);
}

int FoldedOutlineModel::topRowOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    // A row below top-level row 3 carries id 4 and gives 3 again. The range check that follows
    // turns a position beyond the present rows into -1.
    const qsizetype row = index.internalId() == kTopLevel ? index.row() : qsizetype(index.internalId() - 1);
    return row >= 0 && row < topLevelCount() ? int(row) : -1;
}

int FoldedOutlineModel::childRowOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == kTopLevel || topRowOf(index) < 0)
        return -1;
    // This position is not compared with childCount(); a caller that reads an entry with it checks
    // the bound itself, as FoldedItemModel::entryAt() does.
    return index.row();
}

QModelIndex FoldedOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= m_columns)
        return {};
    if (!parent.isValid())
        return row < topLevelCount() ? createIndex(row, column, kTopLevel) : QModelIndex();
    // rowCount() also checks the parent's own position, so a single test covers both levels.
    if (!isTopLevel(parent) || parent.column() != 0 || row >= rowCount(parent))
        return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex FoldedOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int FoldedOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return topLevelCount();
    // The bound has to come before childCount(), whose implementations may use the position to
    // index their rows directly.
    if (!isTopLevel(parent) || parent.column() != 0 || parent.row() >= topLevelCount())
        return 0;
    return childCount(parent.row());
}

int FoldedOutlineModel::columnCount(const QModelIndex &) const
{
    return m_columns;
}

Qt::CheckState FoldedOutlineModel::checkStateOf(int value)
{
    // The marker is tested first because it is -1, and the plain non-zero test below would show it
    // as checked.
    if (value == Folding::kMixed)
        return Qt::PartiallyChecked;
    return value != 0 ? Qt::Checked : Qt::Unchecked;
}

Qt::ItemFlags FoldedOutlineModel::rowFlags(const QModelIndex &index) const
{
    if (topRowOf(index) < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells views that the row cannot be unfolded, so they need not offer an expander for it.
    if (rowCount(index) == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

void FoldedOutlineModel::rowAndChildrenChanged(int topRow, const QList<int> &roles)
{
    // Two signals are needed because the corners of one dataChanged() range must share a parent.
    // With 3 columns and 2 rows below, the second runs from (0, 0) to (1, 2) under the top-level
    // row. The position given must exist: an invalid first index would make rowCount() count the
    // top level instead.
    const QModelIndex first = index(topRow, 0);
    Q_EMIT dataChanged(first, index(topRow, m_columns - 1), roles);
    if (const int children = rowCount(first); children > 0)
        Q_EMIT dataChanged(index(0, 0, first), index(children - 1, m_columns - 1, first), roles);
}

QVariant FoldedOutlineModel::imageData(const QModelIndex &index, int role, const QString &ownImage, const QString &columnKey,
                                       const QString &hostName) const
{
    return PanelImages::imageData(
        role, PanelImages::cellImage(PanelImages::View::Outline, ownImage, index.column(), columnKey, hostName), m_images);
}
