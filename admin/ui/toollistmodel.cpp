/*
 * Presents the fixed tool table as a flat, read-only list in which the row number is the tool's
 * index in the table.
 */
#include "toollistmodel.h"

#include "consoleimages.h"
#include "tooltable.h"

ToolListModel::ToolListModel(QObject *parent) : QAbstractListModel(parent) {}

int ToolListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a tool row, and those have no children.
    return parent.isValid() ? 0 : int(ToolTable::tools().size());
}

QVariant ToolListModel::data(const QModelIndex &index, int role) const
{
    // This turns away an invalid index, another model's index and a row past the end, so at()
    // below stays within the table.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ToolTable::Tool &tool = ToolTable::tools().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return tool.name;
    case Qt::DecorationRole:
        return ConsoleImages::icon(tool.iconName);
    case IconNameRole:
        return tool.iconName;
    default:
        return {};
    }
}

Qt::ItemFlags ToolListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
