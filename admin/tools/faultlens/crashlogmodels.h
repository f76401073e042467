#pragma once

#include "crashstats.h"
#include "panelroles.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVariantMap>

/// The crash-log table: one row per crash record, columns "filename" (the log's file name),
/// "hostname" (the workstation's name without ".local."), "date", "app" and "cause". Main
/// thread only.
class CrashLogTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { FileColumn, HostColumn, DateColumn, AppColumn, CauseColumn, ColumnCount };

    explicit CrashLogTableModel(QObject *parent = nullptr);

    void setRows(const QList<QVariantMap> &rows);
    const QList<QVariantMap> &rows() const { return m_rows; }
    /// The column's key ("filename", "hostname", ...).
    static QString columnKey(int column);
    /// The record of a row; nothing when out of range.
    std::optional<QVariantMap> recordAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<QVariantMap> m_rows;
};

/// The statistics table: one row per statistic, its title beside its value. Main thread only.
class CrashStatisticsModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CrashStatisticsModel(QObject *parent = nullptr);

    void setRows(const QList<Faultlens::StatisticsRow> &rows);
    const QList<Faultlens::StatisticsRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Faultlens::StatisticsRow> m_rows;
};
