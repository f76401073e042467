#pragma once

#include "paneltablemodel.h"

/// The crash-log table: one row per crash record, columns "filename" (the log's file name, with
/// the picture of a crash report), "hostname" (the workstation's name, with its computer icon),
/// "date", "app" and "cause". Main thread only.
class CrashLogTableModel final : public PanelTableModel
{
    Q_OBJECT
public:
    enum ColumnIndex { FileColumn, HostColumn, DateColumn, AppColumn, CauseColumn, ColumnCount };
    explicit CrashLogTableModel(QObject *parent = nullptr);
    /// The column's key ("filename", "hostname", ...).
    static QString columnKey(int column);
};

/// The statistics table: one row per statistic, its title ("desc") beside its value ("value").
class CrashStatisticsModel final : public RowTableModel
{
    Q_OBJECT
public:
    explicit CrashStatisticsModel(QObject *parent = nullptr);
};
