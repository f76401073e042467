#pragma once

#include "applicationlist.h"
#include "panelroles.h"

#include <QAbstractItemModel>

/// The outline of an application list: one line per application ("name" with its icon,
/// "version", "status"), and below it one line per workstation that answered for it (its display
/// name, its own version and status word), a single one too. An application answered by one
/// workstation also shows that one's values on its own line; by several, their range and folded
/// status.
/// The order is the list's own; the outline is not sorted. Main thread only.
class ApplicationListModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ApplicationListModel(QObject *parent = nullptr);

    /// Replaces every line.
    void setRows(QList<ApplicationList::Row> rows);
    const QList<ApplicationList::Row> &rows() const { return m_rows; }
    /// The lines of the indexes (any column), as the launch and quit actions take them.
    QList<ApplicationList::Selected> selectedOf(const QModelIndexList &indexes) const;
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The internal id of an index: 0 for an application line, else 1 + the application's row.
    static constexpr quintptr kTopLevel = 0;

    QList<ApplicationList::Row> m_rows;
    ImageLookup m_images;
};
