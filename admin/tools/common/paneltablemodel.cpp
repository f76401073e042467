/*
 * Adds the panels' roles to the shared table model. Sort values and host names come straight from
 * the row's dictionary, image roles go through the shared icon step, and other roles fall to the
 * base class.
 */
#include "paneltablemodel.h"

PanelTableModel::PanelTableModel(QList<Column> columns, PanelImages::View view, OwnImage ownImage, QObject *parent)
    : RowTableModel(std::move(columns), parent)
    , m_view(view)
    , m_ownImage(std::move(ownImage))
{
}

void PanelTableModel::setImageLookup(ImageLookup lookup)
{
    m_images = std::move(lookup);
    // An empty model has no last row to name in the range. Only the decoration changes, since
    // image names do not depend on the lookup.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DecorationRole});
}

QVariant PanelTableModel::data(const QModelIndex &index, int role) const
{
    // The list is flat, so an index with a parent is refused, as is an invalid one, before rows()
    // and columns() are read by position.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap &row = rows().at(index.row());
    const QString &key = columns().at(index.column()).identifier;
    if (role == PanelRoles::SortValue)
        return row.value(key);
    if (role == PanelRoles::HostName)
        return row.value(QStringLiteral("hostname"));
    if (PanelImages::isImageRole(role)) {
        // Without an own-image function each cell counts as having none.
        const QString own = m_ownImage ? m_ownImage(row, key) : QString();
        const QString host = row.value(QStringLiteral("hostname")).toString();
        return PanelImages::imageData(role, PanelImages::cellImage(m_view, own, index.column(), key, host), m_images);
    }
    return RowTableModel::data(index, role);
}
