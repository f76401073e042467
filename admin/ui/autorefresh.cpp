#include "autorefresh.h"

AutoRefresh::AutoRefresh(Conditions conditions, QObject *parent) : QObject(parent), m_conditions(std::move(conditions))
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { autoRefreshData(true); });
    m_selectionRefresh.setSingleShot(true);
    m_selectionRefresh.setTimerType(Qt::PreciseTimer);
    m_selectionRefresh.setInterval(kSelectionRefreshDelay);
    connect(&m_selectionRefresh, &QTimer::timeout, this, &AutoRefresh::selectionRefresh);
}

void AutoRefresh::selectionChanged()
{
    m_selectionRefresh.start();
}

void AutoRefresh::selectionRefresh()
{
    // Held back by a run, it waits for the run's end; dropped like a tick for any other reason.
    // (Not due while it runs: the refresh it starts is a run of its own.)
    m_selectionDue = false;
    const bool ran = autoRefreshData(true);
    m_selectionDue = !ran && m_operation && heldByRun();
}

void AutoRefresh::setupAutoRefresh(std::function<void()> operation, int intervalSeconds)
{
    m_timer.stop();
    // The tool shown next fetches for the selection as it is.
    m_selectionDue = false;
    m_operation = std::move(operation);
    if (m_operation && intervalSeconds > 0)
        m_timer.start(intervalSeconds * 1000);
    announceEnabled();
}

bool AutoRefresh::autoRefreshData(bool timerTick)
{
    if (timerTick && !(m_conditions.applicationActive() && m_conditions.autoRefreshOn()))
        return false;
    if (m_conditions.processing() || !m_operation || m_conditions.installingUpdate())
        return false;
    // A copy: the operation may switch tools and so replace itself.
    const auto operation = m_operation;
    operation();
    return true;
}

bool AutoRefresh::refreshEnabled() const
{
    return m_operation && !m_conditions.processing();
}

void AutoRefresh::processingChanged()
{
    announceEnabled();
    if (m_selectionDue && !heldByRun())
        selectionRefresh();
}

void AutoRefresh::announceEnabled()
{
    Q_EMIT refreshEnabledChanged(refreshEnabled());
}
