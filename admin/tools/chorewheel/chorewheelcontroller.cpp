/*
 * Turns each action on the task panel into a plan of agent calls, runs the plan as a sequence and
 * then fetches the rows again. fetchCall() chooses the workstations to ask and fetched() makes
 * rows of their answers. Most plans are worked out by Chorewheel functions from the rows; run()
 * finds the workstations for each call and starts the sequence. The application list takes a path
 * of its own and ends in a signal instead of in the rows.
 */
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
    : RowsController(services, parent)
{
}

PanelController::Fetch ChorewheelController::fetchCall()
{
    VSLog::appendLog(QStringLiteral("Populating Chorewheel tasks..."));
    // Only workstations known by their host name can be told apart in the rows.
    QList<ClientRow> targets;
    for (const ClientRow &row : services().selectedRows()) {
        if (!row.hostName.isEmpty())
            targets << row;
    }
    return {AgentCall::fetch(AgentSelector::chorewheelTaskDictionary), targets};
}

void ChorewheelController::fetched(const FanOutJob &job)
{
    // Cancelled, the rows gathered so far are shown, and no workstation as missing: some were not asked.
    setRows(Chorewheel::rowsFromAnswers(hostNamesOf(job.targets()), job.repliesByHost(), !job.isCancelled()));
}

QList<ClientRow> ChorewheelController::targetsOf(const SettingsCall &call)
{
    // A call without a host name goes to the whole current selection.
    if (!call.hostname)
        return services().selectedRows();
    const auto row = services().rowForHost(*call.hostname);
    if (!row)
        VSLog::appendLog(QStringLiteral("Service doesn't exist"));
    // An unknown host gives an empty target list, so its step stays in the sequence but addresses
    // no workstation.
    return row ? QList<ClientRow>{*row} : QList<ClientRow>();
}

void ChorewheelController::run(const QList<SettingsCall> &plan, std::function<void()> done)
{
    // Targets are looked up for all steps before the first one starts, so a selection changed
    // during the run does not redirect the later steps.
    QList<CallSequence::Step> steps;
    for (const SettingsCall &call : plan)
        steps.append({call.agentCall(), targetsOf(call)});
    CallSequence *sequence = CallSequence::start(services().agentCalls(), steps, this);
    // With this object as the connection's context, `done` is not called once the controller is
    // gone; the callbacks passed in capture it and rely on that.
    connect(sequence, &CallSequence::finished, this, [done = std::move(done)] { done(); });
}

void ChorewheelController::refreshLater(int milliseconds)
{
    // The timer is tied to this object as well, so a controller destroyed during the wait is not
    // refreshed.
    QTimer::singleShot(milliseconds, this, &ChorewheelController::refresh);
}

void ChorewheelController::syncTasks()
{
    VSLog::appendLog(QStringLiteral("Syncing Chorewheel tasks..."));
    // The plan is made from the rows on show, not from a fresh fetch; the refresh afterwards
    // brings in what the agents then report.
    run(Chorewheel::syncPlan(model()->rows()), [this] { refresh(); });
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
    // Made before any logging, because both the delay and the messages per host below are read
    // from it.
    const QList<SettingsCall> plan = Chorewheel::enablePlan(request, model()->rows());
    int delay = 1000;
    // The request's variant selects the case: no task means all tasks, a whole task row means that
    // task on all hosts. Other requests get only the messages per host below.
    if (std::holds_alternative<std::monostate>(request.task)) {
        VSLog::appendLog(verb + QStringLiteral(" all Chorewheel tasks..."));
        // Tasks started with rights run on after the call returns: give them a moment.
        if (!plan.isEmpty() && plan.first().withRights)
            delay += 2000;
    } else if (std::holds_alternative<VSScheduledTask>(request.task)) {
        VSLog::appendLog(verb + QStringLiteral(" Chorewheel task on all hosts..."));
    }
    // Calls bound to a host are logged one by one, with the display name if the host is still
    // known and otherwise the bare host name.
    for (const SettingsCall &call : plan) {
        if (call.hostname) {
            const auto row = services().rowForHost(*call.hostname);
            VSLog::appendLog(verb + QStringLiteral(" Chorewheel task %@ on host %@..."), call.obj1,
                             row ? row->name : *call.hostname);
        }
    }
    // The wait starts when the sequence has finished: 1000 ms normally, 1000 + 2000 = 3000 ms for
    // all tasks when the first call runs with rights.
    run(plan, [this, delay] { refreshLater(delay); });
}

void ChorewheelController::fetchApplications()
{
    VSLog::appendLog(QStringLiteral("Populating Chorewheel VS app list..."));
    const QList<ClientRow> selected = services().selectedRows();
    // The list comes from the first selected workstation alone.
    startFetch(services().agentCalls(), AgentCall::fetch(AgentSelector::vsAppTasks), selected.mid(0, 1), this,
               m_applications, [this](const FanOutJob &job) {
                   // By outcome, not by host name: a workstation known only by its address answers too.
                   QVariant answer;
                   // At most one workstation was asked, so at most one outcome can supply the
                   // answer. Without a reply the answer stays an invalid QVariant.
                   for (const CallOutcome &outcome : job.outcomes()) {
                       if (outcome.replied())
                           answer = outcome.reply;
                   }
                   // Records that are not maps are dropped, so listeners can read each entry by
                   // key without checking its type.
                   QList<QVariantMap> applications;
                   for (const QVariant &record : listOf(answer)) {
                       if (record.typeId() == QMetaType::QVariantMap)
                           applications << record.toMap();
                   }
                   // Emitted for an empty list too, so a listener also hears of a fetch that
                   // brought no applications.
                   Q_EMIT applicationsFetched(applications);
               });
}

void ChorewheelController::addTask(const QVariantMap &settings)
{
    VSLog::appendLog(QStringLiteral("Adding Chorewheel task with arguments: %@"), settings);
    // The call names no host, so targetsOf() sends the new task to every selected workstation.
    // Whether it runs with rights follows from the task's own "root" setting.
    const SettingsCall call{std::nullopt, AgentSelector::chorewheelAddTaskSettings, settings, QVariant(),
                            Chorewheel::needsRights(settings.value(QStringLiteral("root")))};
    run({call}, [this] { refresh(); });
}

QString ChorewheelController::removalQuestion(int count)
{
    return count == 1 ? QStringLiteral("Are you sure you wish to delete this task?")
                      : QStringLiteral("Are you sure you wish to delete these tasks?");
}
