#pragma once

#include "agentcall.h"
#include "credentialsprovider.h"
#include "result.h"
#include "taskthreadaccounting.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VSCallback;
class VSErrorCallback;
class VSService;
class WorkerThreads;

using ServicePtr = std::shared_ptr<VSService>;

/// Every request the console sends to a workstation's agent: single calls with or without a
/// result, fan-outs of one call over the selected clients (one worker per batch, at most as many
/// batches as active processors; the fan-outs without a result run on the console's bounded pool), the authorized forms, the declared-task forms and the
/// delayed calls. It decides which clients may be called, starts connections when needed, turns
/// failures into log lines and a disconnected client, and counts the work of each run.
///
/// The single calls block the calling thread while the remote call runs (each connection has a
/// reply time-out); call them on worker threads. The fan-outs may be called on the main thread:
/// they then start their workers and return without waiting (the result form returns what has
/// arrived so far). Held by shared pointers (workers keep it); thread-safe.
class RemoteCalls final : public std::enable_shared_from_this<RemoteCalls>
{
public:
    /// What the layer asks of its console. Each may be called on any thread and must return
    /// (with nothing) once the console has gone.
    struct Hooks
    {
        /// The selected clients, computed on the main thread while the caller waits.
        std::function<QList<ServicePtr>()> selectedServices;
        /// Starts the status progress for `clients` on the main thread and waits for it; begins
        /// (or joins) the run and returns its token (invalid when the console has gone).
        std::function<RunToken(int clients)> startStatusProgress;
        /// One step of the status progress, without waiting.
        std::function<void()> incrementStatusProgress;
    };

    static std::shared_ptr<RemoteCalls> create(std::shared_ptr<TaskThreadAccounting> accounting,
                                               std::shared_ptr<VSErrorCallback> errorCallback,
                                               std::shared_ptr<WorkerThreads> workers, Hooks hooks);

    void setCredentialsProvider(std::shared_ptr<CredentialsProvider> provider);
    /// Active processors for batching; 0 (the default) asks the machine.
    void setProcessorCount(int processors);
    int processorCount() const;

    // ---- admission ---------------------------------------------------------------------------
    enum class Form { WithoutResult, WithResult, Authorized, Task };
    /// Whether a client may receive `selector` in that form: a client with an error code above 0
    /// only the few operations each form allows, a disabled client only some of the result
    /// operations, and declared tasks neither.
    static bool admits(Form form, const VSService &service, const QByteArray &selector);

    // ---- single calls (block; worker threads) --------------------------------------------------
    /// One call in any form on one client, as a value: the answer (null for an operation that
    /// answers nothing, and for one-way operations), or a Failure whose code is a CallEnd as int
    /// (refused: not admitted, not connected, not served, raised by the agent, no credentials;
    /// timed out; connection lost). Admission, connecting, credentials and logging as the
    /// forms below. `run` names the run whose cancel flag stops a credentials request.
    Result<QVariant> perform(const AgentCall &call, const ServicePtr &service, RunToken run = {});
    /// Sends the operation with obj1 and obj2 (as many as the selector takes). True when sent.
    bool executeRemoteMethod(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2,
                             const ServicePtr &service);
    /// The operation's result; null on any failure.
    QVariant objectFromRemoteMethod(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2,
                                    const ServicePtr &service);
    /// The agent's "executeTask:bundleID:options:"; null on any failure.
    QVariant objectFromRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                                  const ServicePtr &service);
    void executeRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                           const ServicePtr &service);
    /// Finds and checks administrator credentials for the client, then sends the operation with
    /// {"authUser", "authPass"} and {"obj1", "obj2"}. True when sent. `run` names the run whose
    /// cancel flag stops it (an invalid token: the current cancel flag).
    bool authExecuteRemoteMethod(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2,
                                 const ServicePtr &service, RunToken run = {});
    /// The same for a declared task, reporting its end to `callback` by name when one is given.
    bool authExecuteRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                               const ServicePtr &service, const std::shared_ptr<VSCallback> &callback,
                               RunToken run = {});
    /// How an agent took administrator credentials.
    enum class Validation {
        Accepted,   // right, or an older agent that checks nothing
        Refused,    // the agent answered that they are wrong
        NoAnswer,   // the agent could not be asked or did not answer: nothing is known
    };
    /// Asks the agent whether the credentials are right. A client that cannot be reached, a
    /// time-out or an exception is NoAnswer (and the client is marked disconnected), never
    /// Refused: stored credentials are forgotten only on the agent's word.
    Validation validateCredentials(const QString &user, const QByteArray &encryptedPassword, const ServicePtr &service);
    /// Whether validateCredentials() accepts them.
    bool validateAuthorization(const QString &user, const QByteArray &encryptedPassword, const ServicePtr &service);

    // ---- fan-outs over the selected clients ----------------------------------------------------
    /// Host name -> result of every client that answered with a value; nullopt when no client
    /// is selected. Waits for its workers, at most 300 s (not on the main thread). Each call
    /// collects into a result object of its own.
    std::optional<QVariantMap> objectsFromRemoteMethod(const QByteArray &selector, const QVariant &obj1,
                                                       const QVariant &obj2);
    /// Waits for its workers (not on the main thread).
    void executeRemoteMethods(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2);
    /// One worker over all selected clients in turn (one credentials request at a time); waits.
    void authExecuteRemoteMethods(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2);
    /// The runs that end with the agents' reports (removal, cache cleaning, update installation):
    /// one authorized worker per selected client, and the run waits for each agent that was sent
    /// the operation to report its task finished (or to lose its connection). Waits.
    void authExecuteRemoteMethodsAwaitingAgents(const QByteArray &selector, const QVariant &obj1, const QVariant &obj2);
    /// Starts one worker per batch and returns without waiting.
    void executeRemoteTasks(const QString &taskID, const QString &bundleID, const QVariant &options);

    /// The selected clients in consecutive batches, at most one per active processor.
    QList<QList<ServicePtr>> selectedServicesForCores();
    /// n clients on p processors: n batches of one when n <= p, else p batches, the first
    /// n % p of them one client larger.
    static QList<QList<ServicePtr>> batchesForCores(const QList<ServicePtr> &services, int processors);

    // ---- delayed calls -------------------------------------------------------------------------
    /// The console's operations that delayed calls may name ("refreshChorewheelTasks", ...).
    void registerOperation(const QString &selector, std::function<void(const QVariant &)> operation);
    /// Returns at once; after the delay (whole seconds, truncated toward zero) the operation
    /// runs on that new thread, when it is registered.
    void delayedRefreshOnNewThread(const QString &selector, const QVariant &object, double delaySeconds);
    /// Waits the delay on the calling thread, then runs the operation on the main thread through
    /// `runOnMain` and waits for it.
    void delayedRefresh(const QString &selector, const QVariant &object, double delaySeconds,
                        const std::function<void(std::function<void()>)> &runOnMain);

    /// Stops every delayed call that has not run yet (the console is going). Idempotent.
    void shutDown();

private:
    struct FanOut;
    struct Results;

    RemoteCalls(std::shared_ptr<TaskThreadAccounting> accounting, std::shared_ptr<VSErrorCallback> errorCallback,
                std::shared_ptr<WorkerThreads> workers, Hooks hooks);

    enum class Reach { Connected, NotConnected };
    Reach connectIfNeeded(const ServicePtr &service);
    /// Where a fan-out's workers run: threads of their own, or the bounded pool (for the sends
    /// that wait for no answer).
    enum class Workers { OwnThreads, Pool };
    bool startWorker(const QString &name, std::shared_ptr<FanOut> fanOut, void (RemoteCalls::*body)(const FanOut &),
                     Workers where);
    /// Calls `call` for each of the fan-out's workstations until the run is cancelled or `call`
    /// answers false, counting progress; an exception is logged under `method`. Ends the run's
    /// share of this thread.
    void forEachServiceOnThread(const FanOut &fanOut, const char *method,
                                const std::function<bool(const ServicePtr &)> &call);
    void objectsFromRemoteMethodOnThread(const FanOut &fanOut);
    void executeRemoteMethodsOnThread(const FanOut &fanOut);
    void authExecuteRemoteMethodsOnThread(const FanOut &fanOut);
    void executeRemoteTasksOnThread(const FanOut &fanOut);
    void markDisconnected(const ServicePtr &service);
    std::optional<AdminCredentials> credentialsFor(const ServicePtr &service, RunToken run);
    bool cancelled(RunToken run) const;
    /// A new run of `workers` workers from the console's progress accounting; invalid without one.
    RunToken startRun(int clients) const;
    /// Starts one worker `name` per group, each running `body` on a copy of `shape` holding that
    /// group; stops at a cancelled run. A run that got no worker ends at once.
    void startFanOuts(const QString &name, const QList<QList<ServicePtr>> &groups, const FanOut &shape,
                      void (RemoteCalls::*body)(const FanOut &), Workers where = Workers::OwnThreads);

    const std::shared_ptr<TaskThreadAccounting> m_accounting;
    const std::shared_ptr<VSErrorCallback> m_errorCallback;
    const std::shared_ptr<WorkerThreads> m_workers;
    const Hooks m_hooks;

    mutable std::mutex m_mutex;   // guards the fields below
    std::shared_ptr<CredentialsProvider> m_credentials;
    int m_processors = 0;
    QHash<QString, std::function<void(const QVariant &)>> m_operations;
    bool m_shutDown = false;
    std::condition_variable m_wake;   // cuts the delayed calls' waits short at shutDown()
};
