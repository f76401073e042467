/*
 * Runs a removal as a chain: remove() fixes the targets and creates a watch, next() starts a job
 * for one workstation, and the end of that job calls next() again. The watch decides when the
 * whole run is over, and its finished signal tears the run down. A set m_watch is what marks the
 * controller as busy.
 */
#include "purgewrightcontroller.h"

#include "agentcalls.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "purgewrightcomponents.h"
#include "ticklist.h"
#include "vslog.h"

using namespace std::chrono_literals;

namespace {
// The agent reports a removal finished at the latest after 600 s; a minute more for the way back.
constexpr std::chrono::milliseconds kRemovalDeadline = 660s;
constexpr auto kBetweenWorkstations = 1s;
} // namespace

PurgewrightController::PurgewrightController(PanelServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_model(TickList::model(this))
    , m_deadline(kRemovalDeadline)
{
}

void PurgewrightController::populate()
{
    VSLog::appendLog(QStringLiteral("Populating Purgewright tasks..."));
    m_model->setRows(PurgewrightComponents::rows());
}

void PurgewrightController::changePreset(int presetIndex)
{
    QList<QVariantMap> rows = m_model->rows();
    PurgewrightComponents::applyPreset(rows, presetIndex);
    m_model->setRows(rows);
}

qint64 PurgewrightController::tickedSum() const
{
    return PurgewrightComponents::sum(m_model->rows());
}

bool PurgewrightController::remove(qint64 sum)
{
    if (m_watch)
        return false;
    // Copied once, so a later change of selection does not alter this run.
    const QList<ClientRow> targets = m_services.selectedRows();
    m_sum = sum;
    m_pending = targets;
    m_started = 0;
    // One second is added for each workstation: three of them with the default deadline give 663
    // s.
    const auto deadline = m_deadline + std::chrono::duration_cast<std::chrono::milliseconds>(
                                           kBetweenWorkstations * targets.size());
    auto *watch = new AgentRunWatch(m_services.agentReports(), targets, deadline, this);
    m_watch = watch;
    connect(watch, &AgentRunWatch::progressStep, this, &PurgewrightController::progressStep);
    connect(watch, &AgentRunWatch::finished, this, [this, watch](const AgentRunOutcome &outcome) {
        // Emptied before the job is cancelled, so that a call of next() from the job's end finds
        // nothing to start.
        m_pending.clear();
        if (m_job)
            m_job->cancel();
        // The watch is still emitting its signal, so it cannot be deleted here directly. Clearing
        // the pointer now makes isBusy() false before the signals below go out.
        watch->deleteLater();
        m_watch.clear();
        Q_EMIT busyChanged(false);
        Q_EMIT removalFinished(outcome);
    });
    Q_EMIT busyChanged(true);
    // The maximum is 30 for each workstation, so two give 60. It is announced before next() so
    // that listeners are ready before the first job starts.
    Q_EMIT progressStarted(30 * int(targets.size()), QStringLiteral("Removing files..."));
    next();
    return true;
}

void PurgewrightController::next()
{
    if (!m_watch || m_pending.isEmpty())
        return;
    const ClientRow target = m_pending.takeFirst();
    AgentCall call = PurgewrightComponents::removalCall(m_sum);
    // One workstation after the other, a second apart; the first at once.
    if (m_started++ > 0)
        call = call.after(kBetweenWorkstations);
    FanOutJob *job = m_services.agentCalls().start(call, {target}, this);
    m_job = job;
    connect(job, &FanOutJob::partEnded, m_watch.data(), &AgentRunWatch::partEnded);
    // A job that ended without being cancelled, even a failed one, leads on to the next
    // workstation; a cancelled one ends the wait for all.
    connect(job, &FanOutJob::finished, this, [this, job] {
        if (job->isCancelled() && m_watch)
            m_watch->cancel();
        else
            next();
    });
}

void PurgewrightController::cancel()
{
    m_pending.clear();
    if (m_job)
        m_job->cancel();
    if (m_watch)
        m_watch->cancel();
}
