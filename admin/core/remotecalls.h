#pragma once

#include "agentcall.h"
#include "credentialsprovider.h"
#include "result.h"
#include "synchronized.h"
#include "taskthreadaccounting.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class RemoteProxy;
class VSCallback;
class VSErrorCallback;
class VSLogLines;
class VSService;

using ServicePtr = std::shared_ptr<VSService>;

/// Every request the console sends to one workstation's agent: calls with or without a result,
/// the authorized forms and the declared-task forms. It decides which clients may be called,
/// starts connections when needed, asks for credentials, turns failures into log lines and a
/// disconnected client. Calls over several workstations are FanOutJobs (ConsoleAgentCalls), whose
/// parts come here one workstation at a time.
///
/// Every call blocks the calling thread while the remote call runs (each connection has a reply
/// time-out): call them on worker threads. Held by shared pointers (workers keep it); thread-safe.
class RemoteCalls final : public std::enable_shared_from_this<RemoteCalls>
{
public:
    static std::shared_ptr<RemoteCalls> create(std::shared_ptr<TaskThreadAccounting> accounting,
                                               std::shared_ptr<VSErrorCallback> errorCallback);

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
    /// (refused: a shape the agent cannot serve, not admitted, not connected, not served, raised
    /// by the agent, no credentials; timed out; connection lost). A refused shape
    /// (AgentCall::checkShape) sends nothing and leaves the connection alone. Admission, connecting, credentials and logging as the
    /// forms below. `run` names the run whose cancel flag stops a credentials request.
    Result<QVariant> perform(const AgentCall &call, const ServicePtr &service, RunToken run = {});
    /// perform() on each client in turn, their ends in the same order. When the call goes out
    /// without waiting for an answer (sendsWithoutWaiting()), the lines of all of them reach the
    /// file together, with one wait, before the first message goes out; otherwise each call is
    /// logged and made before the next one starts.
    QList<Result<QVariant>> performEach(const AgentCall &call, const QList<ServicePtr> &services, RunToken run = {});
    /// Whether the call is a one-way message that needs no credentials: sending it takes only
    /// as long as handing it to the connection.
    static bool sendsWithoutWaiting(const AgentCall &call);
    /// Sends the call (an Execute call: AgentCall::execute()). True when sent.
    bool executeRemoteMethod(const AgentCall &call, const ServicePtr &service);
    /// The result of the call (a Fetch call: AgentCall::fetch()); null on any failure.
    QVariant objectFromRemoteMethod(const AgentCall &call, const ServicePtr &service);
    /// The agent's "executeTask:bundleID:options:"; null on any failure.
    QVariant objectFromRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                                  const ServicePtr &service);
    void executeRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                           const ServicePtr &service);
    /// Finds and checks administrator credentials for the client, then sends the call (an
    /// Authorized call: AgentCall::authorized()) with {"authUser", "authPass"} and, where the
    /// operation takes them, {"obj1", "obj2"}. True when sent. `run` names the run whose cancel
    /// flag stops it (an invalid token: the current cancel flag).
    bool authExecuteRemoteMethod(const AgentCall &call, const ServicePtr &service, RunToken run = {});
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

    // ---- batches -------------------------------------------------------------------------------
    /// n clients on p processors: n batches of one when n <= p, else p batches, the first
    /// n % p of them one client larger.
    static QList<QList<ServicePtr>> batchesForCores(const QList<ServicePtr> &services, int processors);

private:
    RemoteCalls(std::shared_ptr<TaskThreadAccounting> accounting, std::shared_ptr<VSErrorCallback> errorCallback);

    enum class Reach { Connected, NotConnected };
    /// A call checked and ready to go out.
    struct Outgoing
    {
        QByteArray selector;
        std::shared_ptr<RemoteProxy> proxy;
        QVariantList arguments;
    };
    /// The part of perform() up to the call going out: admission, connection, credentials and
    /// the arguments, its log lines gathered in `lines`. The call's end when it ends here;
    /// otherwise `outgoing` holds what deliver() sends.
    std::optional<Result<QVariant>> prepare(const AgentCall &call, const ServicePtr &service, RunToken run,
                                            VSLogLines &lines, Outgoing &outgoing);
    Result<QVariant> deliver(const ServicePtr &service, const Outgoing &outgoing);
    /// The client's proxy, connecting first when needed; null when it is not connected now.
    std::shared_ptr<RemoteProxy> connectedProxy(const ServicePtr &service);
    Reach connectIfNeeded(const ServicePtr &service);
    void markDisconnected(const ServicePtr &service);
    /// A remote call of one of the single forms failed: the uniform exception line for `method`
    /// from the failure, and the client marked disconnected.
    void callFailed(const Failure &failure, const char *method, const ServicePtr &service);
    enum class Served { Yes, No, Failed };
    /// Whether the client's agent has the operation; a failure to ask as callFailed(), and
    /// "Proxy object doesn't respond to selector ..." logged for No when `logMissing`.
    Served serves(const RemoteProxy &proxy, const QByteArray &selector, const char *method, const ServicePtr &service,
                  bool logMissing);
    std::optional<AdminCredentials> credentialsFor(const ServicePtr &service, RunToken run);
    bool cancelled(RunToken run) const;

    const std::shared_ptr<TaskThreadAccounting> m_accounting;
    const std::shared_ptr<VSErrorCallback> m_errorCallback;

    struct Settings
    {
        std::shared_ptr<CredentialsProvider> credentials;
        int processors = 0;
    };
    Synchronized<Settings> m_settings;
};
