/*
 * Counts the outstanding units of one run at a time and ends the run when the count falls below
 * one. Each change is a short step under the state's lock that yields an Outcome, and after() then
 * turns that Outcome into the log line and the hook calls once the lock is released. Callers take
 * a token from beginRun() and pass it to later calls. Agent reports carry no token and are matched
 * through the awaited table instead, whose units are also part of the count.
 */
#include "taskthreadaccounting.h"

#include "vslog.h"

#include <QCoreApplication>
#include <QThread>

TaskThreadAccounting::TaskThreadAccounting(Hooks hooks) : m_hooks(std::move(hooks)) {}

RunToken TaskThreadAccounting::beginRun()
{
    const auto [token, changed] = m_state.withLock([](State &state) {
        bool changed = false;
        // A cancelled run whose workers are still winding down is replaced, not joined. If run 4
        // is cancelled with 2 units left, run 5 starts at count 0 and the two late decrements fail
        // the token test. Processing was already on, so changed stays false and the hook is not
        // called.
        if (!(state.processing && !state.cancelled)) {
            ++state.run.run;
            state.count = 0;
            state.awaited.clear();
            state.cancelled = false;
            changed = !state.processing;
            state.processing = true;
        }
        return std::pair(state.run, changed);
    });
    if (changed && m_hooks.processingChanged)
        m_hooks.processingChanged(true);
    return token;
}

bool TaskThreadAccounting::isOverLocked(const State &state, RunToken token)
{
    // A zero token counts as over too: before the first run processing is off, and afterwards the
    // numbers differ.
    return token != state.run || !state.processing;
}

TaskThreadAccounting::Outcome TaskThreadAccounting::endRunLocked(State &state)
{
    Outcome outcome;
    outcome.done = true;
    outcome.ended = true;
    // Read before processing is cleared below; a second ending therefore reports no change.
    outcome.processingChanged = state.processing;
    outcome.installing = state.installingUpdate;
    state.processing = false;
    state.count = 0;
    state.awaited.clear();
    return outcome;   // the waiters wake when the change is done
}

TaskThreadAccounting::Outcome TaskThreadAccounting::endUnitsLocked(State &state, RunToken token, int units)
{
    // The default Outcome has count -1 and ended false, so after() neither logs nor calls a hook.
    if (isOverLocked(state, token))
        return {};
    state.count -= units;
    // Kept aside because endRunLocked() zeroes the state's count and returns an Outcome without
    // one. With 1 unit left and 1 ending, count is 0, the run ends and "Task threads: 0" is still
    // logged.
    const int count = state.count;
    Outcome outcome = count < 1 ? endRunLocked(state) : Outcome{};
    outcome.done = true;
    outcome.count = count;
    return outcome;
}

void TaskThreadAccounting::after(const Outcome &outcome)
{
    if (outcome.count >= 0)
        VSLog::appendLog(QStringLiteral("Task threads: %i"), outcome.count);
    if (!outcome.ended)
        return;
    if (outcome.processingChanged && m_hooks.processingChanged)
        m_hooks.processingChanged(false);
    if (!outcome.installing && m_hooks.endStatusProgress)
        m_hooks.endStatusProgress();
}

bool TaskThreadAccounting::incrementTaskThreadCount(RunToken token)
{
    const Outcome outcome = m_state.withLock([token](State &state) {
        Outcome outcome;
        if (isOverLocked(state, token) || state.cancelled)
            return outcome;
        outcome.done = true;
        outcome.count = ++state.count;
        return outcome;
    });
    after(outcome);
    return outcome.done;
}

void TaskThreadAccounting::decrementTaskThreadCount(RunToken token)
{
    after(m_state.withLock([token](State &state) { return endUnitsLocked(state, token, 1); }));
}

bool TaskThreadAccounting::awaitAgent(RunToken token, quint64 agent)
{
    const Outcome outcome = m_state.withLock([token, agent](State &state) {
        Outcome outcome;
        if (isOverLocked(state, token) || state.cancelled)
            return outcome;
        // Table and count rise in the same locked step, so a quick report from the agent finds its
        // unit.
        ++state.awaited[agent];
        outcome.done = true;
        outcome.count = ++state.count;
        return outcome;
    });
    after(outcome);
    return outcome.done;
}

namespace {
// One of the units waiting for `agent` is no longer awaited; false when none was.
bool takeAwaited(QHash<quint64, int> &awaited, quint64 agent)
{
    auto it = awaited.find(agent);
    if (it == awaited.end())
        return false;
    // Entries are erased at zero, so a key in the table means at least one unit still waits.
    if (--it.value() == 0)
        awaited.erase(it);
    return true;
}
} // namespace

void TaskThreadAccounting::releaseAgent(RunToken token, quint64 agent)
{
    after(m_state.withLock([token, agent](State &state) {
        // The token is tested first: takeAwaited() changes the table, and a stale token would
        // otherwise take a unit belonging to the newer run.
        if (isOverLocked(state, token) || !takeAwaited(state.awaited, agent))
            return Outcome{};   // over, or its report came already
        return endUnitsLocked(state, token, 1);
    }));
}

bool TaskThreadAccounting::agentTaskFinished(quint64 agent)
{
    const Outcome outcome = m_state.withLock([agent](State &state) {
        if (!state.processing || !takeAwaited(state.awaited, agent))
            return Outcome{};
        return endUnitsLocked(state, state.run, 1);
    });
    after(outcome);
    return outcome.done;
}

void TaskThreadAccounting::agentGone(quint64 agent)
{
    after(m_state.withLock([agent](State &state) {
        if (!state.processing)
            return Outcome{};
        // take() removes the entry and gives 0 for an unknown agent. With count 5 and 2 units
        // awaited here, the count goes to 3 with one log line.
        const int units = state.awaited.take(agent);
        return units > 0 ? endUnitsLocked(state, state.run, units) : Outcome{};
    }));
}

void TaskThreadAccounting::endRunIfIdle(RunToken token)
{
    after(m_state.withLock([token](State &state) {
        if (isOverLocked(state, token) || state.count > 0)
            return Outcome{};
        return endRunLocked(state);
    }));
}

void TaskThreadAccounting::cancelTaskThreads()
{
    // Also acts when no run is in progress: processingChanged then stays silent, but
    // endStatusProgress is still called unless an update is installing.
    after(m_state.withLock([](State &state) { return endRunLocked(state); }));
}

void TaskThreadAccounting::endRunForLostWorkstation()
{
    after(m_state.withLock([](State &state) {
        if (!state.processing || state.installingUpdate)
            return Outcome{};
        return endRunLocked(state);
    }));
}

void TaskThreadAccounting::cancelProcessing()
{
    // Processing stays on and the count is kept, so the remaining units can still be counted down
    // to the run's end.
    m_state.withLock([](State &state) { state.cancelled = true; });
}

bool TaskThreadAccounting::isCancelled(RunToken token) const
{
    return m_state.withLock([token](const State &state) { return token != state.run || state.cancelled; });
}

bool TaskThreadAccounting::waitOnProcessing(RunToken token, Seconds timeout)
{
    // Blocking here would stop the main thread's event loop.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        VSLog::appendLog(QStringLiteral("Error: trying to wait on main thread. Aborting..."));
        return false;
    }
    // A token from an earlier or finished run satisfies this at once, so such a wait returns
    // without blocking.
    const auto over = [token](const State &state) {
        return !(token == state.run && state.processing && !state.cancelled);
    };
    if (timeout <= Seconds(0)) {
        m_state.wait(over);
        return true;
    }
    // The cast is needed because Seconds holds a double while the clock counts whole ticks. A
    // fixed deadline keeps wake-ups from extending the wait.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    return m_state.waitUntil(deadline, over);
}

void TaskThreadAccounting::setInstallingUpdate(bool installing)
{
    m_state.withLock([installing](State &state) { state.installingUpdate = installing; });
}
