/*
 * Loads, unloads, starts and reports jobs, either as systemd user units or through a supervisor
 * process for each job. What is loaded is recorded in the file system, not in the object: a unit
 * file in the unit folder marks a systemd job, a lock file whose lock is held marks a direct one.
 * Loading reads the job file, checks that the label is free and hands over to the chosen backend.
 * Unloading, starting and status look for the unit file first and then for a live supervisor, so
 * they find a job whichever backend loaded it.
 */
#include "launchcontrol.h"

#include "childprocess.h"
#include "fullio.h"
#include "systemdunit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Codes carried in a Failure. They are unrelated to the supervisor's exit status, where 3 means
// that the lock is already held.
enum FailureCode { kBadJob = 1, kAlreadyLoaded = 2, kNotLoaded = 3, kNotStarted = 4, kToolFailed = 5 };

// A supervisor either takes the job's lock or ends, on a loaded machine later than on an idle
// one: its load waits for one or the other, and only a supervisor that does neither within a
// minute counts as not having loaded the job.
constexpr int kStartWaitMs = 60000;

// Runs systemctl (or another tool) and waits; its output is not needed. A tool that is not done
// within the time is killed.
bool runTool(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    auto started = ChildProcess::start(program, arguments, ChildProcess::Options{});
    if (!started)
        return false;
    const ChildProcess::Outcome outcome =
        started.value()->wait(std::chrono::milliseconds(timeoutMs), {}, std::chrono::milliseconds(0));
    // A tool that was killed for taking too long counts as failed, just like one that exits with
    // anything but 0.
    return !outcome.timedOut && !outcome.signalled && outcome.status == 0;
}

// Tries fixed paths, so the caller's PATH plays no part. Empty when neither is executable, which
// systemdAnswers takes as no systemd.
QString systemctl()
{
    for (const char *candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (QFileInfo(QLatin1String(candidate)).isExecutable())
            return QLatin1String(candidate);
    }
    return {};
}

// Whether someone holds the lock of this file: then a supervisor of that job is alive.
bool isHeld(int fd)
{
    // The supervisor's lock is exclusive, so even a shared request fails while it lives. Asking
    // for a shared one lets two callers probe at the same moment without taking each other for a
    // supervisor.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    // Only a refusal because of another holder counts; after any other error the job is taken as
    // not held.
    return errno == EWOULDBLOCK;
}

// A path that is not a folder is returned as it stands, whatever its ending. A folder gives its
// own *.plist files in name order, without those in subfolders.
QStringList jobFilesIn(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return {path};
    QStringList files;
    const QDir dir(path);
    for (const QString &name : dir.entryList({QStringLiteral("*.plist")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

Result<void> joinFailures(const QStringList &failures, int code)
{
    if (failures.isEmpty())
        return {};
    return Failure{failures.join(u'\n'), code};
}

} // namespace

LaunchControl::LaunchControl(Options options) : m_options(std::move(options)) {}

// The supervisor builds its path with this same function, and the two must agree. A supervisor
// already running keeps the path it started with, so after a change of the naming it would look
// not loaded.
QString LaunchControl::lockFilePath(const QString &stateFolder, const QString &label)
{
    return stateFolder + u'/' + LaunchJob::escapedLabel(label) + QStringLiteral(".lock");
}

QString LaunchControl::stateFilePath(const QString &stateFolder, const QString &label)
{
    return stateFolder + u'/' + LaunchJob::escapedLabel(label) + QStringLiteral(".state");
}

bool LaunchControl::systemdAnswers() const
{
    // Asked at most once per object, as the answer is kept. The cheap checks come first, so
    // without systemctl or a unit folder no process is started; a systemd that does not answer
    // within 5 seconds counts as absent.
    if (!m_systemdAnswers) {
        const QString tool = systemctl();
        m_systemdAnswers = !tool.isEmpty() && !m_options.systemdUnitFolder.isEmpty()
                        && runTool(tool, {QStringLiteral("--user"), QStringLiteral("show-environment")}, 5000);
    }
    return *m_systemdAnswers;
}

LaunchControl::Backend LaunchControl::effectiveBackend() const
{
    // An explicit choice is taken without probing, so systemctl need not answer for it.
    if (m_options.backend != Backend::Automatic)
        return m_options.backend;
    return systemdAnswers() ? Backend::Systemd : Backend::Direct;
}

Result<void> LaunchControl::load(const QString &path)
{
    if (!QFileInfo::exists(path))
        return Failure{QStringLiteral("%1: no such file or folder").arg(path), kBadJob};
    QStringList failures;
    int code = 0;
    // One bad file does not stop the rest. All error texts are kept but only the last code: if the
    // first of three files fails with 1 and the third with 2, the result has two lines and code 2.
    for (const QString &file : jobFilesIn(path)) {
        const Result<void> loaded = loadFile(file);
        if (!loaded.ok()) {
            failures << loaded.errorText();
            code = loaded.failure().code;
        }
    }
    return joinFailures(failures, code);
}

Result<void> LaunchControl::unload(const QString &path)
{
    if (!QFileInfo::exists(path))
        return Failure{QStringLiteral("%1: no such file or folder").arg(path), kBadJob};
    QStringList failures;
    int code = 0;
    for (const QString &file : jobFilesIn(path)) {
        const Result<void> unloaded = unloadFile(file);
        if (!unloaded.ok()) {
            failures << unloaded.errorText();
            code = unloaded.failure().code;
        }
    }
    return joinFailures(failures, code);
}

Result<void> LaunchControl::loadFile(const QString &file)
{
    const Result<LaunchJob> job = LaunchJob::readFile(file);
    if (!job.ok())
        return job.failure();
    // Asks both backends, so a job loaded through systemd cannot be loaded a second time under a
    // supervisor, or the other way round.
    if (status(job->label))
        return Failure{QStringLiteral("%1: already loaded").arg(job->label), kAlreadyLoaded};
    if (effectiveBackend() == Backend::Systemd)
        return loadSystemd(*job, file);
    return loadDirect(*job, file);
}

Result<void> LaunchControl::unloadFile(const QString &file)
{
    // The file is read again for its label and exit time-out, so it must still be readable; remove
    // needs only the label.
    const Result<LaunchJob> job = LaunchJob::readFile(file);
    if (!job.ok())
        return job.failure();
    return unloadLabel(job->label, job->exitTimeoutSeconds);
}

Result<void> LaunchControl::remove(const QString &label)
{
    // With no job file at hand, the default exit time-out of a fresh LaunchJob sets how long to
    // wait.
    return unloadLabel(label, LaunchJob().exitTimeoutSeconds);
}

Result<void> LaunchControl::loadDirect(const LaunchJob &job, const QString &file)
{
    if (!QDir().mkpath(m_options.stateFolder))
        return Failure{QStringLiteral("%1: cannot create the state folder %2").arg(job.label, m_options.stateFolder), kNotStarted};
    // In a session of its own with nothing of the caller attached: a caller reading our output
    // sees its end at once, and the supervisor outlives us.
    ChildProcess::Options options;
    options.workingDirectory = QStringLiteral("/");
    options.ownSession = true;
    // The path is made absolute because the supervisor starts in / and would look for a relative
    // one there.
    auto started = ChildProcess::start(m_options.supervisorPath, {m_options.stateFolder, QFileInfo(file).absoluteFilePath()},
                                       options);
    if (!started)
        return Failure{QStringLiteral("%1: cannot start %2: %3").arg(job.label, m_options.supervisorPath, started.errorText()),
                       kNotStarted};
    const std::unique_ptr<ChildProcess> supervisor = std::move(started).value();

    // The job counts as loaded once its supervisor holds the lock; a supervisor that ends first
    // (another one won the race, or it could not run) has not loaded it. Either way it is left to
    // run on by itself.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartWaitMs) {
        if (liveSupervisor(job.label).ok()) {
            supervisor->detach();
            return {};
        }
        if (!supervisor->isRunning())
            break;
        QThread::msleep(10);
    }
    supervisor->detach();
    // A last look after our supervisor ended: if it gave up because another one holds the lock,
    // the job is loaded all the same, and that counts as success.
    if (liveSupervisor(job.label).ok())
        return {};
    return Failure{QStringLiteral("%1: the job could not be loaded").arg(job.label), kNotStarted};
}

Result<void> LaunchControl::loadSystemd(const LaunchJob &job, const QString &file)
{
    const QString unit = SystemdUnit::unitName(job.label);
    if (!QDir().mkpath(m_options.systemdUnitFolder))
        return Failure{QStringLiteral("%1: cannot create %2").arg(job.label, m_options.systemdUnitFolder), kNotStarted};
    QFile unitFile(m_options.systemdUnitFolder + u'/' + unit);
    if (!unitFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || unitFile.write(SystemdUnit::unitText(job, QFileInfo(file).absoluteFilePath()).toUtf8()) < 0)
        return Failure{QStringLiteral("%1: cannot write %2").arg(job.label, unitFile.fileName()), kNotStarted};
    // Flushes the text to the file before daemon-reload makes systemd read it; the start below in
    // turn needs the reload to know the unit.
    unitFile.close();
    const QString tool = systemctl();
    if (!runTool(tool, {QStringLiteral("--user"), QStringLiteral("daemon-reload")}))
        return Failure{QStringLiteral("%1: systemctl --user daemon-reload failed").arg(job.label), kToolFailed};
    if (job.runAtLoad && !runTool(tool, {QStringLiteral("--user"), QStringLiteral("start"), unit}))
        return Failure{QStringLiteral("%1: systemctl --user start %2 failed").arg(job.label, unit), kToolFailed};
    return {};
}

Result<void> LaunchControl::unloadLabel(const QString &label, int exitTimeoutSeconds)
{
    // Without a unit folder the path stays empty, so the systemd branch is skipped rather than
    // looking for the unit in the root folder.
    const QString unitPath = m_options.systemdUnitFolder.isEmpty()
        ? QString() : m_options.systemdUnitFolder + u'/' + SystemdUnit::unitName(label);
    if (!unitPath.isEmpty() && QFileInfo::exists(unitPath)) {
        const QString tool = systemctl();
        // Stopping may take the job's whole exit time-out, so the tool gets 10 seconds more: 20
        // becomes 30000 ms.
        const bool stopped = runTool(tool, {QStringLiteral("--user"), QStringLiteral("stop"), SystemdUnit::unitName(label)},
                                     (exitTimeoutSeconds + 10) * 1000);
        // The file goes and systemd reloads before the result of the stop is looked at, so status
        // no longer finds the unit even when a failure is returned.
        QFile::remove(unitPath);
        runTool(tool, {QStringLiteral("--user"), QStringLiteral("daemon-reload")});
        if (!stopped)
            return Failure{QStringLiteral("%1: systemctl --user stop failed").arg(label), kToolFailed};
        return {};
    }

    const Result<int> supervisor = liveSupervisor(label);
    if (!supervisor.ok())
        return supervisor.failure();
    // The pidfd pins the process behind the number. If supervisor 4321 ended after the lookup and
    // the number went to another program, the second lookup below no longer gives 4321, and no
    // SIGTERM is sent.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(supervisor.value()), 0));
    if (pidfd < 0)
        return Failure{QStringLiteral("%1: not loaded").arg(label), kNotLoaded};
    // Only now is the process held; it must still be the supervisor that holds the lock.
    if (!liveSupervisor(label).ok() || liveSupervisor(label).value() != supervisor.value()) {
        ::close(pidfd);
        return Failure{QStringLiteral("%1: not loaded").arg(label), kNotLoaded};
    }
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
    pollfd gone{pidfd, POLLIN, 0};
    // The supervisor may itself wait the full exit time-out before it kills the program, so this
    // wait must be longer than that. The pidfd turns readable once the supervisor has ended.
    const int ended = FullIo::retryInterrupted([&] { return ::poll(&gone, 1, (exitTimeoutSeconds + 10) * 1000); });
    ::close(pidfd);
    if (ended <= 0)
        return Failure{QStringLiteral("%1: the job did not stop").arg(label), kToolFailed};
    return {};
}

// For a supervised job, success means that the request was sent, not that the program runs: the
// supervisor ignores it while the program is running and otherwise still keeps to the throttle
// interval.
Result<void> LaunchControl::start(const QString &label)
{
    if (const QString unitPath = m_options.systemdUnitFolder + u'/' + SystemdUnit::unitName(label);
        !m_options.systemdUnitFolder.isEmpty() && QFileInfo::exists(unitPath)) {
        if (!runTool(systemctl(), {QStringLiteral("--user"), QStringLiteral("start"), SystemdUnit::unitName(label)}))
            return Failure{QStringLiteral("%1: systemctl --user start failed").arg(label), kToolFailed};
        return {};
    }
    const Result<int> supervisor = liveSupervisor(label);
    if (!supervisor.ok())
        return supervisor.failure();
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(supervisor.value()), 0));
    if (pidfd < 0)
        return Failure{QStringLiteral("%1: not loaded").arg(label), kNotLoaded};
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, nullptr, 0);
    ::close(pidfd);
    return {};
}

Result<int> LaunchControl::liveSupervisor(const QString &label) const
{
    const QByteArray lockPath = QFile::encodeName(lockFilePath(m_options.stateFolder, label));
    const Failure notLoaded{QStringLiteral("%1: not loaded").arg(label), kNotLoaded};
    // A supervisor writes its identity just after taking the lock: allow it a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Opened anew on each attempt, because a supervisor removes its lock file when it ends and
        // the path may by now name a new one.
        const int fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return notLoaded;
        // A file can outlast a supervisor that was killed, with its old process id inside; only a
        // held lock makes the content count.
        if (!isHeld(fd)) {
            ::close(fd);
            return notLoaded;
        }
        char buffer[512] = {};
        const ssize_t size = ::pread(fd, buffer, sizeof buffer - 1, 0);
        ::close(fd);
        const QList<QByteArray> lines = QByteArray(buffer, size > 0 ? size : 0).split('\n');
        bool ok = false;
        const int pid = lines.value(0).toInt(&ok);
        // An empty or half-written identity fails here and is read again 10 ms later, for about
        // half a second in all.
        if (ok && pid > 0 && QString::fromUtf8(lines.value(1)) == label)
            return pid;
        QThread::msleep(10);
    }
    return notLoaded;
}

std::optional<LaunchControl::JobStatus> LaunchControl::systemdStatus(const QString &label) const
{
    // The unit file alone decides whether the job is loaded. If systemctl fails or is too slow, a
    // status still comes back, with only the label filled in.
    if (m_options.systemdUnitFolder.isEmpty()
        || !QFileInfo::exists(m_options.systemdUnitFolder + u'/' + SystemdUnit::unitName(label)))
        return std::nullopt;
    JobStatus status;
    status.label = label;
    auto started = ChildProcess::start(systemctl(),
                                       {QStringLiteral("--user"), QStringLiteral("show"), QStringLiteral("-p"),
                                        QStringLiteral("MainPID"), QStringLiteral("-p"), QStringLiteral("ExecMainStatus"),
                                        SystemdUnit::unitName(label)},
                                       ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
    if (started) {
        const ChildProcess::Outcome outcome =
            started.value()->wait(std::chrono::seconds(5), {}, std::chrono::milliseconds(0));
        if (!outcome.timedOut) {
            for (const QByteArray &line : outcome.standardOutput.split('\n')) {
                // The offsets are the lengths of the prefixes, 8 and 15: MainPID=812 gives 812.
                if (line.startsWith("MainPID="))
                    status.pid = line.mid(8).toInt();
                else if (line.startsWith("ExecMainStatus="))
                    status.lastExitStatus = line.mid(15).toInt();
            }
        }
    }
    return status;
}

std::optional<LaunchControl::JobStatus> LaunchControl::status(const QString &label) const
{
    if (auto viaSystemd = systemdStatus(label))
        return viaSystemd;
    if (!liveSupervisor(label).ok())
        return std::nullopt;
    JobStatus status;
    status.label = label;
    QFile state(stateFilePath(m_options.stateFolder, label));
    // The lock has already shown the job as loaded, so a state file that is missing just leaves
    // the defaults.
    if (state.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = state.read(256).split('\n');
        status.pid = lines.value(0).toInt();
        bool ok = false;
        // Before the program has first ended this line holds -, which is no number, so
        // lastExitStatus stays unset instead of becoming 0.
        const int last = lines.value(1).toInt(&ok);
        if (ok)
            status.lastExitStatus = last;
    }
    return status;
}

QList<LaunchControl::JobStatus> LaunchControl::list() const
{
    QList<JobStatus> jobs;
    const QDir state(m_options.stateFolder);
    for (const QString &name : state.entryList({QStringLiteral("*.lock")}, QDir::Files, QDir::Name)) {
        QFile lock(state.filePath(name));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        // The label comes from the second line of the content, since the file name holds only its
        // escaped form. Files left behind without a live supervisor drop out at status below.
        const QString label = QString::fromUtf8(lock.read(512).split('\n').value(1));
        if (label.isEmpty())
            continue;
        if (auto job = status(label))
            jobs << *job;
    }
    const QDir units(m_options.systemdUnitFolder);
    if (!m_options.systemdUnitFolder.isEmpty()) {
        for (const QString &name : units.entryList({QStringLiteral("mdwk-job-*.service")}, QDir::Files, QDir::Name)) {
            QFile unit(units.filePath(name));
            if (!unit.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : unit.read(64 * 1024).split('\n')) {
                if (line.startsWith("Description=")) {
                    // Undoes the doubling of percent signs in unit files: Description=a%%b gives
                    // the label a%b. The unit text must therefore carry the label, and nothing
                    // else, as its description.
                    const QString label = QString::fromUtf8(line.mid(12)).replace(QStringLiteral("%%"), QStringLiteral("%"));
                    if (auto job = systemdStatus(label))
                        jobs << *job;
                }
            }
        }
    }
    return jobs;
}

std::optional<QString> LaunchControl::currentSystemdUnit()
{
    QFile cgroups(QStringLiteral("/proc/self/cgroup"));
    if (!cgroups.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "0::/user.slice/.../app.slice/mdwk-job-<label>.service" (the unified hierarchy; the
    // name=systemd line of older ones ends the same way).
    const QList<QByteArray> lines = cgroups.read(64 * 1024).split('\n');
    for (const QByteArray &line : lines) {
        const QString path = QString::fromUtf8(line.mid(line.lastIndexOf(':') + 1));
        // Only the last part of the path is compared, so a process in a group nested below the
        // unit's own is not recognised.
        const QString unit = path.section(QLatin1Char('/'), -1);
        if (unit.startsWith(QLatin1String("mdwk-job-")) && unit.endsWith(QLatin1String(".service")))
            return unit;
    }
    return std::nullopt;
}

// Success means that systemd took the request, not that the restart is done. A caller running
// inside this unit must expect to be stopped soon after.
Result<void> LaunchControl::restartSystemdUnitLater(const QString &unit)
{
    const QString tool = systemctl();
    if (tool.isEmpty())
        return Failure{QStringLiteral("%1: no systemctl").arg(unit), kToolFailed};
    // Without --no-block systemctl would wait for the stop of the very process that asks.
    if (!runTool(tool, {QStringLiteral("--user"), QStringLiteral("--no-block"), QStringLiteral("restart"), unit}))
        return Failure{QStringLiteral("%1: systemctl --user restart failed").arg(unit), kToolFailed};
    return {};
}
