/*
 * Starts child programs and follows them through a pidfd, a descriptor that names one process and
 * turns readable when it ends, so that one poll() can watch the end and the output pipes together.
 * start() makes the pipes, gives the child's ends to ProcessStart::spawn() and returns an object
 * that owns the pidfd and the reading ends. After that, readLine() can take output while the child
 * runs, and either wait() collects the rest and reaps the child or detach() hands it to the
 * Reaper's thread. m_reaped marks an object that no longer has a child to wait for or signal.
 */
#include "childprocess.h"

#include "fullio.h"
#include "processstart.h"
#include "servicethread.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Returns -1 with errno set on failure. The kernel makes the descriptor close-on-exec, so other
// children do not inherit it.
int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// Signalling through the descriptor cannot reach a different process that has since been given the
// same pid.
int pidfdSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Setting -1 makes a second call harmless, which closeAll() and the destructor rely on.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reaps detached children so that none is left a zombie. One named thread, started on first use.
class Reaper
{
public:
    // The one instance is made at the first detach() and destroyed at program exit.
    static Reaper &instance()
    {
        static Reaper reaper;
        return reaper;
    }

    // Takes over the descriptor: the thread closes it once the child has ended, and the caller
    // must not use it again.
    void adopt(int pidfd, std::shared_ptr<void> heldUntilEnd)
    {
        {
            // Both entries go in under one lock. Otherwise the thread could reap a child that ends
            // quickly before its held object is entered, and that object would never be let go.
            std::scoped_lock lock(m_mutex);
            m_children.push_back(pidfd);
            if (heldUntilEnd)
                m_held.emplace(pidfd, std::move(heldUntilEnd));
        }
        // The thread may be in a poll() whose set lacks the new child. The write makes the eventfd
        // readable, so the set is built again at once and not after the 500 ms.
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }

    ~Reaper()
    {
        // Woken, so that a program that detached a child does not wait out the poll at its exit.
        m_thread->requestStop();
        // The stop request comes before the wake: the other way round, the thread could wake, see
        // no request and go back into its poll.
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.reset();   // stops and joins before the descriptors go
        ::close(m_wakeFd);
    }

private:
    Reaper()
        : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Started in the body, when the wake descriptor and the other members the thread uses
        // exist.
        m_thread = std::make_unique<ServiceThread>(QStringLiteral("child-reaper"), [this](ServiceThread &self) {
            while (!self.stopRequested()) {
                std::vector<pollfd> fds;
                {
                    // The lock covers just the copying of the descriptors. Held through the poll,
                    // it would block adopt() until the poll returned.
                    std::scoped_lock lock(m_mutex);
                    fds.push_back({m_wakeFd, POLLIN, 0});
                    for (int fd : m_children)
                        fds.push_back({fd, POLLIN, 0});
                }
                // A time-out and an interruption both go round to the stop check.
                if (::poll(fds.data(), fds.size(), 500) <= 0)
                    continue;
                // Reading sets the eventfd's counter back to zero; left as it is, it would make
                // each later poll return at once.
                if (fds[0].revents) {
                    uint64_t value;
                    [[maybe_unused]] auto n = ::read(m_wakeFd, &value, sizeof value);
                }
                std::vector<std::shared_ptr<void>> ended;   // let go outside the lock: it may run code
                // Declared after `ended`, so it is destroyed first: the mutex is free by the time
                // the held objects go. Code run by them may then call adopt() without a deadlock.
                std::scoped_lock lock(m_mutex);
                // Index 0 is the wake descriptor. The copy is still valid although the lock was
                // let go, because adopt() just adds children and this thread alone removes them.
                for (size_t i = 1; i < fds.size(); ++i) {
                    if (!fds[i].revents)
                        continue;
                    // A readable pidfd means the child has ended, so this reaps it; WNOHANG keeps
                    // the thread from blocking while it holds the lock. The exit status is not
                    // kept.
                    siginfo_t info{};
                    ::waitid(idtype_t(P_PIDFD), id_t(fds[i].fd), &info, WEXITED | WNOHANG);
                    if (const auto held = m_held.find(fds[i].fd); held != m_held.end()) {
                        ended.push_back(std::move(held->second));
                        m_held.erase(held);
                    }
                    ::close(fds[i].fd);
                    // Once closed, the number can be given to a new pidfd. An adopt() of that one
                    // waits for the lock, so the old entry is gone before the same number is
                    // entered again.
                    m_children.erase(std::remove(m_children.begin(), m_children.end(), fds[i].fd), m_children.end());
                }
            }
        });
    }

    // Guards m_children and m_held, which adopt() and the thread both change.
    std::mutex m_mutex;
    std::vector<int> m_children;
    std::unordered_map<int, std::shared_ptr<void>> m_held;   // by pidfd: what goes when that child ends
    int m_wakeFd;
    std::unique_ptr<ServiceThread> m_thread;
};

} // namespace

// After wait() or detach() nothing is left to end here. Otherwise this blocks until the killed
// child is gone.
ChildProcess::~ChildProcess()
{
    if (m_pidfd >= 0 && !m_reaped) {
        // Never leave a zombie: an abandoned child is ended and reaped.
        pidfdSignal(m_pidfd, SIGKILL);
        siginfo_t info{};
        ::waitid(idtype_t(P_PIDFD), id_t(m_pidfd), &info, WEXITED);
    }
    closeFd(m_pidfd);
    closeFd(m_out);
    closeFd(m_err);
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const QString &path, const QStringList &arguments,
                                                          Output output, Input input)
{
    Options options;
    options.output = output;
    options.input = input;
    return start(path, arguments, options);
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const QString &path, const QStringList &arguments,
                                                          Output output, const QByteArray &standardInput)
{
    Options options;
    options.output = output;
    options.input = Input::Bytes;
    options.inputBytes = standardInput;
    return start(path, arguments, options);
}

// The order is: check the input, make the pipes, fill the input pipe, spawn, open the pidfd, close
// the child's ends. A failure at any step closes the pipes made so far and leaves no child
// running.
Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const QString &path, const QStringList &arguments,
                                                          const Options &options)
{
    const Output output = options.output;
    const Input input = options.input;
    const QByteArray &inputBytes = options.inputBytes;
    if (input == Input::Bytes && inputBytes.size() > kMaxInputBytes)
        return Failure{QStringLiteral("input too large"), E2BIG};
    // A NUL would end the argument where it stands and silently drop the rest.
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0)))
            return Failure{QStringLiteral("an argument holds a NUL character"), EINVAL};
    }
    // The path takes the encoding of file names, while the arguments below are passed as UTF-8.
    // argv holds the arguments alone, without the program.
    const QByteArray program = QFile::encodeName(path);
    std::vector<QByteArray> argv;
    argv.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments)
        argv.push_back(argument.toUtf8());

    // -1 marks an end not opened, so closeAll() can run at any point, whichever pipes exist.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int *pair : {outPipe, errPipe, inPipe}) {
            closeFd(pair[0]);
            closeFd(pair[1]);
        }
    };
    // O_CLOEXEC keeps these ends out of other children started meanwhile. A stray copy of a
    // writing end would hold off the end of output after this child is gone.
    if (output == Output::Capture && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        // Saved first, because the closes in closeAll() can overwrite errno.
        const int error = errno;
        closeAll();
        return Failure{QString::fromLocal8Bit(std::strerror(error)), error};
    }
    // ClosedPipe uses the same pipe as Bytes but writes nothing, so the child finds its input at
    // an end.
    const bool inputPipe = input == Input::ClosedPipe || input == Input::Bytes;
    if (inputPipe && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        closeAll();
        return Failure{QString::fromLocal8Bit(std::strerror(error)), error};
    }
    if (input == Input::Bytes && !inputBytes.isEmpty()) {
        // The bytes fit the pipe whole (kMaxInputBytes is the pipe's default size), so the write
        // never waits for the child.
        ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
        // The kernel may give a pipe less than the default size, so it is enlarged when the bytes
        // would not fit. A refusal shows as a short write below.
        if (::fcntl(inPipe[1], F_GETPIPE_SZ) < inputBytes.size())
            ::fcntl(inPipe[1], F_SETPIPE_SZ, int(kMaxInputBytes));
        const ssize_t written = ::write(inPipe[1], inputBytes.constData(), size_t(inputBytes.size()));
        // A short write counts as a failure, so the child does not start on cut-off input. It sets
        // no errno, hence EAGAIN.
        if (written != ssize_t(inputBytes.size())) {
            const int error = written < 0 ? errno : EAGAIN;
            closeAll();
            return Failure{QString::fromLocal8Bit(std::strerror(error)), error};
        }
    }

    ProcessStart::Options start;
    if (inputPipe)
        start.input = ProcessStart::Stream::from(inPipe[0]);
    else if (input == Input::Null)
        start.input = ProcessStart::Stream::null();
    if (output == Output::Capture) {
        start.output = ProcessStart::Stream::from(outPipe[1]);
        start.error = ProcessStart::Stream::from(errPipe[1]);
    } else {
        start.output = ProcessStart::Stream::null();
        start.error = ProcessStart::Stream::null();
    }
    start.workingDirectory = QFile::encodeName(options.workingDirectory);
    start.ownSession = options.ownSession;
    const Result<pid_t> spawned = ProcessStart::spawn(program, argv, start);
    if (!spawned) {
        closeAll();
        return spawned.failure();
    }
    const pid_t pid = spawned.value();

    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_pidfd = openPidfd(pid);   // the child stays ours (unreaped) until we wait for it
    // Without a pidfd the object could neither wait nor signal, so the child is ended and reaped
    // by its pid, which cannot be reused before that.
    if (child->m_pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        closeAll();
        child->m_reaped = true;
        return Failure{QString::fromLocal8Bit(std::strerror(error)), error};
    }
    // Bytes written earlier stay in the pipe after the close, so with Input::Bytes the child reads
    // them first and then the end.
    closeFd(inPipe[0]);
    closeFd(inPipe[1]);   // the child reads end-of-input at once
    // The parent's copies of the writing ends must go, or its own reads would never reach the end
    // of output. O_NONBLOCK is set on the reading ends alone, so the child's writes still block as
    // usual.
    if (output == Output::Capture) {
        closeFd(outPipe[1]);
        closeFd(errPipe[1]);
        child->m_out = outPipe[0];
        child->m_err = errPipe[0];
        ::fcntl(child->m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(child->m_err, F_SETFL, O_NONBLOCK);
    }
    return child;
}

// Collects output until the child has ended and both pipes are closed. With a time-out of 1000 ms
// and a grace of 500 ms, SIGTERM goes out at about 1000 ms and SIGKILL at 1500 ms if the child
// still runs; without a time-out no signal is sent. After an earlier wait() or detach() it returns
// an empty Outcome.
ChildProcess::Outcome ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout,
                                         const std::function<void()> &onTimeout,
                                         std::chrono::milliseconds killGrace)
{
    Outcome outcome;
    if (m_reaped)
        return outcome;

    const auto started = Clock::now();
    std::optional<Clock::time_point> termAt;
    if (timeout)
        termAt = started + *timeout;
    std::optional<Clock::time_point> killAt;
    bool exited = false;
    std::optional<Clock::time_point> drainUntil;   // after the end, grandchildren may hold the pipes

    // Empties the pipe until a read would block. The end of output or a real error closes the
    // descriptor, and the -1 this leaves takes it out of the loop condition and the poll set.
    auto readFrom = [](int &fd, QByteArray &into) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = FullIo::readSome(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, n);
                continue;
            }
            if (n == 0 || errno != EAGAIN) {
                closeFd(fd);
            }
            return;
        }
    };

    while (!exited || m_out >= 0 || m_err >= 0) {
        const auto now = Clock::now();
        // Each deadline is reset as it passes, so that it acts once and no longer counts towards
        // the next wake-up.
        if (termAt && now >= *termAt) {
            termAt.reset();
            if (!exited) {
                outcome.timedOut = true;
                if (onTimeout)
                    onTimeout();
                pidfdSignal(m_pidfd, SIGTERM);
                // Counted from before onTimeout() ran, so the time spent in the callback uses up
                // part of the grace.
                killAt = now + killGrace;
            }
        }
        if (killAt && now >= *killAt) {
            killAt.reset();
            if (!exited)
                pidfdSignal(m_pidfd, SIGKILL);
        }
        // A grandchild can still hold a writing end; the outcome then keeps what has arrived so
        // far.
        if (exited && drainUntil && now >= *drainUntil)
            break;

        std::optional<Clock::time_point> next;
        for (const auto &point : {termAt, killAt, drainUntil}) {
            if (point && (!next || *point < *next))
                next = point;
        }
        int waitMs = -1;
        // The cast drops fractions, so 1 is added to wake just after the deadline: 2.7 ms becomes
        // 3, where 2 would wake too early and go round again.
        if (next)
            waitMs = int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1));

        pollfd fds[3];
        nfds_t count = 0;
        // The entries close up as the child ends or a pipe closes, so each keeps its index, or -1
        // when it is not polled.
        const int pidIndex = exited ? -1 : int(count);
        if (!exited)
            fds[count++] = {m_pidfd, POLLIN, 0};
        const int outIndex = m_out >= 0 ? int(count) : -1;
        if (m_out >= 0)
            fds[count++] = {m_out, POLLIN, 0};
        const int errIndex = m_err >= 0 ? int(count) : -1;
        if (m_err >= 0)
            fds[count++] = {m_err, POLLIN, 0};

        // Not retryInterrupted: an interrupted wait goes round the loop, which works out the
        // time-out afresh.
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        // Any event counts, not just POLLIN: a pipe closed with nothing left in it reports POLLHUP
        // alone, and the read then finds its end.
        if (outIndex >= 0 && fds[outIndex].revents)
            readFrom(m_out, outcome.standardOutput);
        if (errIndex >= 0 && fds[errIndex].revents)
            readFrom(m_err, outcome.standardError);
        // Clearing both deadlines means no signal goes to a child that has ended. Output still in
        // the pipes gets 250 ms more.
        if (pidIndex >= 0 && fds[pidIndex].revents) {
            exited = true;
            killAt.reset();
            termAt.reset();
            drainUntil = Clock::now() + std::chrono::milliseconds(250);
        }
    }

    siginfo_t info{};
    if (::waitid(idtype_t(P_PIDFD), id_t(m_pidfd), &info, WEXITED) == 0) {
        // For a normal exit si_status is the exit code, otherwise the signal number: a child ended
        // by SIGKILL gives 9 with `signalled` set.
        if (info.si_code == CLD_EXITED) {
            outcome.status = info.si_status;
        } else {
            outcome.status = info.si_status;
            outcome.signalled = true;
        }
    }
    m_reaped = true;
    closeFd(m_out);
    closeFd(m_err);
    return outcome;
}

// Returns the first line without its newline, or nothing on time-out, end of output, error or an
// overlong line. What was read beyond the newline is not kept for a later call, so this suits a
// child that sends one line and then waits.
std::optional<QByteArray> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    QByteArray line;
    const auto end = Clock::now() + timeout;
    while (m_out >= 0) {
        // Reads before it looks at the time, so a line already in the pipe is returned even with a
        // time-out of zero.
        char buffer[4096];
        const ssize_t n = FullIo::readSome(m_out, buffer, sizeof buffer);
        if (n > 0) {
            line.append(buffer, n);
            if (const qsizetype at = line.indexOf('\n'); at >= 0)
                return line.left(at);
            if (line.size() > 65536)
                return std::nullopt;   // no sensible reply is that long
            continue;
        }
        if (n == 0) {
            closeFd(m_out);
            break;
        }
        if (errno != EAGAIN) {
            closeFd(m_out);
            break;
        }
        // Measured against the fixed end, so output that comes in pieces does not extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        // The result is not needed: after data, a time-out or an interruption, the loop reads
        // again and checks the time.
        pollfd fd{m_out, POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
    return std::nullopt;
}

// Gives up the child without ending it. Afterwards wait() returns an empty Outcome and isRunning()
// says false, even while the child runs on. `heldUntilEnd` is let go once the child has ended.
void ChildProcess::detach(std::shared_ptr<void> heldUntilEnd)
{
    if (m_reaped || m_pidfd < 0)
        return;
    Reaper::instance().adopt(m_pidfd, std::move(heldUntilEnd));
    // The Reaper owns the descriptor now; without the -1 the destructor would close it under the
    // Reaper's poll.
    m_pidfd = -1;
    m_reaped = true;
    closeFd(m_out);
    closeFd(m_err);
}

bool ChildProcess::isRunning() const
{
    if (m_reaped || m_pidfd < 0)
        return false;
    // A pidfd is readable from the moment the process ends, even before it is reaped. A poll that
    // returns 0 at once therefore means it still runs, and nothing is reaped here.
    pollfd fd{m_pidfd, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
}

void ChildProcess::sendSignal(int signal) const
{
    if (!m_reaped && m_pidfd >= 0)
        pidfdSignal(m_pidfd, signal);
}
