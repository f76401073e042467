#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

/// What the delegate of the crash check answers; the delegate is a QObject that also derives
/// from this class. Called on the delegate's thread (the main thread), later.
class VSBugReporterDelegate
{
public:
    virtual ~VSBugReporterDelegate() = default;
    virtual void applicationDidCrashWithLog(const QString &crashLogPath) = 0;
};

/// Did the previous run crash? Two stamps tell: "launch", written at every start, and "exit",
/// written at every clean stop, kept in a property-list file (or in the program's user defaults,
/// userDefaultsPath()). A start that finds a "launch" later than the last "exit" looks for the
/// crash log of that run in the user's and then the local "Library/Logs/CrashReporter" folder,
/// opens it in the bug-report application and hands its path to the delegate. Starting also
/// installs our crash reporter (CrashHandler), which writes those crash logs.
///
/// Class operations only; main thread, at start and stop. Nothing here ever stops a start:
/// every failure ends as if there had been no crash.
class VSBugReporter
{
public:
    /// The crash check, the delegate call, then the "launch" stamp; `applicationName` (else the
    /// program's name) is how its crash logs begin; `plistPath` (else the user defaults) holds the
    /// stamps; `delegate` may be null.
    static void startBugReporter(const QString &applicationName, const QString &plistPath, QObject *delegate);
    static void startBugReporterWithDelegate(QObject *delegate);
    static void startBugReporter(const QString &applicationName, const QString &plistPath);
    static void startBugReporter();

    /// The "exit" stamp.
    static void stopBugReporter(const QString &plistPath);
    static void stopBugReporter();

    /// The crash log of the previous run, or a null text.
    static QString checkForCrashes(const QString &applicationName, const QString &plistPath);
    static QString checkForCrashes();

    /// Gives the file to the user whose home folder holds it (chown -h, waited for).
    static void chownPlist(const QString &path);

    /// The folders searched for crash logs, in order.
    static QStringList crashLogDirectories();
    /// The program's user defaults: "<user Preferences>/<bundle identifier>.plist"; the bundle
    /// identifier is the application's property "CFBundleIdentifier", else
    /// "com.vellastone.<application name without spaces>".
    static QString userDefaultsPath();

    /// How a found crash log is opened. By default: the "Bug Reporter" application among the
    /// program's resources ("<program folder>/../Resources/Bug Reporter.app"), started with the
    /// log's path, when there is one; else nothing. Programs that can find applications by bundle
    /// identifier install an opener that also tries "com.vellastone.BugReporter".
    static void setCrashLogOpener(std::function<void(const QString &crashLogPath)> opener);
};
