#pragma once

#include "extendryrows.h"
#include "foldedoutlinemodel.h"
#include "vspluginitem.h"

#include <QList>

/// The plug-in outline: one top-level row per plug-in, unfolding (only where the copies differ)
/// into one row per copy, or into "Missing on ..." rows when some workstations lack the
/// plug-in. Columns: the name (a plug-in's row with the picture of its state, a workstation's
/// row with its computer icon), the version, the type, the "Disabled" check box and the access
/// type ("All Users", "Current User"; "(various)" where copies differ).
///
/// A click on a check box or a new access type updates the rows at once (a plug-in row and all
/// its copies, or one copy) and asks for the change with changeRequested(); the panel sends it
/// and refreshes. Missing rows take no edits. Main thread only.
class ExtendryOutlineModel final : public FoldedItemModel<VSPluginItem>
{
    Q_OBJECT
public:
    enum Column { NameColumn, VersionColumn, TypeColumn, DisabledColumn, AccessColumn, ColumnCount };

    explicit ExtendryOutlineModel(QObject *parent = nullptr);

    /// The column's key ("name", "version", ...).
    static QString columnKey(int column);
    /// The text of an access type: "All Users", "Current User", "(various)" for the mixed marker.
    static QString accessTitle(const QVariant &accessType);
    /// The image of an access type in its pop-up ("NSEveryone", "NSUser"); empty for another value.
    static QString accessImage(int accessType);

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
    bool isEditable(const QModelIndex &index) const;
};
