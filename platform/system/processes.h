#pragma once

#include <QList>
#include <QString>

/// One running process as listed from /proc.
struct RunningProcess
{
    int pid = 0;
    uint uid = 0;              // the real user it runs as
    QString executablePath;    // what /proc/<pid>/exe points to (a replaced file: its old path)
    QString name;              // the executable's file name
    quint64 startTime = 0;     // clock ticks after boot; tells a recycled process id apart
};

/// The processes of a user, found by exact executable path or exact executable name, and ended
/// with SIGTERM (quit) or SIGKILL (force quit). Only processes that still are the ones listed
/// (same pid, start time and executable) are signalled: a process id that was recycled in the
/// meantime is left alone (the signal goes through a pidfd opened and checked first).
/// Thread-safe; no state. Kernel threads, zombies and processes whose executable cannot be read
/// by this user are never listed.
namespace Processes {

QList<RunningProcess> list(uint uid);

/// Processes of `uid` whose executable is exactly `executablePath` (compared cleaned and with
/// symbolic links of the path resolved; a process of a copy elsewhere does not match).
QList<RunningProcess> findByPath(const QString &executablePath, uint uid);

/// Processes of `uid` whose executable's file name is exactly `name` (never a prefix; names
/// longer than the kernel's 15-character command name compare whole).
QList<RunningProcess> findByName(const QString &name, uint uid);

/// Sends SIGTERM (quit) or SIGKILL (forceQuit) to each listed process that is still the same
/// process; returns how many were signalled.
int quit(const QList<RunningProcess> &processes);
int forceQuit(const QList<RunningProcess> &processes);
int sendSignal(const QList<RunningProcess> &processes, int signal);

/// The process with `pid` as it is now; pid 0 when it is gone or unreadable.
RunningProcess processWithId(int pid);

} // namespace Processes
