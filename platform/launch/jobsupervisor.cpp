/*
 * Runs one job's program from a single loop around poll. It first takes the job's lock and writes
 * its identity into the lock file, then routes signals into a signalfd, and only after that starts
 * the program. Each turn starts the program if one is wanted and the throttle time has passed,
 * then sleeps until a signal arrives, the program ends or the next start is due. Child holds the
 * process and its pidfd, and the state file is rewritten after a start, a failed start or an end.
 */
#include "jobsupervisor.h"

#include "fullio.h"
#include "launchcontrol.h"
#include "processstart.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor turns readable when the process ends, so poll can wait for the program and for
// signals together. Gives -1 on failure.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void writeAtomically(const QString &path, const QByteArray &contents)
{
    const QString fresh = path + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(contents);
    // Closing flushes QFile's buffer, so it must come before the rename: a reader then opens the
    // old file or the new one, not one still being filled.
    file.close();
    ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData());
}

// The child's environment: ours, with the job's variables set over it.
std::vector<QByteArray> environmentFor(const LaunchJob &job)
{
    std::vector<QByteArray> entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray text(*entry);
        const QByteArray name = text.left(text.indexOf('='));
        // An inherited variable that the job also sets is dropped, so that its name does not occur
        // twice with two values.
        if (!job.environment.contains(QString::fromLocal8Bit(name)))
            entries.push_back(text);
    }
    for (auto it = job.environment.constBegin(); it != job.environment.constEnd(); ++it)
        entries.push_back(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
    return entries;
}

class Child
{
public:
    pid_t pid = -1;
    int pidfd = -1;
    Clock::time_point started;

    bool running() const { return pid > 0; }

    // Ends the program's whole process group: SIGTERM, then SIGKILL after `grace`. The group id
    // is the child's own pid, which nobody else can hold while the child is not yet reaped.
    void stop(std::chrono::seconds grace)
    {
        if (!running())
            return;
        signalAll(SIGTERM);
        pollfd wait{pidfd, POLLIN, 0};
        const int limit = int(std::chrono::duration_cast<std::chrono::milliseconds>(grace).count());
        // poll gives 0 only when the grace ran out with the program still alive. Otherwise the
        // program has ended but is not reaped, so its group id is still reserved; that is why reap
        // comes last.
        if (::poll(&wait, 1, limit) == 0)
            signalAll(SIGKILL);
        else
            ::kill(-pid, SIGKILL);   // what the program left behind in its group
        reap();
    }

    // The status after the end, as (status, signalled).
    std::pair<int, bool> reap()
    {
        int status = 0;
        FullIo::retryInterrupted([&] { return ::waitpid(pid, &status, 0); });
        ::close(pidfd);
        pid = -1;
        pidfd = -1;
        if (WIFSIGNALED(status))
            return {WTERMSIG(status), true};
        return {WEXITSTATUS(status), false};
    }

private:
    void signalAll(int signal)
    {
        ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
        ::kill(-pid, signal);
    }
};

// Starts the program in a process group of its own, with standard input from /dev/null and its
// output where the job says (else /dev/null).
bool spawn(const LaunchJob &job, Child &child)
{
    ProcessStart::Options options;
    options.input = ProcessStart::Stream::null();
    options.output = job.standardOutPath.isEmpty() ? ProcessStart::Stream::null()
                                                   : ProcessStart::Stream::appendTo(QFile::encodeName(job.standardOutPath));
    options.error = job.standardErrorPath.isEmpty() ? ProcessStart::Stream::null()
                                                    : ProcessStart::Stream::appendTo(QFile::encodeName(job.standardErrorPath));
    options.workingDirectory = QFile::encodeName(job.workingDirectory.isEmpty() ? QStringLiteral("/") : job.workingDirectory);
    options.ownProcessGroup = true;
    options.environment = environmentFor(job);

    // The job's first argument is the program's own name (argv[0]).
    options.programName = job.arguments.value(0).toLocal8Bit();
    std::vector<QByteArray> arguments;
    for (const QString &argument : job.arguments.mid(1))
        arguments.push_back(argument.toLocal8Bit());
    const Result<pid_t> pid = ProcessStart::spawn(QFile::encodeName(job.program), arguments, options);
    if (!pid)
        return false;
    child.pid = pid.value();
    child.pidfd = pidfdOpen(pid.value());
    child.started = Clock::now();
    return true;
}

} // namespace

JobSupervisor::JobSupervisor(LaunchJob job, QString stateFolder)
    : m_job(std::move(job)), m_stateFolder(std::move(stateFolder))
{
}

int JobSupervisor::run()
{
    const QString lockPath = LaunchControl::lockFilePath(m_stateFolder, m_job.label);
    const QString statePath = LaunchControl::stateFilePath(m_stateFolder, m_job.label);
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return 1;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return 3;
    }
    const QByteArray identity = QByteArray::number(::getpid()) + '\n' + m_job.label.toUtf8() + '\n';
    if (::ftruncate(lock, 0) != 0 || ::pwrite(lock, identity.constData(), size_t(identity.size()), 0) != identity.size()) {
        ::close(lock);
        return 1;
    }

    sigset_t handled;
    sigemptyset(&handled);
    // Once blocked, these stay pending until the signalfd reads them. Unblocked, SIGTERM or
    // SIGUSR1 would end the supervisor by default action, without any clean-up.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGCHLD})
        sigaddset(&handled, signal);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);
    if (signals < 0) {
        ::unlink(QFile::encodeName(lockPath).constData());
        ::close(lock);
        return 1;
    }

    Child child;
    std::optional<int> lastStatus;
    bool wanted = m_job.runAtLoad;
    Clock::time_point nextStart = Clock::now();
    // The file reads 0 and - before the first start, 812 and - while process 812 runs, and 0 and 1
    // after it exits with 1.
    auto publish = [&] {
        writeAtomically(statePath, QByteArray::number(child.running() ? child.pid : 0) + '\n'
                                       + (lastStatus ? QByteArray::number(*lastStatus) : QByteArray("-")) + '\n');
    };
    publish();

    for (;;) {
        if (wanted && !child.running() && Clock::now() >= nextStart) {
            const Clock::time_point attempt = Clock::now();
            if (spawn(m_job, child)) {
                wanted = false;
            } else {
                // A program that cannot be started counts as one that failed at once.
                child.started = attempt;
                lastStatus = 127;
                wanted = m_job.shouldRestart(127, false);
            }
            // Counted from the start, not the end: with a throttle of 10, a program started at
            // second 100 that ends at 103 starts again at 110, and one that ends at 115 starts at
            // once.
            nextStart = attempt + std::chrono::seconds(m_job.throttleSeconds);
            publish();
        }

        int timeout = -1;
        if (wanted && !child.running()) {
            // Negative when the start is already due; the 0 used instead makes poll return at
            // once, and the next turn starts the program.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextStart - Clock::now()).count();
            timeout = int(std::max<long long>(0, wait));
        }
        pollfd waits[2] = {{signals, POLLIN, 0}, {child.pidfd, POLLIN, 0}};
        // Not retryInterrupted: an interrupted wait goes round the loop, which works out the
        // time-out afresh.
        const int ready = ::poll(waits, child.running() ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            break;

        if (waits[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (FullIo::readSome(signals, &info, sizeof info) == sizeof info) {
                // A request while the program runs is dropped, not saved up; otherwise it still
                // waits for nextStart. SIGCHLD is only drained here, as the end is handled through
                // the pidfd below.
                if (info.ssi_signo == SIGUSR1) {
                    if (!child.running())
                        wanted = true;
                } else if (info.ssi_signo != SIGCHLD) {
                    break;   // unloaded
                }
            }
        }
        if (child.running() && (waits[1].revents & POLLIN)) {
            const auto [status, signalled] = child.reap();
            // The sign tells signals from exit codes: death by SIGKILL gives -9, an exit with 9
            // gives 9.
            lastStatus = signalled ? -status : status;
            wanted = m_job.shouldRestart(status, signalled);
            publish();
        }
    }

    // The lock stays held during the stop, so the job counts as loaded until its program is gone.
    child.stop(std::chrono::seconds(m_job.exitTimeoutSeconds));
    ::unlink(QFile::encodeName(statePath).constData());
    ::unlink(QFile::encodeName(lockPath).constData());
    ::close(signals);
    ::close(lock);
    return 0;
}
