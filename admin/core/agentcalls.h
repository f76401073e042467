#pragma once

#include "agentcall.h"
#include "clientrow.h"
#include "result.h"

#include <QList>
#include <QVariant>

class FanOutJob;
class QObject;

/// The remote calls the window and the tool panels make, without knowing how they travel: the
/// console's real layer (over RemoteCalls and the clients' connections) or a recording fake in
/// tests (testkit/console). Every panel talks to the agents through this.
class AgentCalls
{
public:
    virtual ~AgentCalls() = default;

    /// Starts `call` on `targets` and returns at once with the job, a child of `context` (main
    /// thread). The job reports each workstation's end and the run's end on the main thread, then
    /// deletes itself; the status progress under the client list follows it. An empty list gives
    /// a job that finishes at once.
    virtual FanOutJob *start(const AgentCall &call, const QList<ClientRow> &targets, QObject *context) = 0;

    /// The same call on one workstation, as a command on that workstation and not a run: the
    /// status progress, the processing state (and with it the Refresh item and the timer's
    /// refreshes) and the status progress's Cancel leave it alone; only the job's own cancel()
    /// or its context's end stop it.
    virtual FanOutJob *startOne(const AgentCall &call, const ClientRow &target, QObject *context)
    {
        return start(call, {target}, context);
    }

    /// The same call on one workstation, waiting for its end: the answer (null for an operation
    /// that answers nothing), or a Failure whose code is the CallEnd. Blocks for the remote
    /// call: only on a worker thread that must wait, never on the main thread.
    virtual Result<QVariant> callAndWait(const AgentCall &call, const ClientRow &target) = 0;
};
