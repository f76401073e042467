/*
 * Presents the task rows and their per-workstation entries as outline cells and takes check box
 * changes back. Cells are read through taskAt(), which finds the task for either level, and
 * entryAt(), which is set only for a workstation's row. columnKey() ties each column to the key
 * its values are stored under, so display, sorting and the panel's remembered order read the same
 * data. setData() writes the new state into the rows before it emits enableRequested(), so a
 * listener finds rows and request in step.
 */
#include "chorewheeloutlinemodel.h"

#include "servicename.h"
#include "folding.h"

namespace {

QString imageOfState(int state)
{
    switch (state) {
    case VSScheduledTask::Agreeing:
        return QStringLiteral("TickIcon");
    case VSScheduledTask::SchedulesDiffer:
    case VSScheduledTask::EnabledDiffers:
        return QStringLiteral("WarningIcon");
    case VSScheduledTask::MissingOnSome:
        return QStringLiteral("ErrorIcon");
    default:
        return QString();
    }
}

} // namespace

ChorewheelOutlineModel::ChorewheelOutlineModel(QObject *parent)
    : FoldedItemModel(ColumnCount, parent)
{
}

QString ChorewheelOutlineModel::columnKey(int column)
{
    switch (column) {
    case DescriptionColumn:
        return QStringLiteral("taskDescription");
    case ScheduleColumn:
        return QStringLiteral("frequencyDescription");
    case EnabledColumn:
        return QStringLiteral("enabled");
    default:
        return QString();
    }
}

// A view hands over one index per selected cell, so a row selected across three columns arrives
// three times, and a selected child adds its parent's task once more. The position in rows() tells
// repeats apart: row numbers 2, 2, 2, 0 give two tasks, row 2 first.
QList<VSScheduledTask> ChorewheelOutlineModel::tasksOf(const QModelIndexList &indexes) const
{
    QList<int> seen;
    QList<VSScheduledTask> tasks;
    for (const QModelIndex &index : indexes) {
        const VSScheduledTask *task = taskAt(index);
        if (!task)
            continue;
        // The task pointer points into the list behind rows(), so the difference is its row
        // number. This holds only while the list stays unchanged.
        const int row = int(task - rows().constData());
        if (seen.contains(row))
            continue;
        seen.append(row);
        tasks.append(*task);
    }
    return tasks;
}

// data(), flags() and setData() all ask here, so the cells that draw a check box are the ones that
// can be ticked.
bool ChorewheelOutlineModel::showsCheckBox(const QModelIndex &index) const
{
    if (index.column() != EnabledColumn)
        return false;
    if (isTopLevel(index))
        return true;
    const VSScheduledTask *task = taskAt(index);
    return task && task->state == VSScheduledTask::EnabledDiffers;
}

QVariant ChorewheelOutlineModel::data(const QModelIndex &index, int role) const
{
    const VSScheduledTask *task = taskAt(index);
    if (!task)
        return QVariant();
    const QVariantMap *entry = entryAt(index);
    // From here on, a null `entry` means a task's own row.
    if (!isTopLevel(index) && !entry)
        return QVariant();

    if (role == Qt::CheckStateRole) {
        if (!showsCheckBox(index))
            return QVariant();
        // Placeholders hold Folding::kMixed under "enabled" but do not get here: their task is
        // MissingOnSome, and showsCheckBox() then refuses its children.
        return entry ? checkStateOf(Folding::flagOf(entry->value(QStringLiteral("enabled"))) ? 1 : 0)
                     : checkStateOf(task->enabled);
    }
    if (role == PanelRoles::HostName)
        return entry ? QVariant(hostAt(index)) : QVariant();
    if (PanelImages::isImageRole(role)) {
        // A task's row shows the picture of its state; a workstation's row its computer icon.
        const QString own = !entry && index.column() == DescriptionColumn ? imageOfState(task->state) : QString();
        return imageData(index, role, own, columnKey(index.column()), hostAt(index));
    }
    if (role != Qt::DisplayRole && role != PanelRoles::SortValue)
        return QVariant();
    // The check box stands alone, without text. Sorting still gets a value, and a workstation's
    // row gives that of its task.
    if (index.column() == EnabledColumn)
        return role == PanelRoles::SortValue ? task->valueForKey(columnKey(EnabledColumn)) : QVariant();
    if (!entry)
        return task->valueForKey(columnKey(index.column()));
    if (index.column() == DescriptionColumn) {
        const QString host = friendlyServiceName(hostAt(index));
        return task->state == VSScheduledTask::MissingOnSome ? QStringLiteral("Missing on %1").arg(host) : host;
    }
    return entry->value(columnKey(index.column()));
}

QVariant ChorewheelOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case DescriptionColumn:
        return QStringLiteral("Task");
    case ScheduleColumn:
        return QStringLiteral("Schedule");
    case EnabledColumn:
        return QStringLiteral("Enabled");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ChorewheelOutlineModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = rowFlags(index);
    if (flags != Qt::NoItemFlags && showsCheckBox(index))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool ChorewheelOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !showsCheckBox(index) || !taskAt(index))
        return false;
    // Only Qt::Checked (2) switches on; a partial check (1) counts as off.
    const bool enabled = value.toInt() == Qt::Checked;
    const QString key = QStringLiteral("enabled");
    VSScheduledTask &task = editableItem(index);
    Chorewheel::EnableRequest request;
    request.enabled = enabled;
    if (isTopLevel(index)) {
        for (QVariantMap &child : task.children)
            child.insert(key, enabled);
        task.enabled = enabled ? 1 : 0;
        // Copied after the children and `enabled` have changed, so the request carries the new
        // state.
        request.task = task;
        rowAndChildrenChanged(index.row());
    } else {
        if (index.row() >= task.children.size())
            return false;
        // Only this entry changes. The task's `enabled` and `state` stay as they were until fresh
        // rows arrive, which also keeps the children's check boxes visible.
        QVariantMap &child = task.children[index.row()];
        child.insert(key, enabled);
        request.task = child;
        Q_EMIT dataChanged(index, index);
    }
    Q_EMIT enableRequested(request);
    return true;
}
