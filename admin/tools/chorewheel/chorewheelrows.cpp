/*
 * Merges the workstations' answers into one row per task and works out from such rows which calls
 * a change needs; sending them is left to the caller. rowsFromAnswers() lays the ground for the
 * plans: it stores each task's file name in its entry and keeps workstations without the task
 * apart, as placeholders in `missingHosts`. The plans address a task by the "hostname" and
 * "filename" of each child, since the file name can differ between workstations. They leave the
 * rows unchanged, and an empty plan means there is nothing to send.
 */
#include "chorewheelrows.h"

#include "folding.h"
#include "missinghosts.h"
#include "plistvalues.h"

#include <QSet>

namespace Chorewheel {

namespace {

const QString kFilename = QStringLiteral("filename");
const QString kHostname = QStringLiteral("hostname");
const QString kTaskDescription = QStringLiteral("taskDescription");
const QString kTaskBundleID = QStringLiteral("taskBundleID");
const QString kFrequencyDescription = QStringLiteral("frequencyDescription");
const QString kEnabled = QStringLiteral("enabled");
const QString kScheduleType = QStringLiteral("scheduleType");

// A key that is absent from a map reads as an invalid value. False and 0 count as present, so an
// "enabled" of false is still sent.
bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// Two absent values do not match. Entries lacking an application or a description are therefore
// never merged, and each gets a row of its own.
bool sameValue(const QVariant &a, const QVariant &b)
{
    return isPresent(a) && isPresent(b) && plistValuesEqual(a, b);
}

/// The schedule's parameter ("intervalval") by the schedule type; nothing for the kinds
/// without one. A calendar component that is missing is an empty field.
std::optional<QString> scheduleParameter(const QVariantMap &task)
{
    switch (integerOf(task.value(kScheduleType))) {
    case 6:
        if (isPresent(task.value(QStringLiteral("intervalSeconds"))))
            return textOfValue(task.value(QStringLiteral("intervalSeconds")));
        return std::nullopt;
    case 7: {
        const QVariant interval = task.value(QStringLiteral("interval"));
        if (interval.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap calendar = interval.toMap();
        // The order is fixed and all five fields are written, because only the position tells
        // which component a number belongs to: Minute 30 and Hour 4 alone give "30,4,,,".
        QStringList fields;
        for (const char *component : {"Minute", "Hour", "Day", "Weekday", "Month"})
            fields << textOfValue(calendar.value(QString::fromLatin1(component)));
        return fields.join(QLatin1Char(','));
    }
    case 8:
        if (isPresent(task.value(QStringLiteral("intervalDirectory"))))
            return textOfValue(task.value(QStringLiteral("intervalDirectory")));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

/// The task settings of the majority, without a file name.
QVariantMap majoritySettings(const QVariantMap &majority)
{
    QVariantMap settings;
    // Copies a value under the name the settings use, and leaves the key out altogether when the
    // majority has no value.
    const auto take = [&](const QString &from, const QString &to) {
        if (isPresent(majority.value(from)))
            settings.insert(to, majority.value(from));
    };
    take(kTaskBundleID, QStringLiteral("bundleid"));
    take(QStringLiteral("taskID"), QStringLiteral("taskid"));
    if (isPresent(majority.value(kScheduleType)))
        settings.insert(QStringLiteral("scheduletype"), QString::number(integerOf(majority.value(kScheduleType))));
    take(kEnabled, kEnabled);
    if (const auto parameter = scheduleParameter(majority))
        settings.insert(QStringLiteral("intervalval"), *parameter);
    return settings;
}

// The schedule is compared by its text alone; type and interval are not looked at. A setting added
// to majoritySettings() needs its key here too, or a workstation differing only in that would get
// no edit.
bool agreesWith(const QVariantMap &child, const QVariantMap &majority)
{
    for (const QString &key : {kTaskDescription, kFrequencyDescription, kTaskBundleID, kEnabled}) {
        if (!plistValuesEqual(child.value(key), majority.value(key)))
            return false;
    }
    return true;
}

/// The call for one task entry on its workstation; nothing for a placeholder.
std::optional<SettingsCall> enableCall(const QVariantMap &entry, bool enabled)
{
    if (!isPresent(entry.value(kFilename)))
        return std::nullopt;
    return SettingsCall{entry.value(kHostname).toString(), AgentSelector::chorewheelEnableTaskSettings, entry.value(kFilename), enabled,
                        needsRights(entry.value(QStringLiteral("root")))};
}

} // namespace

QList<VSScheduledTask> rowsFromAnswers(const QStringList &selectedHosts, const QVariantMap &answers, bool markMissing)
{
    QList<VSScheduledTask> rows;
    QSet<QString> answered;
    // Going by the selection rather than by the answers, whose map is sorted by host name, keeps
    // rows and children in selection order.
    for (const QString &host : selectedHosts) {
        const QVariant answer = answers.value(host);
        if (answer.typeId() != QMetaType::QVariantMap)
            continue;
        // Noted before the tasks are read, so a workstation with an empty task list counts as
        // answered and can be sent the tasks it lacks.
        answered.insert(host);
        const QVariantMap tasks = answer.toMap();
        for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap entry = it.value().toMap();
            // The file name is only the key in the answer. Without this copy, the later calls
            // could not name the task.
            entry.insert(kFilename, it.key());
            // The same task may carry different file names on different workstations: rows
            // are matched by application and description.
            auto row = std::find_if(rows.begin(), rows.end(), [&](const VSScheduledTask &task) {
                return sameValue(task.taskBundleID, entry.value(kTaskBundleID))
                    && sameValue(task.taskDescription, entry.value(kTaskDescription));
            });
            // A workstation with two files for the same application and description adds two
            // children to the same row.
            if (row != rows.end())
                row->addChild(entry, host);
            else
                rows.append(VSScheduledTask::scheduledTaskWithDictionary(entry, host));
        }
    }
    // A second pass, because a row's holders are known only after all answers have been merged.
    for (VSScheduledTask &row : rows) {
        QSet<QString> holders;
        for (const QVariantMap &child : std::as_const(row.children))
            holders.insert(child.value(kHostname).toString());
        QList<QVariantMap> placeholders;
        // With a, b and c selected, a holding the task, b answering without it and c silent, b and
        // c both get placeholders, and only c's is marked unanswered.
        for (const MissingHosts::Missing &missing : MissingHosts::missingOf(selectedHosts, holders, answered, !markMissing)) {
            QVariantMap placeholder{{kTaskDescription, row.taskDescription},
                                    {kFrequencyDescription, QString()},
                                    {kEnabled, Folding::kMixed},
                                    {kHostname, missing.hostName}};
            if (!missing.answered)
                placeholder.insert(MissingHosts::kUnanswered, true);
            placeholders.append(placeholder);
        }
        if (placeholders.isEmpty()) {
            row.missingHosts.reset();
        } else {
            row.missingHosts = placeholders;
            // Takes precedence over a difference in schedule or enabled state. syncPlan() still
            // finds such differences, as it compares the children themselves.
            row.state = VSScheduledTask::MissingOnSome;
        }
    }
    return rows;
}

// Searches all rows, not just the one being synchronised, so another task with the same schedule
// text can supply the type. An absent description matches nothing.
QVariant taskScheduleScheduleTypeForDescription(const QList<VSScheduledTask> &rows, const QVariant &description)
{
    for (const VSScheduledTask &row : rows) {
        for (const QVariantMap &child : row.children) {
            if (sameValue(child.value(kFrequencyDescription), description))
                return child.value(kScheduleType);
        }
    }
    return QVariant();
}

bool needsRights(const QVariant &root)
{
    return integerOf(root) == 1;
}

QList<SettingsCall> syncPlan(const QList<VSScheduledTask> &rows)
{
    QList<SettingsCall> plan;
    for (const VSScheduledTask &row : rows) {
        // Relies on the order of the enum: values above Agreeing are treated as disagreements.
        if (row.state <= VSScheduledTask::Agreeing)
            continue;
        auto majority = Folding::commonValuesForDictArray(row.children);
        if (!majority)
            continue;
        // The schedule type always belongs to the schedule text that won.
        const QVariant type = taskScheduleScheduleTypeForDescription(rows, majority->value(kFrequencyDescription));
        // Must precede majoritySettings(), which picks the schedule parameter by this type. If no
        // type was found, the majority keeps its own.
        if (isPresent(type))
            majority->insert(kScheduleType, type);
        const QVariantMap settings = majoritySettings(*majority);
        // Taken from the row, since placeholders carry no "root" of their own.
        const bool withRights = needsRights(row.root);
        for (const QVariantMap &child : row.children) {
            if (agreesWith(child, *majority))
                continue;
            // Each edit is a fresh copy with the child's own file name. If two of three children
            // are enabled, the third is not, and a fourth workstation answered without the task,
            // the plan holds one edit for the third and one add, without a file name, for the
            // fourth.
            QVariantMap edit = settings;
            edit.insert(kFilename, child.value(kFilename));
            plan.append({child.value(kHostname).toString(), AgentSelector::chorewheelEditTaskSettings, edit, QVariant(), withRights});
        }
        // A workstation that did not answer may hold the task already: it gets nothing.
        for (const QVariantMap &placeholder : row.missingHosts.value_or(QList<QVariantMap>())) {
            if (MissingHosts::mayChange(placeholder))
                plan.append({placeholder.value(kHostname).toString(), AgentSelector::chorewheelAddTaskSettings, settings, QVariant(),
                             withRights});
        }
    }
    return plan;
}

QList<SettingsCall> removalPlan(const QList<VSScheduledTask> &rows)
{
    QList<SettingsCall> plan;
    for (const VSScheduledTask &row : rows) {
        for (const QVariantMap &child : row.children) {
            // The file name travels as the second value here, with the first left empty; enabling
            // sends it first and the flag second.
            plan.append({child.value(kHostname).toString(), AgentSelector::chorewheelRemoveTaskSettings, QVariant(), child.value(kFilename),
                         needsRights(child.value(QStringLiteral("root")))});
        }
    }
    return plan;
}

QList<SettingsCall> enablePlan(const EnableRequest &request, const QList<VSScheduledTask> &rows)
{
    QList<SettingsCall> plan;
    if (const auto *entry = std::get_if<QVariantMap>(&request.task)) {
        // An entry without a file name yields no call, and so an empty plan.
        if (const auto call = enableCall(*entry, request.enabled))
            plan.append(*call);
    } else if (const auto *row = std::get_if<VSScheduledTask>(&request.task)) {
        for (const QVariantMap &child : row->children) {
            if (const auto call = enableCall(child, request.enabled))
                plan.append(*call);
        }
    } else {
        // One call serves all tasks, so a single row can raise it: first children with "root" 0, 1
        // and 0 make the whole call run with rights. The check for children guards first(), which
        // needs a non-empty list.
        const bool withRights = std::any_of(rows.cbegin(), rows.cend(), [](const VSScheduledTask &task) {
            return !task.children.isEmpty() && needsRights(task.children.first().value(QStringLiteral("root")));
        });
        // No host stands for every selected workstation, and the empty first value for every task.
        // `rows` only decides the rights, so the call is planned even when there are none.
        plan.append({std::nullopt, AgentSelector::chorewheelEnableTaskSettings, QVariant(), request.enabled, withRights});
    }
    return plan;
}

} // namespace Chorewheel
