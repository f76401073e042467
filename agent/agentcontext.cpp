/*
 * The agent's shared state lives here, along with the rules for which thread does what. Reports to
 * the consoles pass through performErrorCallbackSelector(), which moves them off the main thread
 * before any remote call. The end of a run is reported through an armed flag, and a generation
 * number makes outdated completion timers harmless. Administrator work goes in a fixed order:
 * check the password, check the tool's path, start the tool, end the session. State is read and
 * changed under short locks, and slow calls are made outside them.
 */
#include "agentcontext.h"

#include "agentidentity.h"
#include "clientpaths.h"
#include "clientpreferences.h"
#include "distributednotifications.h"
#include "peeraddress.h"
#include "propertylist.h"
#include "remoteobject.h"
#include "remoteserver.h"
#include "serialworker.h"
#include "toollookup.h"
#include "vsexception.h"
#include "vslog.h"
#include "vsmdwkserverprotocol.h"
#include "wirevalue.h"
#include "workerthreads.h"

#include <QThread>

#include <cstdio>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QString kUnableToAuthorize = QStringLiteral("Unable to authorize. Username and password may be incorrect.");
// Sets a refused sign-in apart from other failures: launchAuthTask() attaches the caller's refusal
// text for this code alone.
constexpr qint64 kUnauthorized = 1006;
// Keeps a status line and its flush together when several threads report at once.
std::mutex g_standardOutputMutex;

// User info that is not a map is dropped and replaced by an empty one, and a "hostname" already in
// the map is overwritten.
QVariantMap withHostName(const QVariant &userInfo)
{
    QVariantMap copy = userInfo.typeId() == QMetaType::QVariantMap ? userInfo.toMap() : QVariantMap();
    copy.insert(QStringLiteral("hostname"), AgentIdentity::hostName());
    return copy;
}

} // namespace

AgentContext::AgentContext(Options options, std::shared_ptr<MainThreadChannel> mainThread, QObject *observer)
    : m_options(options),
      m_mainThread(std::move(mainThread)),
      m_observer(observer),
      m_workers(WorkerThreads::create()),
      m_reports(std::make_unique<SerialWorker>(QStringLiteral("agent-reports"))),
      m_passwordChecks(options.passwordChecks)
{
}

AgentContext::~AgentContext()
{
    // Queued reports capture this object, so their thread stops before the members are destroyed.
    m_reports->stop();
}

// --- threads ---

bool AgentContext::startWorker(const QString &name, std::function<void()> work)
{
    return m_workers->start(name, std::move(work));
}

bool AgentContext::waitForWorkers(std::chrono::milliseconds limit) const
{
    return m_workers->waitForAll(limit);
}

void AgentContext::attachServiceRestarts(std::weak_ptr<ServiceRestarts> restarts)
{
    // Held weakly: this object does not keep the restarter alive, and restartService() does
    // nothing once it is gone.
    m_state.withLock([&](State &state) { state.restarts = std::move(restarts); });
}

bool AgentContext::shutDown(std::chrono::milliseconds limit)
{
    // The order matters. The flag releases threads in waitForToolIndex(), and dropping the
    // restarter keeps a worker that fails during the shutdown from starting services again; after
    // that the workers are told to stop and are waited for.
    m_shuttingDown = true;
    m_state.withLock([](State &state) { state.restarts.reset(); });
    // A timer already scheduled still fires, but finds a newer generation and does nothing.
    invalidateTaskFinishTimeoutTimer();
    m_workers->shutDown();
    // A report still being sent ends with its round trip; those not yet sent are dropped.
    m_reports->stop();
    return m_workers->waitForAll(limit);
}

// --- status ---

void AgentContext::updateStatus(const QString &status)
{
    run("-[AppController updateStatus:]", [this, &status] {
        {
            const QByteArray line = status.toUtf8() + '\n';
            std::scoped_lock lock(g_standardOutputMutex);
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        }
        // The status is passed as an argument, not as the format, so a percent sign in it is
        // printed as it is.
        VSLog::appendLog(QStringLiteral("%@"), status);
        // Must precede the notice, because notifyCurrentStatus() reads the text back from the
        // state.
        m_state.withLock([&](State &state) { state.status = status; });
        notifyCurrentStatus();
    });
}

void AgentContext::notifyCurrentStatus()
{
    const Result<void> posted = DistributedNotifications::post(ClientNotification::statusUpdate,
                                                               {{QStringLiteral("status"), statusString()}});
    Q_UNUSED(posted);   // without a session bus nobody listens
}

QString AgentContext::statusString() const
{
    return m_state.withLock([](const State &state) { return state.status; });
}

// --- the consoles ---

void AgentContext::setErrorCallback(const RemoteProxyPtr &callback)
{
    m_consoles.registerObject(callback);
}

void AgentContext::performErrorCallbackSelector(const QByteArray &selector, const QVariant &first, const QVariant &second)
{
    if (m_mainThread->onMainThread()) {
        // The main thread never waits for a console: the report goes out from the report thread.
        m_reports->post([this, selector, first, second] { walkConsoles(selector, first, second); });
        return;
    }
    // Off the main thread the walk runs in place, so the caller waits for the consoles.
    walkConsoles(selector, first, second);
}

void AgentContext::walkConsoles(const QByteArray &selector, const QVariant &first, const QVariant &second)
{
    const CallbackRegistry::WalkOutcome outcome = m_consoles.perform(selector, first, second);
    // Writes one line per console that refused: two refusals give two identical lines.
    for (int refused = 0; refused < outcome.refused; ++refused)
        VSLog::appendLog(QStringLiteral("Error: error callback object does not respond to selector %@."),
                         QString::fromLatin1(selector));
}

void AgentContext::postErrorString(const QString &text)
{
    performErrorCallbackSelector("addStringToQueue:hostname:", text, AgentIdentity::hostName());
}

void AgentContext::postErrorString(const QString &text, const QVariant &userInfo)
{
    performErrorCallbackSelector("addStringToQueue:userInfo:", text, withHostName(userInfo));
}

void AgentContext::refuseArgument(const QString &what, const Failure &why)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside `what` stays plain
    // text.
    const QString text = QStringLiteral("Refused %1: %2").arg(what, why.what);
    VSLog::appendLog(QStringLiteral("%@"), text);
    postErrorString(text);
}

void AgentContext::postError(const QVariant &error)
{
    performErrorCallbackSelector("addErrorToQueue:hostname:", error, AgentIdentity::hostName());
}

void AgentContext::postError(const QVariant &error, const QVariant &userInfo)
{
    performErrorCallbackSelector("addErrorToQueue:userInfo:", error, withHostName(userInfo));
}

void AgentContext::postErrorWithCode(qint64 code, const QString &infoString)
{
    ErrorObject error = ErrorObject::mdwk(code);
    // Tests for null, not empty: QString() leaves the key out, while an empty but non-null string
    // is sent. This text goes into the error's own user info; the host name travels in the second
    // argument.
    if (!infoString.isNull())
        error.userInfo.insert(QLatin1String(VSMDWKServerProtocol::kErrorInfoKey), infoString);
    performErrorCallbackSelector("addErrorToQueue:userInfo:", error.toVariant(), withHostName(QVariant()));
}

void AgentContext::incrementRemoteProgress()
{
    performErrorCallbackSelector("incrementProgress");
}

void AgentContext::taskError(const QVariantMap &userInfo)
{
    run("-[AppController taskError:]", [this, &userInfo] {
        // A usable code wins over the text when both are present, and the text is then not sent.
        const QVariant code = userInfo.value(QStringLiteral("errorCode"));
        const QVariant text = userInfo.value(QStringLiteral("errorString"));
        bool numeric = false;
        qint64 number = 0;
        // " 1006 " is read as 1006, but "12x" fails to convert and falls through to the error
        // text.
        if (code.typeId() == QMetaType::QString)
            number = code.toString().trimmed().toLongLong(&numeric);
        else if (code.isValid() && code.canConvert<qint64>() && code.typeId() != QMetaType::QVariantMap
                 && code.typeId() != QMetaType::QVariantList && code.typeId() != QMetaType::QByteArray)
            number = code.toLongLong(&numeric);
        if (code.isValid() && numeric) {
            postErrorWithCode(number, QString());
        } else if (text.typeId() == QMetaType::QString) {
            postErrorString(text.toString(), QVariant());
        } else {
            VSLog::appendLog(QStringLiteral("Task error returned but no error data was found. User info: %@"),
                             QVariant(userInfo));
        }
    });
}

// --- the finished flag ---

void AgentContext::shouldPostFinishedTaskWithTimeout(double seconds)
{
    // Arming and numbering happen under one lock. If the generation was 4, this run's timer
    // carries 5, and a timer still pending with 4 no longer counts.
    const quint64 generation = m_finished.withLock([](Finished &finished) {
        finished.armed = true;
        return ++finished.generation;
    });
    // The scale shortens or stretches the wait: 2.5 seconds at a scale of 0.01 become 25 ms.
    // Fractions of a millisecond are cut off.
    const auto span = std::chrono::milliseconds(qint64(seconds * m_options.timerScale * 1000));
    // The timer runs on the main thread's event loop; the generation tells whether it still
    // counts. The report it sends leaves from the report thread.
    m_mainThread->schedule(span, [this, generation] { taskFinishTimeout(generation); });
}

void AgentContext::armFinishedTask()
{
    // Raising the generation also keeps a timer left from an earlier run from finishing this one.
    m_finished.withLock([](Finished &finished) {
        finished.armed = true;
        ++finished.generation;   // no completion timer for this run
    });
}

void AgentContext::postFinishedTask()
{
    // Testing and clearing the flag is one step under the lock, so when a tool's end and the timer
    // arrive together one of them reports. The report goes out after the lock is released, as it
    // may wait for a console.
    const bool armed = m_finished.withLock([](Finished &finished) {
        const bool wasArmed = std::exchange(finished.armed, false);
        if (wasArmed)
            ++finished.generation;   // cancels the completion timer
        return wasArmed;
    });
    if (armed)
        performErrorCallbackSelector("taskFinished");
}

void AgentContext::invalidateTaskFinishTimeoutTimer()
{
    // Leaves the armed flag alone: the run has lost its timer, but postFinishedTask() can still
    // report its end.
    m_finished.withLock([](Finished &finished) { ++finished.generation; });
}

bool AgentContext::shouldPostFinishedTask() const
{
    return m_finished.withLock([](const Finished &finished) { return finished.armed; });
}

void AgentContext::taskFinishTimeout(quint64 generation)
{
    // A run that ended, or a newer one that began, has raised the generation since this timer was
    // set. If the run ends just after this test, the armed flag in postFinishedTask() still
    // prevents a second report.
    if (m_finished.withLock([](const Finished &finished) { return finished.generation; }) != generation)
        return;
    VSLog::appendLog(QStringLiteral("Task timed out. Finishing..."));
    invalidateTaskFinishTimeoutTimer();
    postFinishedTask();
}

// --- the time-out rule ---

void AgentContext::restartService(double seconds)
{
    if (m_isQuitting)
        return;   // nothing starts again once the agent quits
    // lock() yields a shared pointer that keeps the restarter alive during the call, which is made
    // with the state lock already released.
    const auto restarts = m_state.withLock([](const State &state) { return state.restarts.lock(); });
    if (restarts)
        restarts->reconnectWithTimeInterval(seconds);
}

// No exception from the body gets past this method; the caller learns of one from the false
// result. A restart, with 5 seconds as its interval, needs the Restart rule and a time-out
// together; other errors are just logged.
bool AgentContext::run(const char *method, const std::function<void()> &body, OnTimeOut rule)
{
    auto caught = [&](const std::exception &e) {
        VSException::logException(e, method);
        if (rule == OnTimeOut::Restart && VSException::didTimeout(e) && !m_isQuitting)
            restartService(5.0);
    };
    try {
        body();
        return true;
    } catch (const std::exception &e) {
        caught(e);
    } catch (...) {
        caught(std::runtime_error("unknown exception"));
    }
    return false;
}

// --- preferences ---

bool AgentContext::setObject(const QVariant &value, const QString &key)
{
    // Nothing to store counts as success. A null value therefore does not remove a key: the stored
    // one stays.
    if (!value.isValid() || value.isNull() || key.isEmpty())
        return true;
    std::scoped_lock lock(m_preferenceMutex);
    // The pane rewrites this file too; both do it under the file's lock, so neither loses the
    // other's keys. A binary file (the crash stamps' fractions of seconds) stays binary, and a
    // file that cannot be read is left as it is rather than replaced by one holding this key.
    const QString path = ClientPaths::preferencesPath();
    const Result<void> written = PropertyList::updateDictionary(path, [&](QVariantMap &preferences) {
        preferences.insert(key, value);
        return true;
    }, PropertyList::Format::Xml, PropertyList::Unreadable::Refuse);
    if (!written) {
        VSLog::appendLog(QStringLiteral("Unable to change %@ in %@ - %@"), key, path, written.errorText());
        return false;
    }
    return true;
}

QVariant AgentContext::objectForPreferenceDictionaryKey(const QString &key) const
{
    // The file is read on each call, so changes made by another process are seen. A missing key
    // and an unreadable file look the same to the caller: an invalid value.
    const auto stored = PropertyList::readDictionary(ClientPaths::preferencesPath());
    return stored ? stored->value(key) : QVariant();
}

// --- the update count ---

AgentState::UpdateCount AgentContext::availableUpdateCount() const
{
    return m_state.withLock([](const State &state) { return state.updateCount; });
}

void AgentContext::setAvailableUpdateCount(const QVariant &count, const QDateTime &when)
{
    // Count and time are replaced as one value, so a reader cannot pair a new count with an old
    // time.
    m_state.withLock([&](State &state) { state.updateCount = UpdateCount{count, when}; });
}

// --- the index of the installed tools ---

void AgentContext::indexTools()
{
    VSLog::appendLog(QStringLiteral("Getting Vellastone app list..."));
    // Cleared before the search so that waiters hold out for the new list; indexedTools() still
    // answers the old one meanwhile.
    m_state.withLock([](State &state) { state.toolsIndexed = false; });
    // The folder search runs without the lock. If it fails the list is empty but still marked as
    // ready, so waiters are not kept until their limit.
    QStringList found = ToolLookup::vsAppsInFolder(ToolLookup::localApplications()).value_or(QStringList());
    m_state.withLock([&](State &state) {
        state.indexedTools = std::move(found);
        state.toolsIndexed = true;
    });
}

bool AgentContext::toolsIndexed() const
{
    return m_state.withLock([](const State &state) { return state.toolsIndexed; });
}

QStringList AgentContext::indexedTools() const
{
    return m_state.withLock([](const State &state) { return state.indexedTools; });
}

void AgentContext::waitForToolIndex(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Looks every 50 ms and gives up at the limit or on shutdown. It does not say which ended the
    // wait, so a caller that needs the list has to ask toolsIndexed().
    while (!toolsIndexed() && !m_shuttingDown && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);
}

// --- administrator rights ---

std::optional<AdminSession> AgentContext::checkAdministrator(const QString &user, const QString &password)
{
    using Clock = PasswordCheckLimiter::Clock;
    // Taken before any other work, so the refusal floor covers the whole check, not just the time
    // after it.
    const auto began = Clock::now();
    // The check and the floor wait hold this connection only: the pool serves the others on
    // another thread meanwhile.
    const RemoteServer::LongWait longWait;
    const QString peer = PeerAddress::groupOf(RemoteObject::currentPeer());
    std::optional<AdminSession> session;
    const auto &clock = m_options.passwordChecks.clock;
    // Without a reservation the password is not looked at, and the caller waits for the same floor
    // as after a wrong one. A clock given in the options drives the limiter alone; the floor uses
    // the real clock.
    if (m_passwordChecks.reserve(peer, clock ? clock() : began)) {
        // The wait sits in a destructor so that it also happens when startSession() throws. With a
        // floor of 2 seconds and a refusal after 0.3, it sleeps the remaining 1.7; a check that
        // took longer than the floor is not delayed.
        struct Floor
        {
            const Clock::time_point until;
            const std::optional<AdminSession> &session;
            ~Floor()
            {
                if (!session)
                    std::this_thread::sleep_until(until);
            }
        } floor{began + m_options.passwordChecks.refusalFloor, session};
        session = VSAuthorization::startSession(user, password);
        if (session)
            m_passwordChecks.succeeded(peer);
        // Success does not wait: even if the session is moved into the result, a moved-from
        // optional still counts as holding a value when the destructor tests it.
        return session;
    }
    std::this_thread::sleep_until(began + m_options.passwordChecks.refusalFloor);
    return session;
}

Result<AdminSession> AgentContext::adminSession(const QVariant &authInfo)
{
    return guarded("-[AppController authWithDict:]", [&]() -> Result<AdminSession> {
        // Anything other than a map becomes an empty one and goes through the ordinary check with
        // whatever its missing values yield.
        const QVariantMap info = authInfo.toMap();
        const QString user = textOf(info.value(QStringLiteral("authUser")));
        const QString password = ConsolePassword::decrypt(info.value(QStringLiteral("authPass")));
        // The session moves out to the caller, who has to end it, as launchAuthTask() does before
        // each of its returns.
        if (std::optional<AdminSession> session = checkAdministrator(user, password))
            return std::move(*session);
        VSLog::appendLog(kUnableToAuthorize);
        return Failure{kUnableToAuthorize, int(kUnauthorized)};
    }, Failure{QString(), -1});
}

Result<void> AgentContext::launchAuthTask(const QString &path, const ToolArgumentList &arguments, const QVariant &authInfo,
                                          const QString &refusalInfo, std::shared_ptr<void> heldUntilEnd)
{
    return guarded("-[AppController launchAuthTask:arguments:authInfo:]", [&]() -> Result<void> {
        Result<AdminSession> rights = adminSession(authInfo);
        if (!rights) {
            const Failure &refused = rights.failure();
            // The refusal text is sent for a refused sign-in alone; for other codes the null
            // string keeps the info key out of the error.
            postErrorWithCode(refused.code, refused.code == kUnauthorized ? refusalInfo : QString());
            return Failure{QString(), refused.code};
        }
        AdminSession session = std::move(rights).value();
        const QString user = textOf(authInfo.toMap().value(QStringLiteral("authUser")));
        // Comes after the sign-in because the check takes the user's name, and before anything is
        // started. The session already exists, so a refusal has to end it.
        if (const Result<void> trusted = ToolLookup::checkTrusted(path, user); !trusted) {
            session.end();
            const QString text = formatTextOf(QStringLiteral("Refused to run %@ with administrator rights: %@."), path,
                                              trusted.errorText());
            VSLog::appendLog(QStringLiteral("%@"), text);
            postErrorString(text);
            return Failure{text, -1};
        }
        VSLog::appendLog(QStringLiteral("Executing auth task..."));
        QList<AdminSession::ConfinedParameter> confined;
        // Each entry pairs a position in `arguments` with its confinement: of three arguments with
        // just the last confined, one entry with position 2 results.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (!arguments.at(i).confinedTo().isEmpty())
                confined.append({i, arguments.at(i).confinedTo()});
        }
        // heldUntilEnd is handed over here, so this method no longer keeps it alive after the
        // call.
        if (session.execTask(path, ToolArguments::texts(arguments), confined, std::move(heldUntilEnd)) != 0) {
            // Nothing runs that could report its end: the caller ends the run now.
            session.end();
            const QString text = formatTextOf(QStringLiteral("Unable to start %@ with administrator rights."), path);
            VSLog::appendLog(QStringLiteral("%@"), text);
            postErrorString(text);
            return Failure{text, -1};
        }
        // At a timerScale of 1 the session stays open for one second after the start. The success
        // returned then says that the tool was started, not that it has finished.
        VSLog::appendLog(QStringLiteral("Ending authorization..."));
        // The rights are this run's own: nobody waits on them while this thread sleeps.
        QThread::msleep(qulonglong(1000 * m_options.timerScale));
        session.end();
        return {};
    }, Failure{QString(), -1});
}
