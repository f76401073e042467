#pragma once

#include "launchjob.h"

#include <QString>

/// A job as a systemd user service: its unit name and unit file text. Every text from the job
/// file is quoted and escaped, so that a path or argument can never add a setting, expand a
/// "%" specifier or a "$" variable. A value, no state.
namespace SystemdUnit {

/// "mdwk-job-" + the escaped label + ".service".
QString unitName(const QString &label);

/// The unit: ExecStart from the program and arguments, the working folder, the environment,
/// output files, Restart= after the job's KeepAlive, RestartSec= its throttle interval,
/// TimeoutStopSec= its exit time-out, and no limit on the number of restarts.
QString unitText(const LaunchJob &job, const QString &jobFile);

/// One word of a unit file setting: double-quoted, with "\\", "\"", control characters, "%"
/// and "$" escaped.
QString quoted(const QString &word);

} // namespace SystemdUnit
