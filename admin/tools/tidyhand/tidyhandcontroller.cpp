/*
 * Turns the ticks in the table model into calls to the selected workstations. The model holds the
 * current list: populate() fills it with fresh rows, changePreset() rewrites its ticks and run()
 * reads them at the click. Busy state is a count of the jobs still out.
 */
#include "tidyhandcontroller.h"

#include "agentcalls.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "ticklist.h"
#include "tidyhandtasks.h"
#include "vslog.h"

TidyhandController::TidyhandController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_model(TickList::model(this))
{
}

void TidyhandController::populate(int presetIndex)
{
    VSLog::appendLog(QStringLiteral("Populating Tidyhand tasks..."));
    QList<QVariantMap> rows = TidyhandTasks::rows();
    TidyhandTasks::applyPreset(rows, presetIndex);
    m_model->setRows(rows);
}

void TidyhandController::changePreset(int presetIndex)
{
    QList<QVariantMap> rows = m_model->rows();
    TidyhandTasks::applyPreset(rows, presetIndex);
    m_model->setRows(rows);
}

void TidyhandController::run()
{
    // The identifiers as ticked at the click: later ticks belong to a later run.
    const std::optional<AgentCall> call = TidyhandTasks::runCall(m_model->rows());
    if (!call)
        return;
    VSLog::appendLog(QStringLiteral("Running Tidyhand tasks..."));
    FanOutJob *job = m_services.agentCalls().start(*call, m_services.selectedRows(), this);
    // Runs may overlap: two quick clicks raise the count to 2, yet busyChanged is sent only on the
    // step from 0 to 1 and on the last job's step back to 0.
    if (m_running++ == 0)
        Q_EMIT busyChanged(true);
    connect(job, &FanOutJob::finished, this, [this] {
        if (--m_running == 0)
            Q_EMIT busyChanged(false);
    });
}
