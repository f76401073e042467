/*
 * Keeps a panel to one live fetch and runs its changes in sequence. A fetch is recognised by the
 * slot that holds its job: once the slot is cleared or refilled, the old job's end goes unheard. A
 * CallSequence moves from step to step on each job's finished() signal, and every way out passes
 * through end().
 */
#include "paneljobs.h"

#include "agentcalls.h"
#include "fanoutjob.h"

#include <QTimer>

void abandonJob(QPointer<FanOutJob> &slot)
{
    FanOutJob *old = slot;
    if (!old)
        return;
    // Clear before cancelling: if cancel() emits finished() at once, the handler must already find
    // the slot empty, or it would deliver the abandoned answers.
    slot.clear();
    old->cancel();   // it ends, and goes, by itself
}

void startFetch(AgentCalls &calls, const AgentCall &call, const QList<ClientRow> &targets, QObject *context,
                QPointer<FanOutJob> &slot, std::function<void(const FanOutJob &job)> done)
{
    abandonJob(slot);
    FanOutJob *job = calls.start(call, targets, context);
    slot = job;
    QObject::connect(job, &FanOutJob::finished, context, [job, &slot, done = std::move(done)] {
        if (slot != job)
            return;   // abandoned for a newer fetch
        // Emptied before `done` runs, so `done` sees no fetch under way and may start another in
        // the same slot.
        slot.clear();
        done(*job);
    });
}

CallSequence *CallSequence::start(AgentCalls &calls, QList<Step> steps, QObject *context)
{
    auto *sequence = new CallSequence(calls, std::move(steps), context);
    sequence->next();
    return sequence;
}

CallSequence::CallSequence(AgentCalls &calls, QList<Step> steps, QObject *context)
    : QObject(context)
    , m_calls(calls)
    , m_steps(std::move(steps))
{
}

void CallSequence::next()
{
    while (!m_steps.isEmpty() && m_steps.first().targets.isEmpty())
        m_steps.removeFirst();
    if (m_steps.isEmpty()) {
        // Queued, so that a caller connects to finished() before an empty sequence ends.
        QTimer::singleShot(0, this, [this] { end(false); });
        return;
    }
    const Step step = m_steps.takeFirst();
    m_job = m_calls.start(step.call, step.targets, this);
    connect(m_job, &FanOutJob::finished, this, [this, job = m_job] {
        Q_EMIT stepEnded(*job);
        if (job->isCancelled())
            end(true);
        else
            next();
    });
}

void CallSequence::cancel()
{
    // With the later steps gone, a running job's finished() handler ends the sequence as
    // cancelled. With no job running, it ends here.
    m_steps.clear();
    if (m_job && !m_job->isFinished())
        m_job->cancel();
    else
        end(true);
}

void CallSequence::end(bool cancelled)
{
    // Several paths can arrive here: cancelling an empty sequence ends it at once, and its queued
    // end(false) must then do nothing.
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT finished(cancelled);
    deleteLater();
}
