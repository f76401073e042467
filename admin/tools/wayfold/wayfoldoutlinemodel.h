#pragma once

#include "panelimages.h"
#include "wayfoldpaths.h"

#include <QAbstractItemModel>

/// The path outline: applications, their settings, and under each setting one row per
/// workstation that reported it. Columns: the names ("colTitle"; a workstation's row with its
/// computer icon), the path ("colValue",
/// editable where the setting is not read-only) and the reset control ("colReset", on each
/// workstation's row of a setting that is not read-only). A setting's row shows its common
/// path in bold when more than one workstation reported the same one, else nothing.
///
/// A typed path is not stored here: editRequested() hands it to the panel's controller, which
/// decides, sends and changes the rows. Main thread only.
class WayfoldOutlineModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { TitleColumn, ValueColumn, ResetColumn, ColumnCount };
    /// Where a row is: its group, its setting (-1: the group's row) and its workstation (-1:
    /// the setting's row).
    struct Place
    {
        int group = -1;
        int setting = -1;
        int host = -1;
        friend bool operator==(const Place &, const Place &) = default;
    };

    explicit WayfoldOutlineModel(QObject *parent = nullptr);

    /// Replaces the tree (a refresh).
    void setRows(QList<Wayfold::Group> rows);
    const QList<Wayfold::Group> &rows() const { return m_rows; }
    /// Changes shown values in place (the tree's shape stays).
    void changeValues(const std::function<void(QList<Wayfold::Group> &rows)> &change);
    /// The lookup that turns image names into pictures (the widget's PanelWidgets::images()).
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    static Place placeOf(const QModelIndex &index);
    QModelIndex indexOf(const Place &place, int column = 0) const;
    /// Whether a workstation's row shows the reset control.
    bool hasReset(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    /// A path was typed into the row at `place` (a setting's row or a workstation's row).
    void editRequested(const WayfoldOutlineModel::Place &place, const QString &typed);

private:
    const Wayfold::Setting *settingAt(const Place &place) const;

    QList<Wayfold::Group> m_rows;
    ImageLookup m_images;
};
