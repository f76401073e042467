/*
 * Writes and deletes launch job property lists and drives `launchctl` as a child process to load,
 * unload and query them. startJob clears an existing file through removeJob, writes the new one
 * directly or through installWithRights, then loads it; a failed load goes back through removeJob.
 * Both derive the path from jobFilePath, so removing a job takes the same label, user and
 * launchAgent values that installed it. The one variable kept here is the atomic time limit, which
 * bounds the waits for child processes and the polling loops.
 */
#include "vslaunchd.h"

#include "childprocess.h"
#include "processes.h"
#include "propertylist.h"
#include "systemconsole.h"
#include "systemtools.h"
#include "textformat.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How long each launchctl call and each wait for processes to go may take (10 s each; tests
// that drive the pane on a loaded machine lift it, see setToolLimitForTesting).
std::atomic<std::chrono::milliseconds::rep> g_toolLimitMs{10000};

// Read afresh for every wait, so a changed limit applies from the next wait on; one already
// running keeps the value it was given.
std::chrono::milliseconds toolLimit()
{
    return std::chrono::milliseconds(g_toolLimitMs.load());
}

// Takes the folder and not the job file, because creating or deleting an entry depends on the
// permissions of its directory.
QString permissionsText(const QString &folder)
{
    return formatTextOf(QStringLiteral("Please check you have correct permissions for the directory %@."), folder);
}

/// Polls until `gone` holds or `limit` passes.
template <typename Condition>
bool waitFor(Condition gone, std::chrono::milliseconds limit)
{
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!gone()) {
        // The condition is tested once more at the deadline, so a change during the last 50 ms
        // sleep still counts. Even with a limit of 0 it is checked before giving up.
        if (std::chrono::steady_clock::now() >= end)
            return gone();
        QThread::msleep(50);
    }
    return true;
}

} // namespace

void VSLaunchd::setToolLimitForTesting(std::chrono::milliseconds limit)
{
    g_toolLimitMs.store(limit.count());
}

void VSLaunchd::endProcesses(const QString &program)
{
    const uint uid = ::geteuid();
    const QList<RunningProcess> running = Processes::findByPath(program, uid);
    if (running.isEmpty())
        return;
    Processes::quit(running);
    // The signal went to the processes listed above, but the wait searches by path again, so an
    // instance started meanwhile also prolongs it. Running out of time is only logged, and
    // startJob then goes on to load the job.
    if (!waitFor([&] { return Processes::findByPath(program, uid).isEmpty(); }, toolLimit()))
        VSLog::appendLog(QStringLiteral("Processes of %@ did not end"), program);
}

namespace {

/// The job written with administrator rights: into the user's private temporary folder, then
/// checked and installed by the root helper.
bool installWithRights(const QString &job, const QVariantMap &settings, const VSLaunchd::Alert &alert)
{
    const QString folder = QFileInfo(job).path();
    // The job's file name is appended to the temporary path: /t/x and com.a.plist give
    // /t/x-com.a.plist, so the staged copy keeps its ending.
    const QString staging = VSLocalPaths::tempFile() + QStringLiteral("-") + QFileInfo(job).fileName();
    if (!PropertyList::writeFile(staging, settings)) {
        writeToSystemConsole(formatTextOf(
            QStringLiteral("Error: Unable to write LaunchAgent data. Please check you have correct permissions for the directory %@"),
            folder));
        if (alert)
            alert(QStringLiteral("Error: Unable to write LaunchAgent data"), permissionsText(folder));
        // Runs whether or not the failed write left anything; removing a missing file merely
        // returns false.
        QFile::remove(staging);
        return false;
    }
    writeToSystemConsole(QStringLiteral("Unable to write plist - trying to authorize..."));
    // The staged file must exist until this call returns. It is deleted straight afterwards on
    // success and failure alike, before any alert can block.
    const bool installed = VSAuthorization::sharedController().authInstallJobFile(staging, job);
    QFile::remove(staging);
    if (!installed) {
        writeToSystemConsole(formatTextOf(
            QStringLiteral("Error: Unable to create LaunchAgent. Please check you have correct permissions for the directory %@"),
            folder));
        if (alert)
            alert(QStringLiteral("Error: Unable to create LaunchAgent"), permissionsText(folder));
        return false;
    }
    return true;
}

} // namespace

QString VSLaunchd::jobFilePath(const QString &label, bool user, bool launchAgent)
{
    const QString folder = launchAgent ? QStringLiteral("/LaunchAgents/") : QStringLiteral("/LaunchDaemons/");
    return VSLocalPaths::libraryDirectory(user) + folder + label + QStringLiteral(".plist");
}

// `logFailure` silences only a run that fails or times out. A missing tool or a failed start is
// logged in either case.
bool VSLaunchd::runLaunchctl(const QStringList &arguments, bool logFailure)
{
    const QString launchctl = SystemTools::path(QStringLiteral("launchctl"));
    if (launchctl.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find launchctl"));
        return false;
    }
    auto started =
        ChildProcess::start(launchctl, arguments, ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
    if (!started) {
        VSLog::appendLog(QStringLiteral("Unable to run launchctl - %@"), started.errorText());
        return false;
    }
    const ChildProcess::Outcome outcome = started.value()->wait(toolLimit());
    if (outcome.timedOut || outcome.signalled || outcome.status != 0) {
        if (!logFailure)
            return false;
        // Standard error comes first, so the tool's complaint leads the log line.
        const QString said = QString::fromLocal8Bit(outcome.standardError + outcome.standardOutput).trimmed();
        VSLog::appendLog(QStringLiteral("launchctl %@ failed (%@): %@"), arguments.join(u' '),
                         outcome.timedOut ? QStringLiteral("timed out") : QString::number(outcome.status), said);
        return false;
    }
    return true;
}

// False also covers a missing tool, a failed start and a timeout, so it does not prove that the
// job is absent. Only the exit status counts, hence the discarded output.
bool VSLaunchd::isJobLoaded(const QString &label)
{
    const QString launchctl = SystemTools::path(QStringLiteral("launchctl"));
    if (launchctl.isEmpty())
        return false;
    auto started = ChildProcess::start(launchctl, {QStringLiteral("list"), label}, ChildProcess::Output::Null,
                                       ChildProcess::Input::ClosedPipe);
    if (!started)
        return false;
    const ChildProcess::Outcome outcome = started.value()->wait(toolLimit());
    return !outcome.timedOut && !outcome.signalled && outcome.status == 0;
}

bool VSLaunchd::startJob(const QString &label, const QVariantMap &settings, bool user, bool launchAgent,
                         bool shouldAuth, const QString &killProgram, const Alert &alert)
{
    const QString job = jobFilePath(label, user, launchAgent);
    const QString folder = QFileInfo(job).path();
    QDir().mkpath(folder);
    // The old job has to go before its file is overwritten, since removeJob unloads it through
    // that file. removeJob reports nothing back; the write below is tried in any case.
    if (QFileInfo::exists(job))
        removeJob(label, user, launchAgent, shouldAuth, alert);

    // A local job that a process other than root installs must end owned by root: the root
    // helper writes it whole, so it is never there with another owner or half written.
    const bool throughHelper = shouldAuth && !user && !VSAuthorization::runsAsRoot();
    // For a local job with shouldAuth in a process that is not root, the direct write is skipped
    // and `written` stays false, which leads straight to installWithRights. Otherwise that path is
    // taken only after a direct write has failed.
    bool written = !throughHelper && PropertyList::writeFile(job, settings).ok();
    bool ownedAlready = false;
    if (!written) {
        if (!installWithRights(job, settings, alert))
            return false;
        written = true;
        ownedAlready = true;
    }

    // Done before the load: afterwards it could also end the instance that the new job has just
    // started.
    if (!killProgram.isEmpty())
        endProcesses(killProgram);

    if (!ownedAlready) {
        const QByteArray path = QFile::encodeName(job);
        // A user job skips the chown and keeps its owner. A failed chown does not stop the
        // installation. The chmod then sets the mode whatever the umask made of it.
        if (!user && ::chown(path.constData(), 0, 0) != 0 && shouldAuth)
            VSLog::appendLog(QStringLiteral("Unable to make root the owner of %@"), job);
        ::chmod(path.constData(), 0644);
    }

    // Unloading fails in the ordinary case where nothing is loaded, so the result is ignored and
    // not logged.
    runLaunchctl({QStringLiteral("unload"), job}, false);
    if (!runLaunchctl({QStringLiteral("load"), job})) {
        VSLog::appendLog(QStringLiteral("Unable to load the launch job %@; removing it"), job);
        // The load failure itself raises no alert; one can appear here only if the file cannot be
        // deleted.
        removeJob(label, user, launchAgent, shouldAuth, alert);
        return false;
    }
    return true;
}

void VSLaunchd::removeJob(const QString &label, bool user, bool launchAgent, bool shouldAuth, const Alert &alert)
{
    const QString job = jobFilePath(label, user, launchAgent);
    // Unloading goes by path and needs the file, so it precedes the delete. Removing by label also
    // reaches a job whose file has already gone. Either may fail harmlessly when the job is not
    // loaded.
    runLaunchctl({QStringLiteral("unload"), job}, false);
    runLaunchctl({QStringLiteral("remove"), label}, false);

    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // present and gets deleted.
    auto present = [&job] {
        struct stat info{};
        return ::lstat(QFile::encodeName(job).constData(), &info) == 0;
    };
    // The second check covers a file that vanished between the first check and the delete: the
    // delete fails, yet the goal is reached.
    if (!present() || QFile::remove(job) || !present())
        return;
    if (!shouldAuth)
        return;
    // The helper answers once rm has started: the file is waited for, not slept on.
    if (VSAuthorization::sharedController().authRemoveFile(job) && waitFor([&] { return !present(); }, toolLimit()))
        return;
    // Reached when the helper's removal was refused or the file was still there at the end of the
    // limit.
    if (alert)
        alert(QStringLiteral("Error: Unable to remove LaunchAgent"), permissionsText(QFileInfo(job).path()));
}
