#pragma once

#include "result.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

/// A job as its property list describes it (the file in a LaunchAgents folder stays the stored
/// form). Keys understood: "Label", "Program", "ProgramArguments", "WorkingDirectory",
/// "RunAtLoad", "KeepAlive" (a boolean, or a dictionary with "SuccessfulExit"),
/// "ThrottleInterval", "ExitTimeOut", "EnvironmentVariables", "StandardOutPath",
/// "StandardErrorPath"; other keys are ignored. A value, no thread state.
struct LaunchJob
{
    enum class KeepAlive {
        Never,          // absent or false: the program runs once per load
        Always,         // true: started again whenever it ends
        AfterFailure,   // {"SuccessfulExit": false}: again after a non-zero status or a signal
        AfterSuccess,   // {"SuccessfulExit": true}: again after status 0
    };

    QString label;
    QString program;            // absolute path of the executable
    QStringList arguments;      // the whole argument vector, the program's own name first
    QString workingDirectory;   // empty: the root folder
    bool runAtLoad = false;
    KeepAlive keepAlive = KeepAlive::Never;
    int throttleSeconds = 10;   // least time between two starts
    int exitTimeoutSeconds = 20;   // from SIGTERM to SIGKILL when the job is stopped
    QMap<QString, QString> environment;
    QString standardOutPath;
    QString standardErrorPath;

    /// Whether the job is started again after its program ended with `status` (an exit status,
    /// or the signal number when `signalled`).
    bool shouldRestart(int status, bool signalled) const;

    /// The label as a name for files and service units: letters, digits, ".", "_" and "-" stay,
    /// every other byte of its UTF-8 form (and a leading ".") becomes "\xNN".
    static QString escapedLabel(const QString &label);

    /// Checks types and values: a text "Label" without control characters; "Program" or the
    /// first of "ProgramArguments" an absolute path; every argument a text. A bad job file is a
    /// Failure naming the key, never a crash.
    static Result<LaunchJob> fromPropertyList(const QVariant &plist);
    static Result<LaunchJob> readFile(const QString &path);
};
