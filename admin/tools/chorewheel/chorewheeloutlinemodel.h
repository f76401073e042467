#pragma once

#include "chorewheelrows.h"
#include "panelroles.h"
#include "vsscheduledtask.h"

#include <QAbstractItemModel>
#include <QList>

/// The scheduled-task outline: one top-level row per task, unfolding (only where the
/// workstations disagree) into one row per workstation, or into "Missing on ..." rows when
/// some workstations lack the task. Columns: the task ("taskDescription"), its schedule
/// ("frequencyDescription") and the enabled check box ("enabled").
///
/// Ticking a check box updates the rows at once (a task row and all its children, or one
/// workstation's entry) and asks for the change with enableRequested(); the panel sends it and
/// refreshes. Main thread only.
class ChorewheelOutlineModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { DescriptionColumn, ScheduleColumn, EnabledColumn, ColumnCount };

    explicit ChorewheelOutlineModel(QObject *parent = nullptr);

    /// Replaces every row (the panel's refresh).
    void setRows(const QList<VSScheduledTask> &rows);
    const QList<VSScheduledTask> &rows() const { return m_rows; }
    /// The column's key ("taskDescription", ...).
    static QString columnKey(int column);
    void setImageLookup(ImageLookup lookup) { m_images = std::move(lookup); }

    /// The task row of an index (its own or its parent's); nothing for an invalid index.
    const VSScheduledTask *taskAt(const QModelIndex &index) const;
    /// The rows of the given indexes, a workstation's row standing for its task, each once in
    /// the order met.
    QList<VSScheduledTask> tasksOf(const QModelIndexList &indexes) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    /// A check box was ticked: the rows already show the new state.
    void enableRequested(const Chorewheel::EnableRequest &request);

private:
    /// The child entry of an index under a task row, or null for a task row.
    const QVariantMap *entryAt(const QModelIndex &index) const;
    bool showsCheckBox(const QModelIndex &index) const;

    QList<VSScheduledTask> m_rows;
    ImageLookup m_images;
};
