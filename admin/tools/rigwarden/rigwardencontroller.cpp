/*
 * Runs one cleaning at a time: clean() sends the ticked keys to the selected workstations,
 * partEnded() and reported() take names out of the shared m_wait, and end() closes the run when
 * none is left. m_wait is also the busy flag, so a signal or timeout that comes after the run
 * finds it null and does nothing. Workstations that failed gather in m_unfinished until end()
 * hands them out with runEnded.
 */
#include "rigwardencontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "vslog.h"

#include <utility>

RigwardenController::RigwardenController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_caches({{QStringLiteral("selected"), QString(), RowTableModel::Show::Selected, {}},
                {QStringLiteral("title"), QStringLiteral("Cache"), RowTableModel::Show::Value, {}}})
{
    m_deadline.setSingleShot(true);
    // 300 s for the agent plus a margin of 30 s: the run gives up 330 s after the last call that
    // was answered, unless setDeadline() changes it.
    m_deadline.setInterval(Rigwarden::kAgentCompletion + Rigwarden::kReportMargin);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_wait)
            return;
        const QStringList late = m_wait->expire();
        for (const QString &host : late) {
            VSLog::appendLog(QStringLiteral("No report that the caches were cleared came from %@"), host);
            m_services.logError(QStringLiteral("No report that the caches were cleared came in time."), host);
        }
        // Appended, not assigned, because the list may already hold workstations whose calls
        // failed: with b refused and c late, runEnded names both.
        m_unfinished += late;
        end();
    });
    m_services.watchTaskFinished(this, [this](const QString &hostName) { reported(hostName); });
}

void RigwardenController::populate()
{
    m_caches.setRows(Rigwarden::cacheRows());
}

QString RigwardenController::cacheList() const
{
    return Rigwarden::cacheList(m_caches.rows());
}

void RigwardenController::clean()
{
    const QString caches = cacheList();
    if (caches.isEmpty() || m_wait)
        return;
    // Reports name their workstation by host name: one without cannot be waited for.
    QList<ClientRow> targets;
    QStringList hosts;
    for (const ClientRow &row : m_services.selectedRows()) {
        if (row.hostName.isEmpty()) {
            m_services.logError(QStringLiteral("The caches were not cleared: the workstation has no host name yet."), row.name);
            continue;
        }
        targets << row;
        hosts << row.hostName;
    }
    if (targets.isEmpty())
        return;
    // This makes the controller busy, so it comes before the signals and the calls; partEnded()
    // drops every outcome while m_wait is null.
    m_wait = std::make_unique<Rigwarden::Wait>(hosts);
    m_unfinished.clear();
    Q_EMIT busyChanged(true);
    // Counts the targets, not the selected rows, so a row skipped for its missing host name adds
    // no steps.
    Q_EMIT runStarted(Rigwarden::progressMaximum(int(targets.size()), caches));
    AgentCall call = AgentCall::authorized(AgentSelector::rigwardenTrashCachesSettings, caches);
    call.awaitAgents = true;
    m_job = m_services.agentCalls().start(call, targets, this);
    connect(m_job, &FanOutJob::partEnded, this, &RigwardenController::partEnded);
}

void RigwardenController::partEnded(const CallOutcome &outcome)
{
    if (!m_wait)
        return;
    const QString host = outcome.client.hostName;
    if (outcome.replied()) {
        // The agent has armed its own completion time: the deadline counts from the last one.
        m_deadline.start();
    } else if (const auto text = m_wait->callEnded(host, outcome.end, outcome.reason)) {
        VSLog::appendLog(QStringLiteral("%@ on %@"), *text, host);
        m_services.logError(*text, host);
        m_unfinished << host;
    }
    // When every call fails, no report comes and the deadline is never started, so the last
    // failure has to end the run here.
    endIfOver();
}

void RigwardenController::reported(const QString &hostName)
{
    if (m_wait && m_wait->reported(hostName))
        endIfOver();
}

void RigwardenController::endIfOver()
{
    if (m_wait && m_wait->isOver())
        end();
}

void RigwardenController::cancel()
{
    if (!m_wait)
        return;
    // A cancelled run names nobody: runEnded then carries an empty list, even if some calls had
    // already failed.
    m_unfinished.clear();
    end();   // first, so that the parts the cancel ends count for nothing
    // A QPointer turns null when its job is deleted, so a job that is already gone is skipped.
    if (m_job)
        m_job->cancel();
}

void RigwardenController::end()
{
    m_deadline.stop();
    // Cleared before the signals go out, so a slot that asks isBusy() gets false.
    m_wait.reset();
    Q_EMIT runEnded(std::exchange(m_unfinished, {}));
    Q_EMIT busyChanged(false);
}
