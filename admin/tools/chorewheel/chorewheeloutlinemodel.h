#pragma once

#include "chorewheelrows.h"
#include "foldedoutlinemodel.h"
#include "vsscheduledtask.h"

#include <QList>

/// The scheduled-task outline: one top-level row per task, unfolding (only where the
/// workstations disagree) into one row per workstation, or into "Missing on ..." rows when
/// some workstations lack the task. Columns: the task ("taskDescription", a task's row with the
/// picture of its state, a workstation's row with its computer icon), its schedule
/// ("frequencyDescription") and the enabled check box ("enabled").
///
/// Ticking a check box updates the rows at once (a task row and all its children, or one
/// workstation's entry) and asks for the change with enableRequested(); the panel sends it and
/// refreshes. Main thread only.
class ChorewheelOutlineModel final : public FoldedItemModel<VSScheduledTask>
{
    Q_OBJECT
public:
    enum Column { DescriptionColumn, ScheduleColumn, EnabledColumn, ColumnCount };

    explicit ChorewheelOutlineModel(QObject *parent = nullptr);

    /// The column's key ("taskDescription", ...).
    static QString columnKey(int column);

    /// The task row of an index (its own or its parent's); nothing for an invalid index.
    const VSScheduledTask *taskAt(const QModelIndex &index) const { return itemAt(index); }
    /// The rows of the given indexes, a workstation's row standing for its task, each once in
    /// the order met.
    QList<VSScheduledTask> tasksOf(const QModelIndexList &indexes) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    /// A check box was ticked: the rows already show the new state.
    void enableRequested(const Chorewheel::EnableRequest &request);

private:
    bool showsCheckBox(const QModelIndex &index) const;
};
