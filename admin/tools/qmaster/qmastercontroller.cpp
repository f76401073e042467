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
    : QObject(parent)
    , m_services(services)
{
}

void QmasterController::refresh()
{
    const bool firstFetch = m_model.rows().isEmpty();
    if (firstFetch)
        Q_EMIT spinnerChanged(true);
    VSLog::appendLog(QStringLiteral("Populating Qmaster jobs..."));
    startFetch(m_services.agentCalls(), AgentCall::fetch(AgentSelector::qmasterJobs), m_services.selectedRows(), this,
               m_refresh, [this, firstFetch](const FanOutJob &job) {
                   if (firstFetch)
                       Q_EMIT spinnerChanged(false);
                   if (job.targets().isEmpty()) {
                       VSLog::appendLog(QStringLiteral("Unable to get Qmaster clusters"));
                   } else if (!job.isCancelled()) {
                       QList<QVariantMap> rows = Qmaster::rowsFromJobTrees(job.repliesByHost());
                       if (m_order)
                           m_order(rows);
                       m_model.setRows(rows);
                   }
                   Q_EMIT refreshed();
               });
}

void QmasterController::clear()
{
    abandonJob(m_refresh);
    m_model.setRows({});
}

void QmasterController::refreshLater()
{
    QTimer::singleShot(1000, this, &QmasterController::refresh);
}

void QmasterController::controlJobs(const QByteArray &selector, const QList<QVariantMap> &selectedRows)
{
    const QMap<QString, QVariantList> byHost = Qmaster::jobsByHost(selectedRows);
    QList<CallSequence::Step> steps;
    for (auto it = byHost.cbegin(); it != byHost.cend(); ++it) {
        // A workstation that has left the console is passed over.
        if (const auto row = m_services.rowForHost(it.key()); row && !it.value().isEmpty())
            steps.append({AgentCall::execute(selector, it.value()), {*row}});
    }
    CallSequence *sequence = CallSequence::start(m_services.agentCalls(), steps, this);
    connect(sequence, &CallSequence::finished, this, &QmasterController::refreshLater);
}

void QmasterController::changeSharing(const QByteArray &selector)
{
    FanOutJob *job = m_services.agentCalls().start(AgentCall::execute(selector), m_services.selectedRows(), this);
    connect(job, &FanOutJob::finished, this, [this, job] {
        job->deleteLater();
        refreshLater();
    });
}
