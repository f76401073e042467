#pragma once

#include "agentcall.h"
#include "clientrow.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class AgentCalls;
class FanOutJob;

/// The jobs of the tool panels' controllers. Main thread.

/// Ends the job in `slot` unseen (it cancels, and the job goes by itself): its startFetch()
/// handler finds the slot cleared first and does nothing. Nothing for an empty slot.
void abandonJob(QPointer<FanOutJob> &slot);

/// Starts `call` on `targets` as the fetch of `slot`, in place of one under way there (which is
/// abandoned). When the job ends, and only if it still holds the slot, `done` runs with it and
/// the slot is cleared; the job goes by itself afterwards. `slot` belongs to `context`, which must outlive
/// it.
void startFetch(AgentCalls &calls, const AgentCall &call, const QList<ClientRow> &targets, QObject *context,
                QPointer<FanOutJob> &slot, std::function<void(const FanOutJob &job)> done);

/// Calls that go out one after another, each started when the one before has ended: a panel's
/// changes to single workstations (each with its own settings, perhaps its own credentials
/// sheet). Steps without a workstation are passed over. A step's job that was cancelled (the
/// status progress's Cancel) stops the rest.
///
/// Main thread. A child of its context; it deletes itself after finished().
class CallSequence final : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        AgentCall call;
        QList<ClientRow> targets;
    };

    /// Starts the first step at once.
    static CallSequence *start(AgentCalls &calls, QList<Step> steps, QObject *context);

    /// Stops the step under way and every later one; finished() follows.
    void cancel();

Q_SIGNALS:
    /// One step's call has ended on its workstations (before the next starts).
    void stepEnded(const FanOutJob &job);
    /// Every step has ended, or the sequence was cancelled; once.
    void finished(bool cancelled);

private:
    CallSequence(AgentCalls &calls, QList<Step> steps, QObject *context);
    void next();
    void end(bool cancelled);

    AgentCalls &m_calls;   // not owned; outlives the panels
    QList<Step> m_steps;
    QPointer<FanOutJob> m_job;
    bool m_ended = false;
};
