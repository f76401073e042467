#pragma once

#include "panelroles.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVariantMap>

/// The Qmaster job list: one row per job and workstation, flat. Columns by key: the job
/// ("name", with its status picture), its workstation ("hostname", by its friendly name), its
/// "status", its progress ("percentComplete", shown with a percent sign), its batch
/// ("batchname") and its cluster ("clustername"). Main thread only.
class QmasterJobModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QmasterJobModel(QObject *parent = nullptr);

    void setRows(const QList<QVariantMap> &rows);
    const QList<QVariantMap> &rows() const { return m_rows; }
    /// The rows of the given indexes, in ascending row order, each once.
    QList<QVariantMap> rowsOf(const QModelIndexList &indexes) const;
    static QString columnKey(int column);
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<QVariantMap> m_rows;
    ImageLookup m_images;
};
