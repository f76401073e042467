#include "chorewheelcontroller.h"

#include "agentcalls.h"
#include "paneljobs.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "plistvalues.h"
#include "vslog.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
QStringList hostNamesOf(const QList<ClientRow> &rows)
{
    QStringList hosts;
    for (const ClientRow &row : rows) {
        if (!row.hostName.isEmpty())
            hosts << row.hostName;
    }
    return hosts;
}
} // namespace

ChorewheelController::ChorewheelController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

void ChorewheelController::refresh()
{
    VSLog::appendLog(QStringLiteral("Populating Chorewheel tasks..."));
    // Only workstations known by their host name can be told apart in the rows.
    QList<ClientRow> targets;
    for (const ClientRow &row : m_services.selectedRows()) {
        if (!row.hostName.isEmpty())
            targets << row;
    }
    const bool firstFetch = m_model.rows().isEmpty();
    if (firstFetch)
        Q_EMIT spinnerChanged(true);
    startFetch(m_services.agentCalls(), AgentCall::fetch(AgentSelector::chorewheelTaskDictionary), targets, this, m_refresh,
               [this, firstFetch](const FanOutJob &job) {
                   if (firstFetch)
                       Q_EMIT spinnerChanged(false);
                   if (!job.isCancelled()) {
                       QList<VSScheduledTask> rows = Chorewheel::rowsFromAnswers(hostNamesOf(job.targets()), job.repliesByHost());
                       if (m_order)
                           m_order(rows);
                       m_model.setRows(rows);
                   }
                   Q_EMIT refreshed();
               });
}

void ChorewheelController::clear()
{
    abandonJob(m_refresh);
    m_model.setRows({});
}

QList<ClientRow> ChorewheelController::targetsOf(const SettingsCall &call)
{
    if (!call.hostname)
        return m_services.selectedRows();
    const auto row = m_services.rowForHost(*call.hostname);
    if (!row)
        VSLog::appendLog(QStringLiteral("Service doesn't exist"));
    return row ? QList<ClientRow>{*row} : QList<ClientRow>();
}

void ChorewheelController::run(const QList<SettingsCall> &plan, std::function<void()> done)
{
    QList<CallSequence::Step> steps;
    for (const SettingsCall &call : plan)
        steps.append({call.agentCall(), targetsOf(call)});
    CallSequence *sequence = CallSequence::start(m_services.agentCalls(), steps, this);
    connect(sequence, &CallSequence::finished, this, [done = std::move(done)] { done(); });
}

void ChorewheelController::refreshLater(int milliseconds)
{
    QTimer::singleShot(milliseconds, this, &ChorewheelController::refresh);
}

void ChorewheelController::syncTasks()
{
    VSLog::appendLog(QStringLiteral("Syncing Chorewheel tasks..."));
    run(Chorewheel::syncPlan(m_model.rows()), [this] { refresh(); });
}

void ChorewheelController::removeTasks(const QList<VSScheduledTask> &rows)
{
    if (rows.isEmpty())
        return;
    QStringList names;
    for (const VSScheduledTask &row : rows)
        names << textOfValue(row.taskDescription);
    VSLog::appendLog(QStringLiteral("Removing Chorewheel tasks: %@"), names);
    run(Chorewheel::removalPlan(rows), [this] { refresh(); });
}

void ChorewheelController::enableTask(const Chorewheel::EnableRequest &request)
{
    const QString verb = request.enabled ? QStringLiteral("Enabling") : QStringLiteral("Disabling");
    const QList<SettingsCall> plan = Chorewheel::enablePlan(request, m_model.rows());
    int delay = 1000;
    if (std::holds_alternative<std::monostate>(request.task)) {
        VSLog::appendLog(verb + QStringLiteral(" all Chorewheel tasks..."));
        // Tasks started with rights run on after the call returns: give them a moment.
        if (!plan.isEmpty() && plan.first().withRights)
            delay += 2000;
    } else if (std::holds_alternative<VSScheduledTask>(request.task)) {
        VSLog::appendLog(verb + QStringLiteral(" Chorewheel task on all hosts..."));
    }
    for (const SettingsCall &call : plan) {
        if (call.hostname) {
            const auto row = m_services.rowForHost(*call.hostname);
            VSLog::appendLog(verb + QStringLiteral(" Chorewheel task %@ on host %@..."), call.obj1,
                             row ? row->name : *call.hostname);
        }
    }
    run(plan, [this, delay] { refreshLater(delay); });
}

void ChorewheelController::fetchApplications()
{
    VSLog::appendLog(QStringLiteral("Populating Chorewheel VS app list..."));
    const QList<ClientRow> selected = m_services.selectedRows();
    // The list comes from the first selected workstation alone.
    startFetch(m_services.agentCalls(), AgentCall::fetch(AgentSelector::vsAppTasks), selected.mid(0, 1), this,
               m_applications, [this](const FanOutJob &job) {
                   QList<QVariantMap> applications;
                   const QVariantMap replies = job.repliesByHost();
                   for (const QVariant &record : listOf(replies.isEmpty() ? QVariant() : replies.first())) {
                       if (record.typeId() == QMetaType::QVariantMap)
                           applications << record.toMap();
                   }
                   Q_EMIT applicationsFetched(applications);
               });
}

void ChorewheelController::addTask(const QVariantMap &settings)
{
    VSLog::appendLog(QStringLiteral("Adding Chorewheel task with arguments: %@"), settings);
    const SettingsCall call{std::nullopt, AgentSelector::chorewheelAddTaskSettings, settings, QVariant(),
                            Chorewheel::needsRights(settings.value(QStringLiteral("root")))};
    run({call}, [this] { refresh(); });
}

QString ChorewheelController::removalQuestion(int count)
{
    return count == 1 ? QStringLiteral("Are you sure you wish to delete this task?")
                      : QStringLiteral("Are you sure you wish to delete these tasks?");
}
