#pragma once

#include <QHash>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

/// Names one run of remote work: the work units counted for it, its cancel flag and its end.
/// A plain value: copy freely. A zero run names none.
struct RunToken
{
    quint64 run = 0;
    bool isValid() const { return run != 0; }
    bool operator==(const RunToken &other) const = default;
};

/// Whether the current run of remote work is over: the count of outstanding work units, the
/// processing state, the cancel flag, and the wait for the run's end.
///
/// A unit is a fan-out worker, or an agent whose report that its task has finished the run waits
/// for. Every count change names its run: a run that has ended (by its last unit or by a
/// cancel) takes no more counts, so late decrements, late increments and late agent reports of
/// an earlier run never count against the next one. A run that has begun and is neither over
/// nor cancelled is joined by the next beginning instead (several fan-outs at once share one
/// run, as they share one progress display).
///
/// Thread-safe: one lock guards every field, the end of a run and the waiters' test, so no
/// wake-up is lost. The hooks run outside the lock, on the thread that caused the change.
class TaskThreadAccounting final
{
public:
    using Seconds = std::chrono::duration<double>;

    struct Hooks
    {
        /// A run ended while no update installation runs: end the status progress.
        std::function<void()> endStatusProgress;
        /// `isProcessing` changed to the value given.
        std::function<void(bool)> processingChanged;
    };

    explicit TaskThreadAccounting(Hooks hooks = {});

    /// Starts a run (processing on, cancel flag off), or joins the run in progress when it is
    /// neither over nor cancelled. Returns the run's token.
    RunToken beginRun();
    RunToken currentRun() const;

    /// One more unit for the run; logs "Task threads: %i". False, and nothing counted, when the
    /// run is over or cancelled: the caller then starts no unit.
    bool incrementTaskThreadCount(RunToken token);
    /// One unit of the run ended; logs "Task threads: %i". The run ends when none is left.
    /// A token of a run that is over is ignored.
    void decrementTaskThreadCount(RunToken token);

    /// Makes the run wait for `agent`'s report that its task has finished: one unit more, kept
    /// until agentTaskFinished(), releaseAgent() or agentGone() for that agent. Call it before
    /// the message that arms the agent is sent. False when the run is over or cancelled.
    bool awaitAgent(RunToken token, quint64 agent);
    /// The message was not sent after all: the unit awaitAgent() added ends.
    void releaseAgent(RunToken token, quint64 agent);
    /// The agent reports a finished task: ends one of its units in the current run. Reports of
    /// agents the current run does not wait for are ignored (false).
    bool agentTaskFinished(quint64 agent);
    /// The agent's connection is gone: every unit of the current run that waits for it ends.
    void agentGone(quint64 agent);

    /// Ends the run when it has no unit at all (a run whose units were all refused).
    void endRunIfIdle(RunToken token);
    /// Ends the current run now: processing off, count 0, waiters woken, the status progress
    /// ended unless an update installation runs.
    void cancelTaskThreads();
    /// Sets the current run's cancel flag and wakes the waiters; workers stop before their next
    /// client, the run ends with their last decrement.
    void cancelProcessing();

    /// The current run's cancel flag (it keeps its value after the run until the next begins).
    bool processingCancelled() const;
    /// Whether a worker of the run named should stop: its run was cancelled, or is over because
    /// another run began after it.
    bool isCancelled(RunToken token) const;

    /// Blocks until the run is over or cancelled, or, with a `timeout` above 0, that long.
    /// Refused on the main thread ("Error: trying to wait on main thread. Aborting..."); false
    /// then, and false after a time-out, true when the run ended or was cancelled.
    bool waitOnProcessing(RunToken token, Seconds timeout = Seconds(0));

    int taskThreadCount() const;
    bool isProcessing() const;
    void setInstallingUpdate(bool installing);
    bool isInstallingUpdate() const;

private:
    /// Ends the run under the lock; returns whether the processing state changed.
    bool endRunLocked();
    void afterEnd(bool processingChanged, bool installing);
    bool isOverLocked(RunToken token) const;

    const Hooks m_hooks;
    mutable std::mutex m_mutex;           // guards every field below
    std::condition_variable m_changed;
    quint64 m_run = 0;
    int m_count = 0;
    bool m_processing = false;
    bool m_cancelled = false;
    bool m_installingUpdate = false;
    QHash<quint64, int> m_awaited;        // agent -> units of the current run waiting for it
};
