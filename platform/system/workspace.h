#pragma once

#include "result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/// An application bundle: a folder "Name.app" (or a "Name.prefPane") holding
/// "Contents/Info.plist" and the executable "Contents/MacOS/<CFBundleExecutable>".
struct ApplicationBundle
{
    QString path;             // the bundle folder, absolute and clean
    QString identifier;       // "CFBundleIdentifier"
    QString name;             // the folder's name without its extension ("Motion")
    QString executablePath;   // "Contents/MacOS/" + "CFBundleExecutable"; empty when not given
    QString shortVersion;     // "CFBundleShortVersionString"; empty when not given
};

/// A running process that is the executable of an application bundle.
struct RunningApplication
{
    int pid = 0;
    ApplicationBundle bundle;
};

/// Applications found by bundle identifier, launched, listed when running, and files and
/// addresses opened with the desktop's handlers. The folders to search are the caller's (the
/// Applications folders of the user and local domains and their Utilities folders): this layer
/// knows no roots of its own. Thread-safe; no state; every call reads the folders afresh.
namespace Workspace {

/// The bundle at `bundlePath` when its Info.plist can be read; nothing otherwise.
std::optional<ApplicationBundle> bundleAt(const QString &bundlePath);

/// Every bundle in `roots`, looked for in each root and up to three folder levels below it
/// (never inside a bundle), in the order of the roots, then of the sorted folder names.
QList<ApplicationBundle> applications(const QStringList &roots);

/// The first bundle of applications(roots) whose identifier equals `identifier` without regard
/// to letter case; nothing when none does.
std::optional<ApplicationBundle> applicationWithIdentifier(const QString &identifier, const QStringList &roots);

/// The processes of `uid` that run a bundle's executable, with that bundle.
QList<RunningApplication> runningApplications(uint uid);

/// Starts the bundle's executable detached from this process (its own session, standard
/// streams on /dev/null, working folder the executable's), unless this user already runs that
/// very executable, which counts as opened. Returns the new or running process id.
Result<int> launchApplication(const QString &bundlePath);

/// Opens a file or folder: an application bundle is launched; anything else goes to the
/// desktop's opener ("xdg-open"), which picks the handler. Without an opener installed this
/// fails with "No program to open <path> is installed (xdg-open)." and nothing happens.
Result<void> openFile(const QString &path);

/// Opens an address (http, https, mailto, file...) with the desktop's opener; same failure.
Result<void> openURL(const QUrl &url);

} // namespace Workspace
