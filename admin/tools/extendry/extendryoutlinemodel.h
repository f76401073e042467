#pragma once

#include "extendryrows.h"
#include "panelroles.h"
#include "vspluginitem.h"

#include <QAbstractItemModel>
#include <QList>

/// The plug-in outline: one top-level row per plug-in, unfolding (only where the copies differ)
/// into one row per copy, or into "Missing on ..." rows when some workstations lack the
/// plug-in. Columns: the name, the version, the type, the "Disabled" check box and the access
/// type ("All Users", "Current User"; "(various)" where copies differ).
///
/// A click on a check box or a new access type updates the rows at once (a plug-in row and all
/// its copies, or one copy) and asks for the change with changeRequested(); the panel sends it
/// and refreshes. Missing rows take no edits. Main thread only.
class ExtendryOutlineModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, VersionColumn, TypeColumn, DisabledColumn, AccessColumn, ColumnCount };

    explicit ExtendryOutlineModel(QObject *parent = nullptr);

    /// Replaces every row (the panel's refresh).
    void setRows(const QList<VSPluginItem> &rows);
    const QList<VSPluginItem> &rows() const { return m_rows; }
    /// The column's key ("name", "version", ...).
    static QString columnKey(int column);
    /// The text of an access type: "All Users", "Current User", "(various)" for the mixed marker.
    static QString accessTitle(const QVariant &accessType);
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    /// The plug-in row of an index (its own or its parent's); nothing for an invalid index.
    const VSPluginItem *itemAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    /// The check box (Qt::CheckStateRole) of the "Disabled" column, and the access type
    /// (Qt::EditRole, 0 or 1) of the access column.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    /// A check box or an access type was changed: the rows already show it.
    void changeRequested(const Extendry::PluginRequest &request);

private:
    /// The copy of an index under a plug-in row, or null for a plug-in row.
    const QVariantMap *entryAt(const QModelIndex &index) const;
    bool isEditable(const QModelIndex &index) const;

    QList<VSPluginItem> m_rows;
    ImageLookup m_images;
};
