#pragma once

#include "paneltablemodel.h"

/// The backup table: one row per backup and workstation, in the panels' table model. Columns by
/// key: the backup's "name" (with the picture of its kind), its workstation ("hostname", by its
/// friendly name, with its computer icon), its "date" and the groups it holds ("items"). Main
/// thread only.
class SettlewiseBackupModel final : public PanelTableModel
{
    Q_OBJECT
public:
    explicit SettlewiseBackupModel(QObject *parent = nullptr);
};
