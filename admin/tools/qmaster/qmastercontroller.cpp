/*
 * Turns the panel's actions into agent calls and the answers into rows. A refresh takes its call
 * and its targets from fetchCall(), and fetched() hands the gathered replies to the model. The job
 * and sharing actions both lead to refreshLater() once their calls have finished, so the list
 * shows their effect without a further click.
 */
#include "qmastercontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "paneljobs.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "qmasterjobs.h"
#include "vslog.h"

#include <QTimer>

QmasterController::QmasterController(PanelServices &services, QObject *parent)
    : RowsController(services, parent)
{
}

PanelController::Fetch QmasterController::fetchCall()
{
    VSLog::appendLog(QStringLiteral("Populating Qmaster jobs..."));
    return {AgentCall::fetch(AgentSelector::qmasterJobs), services().selectedRows()};
}

// Without targets the rows already shown stay. With targets that gave no usable tree the
// conversion yields no rows, and the list empties.
void QmasterController::fetched(const FanOutJob &job)
{
    // No cancel flag is consulted: a cancelled fetch shows what arrived.
    if (job.targets().isEmpty())
        VSLog::appendLog(QStringLiteral("Unable to get Qmaster clusters"));
    else
        setRows(Qmaster::rowsFromJobTrees(job.repliesByHost()));
}

void QmasterController::refreshLater()
{
    // With the controller as context, the timer does nothing if the controller is destroyed within
    // that second.
    QTimer::singleShot(1000, this, &QmasterController::refresh);
}

void QmasterController::controlJobs(const AgentSelector::Values<1> &operation, const QList<QVariantMap> &selectedRows)
{
    const QMap<QString, QVariantList> byHost = Qmaster::jobsByHost(selectedRows);
    QList<CallSequence::Step> steps;
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        // A workstation that has left the console is passed over.
        if (const auto row = services().rowForHost(it.key()); row && !it.value().isEmpty())
            steps.append({AgentCall::execute(operation, it.value()), {*row}});
    }
    // Started even when no step was added: its finish still brings the refresh.
    CallSequence *sequence = CallSequence::start(services().agentCalls(), steps, this);
    connect(sequence, &CallSequence::finished, this, &QmasterController::refreshLater);
}

void QmasterController::changeSharing(const AgentSelector::Values<0> &operation)
{
    FanOutJob *job = services().agentCalls().start(AgentCall::execute(operation), services().selectedRows(), this);
    connect(job, &FanOutJob::finished, this, &QmasterController::refreshLater);
}
