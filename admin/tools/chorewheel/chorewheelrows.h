#pragma once

#include "agentselector.h"
#include "settingscall.h"
#include "vsscheduledtask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <variant>

/// The scheduled-task panel's logic without widgets: building its rows from the agents' task
/// lists, and the plans of what each change sends to which workstation. Plain functions of
/// their arguments: any thread.
namespace Chorewheel {

/// The rows of the selected workstations (host names in selection order) from their answers to
/// "chorewheelTaskDictionary" (host name -> task file name -> task entry). One row per
/// application and description; children in selection order. A workstation that holds none of a
/// row's copies shows as missing under it (MissingHosts::missingOf), unless `markMissing` is
/// false (a fetch cancelled part way). One without an answer (or with one that is no dictionary:
/// offline, not authorised) contributes nothing, and shows as missing with a placeholder marked
/// unanswered, to which no change is sent. Entries that are no dictionaries are passed over.
QList<VSScheduledTask> rowsFromAnswers(const QStringList &selectedHosts, const QVariantMap &answers,
                                       bool markMissing = true);

/// The "scheduleType" of the first task entry (rows in order, children in order) whose
/// "frequencyDescription" equals `description`; nothing (invalid) when there is none.
QVariant taskScheduleScheduleTypeForDescription(const QList<VSScheduledTask> &rows, const QVariant &description);

/// Whether a row or an entry runs with administrator rights: its "root" is 1.
bool needsRights(const QVariant &root);

/// Synchronisation: every row that is not in agreement is brought in line with its majority:
/// an edit to each workstation whose entry differs, an add to each one that answered without the
/// task (none to a workstation that did not answer).
QList<SettingsCall> syncPlan(const QList<VSScheduledTask> &rows);

/// Removal of the rows: one call per workstation that has each task (placeholders get nothing).
QList<SettingsCall> removalPlan(const QList<VSScheduledTask> &rows);

/// The outline's enable request: one task on one workstation (a task entry), one task on every
/// workstation that has it (a row), or every task of every selected workstation (nothing).
struct EnableRequest
{
    std::variant<std::monostate, VSScheduledTask, QVariantMap> task;
    bool enabled = false;
};

/// Enabling or disabling: for an entry or a row, one call per workstation that has the task
/// (a placeholder, which has no "filename", gets nothing); for every task, one call to every
/// selected workstation, with rights as soon as one row's first child needs them.
QList<SettingsCall> enablePlan(const EnableRequest &request, const QList<VSScheduledTask> &rows);

} // namespace Chorewheel
