#include "settlewiseprefmodel.h"

namespace {

// An index's internal id: 0 for an application row, the application's row + 1 for a group.
constexpr quintptr kApplication = 0;

} // namespace

SettlewisePrefModel::SettlewisePrefModel(QObject *parent) : QAbstractItemModel(parent) {}

void SettlewisePrefModel::setTree(QList<SettlewisePrefs::Item> tree)
{
    beginResetModel();
    m_tree = std::move(tree);
    endResetModel();
}

const SettlewisePrefs::Item *SettlewisePrefModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalId() == kApplication)
        return &m_tree.at(index.row());
    return &m_tree.at(int(index.internalId() - 1)).children.at(index.row());
}

QModelIndex SettlewisePrefModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kApplication);
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex SettlewisePrefModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kApplication)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kApplication);
}

int SettlewisePrefModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_tree.size());
    if (parent.column() != 0 || parent.internalId() != kApplication)
        return 0;
    return int(m_tree.at(parent.row()).children.size());
}

int SettlewisePrefModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SettlewisePrefModel::data(const QModelIndex &index, int role) const
{
    const SettlewisePrefs::Item *item = itemAt(index);
    if (!item)
        return {};
    const bool application = index.internalId() == kApplication;
    const QString image = application ? item->iconName : QStringLiteral("Package_Icon_Small");
    switch (role) {
    case Qt::DisplayRole:
        return item->name;
    case Qt::CheckStateRole:
        return item->selected == 1 ? Qt::Checked : item->selected == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
    case PanelRoles::ImageName:
        return image;
    case Qt::DecorationRole:
        return m_images && !image.isEmpty() ? m_images(image) : QVariant();
    default:
        return {};
    }
}

QVariant SettlewisePrefModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return QStringLiteral("Preferences");
    return {};
}

Qt::ItemFlags SettlewisePrefModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool SettlewisePrefModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !itemAt(index))
        return false;
    const auto state = Qt::CheckState(value.toInt());
    const int selected = state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : -1;
    const bool application = index.internalId() == kApplication;
    const int row = application ? index.row() : int(index.internalId() - 1);
    SettlewisePrefs::setSelected(m_tree, row, application ? -1 : index.row(), selected);
    // The application row and all its groups may have changed.
    const QModelIndex applicationIndex = this->index(row, 0);
    Q_EMIT dataChanged(applicationIndex, applicationIndex, {Qt::CheckStateRole});
    const int groups = rowCount(applicationIndex);
    if (groups > 0)
        Q_EMIT dataChanged(this->index(0, 0, applicationIndex), this->index(groups - 1, 0, applicationIndex), {Qt::CheckStateRole});
    return true;
}
