#pragma once

#include "paneltablemodel.h"

/// The Qmaster job list: one row per job and workstation, flat, in the panels' table model.
/// Columns by key: the job ("name", with its status picture), its workstation ("hostname", by
/// its friendly name, with its computer icon), its "status", its progress ("percentComplete",
/// shown with a percent sign), its batch ("batchname") and its cluster ("clustername"). Main
/// thread only.
class QmasterJobModel final : public PanelTableModel
{
    Q_OBJECT
public:
    explicit QmasterJobModel(QObject *parent = nullptr);

    static QString columnKey(int column);
};
