#pragma once

#include "agentcall.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

/// The Tidyhand panel's task list and what a run sends. A task row is a dictionary: "title",
/// "uniqueid" (the identifier the Tidyhand tool on a workstation understands), "icon" (an image
/// name), "selected" (1 ticked, 0 not) and "presetGroups" (the preset pop-up indexes that tick
/// it). Plain functions, any thread.
namespace TidyhandTasks {

/// Every task, in table order, each ticked (before a preset is applied).
QList<QVariantMap> rows();

/// Ticks the tasks of the preset at `index` and clears the others: 0 is the everyday clean-up,
/// 1 every task; any other index (no choice) clears every task.
void applyPreset(QList<QVariantMap> &rows, int index);

/// The identifiers of the ticked tasks, in table order (whatever order they were ticked in).
QStringList tickedIdentifiers(const QList<QVariantMap> &rows);

/// The call a run sends to every selected workstation: "tidyhandRunTasks:" with the ticked
/// identifiers; nothing when no task is ticked (then nothing is sent and nothing logged).
std::optional<AgentCall> runCall(const QList<QVariantMap> &rows);

} // namespace TidyhandTasks
