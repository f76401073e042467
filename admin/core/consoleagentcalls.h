#pragma once

#include "agentcalls.h"
#include "fanoutjob.h"

#include <QList>
#include <QPointer>

class AdminCore;

/// The console's AgentCalls: each call goes through the remote-call layer (RemoteCalls) to the
/// clients the rows name. A job's parts run on worker threads, at most one per active processor
/// (the authorized forms one workstation after another, so that one credentials sheet shows at
/// a time); each part's end and the run's end reach the job on the main thread. The job drives
/// the status progress (one step per workstation) and the run accounting; the status progress's
/// Cancel cancels it, and so does the job's own cancel(). A run waiting for the agents ends each
/// part when its agent reports the task finished (or its connection ends).
///
/// Main thread for start(); callAndWait() on worker threads. Owned by the console core.
class ConsoleAgentCalls final : public AgentCalls
{
public:
    explicit ConsoleAgentCalls(AdminCore &core);

    FanOutJob *start(const AgentCall &call, const QList<ClientRow> &targets, QObject *context) override;
    Result<QVariant> callAndWait(const AgentCall &call, const ClientRow &target) override;

    /// Cancels every job still running (the status progress's Cancel). Main thread.
    void cancelAll();

private:
    AdminCore &m_core;                  // not owned; owns this
    QList<QPointer<FanOutJob>> m_jobs;  // main thread; jobs go with their contexts
};
