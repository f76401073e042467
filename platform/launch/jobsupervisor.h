#pragma once

#include "launchjob.h"

#include <QString>

/// Watches one loaded job in a process of its own (the supervisor program): starts the job's
/// program at load when it asks for RunAtLoad, or on a start request (SIGUSR1); after the
/// program ends, starts it again when the job's KeepAlive asks for it, never sooner than its
/// throttle interval after the previous start. SIGTERM, SIGINT or SIGHUP unload the job: the
/// program's process group gets SIGTERM, and SIGKILL when it is still there after the job's
/// exit time-out; then the supervisor ends.
///
/// While it runs, the supervisor holds an exclusive lock on the job's lock file in the state
/// folder (its process id and the label inside) and keeps the job's state file current (the
/// program's process id, 0 when none, and the last exit status). Both files go when it ends.
class JobSupervisor
{
public:
    JobSupervisor(LaunchJob job, QString stateFolder);

    /// Runs until the job is unloaded. Blocks the calling thread, takes over the process's
    /// signal mask; meant to be the whole life of the supervisor program. Exit status: 0 after
    /// an unload, 3 when another supervisor already holds the job, 1 on a local failure.
    int run();

private:
    LaunchJob m_job;
    QString m_stateFolder;
};
