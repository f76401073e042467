// Application information and control: which applications of two fixed lists are installed,
// running and in which version, and launching, quitting and force-quitting them in the agent's
// session.
#include "applicationarea.h"

#include "applications.h"
#include "processes.h"
#include "propertylist.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

namespace {

/// The folders the workspace looks for applications in: the user's and the computer's
/// Applications folders (with everything up to three levels below them).
QStringList applicationRoots()
{
    return {VSLocalPaths::applicationDirectory(true), VSLocalPaths::applicationDirectory(false)};
}

// Compares the paths as text after cleaning "." and ".." parts and doubled slashes; symbolic links
// are not resolved. The folder itself counts as inside. The added slash keeps out siblings:
// "/a/Trash2/X.app" starts with "/a/Trash" but not with "/a/Trash/".
bool isInside(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

/// The bundles of the agent user's running applications with `identifier`.
QList<ApplicationBundle> runningBundles(const QString &identifier)
{
    QList<ApplicationBundle> bundles;
    for (const RunningApplication &running : Workspace::runningApplications(::geteuid())) {
        // Case is ignored here, as it is in applicationInfo, so both agree on whether an
        // application is running.
        if (running.bundle.identifier.compare(identifier, Qt::CaseInsensitive) == 0)
            bundles << running.bundle;
    }
    return bundles;
}

/// The processes of this user that run one of the bundles' own executables.
QList<RunningProcess> processesOf(const QList<ApplicationBundle> &bundles)
{
    QList<RunningProcess> processes;
    QSet<QString> executables;
    for (const ApplicationBundle &bundle : bundles) {
        // Several running copies can share one executable, and findByPath is asked for every
        // process of that path. Two bundles with the same path therefore need one lookup; a second
        // would list the same processes twice. A bundle without an executable path has nothing to
        // search by and is skipped.
        if (bundle.executablePath.isEmpty() || executables.contains(bundle.executablePath))
            continue;
        executables.insert(bundle.executablePath);
        processes += Processes::findByPath(bundle.executablePath, ::geteuid());
    }
    return processes;
}

} // namespace

// An empty identifier and one that is not found both give an empty string, so callers need to test
// only for that.
QString ApplicationArea::applicationLocation(const QString &bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return QString();
    const auto found = Workspace::applicationWithIdentifier(bundleIdentifier, applicationRoots());
    return found ? found->path : QString();
}

namespace {
// Builds one record per row, keyed by the row's name; a later row with the same name would replace
// the earlier one.
QVariantMap applicationInfo(const QList<Applications::Application> &rows)
{
    // The running identifiers are gathered once before the loop, in lower case, so that each row
    // costs a set lookup instead of another listing of the applications.
    QSet<QString> running;
    for (const RunningApplication &application : Workspace::runningApplications(::geteuid()))
        running.insert(application.bundle.identifier.toLower());
    const QString trash = VSLocalPaths::trashDirectory();

    QVariantMap information;
    for (const Applications::Application &row : rows) {
        const QString identifier = QString::fromLatin1(row.bundleID);
        const QString location = ApplicationArea::applicationLocation(identifier);
        QVariantMap record;
        // An application counts as installed only if it is found, still exists on disk and does
        // not lie in the trash. Otherwise its record holds "installed" alone, so readers must not
        // expect "running" or "version" there.
        if (location.isEmpty() || !QFileInfo::exists(location) || isInside(location, trash)) {
            record.insert(QStringLiteral("installed"), false);
        } else {
            record.insert(QStringLiteral("installed"), true);
            record.insert(QStringLiteral("running"), running.contains(identifier.toLower()));
            const auto info = PropertyList::readDictionary(location + QStringLiteral("/Contents/Info.plist"));
            // An unreadable Info.plist or a version that is not text leaves the "version" key out;
            // the application still counts as installed.
            const QVariant version = info ? info->value(QStringLiteral("CFBundleShortVersionString")) : QVariant();
            if (version.typeId() == QMetaType::QString)
                record.insert(QStringLiteral("version"), version);
        }
        information.insert(QString::fromUtf8(row.name), record);
    }
    return information;
}
} // namespace

QVariantMap ApplicationArea::mendwickAppInfo()
{
    VSLog::appendLog(QStringLiteral("Getting Mendwick application info..."));
    return applicationInfo(Applications::makersTools());
}

QVariantMap ApplicationArea::finalCutStudioAppInfo()
{
    VSLog::appendLog(QStringLiteral("Getting Final Cut Studio application info..."));
    return applicationInfo(Applications::studioApplications());
}

// Returns nothing to the caller: each way it can fail ends in a log line only.
void ApplicationArea::launchApp(const QString &bundleIdentifier)
{
    VSLog::appendLog(QStringLiteral("Launching application %@..."), bundleIdentifier);
    const QString location = applicationLocation(bundleIdentifier);
    if (location.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to locate appliation."));
        return;
    }
    // The path comes from the workspace's lookup, so it is checked on disk before being opened,
    // which also gives a missing bundle its own log line.
    if (!QFileInfo::exists(location)) {
        VSLog::appendLog(QStringLiteral("File %@ doesn't exist"), location);
        return;
    }
    if (!Workspace::openFile(location))
        VSLog::appendLog(QStringLiteral("Application %@ failed to open."), location);
}

namespace {

/// The checks before quitting: the running copies of the application and its name, or nothing
/// after the log line that tells why not.
std::optional<std::pair<QList<ApplicationBundle>, QString>> quittable(const QString &bundleIdentifier,
                                                                     const QString &location, const QString &verb)
{
    // This check comes first, so an application that is neither running nor locatable is logged as
    // not running.
    const QList<ApplicationBundle> running = runningBundles(bundleIdentifier);
    if (running.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to %@ - application %@ is not running"), verb, bundleIdentifier);
        return std::nullopt;
    }
    if (location.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to %@ - cannot locate application %@"), verb, bundleIdentifier);
        return std::nullopt;
    }
    // Drops only the last suffix: "/Applications/Foo 1.2.app" gives "Foo 1.2". The name serves the
    // callers' log lines and plays no part in choosing processes.
    const QString name = QFileInfo(location).completeBaseName();
    if (name.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to %@ - cannot determine application name for %@"), verb,
                         bundleIdentifier);
        return std::nullopt;
    }
    // The bundles are those actually running, not the one at the location. A copy started from
    // another folder is therefore included, as long as the identifier can also be located in the
    // Applications folders.
    return std::make_pair(running, name);
}

} // namespace

// Narrows in steps: quittable gives the running bundles, processesOf turns their executable paths
// into this user's processes, and those are asked to quit.
void ApplicationArea::terminateApp(const QString &bundleIdentifier)
{
    VSLog::appendLog(QStringLiteral("Terminating application %@..."), bundleIdentifier);
    // The verb is only wording for the log lines of quittable, which has already logged the reason
    // when it returns nothing.
    const auto target = quittable(bundleIdentifier, applicationLocation(bundleIdentifier), QStringLiteral("terminate"));
    if (!target)
        return;
    VSLog::appendLog(QStringLiteral("Terminating %@..."), target->second);
    // A polite request (SIGTERM) to the application's own processes; not waited for.
    const QList<RunningProcess> processes = processesOf(target->first);
    // Only a result of zero is logged; if some of the processes could be asked and others not,
    // nothing is written.
    if (Processes::quit(processes) == 0)
        VSLog::appendLog(QStringLiteral("Unable to quit application %@  - %@"), bundleIdentifier,
                         QStringLiteral("no process of the application could be asked to quit"));
}

// Goes through the same checks and process selection as terminateApp, but does not look at the
// outcome of the kill.
void ApplicationArea::forceQuitApp(const QString &bundleIdentifier)
{
    VSLog::appendLog(QStringLiteral("Force-quitting application %@..."), bundleIdentifier);
    const auto target = quittable(bundleIdentifier, applicationLocation(bundleIdentifier), QStringLiteral("force quit"));
    if (!target)
        return;
    VSLog::appendLog(QStringLiteral("Force-quitting %@..."), target->second);
    // Only the application's own processes, never others that share its name.
    Processes::forceQuit(processesOf(target->first));
}
