/*
 * Fetches the plug-ins of the selected workstations and carries out syncs and changes as queues of
 * asynchronous steps. sync() and change() turn a plan into steps and hand them to runSteps(),
 * which starts a Run or extends the one under way. A step starts a job through call() and passes
 * control on by calling its continuation, so a path that forgets it would leave the run hanging.
 * When the queue is empty or stopped, the run clears itself, signals its end and refreshes the
 * rows.
 */
#include "extendrycontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "paneljobs.h"
#include "plistvalues.h"
#include "panelservices.h"
#include "vslog.h"
#include "wirevalue.h"

#include <QTimer>

#include <utility>

using namespace Extendry;

namespace {

QStringList hostNamesOf(const QList<ClientRow> &rows)
{
    QStringList hosts;
    for (const ClientRow &row : rows)
        hosts << row.hostName;
    return hosts;
}

/// After a change made with rights the plug-in tool runs on for a moment.
constexpr int kPauseAfterRights = 2000;

} // namespace

/// The steps of a sync or a change, one after another. A child of the controller: deleting it
/// drops what is left.
class ExtendryController::Run final : public QObject
{
public:
    Run(QList<Step> steps, std::function<void()> done, QObject *parent)
        : QObject(parent), m_steps(std::move(steps)), m_done(std::move(done))
    {
    }
    // Stopping takes effect here, between steps: a step that has begun goes on until it calls its
    // continuation, and the next call of next() ends the run through m_done.
    void next()
    {
        if (m_steps.isEmpty() || m_stopped) {
            m_done();
            return;
        }
        // This copy is gone once next() returns, while the job it started may still run. A step
        // therefore has to copy whatever its callbacks need later into their own captures.
        const Step step = m_steps.takeFirst();
        // The QPointer covers a continuation that arrives after the run was deleted; it then does
        // nothing.
        step([self = QPointer<Run>(this)] {
            // Each step ends from a job's signal: go on once that has returned.
            if (self)
                QTimer::singleShot(0, self, [self] { self->next(); });
        });
    }
    void append(QList<Step> steps) { m_steps.append(std::move(steps)); }
    /// The status progress's Cancel: no further step.
    void stop() { m_stopped = true; }

private:
    QList<Step> m_steps;
    std::function<void()> m_done;
    bool m_stopped = false;
};

ExtendryController::ExtendryController(PanelServices &services, QObject *parent)
    : RowsController(services, parent)
{
}

ExtendryController::~ExtendryController() = default;

PanelController::Fetch ExtendryController::fetchCall()
{
    VSLog::appendLog(QStringLiteral("Populating Extendry plugins..."));
    // Only workstations known by their host name can be told apart in the rows.
    QList<ClientRow> targets;
    for (const ClientRow &row : services().selectedRows()) {
        if (!row.hostName.isEmpty())
            targets << row;
    }
    return {AgentCall::fetch(AgentSelector::extendryPluginList), targets};
}

void ExtendryController::fetched(const FanOutJob &job)
{
    // Cancelled, the rows gathered so far are shown, and no workstation as missing: some were not
    // asked, and a sync must not install there. The plug-ins of hundreds of workstations take
    // longer than a frame to fold: off the main thread.
    buildOffMainThread([hosts = hostNamesOf(job.targets()), answers = job.repliesByHost(),
                        cancelled = job.isCancelled()] {
        // Works on the captured copies alone, because `job` and the model belong to the main
        // thread.
        return Extendry::rowsFromAnswers(hosts, answers, cancelled);
    }, [this](QList<VSPluginItem> rows) { setRows(std::move(rows)); });
}

// No host name means the whole selection. A name that is no longer known gives an empty list
// rather than the selection, so a change meant for one workstation cannot spread to others.
QList<ClientRow> ExtendryController::targetsOf(const std::optional<QString> &hostname)
{
    if (!hostname)
        return services().selectedRows();
    const auto row = services().rowForHost(*hostname);
    return row ? QList<ClientRow>{*row} : QList<ClientRow>();
}

void ExtendryController::call(const AgentCall &call, const QList<ClientRow> &targets, std::function<void(const FanOutJob &)> done)
{
    // During a run the job belongs to the run, so deleting the run drops the job and `done` with
    // it. The cast is needed because the two pointer types of the conditional have no common type
    // of their own.
    FanOutJob *job = services().agentCalls().start(call, targets, m_run ? static_cast<QObject *>(m_run) : this);
    connect(job, &FanOutJob::finished, job, [job, done = std::move(done)] { done(*job); });
}

// `data` is a shared slot that an earlier step may fill, so it is read only when the call is sent,
// not when the step is built. It is null for changes that send no data.
ExtendryController::Step ExtendryController::changeStep(const PluginChange &change, std::shared_ptr<QVariant> data)
{
    return [this, change, data](std::function<void()> next) {
        // Looked up when the step runs, not when it was planned, as earlier steps may have taken a
        // while.
        const QList<ClientRow> targets = targetsOf(change.hostname());
        if (targets.isEmpty()) {
            if (change.hostname())
                VSLog::appendLog(QStringLiteral("Service doesn't exist"));
            // Having no target does not end the run; the steps that follow still get their turn.
            next();
            return;
        }
        const auto send = [this, change, data, targets, next](bool withRights) {
            call(change.agentCall(withRights, data ? *data : QVariant()), targets, [this, withRights, change, next](const FanOutJob &job) {
                // Cancelling one job ends the whole run, yet `next` must still be called, because
                // the run notices the stop and finishes only there.
                if (job.isCancelled() && m_run)
                    m_run->stop();
                // The timer is bound to the run, so deleting the run during the pause drops the
                // continuation.
                if (withRights && change.pauseAfterRights)
                    QTimer::singleShot(kPauseAfterRights, m_run, next);
                else
                    next();
            });
        };
        if (!change.probe) {
            send(false);
            return;
        }
        // Any workstation that needs rights for the change gets the change with them.
        call(AgentCall::fetch(AgentSelector::extendryNeedsAdminAccessSettings, change.probe->records, change.probe->settings), targets,
             [this, send, next](const FanOutJob &job) {
                 // Without the full answers it is unknown whether rights are needed, so the change
                 // is not sent at all.
                 if (job.isCancelled()) {
                     if (m_run)
                         m_run->stop();
                     next();
                     return;
                 }
                 // One workstation is enough: answers of false, true and false send the change
                 // with rights to all three. Without any answer it goes without them.
                 bool rights = false;
                 const QVariantMap replies = job.repliesByHost();
                 for (const QVariant &reply : replies)
                     rights = rights || boolOf(reply);
                 send(rights);
             });
    };
}

void ExtendryController::runSteps(QList<Step> steps)
{
    // A change asked for while another runs follows it; one refresh ends them all.
    if (m_run) {
        m_run->append(std::move(steps));
        return;
    }
    m_run = new Run(std::move(steps), [this] {
        // This function is a member of the run and is called from its next(), so deleting the run
        // at once would destroy code that is still executing.
        m_run->deleteLater();
        // Cleared before the signals, so that listeners see isChanging() false, and a change they
        // ask for starts a new run instead of joining the finished one.
        m_run = nullptr;
        Q_EMIT statusChanged(QString());
        // The flag is reset before the signal goes out, and syncEnded() stays silent for a run
        // that was only a change.
        if (std::exchange(m_syncing, false))
            Q_EMIT syncEnded();
        refresh();
    }, this);
    // Started only after m_run is set: with an empty list next() calls the end function at once,
    // and that uses m_run.
    m_run->next();
}

void ExtendryController::stopRun()
{
    // Sets a flag only; a job already under way is not cancelled by this.
    if (m_run)
        m_run->stop();
}

void ExtendryController::sync()
{
    VSLog::appendLog(QStringLiteral("Syncing Extendry plugins..."));
    // The plan holds just the rows that need work, and the lookup tells it which hosts are still
    // known.
    const QList<RowSync> plan = syncPlan(model()->rows(), [this](const QString &host) { return services().rowForHost(host).has_value(); });
    m_syncing = true;
    // With 10 rows and 3 of them in the plan, 7 steps are signalled straight away and the other 3
    // as the run gets to them.
    Q_EMIT syncStarted(int(model()->rows().size()));
    // The rows whose copies agree need nothing: their steps are done at once.
    for (qsizetype agreeing = model()->rows().size() - plan.size(); agreeing > 0; --agreeing)
        Q_EMIT syncStepped();
    QList<Step> steps;
    const Step stepped = [this](std::function<void()> next) {
        Q_EMIT syncStepped();
        next();
    };
    for (const RowSync &row : plan) {
        const QString name = textOfValue(row.name);
        steps.append([this, name](std::function<void()> next) {
            Q_EMIT statusChanged(QStringLiteral("Syncing %1...").arg(name));
            next();
        });
        // Each row gets its own pair: the fetching step writes them and the row's change steps
        // read them. They are shared pointers because this loop is long over when the steps run.
        const auto data = std::make_shared<QVariant>();
        const auto skipped = std::make_shared<bool>(false);
        if (row.needsData) {
            // The row's changes are left out, but its step is still queued so that the progress
            // adds up.
            if (!row.newest) {
                VSLog::appendLog(QStringLiteral("Unable to locate most recent plugin version for plugin %@"), row.name);
                steps.append(stepped);
                continue;
            }
            // Copied out of the plan, which is gone by the time the step runs.
            const QVariantMap newest = *row.newest;
            steps.append([this, newest, data, skipped](std::function<void()> next) {
                const QString host = newest.value(QStringLiteral("hostname")).toString();
                const QList<ClientRow> targets = targetsOf(host);
                const auto noData = [skipped] {
                    VSLog::appendLog(QStringLiteral("Unable to get plugin data representation."));
                    *skipped = true;
                };
                if (targets.isEmpty()) {
                    noData();
                    next();
                    return;
                }
                call(AgentCall::fetch(AgentSelector::extendryPluginData, newest), targets,
                     [this, host, data, next, noData](const FanOutJob &job) {
                         // Only a byte array with content counts. A missing answer gives an
                         // invalid value, which fails the type check and marks the row as skipped.
                         const QVariant reply = job.repliesByHost().value(host);
                         if (reply.typeId() == QMetaType::QByteArray && !reply.toByteArray().isEmpty())
                             *data = reply;
                         else
                             noData();
                         if (job.isCancelled() && m_run)
                             m_run->stop();
                         next();
                     });
            });
        }
        for (const PluginChange &change : row.changes) {
            // The slot is still empty here; the fetching step queued before this one fills it.
            const Step step = changeStep(change, data);
            // A row whose data did not come is left as it is.
            steps.append([skipped, step](std::function<void()> next) {
                if (*skipped)
                    next();
                else
                    step(std::move(next));
            });
        }
        // Queued after the row's changes, and reached for a row without data too, since skipped
        // changes still call their continuation.
        steps.append(stepped);
    }
    runSteps(std::move(steps));
}

// The request's plug-in has three forms: empty for every plug-in, a map for one workstation's
// copy, and otherwise a whole row. The branches below only choose the log text; the calls come
// from changePlan().
void ExtendryController::change(const PluginRequest &request)
{
    const bool enable = request.kind == PluginRequest::Enable;
    const bool on = request.value == 1;   // disable, or Current User
    if (std::holds_alternative<std::monostate>(request.plugin)) {
        if (enable)
            VSLog::appendLog(on ? QStringLiteral("Disabling all Extendry plugins...") : QStringLiteral("Enabling all Extendry plugins..."));
        else
            VSLog::appendLog(on ? QStringLiteral("Changing all plugins to Current User access type...")
                                : QStringLiteral("Changing all plugins to All Users access type..."));
    } else if (const auto *copy = std::get_if<QVariantMap>(&request.plugin)) {
        const QString host = copy->value(QStringLiteral("hostname")).toString();
        const auto row = services().rowForHost(host);
        // Falls back to the host name when the workstation is no longer known.
        const QString where = row ? row->name : host;
        const QVariant path = copy->value(QStringLiteral("fullPath"));
        if (enable)
            VSLog::appendLog(on ? QStringLiteral("Disabling Extendry plugin %@ on host %@...") : QStringLiteral("Enabling Extendry plugin %@ on host %@..."),
                             path, where);
        else
            VSLog::appendLog(on ? QStringLiteral("Change access type of plugin %@ on host %@ to Current User...")
                                : QStringLiteral("Change access type of plugin %@ on host %@ to All Users..."),
                             path, where);
    } else if (enable) {
        VSLog::appendLog(on ? QStringLiteral("Disabling Extendry plugin on all hosts...") : QStringLiteral("Enabling Extendry plugin on all hosts..."));
    } else {
        VSLog::appendLog(on ? QStringLiteral("Setting access type of Extendry plugin to Current User on all hosts...")
                            : QStringLiteral("Setting access type of Extendry plugin to All Users on all hosts..."));
    }
    QList<Step> steps;
    // An empty plan is fine: runSteps() then goes straight to the refresh, or adds nothing to a
    // run under way.
    for (const PluginChange &planned : changePlan(request, model()->rows()))
        steps.append(changeStep(planned, nullptr));
    runSteps(std::move(steps));
}
