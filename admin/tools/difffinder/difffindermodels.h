#pragma once

#include "difffinder.h"
#include "panelroles.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QList>

/// The difference finder's categories: "Working", "Not Working" and "Unassigned", each with its
/// workstations, or with a line asking for some while it is empty (Unassigned has none).
/// Workstations are dragged between categories; a drag carries their host names only
/// (DiffFinder::kDragMimeType), and a drop of any other kind, or onto a workstation, is
/// refused. Main thread only.
class DiffFinderCategoryModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit DiffFinderCategoryModel(QObject *parent = nullptr);

    void setCategories(const QList<DiffFinder::Category> &categories);
    const QList<DiffFinder::Category> &categories() const { return m_categories; }
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

Q_SIGNALS:
    /// Workstations were dropped into another category.
    void categoriesChanged();

private:
    /// The category a drop onto `parent` goes to; nothing for a workstation's row.
    std::optional<int> dropTarget(const QModelIndex &parent) const;

    QList<DiffFinder::Category> m_categories;
    ImageLookup m_images;
};

/// The results: one row per difference, columns "Description", "Not Working" and "Working".
class DiffFinderResultModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DiffFinderResultModel(QObject *parent = nullptr);

    void setRows(const QList<DiffFinder::DiffRow> &rows);
    const QList<DiffFinder::DiffRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<DiffFinder::DiffRow> m_rows;
};
