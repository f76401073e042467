/*
 * Turns one click into a single fan-out job over the selected rows, and counts as busy from the
 * job's start until its finished signal. run() stores the job in a guarded pointer, and the
 * finished handler clears it before it signals idle.
 */
#include "swiftcurecontroller.h"

#include "agentcalls.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "vslog.h"

SwiftcureController::SwiftcureController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void SwiftcureController::run(bool withoutRights)
{
    const QList<ClientRow> selected = m_services.selectedRows();
    if (selected.isEmpty())
        return;
    if (!withoutRights)
        VSLog::appendLog(QStringLiteral("Swiftcureing..."));
    // With rights the console's calls go to one workstation after another, each asking for its
    // own credentials.
    const AgentCall call = withoutRights
                               ? AgentCall::task(QStringLiteral("1"), kBundleID)
                               : AgentCall::authorizedTask(QStringLiteral("0"), kBundleID).holdingRun(kPauseAfterRights);
    FanOutJob *job = m_services.agentCalls().start(call, selected, this);
    m_job = job;
    Q_EMIT busyChanged(true);
    connect(job, &FanOutJob::finished, this, [this, job] {
        // Only the current job may report idle: the end of an older one leaves a newer run's state
        // alone.
        if (m_job == job) {
            m_job.clear();
            Q_EMIT busyChanged(false);
        }
    });
}
