#pragma once

#include "synchronized.h"

#include <QHash>
#include <QtGlobal>

#include <chrono>
#include <functional>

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
/// Thread-safe: the run, its count, its flags and the agents it waits for are one state, read
/// whole (state()) and changed in one step under one lock, together with the end of a run and
/// the waiters' test, so no wake-up is lost and no reader sees a count that disagrees with the
/// agents awaited. The hooks run outside the lock, on the thread that caused the change.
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

    /// The accounting as one value.
    struct State
    {
        RunToken run;                 // the current run (or the last one)
        int count = 0;                // its outstanding units, the awaited agents' among them
        bool processing = false;      // the run is neither over nor ended by a cancel
        bool cancelled = false;       // the run's cancel flag; kept after the run until the next begins
        bool installingUpdate = false;
        QHash<quint64, int> awaited;  // agent -> units of the current run waiting for its report
    };

    explicit TaskThreadAccounting(Hooks hooks = {});

    /// Everything at one moment. Any thread.
    State state() const { return m_state.snapshot(); }

    /// Starts a run (processing on, cancel flag off), or joins the run in progress when it is
    /// neither over nor cancelled. Returns the run's token.
    RunToken beginRun();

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
    /// The agent's connection is gone: every unit of the current run that waits for it ends,
    /// in one step.
    void agentGone(quint64 agent);

    /// Ends the run when it has no unit at all (a run whose units were all refused).
    void endRunIfIdle(RunToken token);
    /// Ends the current run now: processing off, count 0, waiters woken, the status progress
    /// ended unless an update installation runs.
    void cancelTaskThreads();
    /// A workstation was lost during a run: ends the run as cancelTaskThreads() does, unless
    /// none is in progress or an update installation runs (which waits for each workstation's
    /// report, and the lost one's wait ends with its connection). Decided and done in one step.
    void endRunForLostWorkstation();
    /// Sets the current run's cancel flag and wakes the waiters; workers stop before their next
    /// client, the run ends with their last decrement.
    void cancelProcessing();

    /// Whether a worker of the run named should stop: its run was cancelled, or is over because
    /// another run began after it.
    bool isCancelled(RunToken token) const;

    /// Blocks until the run is over or cancelled, or, with a `timeout` above 0, that long.
    /// Refused on the main thread ("Error: trying to wait on main thread. Aborting..."); false
    /// then, and false after a time-out, true when the run ended or was cancelled.
    bool waitOnProcessing(RunToken token, Seconds timeout = Seconds(0));

    void setInstallingUpdate(bool installing);

private:
    /// What a change did beyond the state: the hooks and the log run after it, outside the lock.
    struct Outcome
    {
        bool done = false;            // the change took effect
        int count = -1;               // the count to log; -1 for no line
        bool ended = false;           // the run ended
        bool processingChanged = false;
        bool installing = false;
    };
    /// `units` of the run named end; the run ends when none is left.
    static Outcome endUnitsLocked(State &state, RunToken token, int units);
    /// Ends the run; the outcome says whether the processing state changed.
    static Outcome endRunLocked(State &state);
    static bool isOverLocked(const State &state, RunToken token);
    void after(const Outcome &outcome);

    const Hooks m_hooks;
    Synchronized<State> m_state;
};
