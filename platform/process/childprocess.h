#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// One child process started directly (no shell) through ProcessStart, held by a pidfd so that
/// signals can never reach a recycled process id. The child inherits no descriptor beyond 0-2
/// and starts with default signal dispositions and an empty signal mask.
class ChildProcess
{
public:
    /// Null: standard output and error go to /dev/null. Capture: both are read by wait().
    enum class Output { Null, Capture };
    /// Inherit: the caller's standard input. ClosedPipe: an empty input. Bytes: the bytes given
    /// to start(), then end of input. Null: /dev/null.
    enum class Input { Inherit, ClosedPipe, Bytes, Null };

    struct Options
    {
        Output output = Output::Null;
        Input input = Input::Null;
        QByteArray inputBytes;      // with Input::Bytes
        QString workingDirectory;   // empty: the caller's
        /// The child leads a session of its own: nothing that reaches our terminal or process
        /// group reaches it (a program that is to outlive us, once detached).
        bool ownSession = false;
    };

    /// The most that Input::Bytes feeds a child (the bytes go into the pipe before the start).
    static constexpr qsizetype kMaxInputBytes = 65536;

    struct Outcome
    {
        int status = -1;        // exit code, or the number of the signal that ended the child
        bool signalled = false;
        bool timedOut = false;
        QByteArray standardOutput;
        QByteArray standardError;
    };

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    static Result<std::unique_ptr<ChildProcess>> start(const QString &path, const QStringList &arguments,
                                                       Output output, Input input);
    /// The same with Input::Bytes: the child reads `standardInput`, then end of input. More than
    /// kMaxInputBytes is refused (E2BIG).
    static Result<std::unique_ptr<ChildProcess>> start(const QString &path, const QStringList &arguments,
                                                       Output output, const QByteArray &standardInput);
    static Result<std::unique_ptr<ChildProcess>> start(const QString &path, const QStringList &arguments,
                                                       const Options &options);

    /// With Output::Capture: reads standard output up to the first line end and returns the line
    /// without it; nothing when the child closes its output first or `timeout` passes. Blocks the
    /// calling thread. What follows the line end is dropped.
    std::optional<QByteArray> readLine(std::chrono::milliseconds timeout);

    /// Waits for the end, reading captured output as it comes (both pipes at once). With a
    /// time-out, `onTimeout` runs once when it passes, the child is sent SIGTERM and, when it is
    /// still there `killGrace` later, SIGKILL. Blocks the calling thread; reaps the child.
    Outcome wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                 const std::function<void()> &onTimeout = {},
                 std::chrono::milliseconds killGrace = std::chrono::seconds(5));

    /// Hands the child to the process-wide reaper and forgets it: it runs on by itself. The
    /// reaper holds `heldUntilEnd` until it has reaped the child, then lets it go on its thread
    /// (a shared pointer with a deleter tells its owner that the run has ended).
    void detach(std::shared_ptr<void> heldUntilEnd = {});

    /// Any thread, also while another waits.
    bool isRunning() const;
    void sendSignal(int signal) const;
    int pid() const { return m_pid; }

private:
    ChildProcess() = default;

    int m_pid = -1;
    int m_pidfd = -1;
    int m_out = -1;
    int m_err = -1;
    std::atomic<bool> m_reaped{false};
};
