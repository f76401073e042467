#pragma once

#include "launchjob.h"
#include "result.h"

#include <QList>
#include <QString>

#include <optional>

/// Loads and unloads jobs for the user this process runs as. A job is run one of two ways:
/// - as a systemd user service, where `systemctl --user` answers: the unit (made from the job
///   file, see SystemdUnit) lives in the user's runtime unit folder while the job is loaded;
/// - otherwise by a supervisor process of ours (JobSupervisor), started detached, which keeps
///   a lock and a state file for the job in the state folder.
/// Unloading and listing find a job either way. The methods block for the tools and processes
/// they wait on (seconds; an unload up to the job's exit time-out); any thread.
class LaunchControl
{
public:
    enum class Backend { Automatic, Direct, Systemd };

    struct Options
    {
        QString stateFolder;        // private to the user: the supervisors' lock and state files
        QString supervisorPath;     // the supervisor program
        QString systemdUnitFolder;  // the user's runtime unit folder ($XDG_RUNTIME_DIR/systemd/user)
        Backend backend = Backend::Automatic;
    };

    struct JobStatus
    {
        QString label;
        int pid = 0;                        // the program's process, 0 when it is not running
        std::optional<int> lastExitStatus;  // negative: ended by that signal
    };

    explicit LaunchControl(Options options);

    /// Loads the job of a job file, or of every "*.plist" in a folder. A job already loaded is
    /// refused ("<label>: already loaded"), so is a job file that does not parse.
    Result<void> load(const QString &path);
    /// Unloads the job of the job file (or of every job file in a folder): its program is ended
    /// and it is not started again. A job that is not loaded is a Failure ("... not loaded").
    Result<void> unload(const QString &path);
    /// Unloads the job with this label.
    Result<void> remove(const QString &label);
    /// Starts the program of a loaded job that is not running (a job without RunAtLoad).
    Result<void> start(const QString &label);

    std::optional<JobStatus> status(const QString &label) const;
    QList<JobStatus> list() const;

    /// Which way this control runs new jobs.
    Backend effectiveBackend() const;

    /// The systemd user unit of one of our jobs that this process runs in (read from its control
    /// group), or nothing when it runs in none (the supervisor's jobs, or no job at all).
    static std::optional<QString> currentSystemdUnit();
    /// Asks the user manager to restart `unit` and returns without waiting: the unit's processes
    /// (this one too) get their stop signal, and the job's program starts again once they ended.
    static Result<void> restartSystemdUnitLater(const QString &unit);

    /// The files a supervisor keeps for a job in the state folder.
    static QString lockFilePath(const QString &stateFolder, const QString &label);
    static QString stateFilePath(const QString &stateFolder, const QString &label);

private:
    Result<void> loadFile(const QString &file);
    Result<void> unloadFile(const QString &file);
    Result<void> unloadLabel(const QString &label, int exitTimeoutSeconds);
    Result<void> loadDirect(const LaunchJob &job, const QString &file);
    Result<void> loadSystemd(const LaunchJob &job, const QString &file);
    Result<int> liveSupervisor(const QString &label) const;
    std::optional<JobStatus> systemdStatus(const QString &label) const;
    bool systemdAnswers() const;

    Options m_options;
    mutable std::optional<bool> m_systemdAnswers;
};
