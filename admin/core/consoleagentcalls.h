#pragma once

#include "agentcalls.h"
#include "fanoutjob.h"

#include "taskthreadaccounting.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class MainThreadChannel;
class RemoteCalls;
class VSService;
class WorkerThreads;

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
    /// What the calls use of the console: its layer and threads, and three functions of the
    /// console that hold only while it lives (the console owns this object).
    struct Parts
    {
        std::shared_ptr<MainThreadChannel> channel;
        std::shared_ptr<RemoteCalls> calls;
        std::shared_ptr<WorkerThreads> workers;
        std::shared_ptr<TaskThreadAccounting> accounting;
        /// The client with that id, or null. Any thread.
        std::function<std::shared_ptr<VSService>(quint64 id)> serviceWithId;
        /// Main thread: begins (or joins) a run that calls these workstations (their ids) and
        /// shows the status progress.
        std::function<RunToken(const QList<quint64> &workstations)> startStatusProgress;
        /// Main thread: that many steps of the status progress.
        std::function<void(int steps)> incrementStatusProgress;
    };

    explicit ConsoleAgentCalls(Parts parts);

    FanOutJob *start(const AgentCall &call, const QList<ClientRow> &targets, QObject *context) override;
    FanOutJob *startOne(const AgentCall &call, const ClientRow &target, QObject *context) override;
    Result<QVariant> callAndWait(const AgentCall &call, const ClientRow &target) override;

    /// Cancels every job still running (the status progress's Cancel). Main thread.
    void cancelAll();

private:
    const Parts m_parts;
    QList<QPointer<FanOutJob>> m_jobs;  // main thread; jobs go by themselves or with their contexts
};
