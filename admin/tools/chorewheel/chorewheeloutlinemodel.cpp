#include "chorewheeloutlinemodel.h"

#include "servicename.h"
#include "folding.h"

namespace {

// internalId of a task row; a workstation's row carries its task's position + 1.
constexpr quintptr kTopLevel = 0;

Qt::CheckState checkStateOf(int value)
{
    if (value == Folding::kMixed)
        return Qt::PartiallyChecked;
    return value != 0 ? Qt::Checked : Qt::Unchecked;
}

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
    : QAbstractItemModel(parent)
{
}

void ChorewheelOutlineModel::setRows(const QList<VSScheduledTask> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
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

const VSScheduledTask *ChorewheelOutlineModel::taskAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const qsizetype row = index.internalId() == kTopLevel ? index.row() : qsizetype(index.internalId() - 1);
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

QList<VSScheduledTask> ChorewheelOutlineModel::tasksOf(const QModelIndexList &indexes) const
{
    QList<int> seen;
    QList<VSScheduledTask> tasks;
    for (const QModelIndex &index : indexes) {
        const VSScheduledTask *task = taskAt(index);
        if (!task)
            continue;
        const int row = int(task - m_rows.constData());
        if (seen.contains(row))
            continue;
        seen.append(row);
        tasks.append(*task);
    }
    return tasks;
}

const QVariantMap *ChorewheelOutlineModel::entryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == kTopLevel)
        return nullptr;
    const VSScheduledTask *task = taskAt(index);
    if (!task || index.row() >= task->shownChildren().size())
        return nullptr;
    return &task->shownChildren().at(index.row());
}

QModelIndex ChorewheelOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, column, kTopLevel) : QModelIndex();
    if (parent.internalId() != kTopLevel || parent.column() != 0 || row >= rowCount(parent))
        return QModelIndex();
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ChorewheelOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int ChorewheelOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalId() != kTopLevel || parent.column() != 0)
        return 0;
    const VSScheduledTask *task = taskAt(parent);
    // Where every workstation agrees, nothing unfolds.
    return task && task->state > VSScheduledTask::Agreeing ? int(task->shownChildren().size()) : 0;
}

int ChorewheelOutlineModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool ChorewheelOutlineModel::showsCheckBox(const QModelIndex &index) const
{
    if (index.column() != EnabledColumn)
        return false;
    if (index.internalId() == kTopLevel)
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
    if (index.internalId() != kTopLevel && !entry)
        return QVariant();

    if (role == Qt::CheckStateRole) {
        if (!showsCheckBox(index))
            return QVariant();
        return entry ? checkStateOf(Folding::flagOf(entry->value(QStringLiteral("enabled"))) ? 1 : 0)
                     : checkStateOf(task->enabled);
    }
    if (role == PanelRoles::HostName)
        return entry ? entry->value(QStringLiteral("hostname")) : QVariant();
    if (role == PanelRoles::ImageName || role == Qt::DecorationRole) {
        if (entry || index.column() != DescriptionColumn)
            return QVariant();
        const QString image = imageOfState(task->state);
        if (role == PanelRoles::ImageName)
            return image;
        return m_images && !image.isEmpty() ? m_images(image) : QVariant();
    }
    if (role != Qt::DisplayRole && role != PanelRoles::SortValue)
        return QVariant();
    if (index.column() == EnabledColumn)
        return role == PanelRoles::SortValue ? task->valueForKey(columnKey(EnabledColumn)) : QVariant();
    if (!entry)
        return task->valueForKey(columnKey(index.column()));
    if (index.column() == DescriptionColumn) {
        const QString host = friendlyServiceName(entry->value(QStringLiteral("hostname")).toString());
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
    if (!taskAt(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (showsCheckBox(index))
        flags |= Qt::ItemIsUserCheckable;
    if (rowCount(index) == 0)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool ChorewheelOutlineModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !showsCheckBox(index) || !taskAt(index))
        return false;
    const bool enabled = value.toInt() == Qt::Checked;
    const QString key = QStringLiteral("enabled");
    VSScheduledTask &task = m_rows[qsizetype(taskAt(index) - m_rows.constData())];
    Chorewheel::EnableRequest request;
    request.enabled = enabled;
    if (index.internalId() == kTopLevel) {
        for (QVariantMap &child : task.children)
            child.insert(key, enabled);
        task.enabled = enabled ? 1 : 0;
        request.task = task;
        const QModelIndex first = this->index(index.row(), 0);
        Q_EMIT dataChanged(first, this->index(index.row(), ColumnCount - 1));
        if (const int children = rowCount(first); children > 0)
            Q_EMIT dataChanged(this->index(0, 0, first), this->index(children - 1, ColumnCount - 1, first));
    } else {
        if (index.row() >= task.children.size())
            return false;
        QVariantMap &child = task.children[index.row()];
        child.insert(key, enabled);
        request.task = child;
        Q_EMIT dataChanged(index, index);
    }
    Q_EMIT enableRequested(request);
    return true;
}
