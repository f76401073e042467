/*
 * Shows a SettlewisePrefs tree to a Qt view and takes check box clicks back into it. Reading goes
 * through itemAt, which maps an index to its item. A click goes through setData to
 * SettlewisePrefs::setSelected, which may change several rows, and the view is then told to redraw
 * them.
 */
#include "settlewiseprefmodel.h"

SettlewisePrefModel::SettlewisePrefModel(QObject *parent) : FoldedOutlineModel(1, parent) {}

void SettlewisePrefModel::setTree(QList<SettlewisePrefs::Item> tree)
{
    beginResetModel();
    m_tree = std::move(tree);
    endResetModel();
}

// The pointer leads into m_tree, so it must not be kept past setTree or setData. A negative child
// row stands for the application row itself; an index without a top row gives null.
const SettlewisePrefs::Item *SettlewisePrefModel::itemAt(const QModelIndex &index) const
{
    const int application = topRowOf(index);
    if (application < 0)
        return nullptr;
    const int group = childRowOf(index);
    return group < 0 ? &m_tree.at(application) : &m_tree.at(application).children.at(group);
}

QVariant SettlewisePrefModel::data(const QModelIndex &index, int role) const
{
    const SettlewisePrefs::Item *item = itemAt(index);
    if (!item)
        return {};
    if (PanelImages::isImageRole(role))
        return imageData(index, role, isTopLevel(index) ? item->iconName : QStringLiteral("Package_Icon_Small"), QString(), QString());
    switch (role) {
    case Qt::DisplayRole:
        return item->name;
    case Qt::CheckStateRole:
        return checkStateOf(item->selected);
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
    const Qt::ItemFlags flags = rowFlags(index);
    // An index that gets no flags from the base class is not made checkable either.
    return flags == Qt::NoItemFlags ? flags : flags | Qt::ItemIsUserCheckable;
}

bool SettlewisePrefModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !itemAt(index))
        return false;
    const auto state = Qt::CheckState(value.toInt());
    // Any state but checked and unchecked becomes -1, which setSelected in turn treats as checked.
    const int selected = state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : -1;
    const int application = topRowOf(index);
    SettlewisePrefs::setSelected(m_tree, application, childRowOf(index), selected);
    // The application row and all its groups may have changed.
    rowAndChildrenChanged(application, {Qt::CheckStateRole});
    return true;
}
