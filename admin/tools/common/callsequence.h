#pragma once

#include "agentcall.h"
#include "clientrow.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AgentCalls;
class FanOutJob;

/// Ends a job under way unseen: its handlers, which check that the job is still the one they
/// wait for, find the pointer cleared first. Nothing for no job. Main thread.
void abandonJob(QPointer<FanOutJob> &job);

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
