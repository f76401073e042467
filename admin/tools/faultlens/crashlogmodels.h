#pragma once

#include "rowtablemodel.h"

/// The crash-log table: one row per crash record, columns "filename" (the log's file name),
/// "hostname" (the workstation's name), "date", "app" and "cause". Main thread only.
class CrashLogTableModel final : public RowTableModel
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
