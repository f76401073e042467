#include "taskthreadaccounting.h"

#include "vslog.h"

#include <QCoreApplication>
#include <QThread>

TaskThreadAccounting::TaskThreadAccounting(Hooks hooks) : m_hooks(std::move(hooks)) {}

RunToken TaskThreadAccounting::beginRun()
{
    bool changed = false;
    RunToken token;
    {
        std::scoped_lock lock(m_mutex);
        if (!(m_processing && !m_cancelled)) {
            ++m_run;
            m_count = 0;
            m_awaited.clear();
            m_cancelled = false;
            changed = !m_processing;
            m_processing = true;
        }
        token.run = m_run;
    }
    if (changed && m_hooks.processingChanged)
        m_hooks.processingChanged(true);
    return token;
}

RunToken TaskThreadAccounting::currentRun() const
{
    std::scoped_lock lock(m_mutex);
    return RunToken{m_run};
}

bool TaskThreadAccounting::isOverLocked(RunToken token) const
{
    return token.run != m_run || !m_processing;
}

bool TaskThreadAccounting::incrementTaskThreadCount(RunToken token)
{
    int count = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (isOverLocked(token) || m_cancelled)
            return false;
        count = ++m_count;
    }
    VSLog::appendLog(QStringLiteral("Task threads: %i"), count);
    return true;
}

void TaskThreadAccounting::decrementTaskThreadCount(RunToken token)
{
    int count = 0;
    bool ended = false;
    bool changed = false;
    bool installing = false;
    {
        std::scoped_lock lock(m_mutex);
        if (isOverLocked(token))
            return;
        count = --m_count;
        if (m_count < 1) {
            changed = endRunLocked();
            ended = true;
            installing = m_installingUpdate;
        }
    }
    VSLog::appendLog(QStringLiteral("Task threads: %i"), count);
    if (ended)
        afterEnd(changed, installing);
}

bool TaskThreadAccounting::awaitAgent(RunToken token, quint64 agent)
{
    int count = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (isOverLocked(token) || m_cancelled)
            return false;
        ++m_awaited[agent];
        count = ++m_count;
    }
    VSLog::appendLog(QStringLiteral("Task threads: %i"), count);
    return true;
}

void TaskThreadAccounting::releaseAgent(RunToken token, quint64 agent)
{
    {
        std::scoped_lock lock(m_mutex);
        if (isOverLocked(token))
            return;
        auto it = m_awaited.find(agent);
        if (it == m_awaited.end())
            return;   // its report came already
        if (--it.value() == 0)
            m_awaited.erase(it);
    }
    decrementTaskThreadCount(token);
}

bool TaskThreadAccounting::agentTaskFinished(quint64 agent)
{
    RunToken token;
    {
        std::scoped_lock lock(m_mutex);
        auto it = m_awaited.find(agent);
        if (!m_processing || it == m_awaited.end())
            return false;
        if (--it.value() == 0)
            m_awaited.erase(it);
        token.run = m_run;
    }
    decrementTaskThreadCount(token);
    return true;
}

void TaskThreadAccounting::agentGone(quint64 agent)
{
    RunToken token;
    int units = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_processing)
            return;
        units = m_awaited.take(agent);
        token.run = m_run;
    }
    for (int i = 0; i < units; ++i)
        decrementTaskThreadCount(token);
}

bool TaskThreadAccounting::endRunLocked()
{
    const bool changed = m_processing;
    m_processing = false;
    m_count = 0;
    m_awaited.clear();
    m_changed.notify_all();
    return changed;
}

void TaskThreadAccounting::afterEnd(bool processingChanged, bool installing)
{
    if (processingChanged && m_hooks.processingChanged)
        m_hooks.processingChanged(false);
    if (!installing && m_hooks.endStatusProgress)
        m_hooks.endStatusProgress();
}

void TaskThreadAccounting::endRunIfIdle(RunToken token)
{
    bool changed = false;
    bool installing = false;
    {
        std::scoped_lock lock(m_mutex);
        if (isOverLocked(token) || m_count > 0)
            return;
        changed = endRunLocked();
        installing = m_installingUpdate;
    }
    afterEnd(changed, installing);
}

void TaskThreadAccounting::cancelTaskThreads()
{
    bool changed = false;
    bool installing = false;
    {
        std::scoped_lock lock(m_mutex);
        changed = endRunLocked();
        installing = m_installingUpdate;
    }
    afterEnd(changed, installing);
}

void TaskThreadAccounting::cancelProcessing()
{
    std::scoped_lock lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

bool TaskThreadAccounting::processingCancelled() const
{
    std::scoped_lock lock(m_mutex);
    return m_cancelled;
}

bool TaskThreadAccounting::isCancelled(RunToken token) const
{
    std::scoped_lock lock(m_mutex);
    return token.run != m_run || m_cancelled;
}

bool TaskThreadAccounting::waitOnProcessing(RunToken token, Seconds timeout)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        VSLog::appendLog(QStringLiteral("Error: trying to wait on main thread. Aborting..."));
        return false;
    }
    const auto going = [&] { return token.run == m_run && m_processing && !m_cancelled; };
    std::unique_lock lock(m_mutex);
    if (timeout <= Seconds(0)) {
        m_changed.wait(lock, [&] { return !going(); });
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    return m_changed.wait_until(lock, deadline, [&] { return !going(); });
}

int TaskThreadAccounting::taskThreadCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_count;
}

bool TaskThreadAccounting::isProcessing() const
{
    std::scoped_lock lock(m_mutex);
    return m_processing;
}

void TaskThreadAccounting::setInstallingUpdate(bool installing)
{
    std::scoped_lock lock(m_mutex);
    m_installingUpdate = installing;
}

bool TaskThreadAccounting::isInstallingUpdate() const
{
    std::scoped_lock lock(m_mutex);
    return m_installingUpdate;
}
