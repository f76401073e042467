#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

/// Installs and removes launch jobs: writes a job's property list into the LaunchAgents or
/// LaunchDaemons folder of the user or the local Library, gives it its owner and mode and loads
/// it with `launchctl`; or unloads it and deletes the file. Where the folder is the local one and
/// the process is not root, the file goes through administrator rights: it is written into the
/// user's private temporary folder and the root helper checks and installs it (see
/// VSAuthorization::authInstallJobFile).
///
/// Every operation blocks its caller for the tools it runs (each `launchctl` call at most 10 s):
/// worker threads only. `alert` shows an alert sheet (message, informative text) and may block
/// until it is answered; it may be empty.
class VSLaunchd final
{
public:
    using Alert = std::function<void(const QString &messageText, const QString &informativeText)>;

    VSLaunchd() = delete;

    /// The Library of the user (`user`) or the local domain, then "LaunchAgents" (`launchAgent`)
    /// or "LaunchDaemons", then the label and ".plist".
    static QString jobFilePath(const QString &label, bool user, bool launchAgent);

    /// Writes and loads the job. An existing job of that label is removed first; this user's
    /// processes of the program `killProgram` (when given) are ended before the job is loaded. The
    /// local domain's file ends owned by root with mode 0644. False, with an alert, when the job
    /// could not be written; false, logged, when it could not be loaded (the file is removed
    /// again, so no job is left that does not run).
    static bool startJob(const QString &label, const QVariantMap &settings, bool user, bool launchAgent,
                         bool shouldAuth, const QString &killProgram, const Alert &alert);

    /// Unloads the job and deletes its file (with administrator rights when `shouldAuth` and a
    /// plain delete fails; an alert when even that fails).
    static void removeJob(const QString &label, bool user, bool launchAgent, bool shouldAuth, const Alert &alert);

    /// Ends (SIGTERM) this user's processes of the executable `program` (links resolved: copies
    /// elsewhere and other users' processes stay) and waits, at most 10 s, for them to go.
    static void endProcesses(const QString &program);

    /// Whether `launchctl` knows the job (it is loaded).
    static bool isJobLoaded(const QString &label);

    /// `launchctl` with the arguments, at most 10 s; true for exit status 0. With `logFailure` a
    /// failure is logged with the tool's own words.
    static bool runLaunchctl(const QStringList &arguments, bool logFailure = true);

    /// The 10 s that each `launchctl` call and each wait for processes to go may take, for tests
    /// that drive the pane on a loaded machine, where the tools start slowly; any thread.
    static void setToolLimitForTesting(std::chrono::milliseconds limit);
};
