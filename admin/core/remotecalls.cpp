/*
 * Carries one console request to one workstation's agent, or to a list of them in turn, and
 * reports how it ended. Two paths share the same steps of shape check, admission, connection, a
 * question whether the agent serves the selector, and credentials where needed. perform() and
 * performEach() go through prepare() and deliver() and return a value or a Failure coded as
 * CallEnd, while the older-style single forms log as they go and return only a bool or a QVariant.
 * The connection belongs to the service object and can change between steps, so it is read again
 * after waits, and a failed remote call marks the client disconnected. The credentials provider
 * and processor count are the only settings changed after construction, and they sit behind a
 * lock.
 */
#include "remotecalls.h"

#include "agentselector.h"
#include "callend.h"
#include "check.h"
#include "consolelog_p.h"
#include "errorobject.h"
#include "remoteobject.h"
#include "vscallback.h"
#include "vserrorcallback.h"
#include "vsexception.h"
#include "vslog.h"
#include "vsloglines.h"
#include "vsmdwkserverprotocol.h"
#include "vsservice.h"
#include "wirevalue.h"
#include "workerthreads.h"

#include <QSet>
#include <QThread>

#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr auto kResultWait = std::chrono::duration<double>(300);

// The task forms and the credentials check name their selectors here because they build their own
// argument lists instead of receiving an AgentCall.
const QByteArray kExecuteTask = AgentSelector::executeTaskBundleIDOptions.name();
const QByteArray kAuthExecuteTask = AgentSelector::authExecuteTask.name();
const QByteArray kAuthExecuteTaskWithCallback = AgentSelector::authExecuteTaskWithCallback.name();
const QByteArray kValidate = AgentSelector::validateUsernamePassword.name();

/// The arguments of a call without credentials: obj1 and obj2, as many as the selector takes (the
/// call's shape was checked), the console's back-channel object in place of the last one where
/// the call asks for it.
QVariantList plainArguments(const AgentCall &call, const ServicePtr &service)
{
    // The list is fitted to the selector's argument count: with a count of 1 it becomes {obj1},
    // with 3 it becomes {obj1, obj2, null}, and with 0 it is empty. The padding must come before
    // the cut, since mid() can shorten a list but not lengthen it.
    QVariantList arguments{call.obj1, call.obj2};
    const int count = RemoteObject::argumentCount(call.selector);
    while (arguments.size() < count)
        arguments.append(QVariant());
    arguments = arguments.mid(0, count);
    // The back-channel object overwrites the last argument, so an obj1 or obj2 in that position is
    // not sent. Without a back channel a null takes the place, which keeps the argument count
    // right; the emptiness test guards last(), which needs an element.
    if (call.backChannelArgument && !arguments.isEmpty()) {
        const RemoteObjectPtr backChannel = service->backChannelObject();
        arguments.last() = backChannel ? QVariant::fromValue(backChannel) : QVariant();
    }
    return arguments;
}

/// The arguments of an authorized call, as its operation takes the credentials: {"authUser",
/// "authPass"} alone, or followed by {"obj1", "obj2"} (each key only for a value given).
QVariantList authorizedArguments(const AgentCall &call, const AdminCredentials &credentials)
{
    QVariantMap authorization{{QStringLiteral("authUser"), credentials.user}};
    // An empty password leaves the key out altogether, so the agent sees a missing "authPass" and
    // not an empty one.
    if (!credentials.encryptedPassword.isEmpty())
        authorization.insert(QStringLiteral("authPass"), credentials.encryptedPassword);
    const auto operation = VSMDWKServerProtocol::operation(call.selector);
    // Only an operation declared as taking credentials alone gets one dictionary. A selector the
    // protocol does not list falls through to the two-dictionary form.
    if (operation && operation->credentials() == VSMDWKServerProtocol::Credentials::Alone)
        return {authorization};
    return {authorization, AgentCall::settingsOf(call.obj1, call.obj2)};
}

/// A call the agent could not serve is refused before anything is sent: the connection stays.
std::optional<Failure> shapeRefusal(const AgentCall &call)
{
    // A Result<void> tests true on success, so a good shape gives nullopt and only a bad one gives
    // a Failure for the caller to return.
    const Result<void> shape = call.checkShape();
    if (shape)
        return std::nullopt;
    qCWarning(lcConsole).noquote() << "refused a call the agent cannot serve:" << shape.failure().what;
    return shape.failure();
}

// The agent's one-way operations go without waiting; any other is a two-way call whose answer
// is dropped.
Result<void> sendOperation(const RemoteProxy &proxy, const QByteArray &selector, const QVariantList &arguments)
{
    // A selector unknown to the protocol has no operation and is therefore treated as two-way.
    // That blocks until the agent answers or the call fails, but it lets a failure on the agent's
    // side reach the caller, which a one-way send does not.
    const auto operation = VSMDWKServerProtocol::operation(selector);
    if (operation && operation->oneWay)
        return proxy.trySend(selector, arguments);
    if (const Result<QVariant> answer = proxy.tryCall(selector, arguments); !answer)
        return answer.failure();
    return {};
}

// Accepts a null service and gives an empty name, because the callers write their first log line
// before they test the service.
QString nameOf(const ServicePtr &service)
{
    return service ? service->state().name : QString();
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it and new is used here. Instances
// must be owned by a shared pointer from the start, as credentialsFor() calls shared_from_this().
std::shared_ptr<RemoteCalls> RemoteCalls::create(std::shared_ptr<TaskThreadAccounting> accounting,
                                                 std::shared_ptr<VSErrorCallback> errorCallback)
{
    return std::shared_ptr<RemoteCalls>(new RemoteCalls(std::move(accounting), std::move(errorCallback)));
}

RemoteCalls::RemoteCalls(std::shared_ptr<TaskThreadAccounting> accounting, std::shared_ptr<VSErrorCallback> errorCallback)
    : m_accounting(std::move(accounting)), m_errorCallback(std::move(errorCallback))
{}

void RemoteCalls::setCredentialsProvider(std::shared_ptr<CredentialsProvider> provider)
{
    // A credentials request already in progress keeps the provider it started with, because
    // credentialsFor() holds its own shared pointer; the new provider serves later requests.
    m_settings.withLock([&](Settings &settings) { settings.credentials = std::move(provider); });
}

// Negative counts are stored as 0, so they too mean that the machine is asked.
void RemoteCalls::setProcessorCount(int processors)
{
    m_settings.withLock([&](Settings &settings) { settings.processors = std::max(0, processors); });
}

// The count is at least 1 even if the thread count cannot be determined, so it can be used
// directly as a divisor or a number of batches.
int RemoteCalls::processorCount() const
{
    const int processors = m_settings.snapshot().processors;
    return processors > 0 ? processors : std::max(1, QThread::idealThreadCount());
}

// ---- admission -------------------------------------------------------------------------------

bool RemoteCalls::admits(Form form, const VSService &service, const QByteArray &selector)
{
    using namespace AgentSelector;
    // The two sets are exceptions to separate conditions, and a client that is both disabled and
    // in error needs its selector in both. For a disabled client with error code 3, systemSpecs
    // passes, while fetchSoftwareUpdateAvailableUpdateCount is refused because it is only in the
    // first set. Adding a selector to one set does not open it for the other condition.
    static const QSet<QByteArray> withErrorCode{
        listVellastoneSoftwareUpdates.name(), fetchSoftwareUpdateAvailableUpdateCount.name(),
        populateVSLogFilenames.name(),        logWithFilename.name(),
        systemSpecs.name(),                   computerIconOfSize.name(),
        gatherLogs.name(),                    validateUsernamePassword.name()};
    static const QSet<QByteArray> whileDisabled{
        populateVSLogFilenames.name(), logWithFilename.name(),   systemSpecs.name(),
        computerIconOfSize.name(),     gatherLogs.name(),        validateUsernamePassword.name()};
    // One snapshot supplies both the error code and the enabled flag, so the decision does not mix
    // two moments of a client that other threads may be changing. Zero and negative codes do not
    // count as errors.
    const VSService::State fields = service.state();
    const bool hasError = fields.errorCode > 0;
    const bool disabled = !fields.enabled;
    switch (form) {
    case Form::WithoutResult:
        if (disabled)
            return false;
        // disconnect and relaunch remain possible on an enabled client in error; being disabled
        // has already ruled them out above.
        return !hasError || selector == disconnect || selector == relaunch;
    case Form::WithResult:
        if (disabled && !whileDisabled.contains(selector))
            return false;
        return !hasError || withErrorCode.contains(selector);
    case Form::Authorized:
        if (disabled)
            return false;
        return !hasError || selector == installVellastoneSoftwareUpdateSettings;
    case Form::Task:
        // The selector plays no part for declared tasks, so the choice of task selector a caller
        // passes in cannot change the answer.
        return !hasError && !disabled;
    }
    return false;
}

// ---- single calls ----------------------------------------------------------------------------

namespace {
// Gives every local refusal the same CallEnd code, so callers of perform() can tell it from a
// time-out or a lost connection without reading the text.
Result<QVariant> refused(const QString &why)
{
    return Failure{why, int(CallEnd::Refused)};
}

// Translates a transport failure into the CallEnd codes that perform() promises. Time-outs and
// lost connections keep their kind; an exception raised by the agent and an invalid argument both
// become Refused. The text is passed on unchanged.
Result<QVariant> ended(const Failure &failure)
{
    switch (remoteFailureOf(failure)) {
    case RemoteFailure::TimedOut:
        return Failure{failure.what, int(CallEnd::TimedOut)};
    case RemoteFailure::ConnectionLost:
        return Failure{failure.what, int(CallEnd::ConnectionLost)};
    case RemoteFailure::RaisedByPeer:
    case RemoteFailure::InvalidArgument:
        break;
    }
    return Failure{failure.what, int(CallEnd::Refused)};
}

/// The object the agent reaches a console's named callback through: its one operation
/// "postCallback:" hands the agent's report to the callback.
std::shared_ptr<RemoteObject> callbackObject(const std::shared_ptr<VSCallback> &callback)
{
    // The lambda holds the callback by shared pointer, so the callback lives at least as long as
    // the object that was handed out, even if the caller drops its own reference. A report without
    // an argument arrives as an empty map, since value(0) on an empty list gives a null QVariant.
    auto object = RemoteObject::create(QStringLiteral("VSCallback"));
    object->add(
        QByteArrayLiteral("postCallback:"),
        [callback](const QVariantList &arguments) {
            callback->postCallback(arguments.value(0).toMap());
            return QVariant();
        },
        RemoteObject::Call::OneWay);
    return object;
}
} // namespace

Result<QVariant> RemoteCalls::perform(const AgentCall &call, const ServicePtr &service, RunToken run)
{
    // The lines of this call reach the file together, before it goes out (or with its refusal):
    // one wait for the disk per workstation, not one per line.
    VSLogLines lines;
    Outgoing outgoing;
    // A value from prepare() means the call is over and nothing may be delivered, because outgoing
    // is filled only when prepare() returns nullopt.
    if (std::optional<Result<QVariant>> end = prepare(call, service, run, lines, outgoing))
        return std::move(*end);
    lines.write();
    return deliver(service, outgoing);
}

// Authorized forms are ruled out even where their operation is one-way, since finding and checking
// credentials can block. An unlisted selector also gives false, so performEach() then handles the
// clients strictly one after another.
bool RemoteCalls::sendsWithoutWaiting(const AgentCall &call)
{
    if (call.form == AgentCall::Form::Authorized || call.form == AgentCall::Form::AuthorizedTask)
        return false;   // credentials first, one workstation at a time
    const auto operation = VSMDWKServerProtocol::operation(call.wireSelector());
    return operation && operation->oneWay;
}

QList<Result<QVariant>> RemoteCalls::performEach(const AgentCall &call, const QList<ServicePtr> &services, RunToken run)
{
    QList<Result<QVariant>> ends;
    ends.reserve(services.size());
    if (!sendsWithoutWaiting(call)) {
        for (const ServicePtr &service : services)
            ends.append(perform(call, service, run));
        return ends;
    }
    // Every call is checked and its lines gathered first; the lines of all of them reach the
    // file in one write, with one wait, before the first message goes out.
    VSLogLines lines;
    // Slot i of outgoing, ready and ends all belong to services[i]. With three clients of which
    // the second is refused, ready is {true, false, true}, the second end is already final, and
    // the second loop replaces only the first and third. This keeps the results in the order of
    // the clients.
    std::vector<Outgoing> outgoing(size_t(services.size()));
    std::vector<bool> ready(size_t(services.size()), false);
    for (qsizetype i = 0; i < services.size(); ++i) {
        std::optional<Result<QVariant>> end = prepare(call, services.at(i), run, lines, outgoing[size_t(i)]);
        ready[size_t(i)] = !end;
        // The null stored for a ready call is a placeholder that keeps the index aligned until
        // deliver() supplies the real end. Whether end holds a value is read before this line
        // because the value is moved out here.
        ends.append(end ? std::move(*end) : Result<QVariant>(QVariant()));
    }
    lines.write();
    for (qsizetype i = 0; i < services.size(); ++i) {
        if (ready[size_t(i)])
            ends[i] = deliver(services.at(i), outgoing[size_t(i)]);
    }
    return ends;
}

// The checks run from cheapest to most costly: null service, shape and admission need no network,
// then come the connection, the question to the agent and last the credentials. A refusal
// therefore comes before any later step can open a connection or ask the user for something. The
// arguments are built at the end, and outgoing is written only on success.
std::optional<Result<QVariant>> RemoteCalls::prepare(const AgentCall &call, const ServicePtr &service, RunToken run,
                                                     VSLogLines &lines, Outgoing &outgoing)
{
    const QByteArray selector = call.wireSelector();
    lines.add(QStringLiteral("Performing remote method %@ on host %@"), QString::fromLatin1(selector), nameOf(service));
    if (!service)
        return refused(QStringLiteral("Service doesn't exist"));
    if (const auto refusal = shapeRefusal(call))
        return refused(refusal->what);
    // Maps the call's five forms onto the four admission forms: both task forms share the Task
    // rule, since credentials make no difference to whether a client may receive a task.
    Form form = Form::WithoutResult;
    switch (call.form) {
    case AgentCall::Form::Execute:
        form = Form::WithoutResult;
        break;
    case AgentCall::Form::Fetch:
        form = Form::WithResult;
        break;
    case AgentCall::Form::Authorized:
        form = Form::Authorized;
        break;
    case AgentCall::Form::Task:
    case AgentCall::Form::AuthorizedTask:
        form = Form::Task;
        break;
    }
    if (!admits(form, *service, selector))
        return refused(QStringLiteral("%1 does not take %2 now").arg(nameOf(service), QString::fromLatin1(selector)));
    RemoteProxyPtr proxy = connectedProxy(service);
    if (!proxy) {
        lines.add(QStringLiteral("Unable to connect to server %@"), nameOf(service));
        return refused(QStringLiteral("Unable to connect to server %1").arg(nameOf(service)));
    }
    // Failing to ask and being told no are different ends. A failed question marks the client
    // disconnected and keeps the kind of failure, while a plain no is a refusal that leaves the
    // connection in place.
    const Result<bool> served = proxy->tryRespondsToSelector(selector);
    if (!served) {
        markDisconnected(service);
        return ended(served.failure());
    }
    if (!served.value()) {
        lines.add(QStringLiteral("Proxy object doesn't respond to selector %@"), QString::fromLatin1(selector));
        return refused(QStringLiteral("Proxy object doesn't respond to selector %1").arg(QString::fromLatin1(selector)));
    }
    QVariantList arguments;
    switch (call.form) {
    case AgentCall::Form::Execute:
    case AgentCall::Form::Fetch:
        arguments = plainArguments(call, service);
        break;
    case AgentCall::Form::Task:
        arguments = {call.taskID, call.bundleID, call.options};
        break;
    case AgentCall::Form::Authorized:
    case AgentCall::Form::AuthorizedTask: {
        // Writing the gathered lines now keeps the log in order; held back, they would appear
        // after the lines that the credentials check writes directly.
        lines.write();   // the credentials log their own lines, and may wait for a sheet
        const auto credentials = credentialsFor(service, run);
        if (!credentials)
            return refused(QStringLiteral("No administrator credentials for %1").arg(nameOf(service)));
        if (call.form == AgentCall::Form::AuthorizedTask) {
            // The agent takes these by position: three values for the task, then user and
            // password, and with a callback its object and its name as the sixth and seventh.
            arguments = {call.taskID, call.bundleID, call.options, credentials->user, credentials->encryptedPassword};
            if (call.callback)
                arguments << QVariant::fromValue(callbackObject(call.callback)) << call.callback->name();
            break;
        }
        arguments = authorizedArguments(call, *credentials);
        // The credentials check can itself mark the client disconnected or connect it again, so
        // the proxy obtained earlier may be stale. A missing proxy at this point counts as a lost
        // connection, not as a refusal, because the client had been reached before.
        proxy = service->connection().proxy;   // the credentials may have taken a while
        if (!proxy)
            return Failure{QStringLiteral("Unable to connect to %1").arg(nameOf(service)), int(CallEnd::ConnectionLost)};
        break;
    }
    }

    lines.add(QStringLiteral("Performing method on remote object..."));
    outgoing.selector = selector;
    outgoing.proxy = std::move(proxy);
    outgoing.arguments = std::move(arguments);
    return std::nullopt;
}

// Expects an outgoing that prepare() filled, and uses its proxy without testing it for null. The
// protocol decides whether to wait: a one-way message gives a null value as soon as it is sent,
// any other call blocks until its answer or a failure.
Result<QVariant> RemoteCalls::deliver(const ServicePtr &service, const Outgoing &outgoing)
{
    const QByteArray &selector = outgoing.selector;
    const RemoteProxyPtr &proxy = outgoing.proxy;
    const QVariantList &arguments = outgoing.arguments;
    const auto operation = VSMDWKServerProtocol::operation(selector);
    if (operation && operation->oneWay) {
        const Result<void> sent = proxy->trySend(selector, arguments);
        if (sent)
            return QVariant();
        markDisconnected(service);
        // A message that did not go out: the connection counts as lost unless it timed out.
        const bool timedOut = remoteFailureOf(sent.failure()) == RemoteFailure::TimedOut;
        // The failure is rebuilt with one of two codes before ended() translates it. Passing it on
        // directly would turn an invalid argument into Refused, although the message did not go
        // out and the client has just been marked disconnected.
        return ended(Failure{sent.failure().what,
                             int(timedOut ? RemoteFailure::TimedOut : RemoteFailure::ConnectionLost)});
    }
    Result<QVariant> answer = proxy->tryCall(selector, arguments);
    if (!answer) {
        VSLog::appendLog(QStringLiteral("Remote method %@ on %@ failed: %@"), QString::fromLatin1(selector),
                         nameOf(service), answer.failure().what);
        // Any failed call disconnects the client, including one the agent raised itself, whose end
        // is Refused. Refused alone therefore does not tell whether the client is still connected.
        markDisconnected(service);
        return ended(answer.failure());
    }
    return answer;
}

RemoteProxyPtr RemoteCalls::connectedProxy(const ServicePtr &service)
{
    // The flag and the proxy are taken from one copy of the connection, and both are required. The
    // copy's shared pointer also keeps the proxy alive for the caller if the client disconnects
    // meanwhile.
    if (const auto link = service->connection(); link.connected && link.proxy)
        return link.proxy;
    // As connectIfNeeded(): the attempt runs on the client's own thread.
    service->connectOnThread(m_errorCallback);
    // The connection is read afresh, because the earlier copy cannot show what the attempt
    // changed.
    const auto link = service->connection();
    return link.connected ? link.proxy : nullptr;
}

RemoteCalls::Reach RemoteCalls::connectIfNeeded(const ServicePtr &service)
{
    if (const auto link = service->connection(); !link.connected || !link.proxy)
        service->connectOnThread(m_errorCallback);
    // The attempt runs on the client's own thread: this call goes on only if the client is
    // connected now; the next call finds the connection made or failed.
    const auto link = service->connection();
    return link.connected && link.proxy ? Reach::Connected : Reach::NotConnected;
}

void RemoteCalls::markDisconnected(const ServicePtr &service)
{
    if (service)
        service->setIsConnected(false);
}

void RemoteCalls::callFailed(const Failure &failure, const char *method, const ServicePtr &service)
{
    VSException::logFailure(failure, method);
    markDisconnected(service);
}

// Keeps a failed question apart from a negative answer, since validateCredentials() draws opposite
// conclusions from them. On Failed the logging and the disconnection are already done, so callers
// only return.
RemoteCalls::Served RemoteCalls::serves(const RemoteProxy &proxy, const QByteArray &selector, const char *method,
                                        const ServicePtr &service, bool logMissing)
{
    const Result<bool> served = proxy.tryRespondsToSelector(selector);
    if (!served) {
        callFailed(served.failure(), method, service);
        return Served::Failed;
    }
    if (served.value())
        return Served::Yes;
    if (logMissing)
        VSLog::appendLog(QStringLiteral("Proxy object doesn't respond to selector %@"), QString::fromLatin1(selector));
    return Served::No;
}

bool RemoteCalls::executeRemoteMethod(const AgentCall &call, const ServicePtr &service)
{
    static constexpr char kMethod[] = "-[AppController executeRemoteMethod:withObject:withObject:service:]";
    const QByteArray &selector = call.selector;
    VSLog::appendLog(QStringLiteral("Executing remote method %@ on host %@"), QString::fromLatin1(selector), nameOf(service));
    if (!service) {
        VSLog::appendLog(QStringLiteral("Service doesn't exist"));
        return false;
    }
    VS_CHECK(call.form == AgentCall::Form::Execute, return false);
    if (shapeRefusal(call) || !admits(Form::WithoutResult, *service, selector))
        return false;
    // The connection is read a second time after connectIfNeeded() and may have been lost in
    // between. The null test below covers that case as well as a client that was never connected.
    const RemoteProxyPtr proxy = connectIfNeeded(service) == Reach::Connected ? service->connection().proxy : nullptr;
    if (!proxy) {
        VSLog::appendLog(QStringLiteral("Unable to connect to server %@"), nameOf(service));
        return false;
    }
    if (serves(*proxy, selector, kMethod, service, true) != Served::Yes)
        return false;
    VSLog::appendLog(QStringLiteral("Performing method on remote object..."));
    // A true result for a two-way operation means that the agent answered, with the answer itself
    // dropped; for a one-way operation it means only that the message went out.
    if (const Result<void> sent = sendOperation(*proxy, selector, plainArguments(call, service)); !sent) {
        callFailed(sent.failure(), kMethod, service);
        return false;
    }
    return true;
}

// A null return is ambiguous: it stands for a refusal or failure, and equally for an agent that
// answered null. Callers that must tell these apart need perform() with its Failure code.
QVariant RemoteCalls::objectFromRemoteMethod(const AgentCall &call, const ServicePtr &service)
{
    static constexpr char kMethod[] = "-[AppController objectFromRemoteMethod:withObject:withObject:service:]";
    const QByteArray &selector = call.selector;
    VSLog::appendLog(QStringLiteral("Getting object from remote method %@ on host %@"), QString::fromLatin1(selector),
                     nameOf(service));
    if (!service) {
        VSLog::appendLog(QStringLiteral("Service doesn't exist"));
        return {};
    }
    VS_CHECK(call.form == AgentCall::Form::Fetch, return {});
    if (shapeRefusal(call) || !admits(Form::WithResult, *service, selector))
        return {};
    const RemoteProxyPtr proxy = connectIfNeeded(service) == Reach::Connected ? service->connection().proxy : nullptr;
    if (!proxy) {
        VSLog::appendLog(QStringLiteral("Unable to connect to server %@"), nameOf(service));
        return {};
    }
    if (serves(*proxy, selector, kMethod, service, true) != Served::Yes)
        return {};
    VSLog::appendLog(QStringLiteral("Performing method on remote object..."));
    Result<QVariant> answer = proxy->tryCall(selector, plainArguments(call, service));
    if (!answer) {
        callFailed(answer.failure(), kMethod, service);
        return {};
    }
    return std::move(answer).value();
}

QVariant RemoteCalls::objectFromRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                                           const ServicePtr &service)
{
    static constexpr char kMethod[] = "-[AppController objectFromRemoteTask:bundleID:options:forService:]";
    VSLog::appendLog(QStringLiteral("Getting object from remote task %@ for app %@ with options %@ on host %@"), taskID,
                     bundleID, options, nameOf(service));
    if (!service || !admits(Form::Task, *service, kExecuteTask))
        return {};
    const RemoteProxyPtr proxy = connectIfNeeded(service) == Reach::Connected ? service->connection().proxy : nullptr;
    if (!proxy) {
        VSLog::appendLog(QStringLiteral("Unable to connect to %@"), nameOf(service));
        return {};
    }
    VSLog::appendLog(QStringLiteral("Launching task..."));
    // A missing selector gives null without a log line here, unlike in objectFromRemoteMethod().
    if (serves(*proxy, kExecuteTask, kMethod, service, false) != Served::Yes)
        return {};
    Result<QVariant> answer = proxy->tryCall(kExecuteTask, {taskID, bundleID, options});
    if (!answer) {
        callFailed(answer.failure(), kMethod, service);
        return {};
    }
    return std::move(answer).value();
}

void RemoteCalls::executeRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                                    const ServicePtr &service)
{
    // The result is dropped but still waited for, so this blocks as long as objectFromRemoteTask()
    // does and gives the caller no sign of failure.
    objectFromRemoteTask(taskID, bundleID, options, service);
}

// A valid token asks about its own run only, so cancelling another run does not stop this one. An
// invalid token falls back to the flag of the current state.
bool RemoteCalls::cancelled(RunToken run) const
{
    return run.isValid() ? m_accounting->isCancelled(run) : m_accounting->state().cancelled;
}

// Asks the provider, has the agent check the answer, and repeats while the agent refuses. The loop
// has no limit on attempts: it ends with accepted credentials, an empty or missing answer from the
// provider, a cancel, or an agent that gives no verdict.
std::optional<AdminCredentials> RemoteCalls::credentialsFor(const ServicePtr &service, RunToken run)
{
    const std::shared_ptr<CredentialsProvider> provider = m_settings.snapshot().credentials;
    const VSService::State fields = service->state();
    const QString &host = fields.hostName;
    if (!provider) {
        qCWarning(lcConsole).noquote() << "no credentials provider: authorized call to" << fields.name << "skipped";
        return std::nullopt;
    }
    // The cancel test handed to the provider owns a reference to this object, so it stays valid
    // even if the provider keeps it beyond this call.
    const auto self = shared_from_this();
    for (;;) {
        auto credentials = provider->credentialsForHost(host, [self, run] { return self->cancelled(run); });
        // Cancellation is tested again here because it may have come while the provider was
        // waiting; the agent is then not asked at all.
        if (!credentials || cancelled(run) || credentials->user.isEmpty())
            return std::nullopt;
        switch (validateCredentials(credentials->user, credentials->encryptedPassword, service)) {
        case Validation::Accepted:
            return credentials;
        case Validation::Refused:
            // Forgetting the refused pair before the next round matters: a provider that still
            // remembered it could return it again, and the loop would repeat without end.
            provider->credentialsRefused(host);   // forgotten; the next round asks again
            break;
        case Validation::NoAnswer:
            return std::nullopt;                  // kept: this workstation is left out this time
        }
    }
}

RemoteCalls::Validation RemoteCalls::validateCredentials(const QString &user, const QByteArray &encryptedPassword,
                                                         const ServicePtr &service)
{
    static constexpr char kMethod[] = "-[AppController validateAuthorization:password:forService:]";
    VSLog::appendLog(QStringLiteral("Getting object from remote method %@ on host %@"), QString::fromLatin1(kValidate),
                     nameOf(service));
    if (!service) {
        VSLog::appendLog(QStringLiteral("Service doesn't exist"));
        return Validation::NoAnswer;
    }
    // The validation selector is in both exception sets of admits(), so neither an error code nor
    // a disabled client stops the check here. The operation that needs the credentials faces its
    // own, stricter admission.
    if (!admits(Form::WithResult, *service, kValidate))
        return Validation::NoAnswer;
    const RemoteProxyPtr proxy = connectIfNeeded(service) == Reach::Connected ? service->connection().proxy : nullptr;
    if (!proxy) {
        VSLog::appendLog(QStringLiteral("Unable to connect to server %@"), nameOf(service));
        return Validation::NoAnswer;
    }
    // An agent without the operation cannot refuse anything, so No leads to Accepted and the
    // credentials go out with the actual call unchecked. Failed must not take that route, as
    // nothing was learned about the agent.
    switch (serves(*proxy, kValidate, kMethod, service, false)) {
    case Served::Yes:
        break;
    case Served::No:
        return Validation::Accepted;   // an older agent checks nothing
    case Served::Failed:
        return Validation::NoAnswer;
    }
    VSLog::appendLog(QStringLiteral("Performing method on remote object..."));
    const Result<QVariant> answer = proxy->tryCall(kValidate, {user, encryptedPassword});
    if (!answer) {
        callFailed(answer.failure(), kMethod, service);
        return Validation::NoAnswer;
    }
    // The agent's answer is a boolean; a null answer counts as no.
    return boolOf(answer.value()) ? Validation::Accepted : Validation::Refused;
}

bool RemoteCalls::validateAuthorization(const QString &user, const QByteArray &encryptedPassword,
                                        const ServicePtr &service)
{
    // Refused and NoAnswer both become false here, so a false result is no ground for forgetting
    // stored credentials.
    return validateCredentials(user, encryptedPassword, service) == Validation::Accepted;
}

bool RemoteCalls::authExecuteRemoteMethod(const AgentCall &call, const ServicePtr &service, RunToken run)
{
    static constexpr char kMethod[] = "-[AppController authExecuteRemoteMethod:withObject:withObject:forService:]";
    const QByteArray &selector = call.selector;
    VSLog::appendLog(QStringLiteral("Auth executing remote method %@ on host %@"), QString::fromLatin1(selector),
                     nameOf(service));
    if (!service)
        return false;
    VS_CHECK(call.form == AgentCall::Form::Authorized, return false);
    if (shapeRefusal(call) || !admits(Form::Authorized, *service, selector))
        return false;
    // Connecting and asking for the selector come before the credentials, so the provider is not
    // consulted for a workstation that is out of reach or lacks the operation.
    RemoteProxyPtr proxy = connectIfNeeded(service) == Reach::Connected ? service->connection().proxy : nullptr;
    if (!proxy) {
        VSLog::appendLog(QStringLiteral("Unable to connect to %@"), nameOf(service));
        return false;
    }
    if (serves(*proxy, selector, kMethod, service, true) != Served::Yes)
        return false;
    const auto credentials = credentialsFor(service, run);
    if (!credentials)
        return false;
    VSLog::appendLog(QStringLiteral("Launching auth task..."));
    // validateCredentials() may have replaced or dropped the connection, so the proxy from before
    // the request must not be used for sending.
    proxy = service->connection().proxy;   // the credentials may have taken a while
    if (!proxy) {
        VSLog::appendLog(QStringLiteral("Unable to connect to %@"), nameOf(service));
        return false;
    }
    if (const Result<void> sent = sendOperation(*proxy, selector, authorizedArguments(call, *credentials)); !sent) {
        callFailed(sent.failure(), kMethod, service);
        return false;
    }
    return true;
}

bool RemoteCalls::authExecuteRemoteTask(const QString &taskID, const QString &bundleID, const QVariant &options,
                                        const ServicePtr &service, const std::shared_ptr<VSCallback> &callback,
                                        RunToken run)
{
    static constexpr char kMethod[] = "-[AppController authExecuteRemoteTask:bundleID:options:forService:callback:]";
    VSLog::appendLog(QStringLiteral("Auth executing task %@ for app %@ with options %@ on host %@"), taskID, bundleID,
                     options, nameOf(service));
    if (!service || !admits(Form::Task, *service, kAuthExecuteTask))
        return false;
    if (connectIfNeeded(service) != Reach::Connected) {
        VSLog::appendLog(QStringLiteral("Unable to connect to %@"), nameOf(service));
        return false;
    }
    const auto credentials = credentialsFor(service, run);
    if (!credentials)
        return false;
    VSLog::appendLog(QStringLiteral("Launching auth task..."));
    // The proxy is first taken here, after the credentials, so it is the current one. The question
    // whether the agent serves the task therefore also comes later than in
    // authExecuteRemoteMethod().
    const RemoteProxyPtr proxy = service->connection().proxy;
    if (!proxy)
        return false;
    const QByteArray selector = callback ? kAuthExecuteTaskWithCallback : kAuthExecuteTask;
    if (serves(*proxy, selector, kMethod, service, false) != Served::Yes)
        return false;
    QVariantList arguments{taskID, bundleID, options, credentials->user, credentials->encryptedPassword};
    // A default Result<void> is a success, so the two-way branch needs to assign only on failure.
    // With a callback the message is sent without waiting and the end of the task arrives through
    // the callback object; without one, this thread waits for the answer.
    Result<void> sent;
    if (callback) {
        arguments << QVariant::fromValue(callbackObject(callback)) << callback->name();
        sent = proxy->trySend(selector, arguments);
    } else if (const Result<QVariant> answer = proxy->tryCall(selector, arguments); !answer) {
        sent = answer.failure();
    }
    if (!sent) {
        callFailed(sent.failure(), kMethod, service);
        return false;
    }
    return true;
}

// ---- batches ---------------------------------------------------------------------------------

QList<QList<ServicePtr>> RemoteCalls::batchesForCores(const QList<ServicePtr> &services, int processors)
{
    // Batches are consecutive slices, so joining them gives back the original order. For 10
    // clients on 4 processors q is 2 and r is 2: the sizes are 3, 3, 2, 2, starting at 0, 3, 6 and
    // 8. An empty list gives no batches, and a processor count below 1 is treated as 1, which also
    // keeps the division valid.
    QList<QList<ServicePtr>> batches;
    const qsizetype n = services.size();
    const qsizetype p = std::max(1, processors);
    if (n <= p) {
        for (const ServicePtr &service : services)
            batches.append(QList<ServicePtr>{service});
        return batches;
    }
    const qsizetype q = n / p;
    const qsizetype r = n % p;
    qsizetype at = 0;
    for (qsizetype i = 0; i < p; ++i) {
        // The first r batches take one client more, which places the whole remainder: p * q + r
        // equals n, so the last slice ends exactly at the end of the list and no batch is empty.
        const qsizetype size = q + (i < r ? 1 : 0);
        batches.append(services.mid(at, size));
        at += size;
    }
    return batches;
}
