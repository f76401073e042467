/*
 * Works through a fixed list of steps that stops the console and the agents and clears away their
 * bundles, preferences, launch jobs and receipts. run() takes the steps in list order and passes
 * item paths to trashFile(), which decides whether to leave an item alone, move it with the user's
 * own rights or fall back on administrator rights. Preference files also have their lock file
 * deleted by removeLockFile(). Both share the two rights functions in m_options, which the
 * constructor fills in when the caller gives none. A failed item is noted and the list goes on, so
 * one run clears as much as it can.
 */
#include "uninstaller.h"

#include "clientpaths.h"
#include "distributednotifications.h"
#include "filecopy.h"
#include "processes.h"
#include "propertylistlock.h"
#include "systemtools.h"
#include "trash.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kConsoleName = QStringLiteral("Mendwick Network Admin");
const QString kConsoleIdentifier = QStringLiteral("com.vellastone.MDWKNetAdmin");
constexpr auto kRightsEffectWait = 10s;

void pause(std::chrono::milliseconds span)
{
    if (span.count() > 0)
        QThread::msleep(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

bool trashWithAdministratorRights(const QString &path)
{
    // A refused request returns at once, without spending the wait on a move that was never
    // started.
    if (!VSAuthorization::sharedController().authTrashFile(path))
        return false;
    // The move runs as root by itself; it is done when the item has left its place.
    return VSAuthorization::waitForEffect(kRightsEffectWait, [&] { return !FileCopy::itemExists(path); });
}

bool removeWithAdministratorRights(const QString &path)
{
    if (!VSAuthorization::sharedController().authRemoveFile(path))
        return false;
    // Success is judged by the file being gone, not by the request having been accepted.
    return VSAuthorization::waitForEffect(kRightsEffectWait, [&] { return !FileCopy::itemExists(path); });
}

/// Ends this user's processes of the executable `name` (SIGTERM) and waits at most `wait` for
/// them to go; zero waits not at all.
void quitProcesses(const QString &name, std::chrono::milliseconds wait)
{
    // Limits both the signal and the wait to this user's processes; another user's console or
    // agent neither gets the signal nor holds up the loop.
    const uint me = ::getuid();
    const QList<RunningProcess> running = Processes::findByName(name, me);
    if (running.isEmpty())
        return;
    Processes::quit(running);
    const auto end = std::chrono::steady_clock::now() + wait;
    // Looks the name up afresh each time round, so a process started meanwhile also counts. With a
    // wait of zero the end has already come and the loop body never runs. Running out of time is
    // not reported: the caller simply goes on.
    while (!Processes::findByName(name, me).isEmpty() && std::chrono::steady_clock::now() < end)
        QThread::msleep(50);
}

} // namespace

Uninstaller::Uninstaller() : Uninstaller(Options()) {}

Uninstaller::Uninstaller(Options options) : m_options(std::move(options))
{
    // Each function is filled in separately, so a caller may replace one and keep the default for
    // the other. trashFile() and removeLockFile() call them without checking, and calling an empty
    // std::function throws.
    if (!m_options.trashWithRights)
        m_options.trashWithRights = trashWithAdministratorRights;
    if (!m_options.removeWithRights)
        m_options.removeWithRights = removeWithAdministratorRights;
}

QList<Uninstaller::Step> Uninstaller::uninstallList()
{
    using Kind = Step::Kind;
    const QString localLibrary = VSLocalPaths::libraryDirectory(false);
    const QString userPreferences = VSLocalPaths::prefsDirectory(true);
    const QString receipts = VSLocalPaths::systemRoot() + QStringLiteral("/private/var/db/receipts/");
    // The order matters: the console is stopped before its bundle and preferences are moved, and
    // the agents get the disconnect notice before theirs. The last two steps end agents that are
    // still running after it. The console's bundle is listed twice, by identifier and by its usual
    // path, because the identifier may lead to a copy that trashFile() leaves alone.
    return {
        {Kind::QuitProcesses, kConsoleName, 30s},
        {Kind::TrashApplicationWithIdentifier, kConsoleIdentifier},
        {Kind::TrashItem, VSLocalPaths::applicationDirectory(false) + u'/' + kConsoleName + QStringLiteral(".app")},
        {Kind::TrashItem, VSLocalPaths::cacheDirectory(true) + u'/' + kConsoleName},
        {Kind::TrashPreferences, userPreferences + QStringLiteral("/com.vellastone.MDWKNetAdmin.plist")},
        {Kind::PostDisconnect, {}},
        {Kind::TrashItem, QDir::cleanPath(ClientPaths::defaultPaneBundlePath())},
        {Kind::UnloadAndTrashJob, ClientPaths::jobFilePath()},
        {Kind::TrashPreferences, ClientPaths::preferencesPath()},
        {Kind::TrashItem, localLibrary + QStringLiteral("/PreferencePanes/Mendwick Network Listener.prefPane")},
        {Kind::UnloadAndTrashJob, localLibrary + QStringLiteral("/LaunchAgents/com.vellastone.MDWKNetListener.plist")},
        {Kind::TrashPreferences, userPreferences + QStringLiteral("/com.vellastone.MendwickNetListener.plist")},
        {Kind::TrashItem, localLibrary + QStringLiteral("/Receipts/Install Mendwick Network Client.pkg")},
        {Kind::TrashItem, receipts + QStringLiteral("com.vellastone.pkg.MendwickNetworkClient.bom")},
        {Kind::TrashItem, receipts + QStringLiteral("com.vellastone.pkg.MendwickNetworkClient.plist")},
        {Kind::QuitProcesses, QFileInfo(ClientPaths::kExecutableInBundle).fileName(), 5s},
        {Kind::QuitProcesses, QStringLiteral("MDWKNetListener"), 5s},
    };
}

QStringList Uninstaller::run()
{
    QStringList failed;
    // Only Failed is reported; Skipped counts as nothing to do. The path is noted as the list
    // gives it, not as trashFile() cleans it.
    const auto trash = [&](const QString &path) {
        if (trashFile(path) == TrashResult::Failed)
            failed << path;
    };
    for (const Step &step : uninstallList()) {
        switch (step.kind) {
        case Step::Kind::QuitProcesses:
            quitProcesses(step.value, step.quitWait);
            break;
        case Step::Kind::TrashApplicationWithIdentifier: {
            const auto found = Workspace::applicationWithIdentifier(
                step.value, {VSLocalPaths::applicationDirectory(true), VSLocalPaths::applicationDirectory(false)});
            // Finding no application with the identifier is not a failure.
            if (found)
                trash(found->path);
            break;
        }
        case Step::Kind::TrashItem:
            trash(step.value);
            break;
        case Step::Kind::TrashPreferences:
            trash(step.value);
            // Runs whatever became of the preference file, so a lock left without its file goes
            // too. One step can therefore report two paths.
            if (!removeLockFile(step.value))
                failed << PropertyListLock::lockPathFor(step.value);
            break;
        case Step::Kind::PostDisconnect: {
            // Every running agent quits on it.
            const Result<void> posted = DistributedNotifications::post(QStringLiteral("VSMDWKClientDisconnect"), {});
            if (!posted)
                VSLog::appendLog(QStringLiteral("Unable to tell the agents to quit - %@"), posted.errorText());
            pause(m_options.settlePause);
            break;
        }
        case Step::Kind::UnloadAndTrashJob:
            // Without a job file there is nothing to unload, and the pause is saved as well.
            if (!FileCopy::itemExists(step.value))
                break;
            // Comes before the move because launchctl reads the job from this path. Its result is
            // not looked at: the file goes to the Trash either way.
            VSTask::runTask(SystemTools::path(QStringLiteral("launchctl")), {QStringLiteral("unload"), step.value}, Seconds(5));
            trash(step.value);
            pause(m_options.settlePause);
            break;
        }
    }
    return failed;
}

bool Uninstaller::removeLockFile(const QString &preferences)
{
    // An empty file that only says whose turn it is to write: it goes, it is not kept.
    const QString lock = PropertyListLock::lockPathFor(preferences);
    if (!FileCopy::itemExists(lock))
        return true;
    // The user's own rights are tried first; if they do not suffice or the removal fails,
    // administrator rights are next.
    if (FileCopy::userMayRemove(lock) && FileCopy::removeItem(lock).ok())
        return true;
    if (m_options.removeWithRights(lock))
        return true;
    VSLog::appendLog(QStringLiteral("Unable to remove %@"), lock);
    return false;
}

Uninstaller::TrashResult Uninstaller::trashFile(const QString &path)
{
    if (path.isEmpty())
        return TrashResult::Skipped;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    // Looks only at the folder directly above the item: build/Release/Some.app is left alone,
    // build/Release/sub/Some.app is not.
    if (QFileInfo(info.path()).fileName() == QLatin1String("Release"))
        return TrashResult::Skipped;   // a build of the developers
    if (clean.contains(QLatin1String("/Structure/Applications/")))
        return TrashResult::Skipped;
    const QString trashFolder = QDir::cleanPath(VSLocalPaths::trashDirectory());
    // The added slash keeps a neighbour out of the match: with a Trash at /t/files, /t/files/a is
    // skipped but /t/files2/a is not.
    if (clean == trashFolder || clean.startsWith(trashFolder + u'/'))
        return TrashResult::Skipped;
    // Makes a second uninstall quiet: items already gone are skipped, not reported as failures.
    if (!FileCopy::itemExists(clean))
        return TrashResult::Skipped;
    // A set-user-id program (the agent's root helper) must not reach a folder its user owns: it
    // is removed first, and the item stays where it is when that fails.
    if (!Trash::removeSetIdPrograms(clean, m_options.removeWithRights))
        return TrashResult::Failed;
    // A move that fails here is logged and then falls through to the attempt with administrator
    // rights, so the log can hold an error for an item that was moved in the end.
    if (FileCopy::userMayRemove(clean)) {
        if (const Result<QString> moved = Trash::moveToTrash(clean); moved)
            return TrashResult::Trashed;
        else
            VSLog::appendLog(QStringLiteral("Unable to move %@ to the Trash - %@"), clean, moved.errorText());
    }
    if (m_options.trashWithRights(clean))
        return TrashResult::Trashed;
    VSLog::appendLog(QStringLiteral("Unable to move %@ to the Trash"), clean);
    return TrashResult::Failed;
}
