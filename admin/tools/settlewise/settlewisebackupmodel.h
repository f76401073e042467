#pragma once

#include "panelroles.h"
#include "rowtablemodel.h"

/// The backup table: one row per backup and workstation, in the console's shared table model.
/// Columns by key: the backup's "name" (with the picture of its kind), its workstation
/// ("hostname", by its friendly name), its "date" and the groups it holds ("items"). Main thread
/// only.
class SettlewiseBackupModel final : public RowTableModel
{
    Q_OBJECT
public:
    explicit SettlewiseBackupModel(QObject *parent = nullptr);

    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    ImageLookup m_images;
};
