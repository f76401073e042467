#pragma once

#include "panelroles.h"
#include "softwareupdateitems.h"

#include <QAbstractItemModel>

/// The software update outline: one top row per update, titled (with " (Manual Install)" for
/// an update that must be installed by hand) and with its check box and download size, and one
/// child row per workstation that offers it (its host name shown without ".local." or
/// ".virtual."). Columns "hostname" and "size". A manual-only update's check box can be
/// clicked only while the installation type is manual (the row itself stays selectable). Rows are replaced whole (setItems()).
/// Qt Core only; main thread.
class SoftwareUpdateModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { HostnameColumn, SizeColumn, ColumnCount };

    explicit SoftwareUpdateModel(QObject *parent = nullptr);

    void setItems(QList<VSSoftwareUpdateItem> items);
    const QList<VSSoftwareUpdateItem> &items() const { return m_items; }
    /// The update a row stands for: its own, or its parent's for a workstation's row.
    const VSSoftwareUpdateItem *itemAt(const QModelIndex &index) const;

    bool isManual() const { return m_manual; }
    /// The installation type: manual-only updates are ticked for manual, cleared for automatic.
    void setManual(bool manual);
    bool installEnabled() const { return SoftwareUpdateList::installEnabled(m_items); }
    /// What a workstation's row shows as its picture (set by the widget).
    void setImageLookup(ImageLookup lookup) { m_imageLookup = std::move(lookup); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    /// Whether any update is ticked may have changed (the Install button follows).
    void selectionChanged();

private:
    static constexpr quintptr kTopRow = 0;   // internal id of top rows; children carry parent + 1

    QList<VSSoftwareUpdateItem> m_items;
    bool m_manual = false;
    ImageLookup m_imageLookup;
};
