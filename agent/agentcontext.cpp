#include "agentcontext.h"

#include "agentidentity.h"
#include "clientpaths.h"
#include "distributednotifications.h"
#include "propertylist.h"
#include "remoteobject.h"
#include "remoteserver.h"
#include "serialworker.h"
#include "vsencryption.h"
#include "vsexception.h"
#include "vslog.h"
#include "vsmdwkserverprotocol.h"
#include "wirevalue.h"
#include "workerthreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <cstdio>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kUnableToAuthorize = QStringLiteral("Unable to authorize. Username and password may be incorrect.");
constexpr qint64 kUnauthorized = 1006;
std::mutex g_standardOutputMutex;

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

bool AgentContext::shutDown(std::chrono::milliseconds limit)
{
    m_shuttingDown = true;
    {
        std::scoped_lock lock(m_stateMutex);
        m_serviceRestart = nullptr;
    }
    invalidateTaskFinishTimeoutTimer();
    m_workers->shutDown();
    // A report still being sent ends with its round trip; those not yet sent are dropped.
    m_reports->stop();
    return m_workers->waitForAll(limit);
}

// --- status ---

void AgentContext::updateStatus(const QString &status)
{
    underTimeOutRule("-[AppController updateStatus:]", [this, &status] {
        {
            const QByteArray line = status.toUtf8() + '\n';
            std::scoped_lock lock(g_standardOutputMutex);
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        }
        VSLog::appendLog(QStringLiteral("%@"), status);
        {
            std::scoped_lock lock(m_stateMutex);
            m_statusString = status;
        }
        notifyCurrentStatus();
    });
}

void AgentContext::notifyCurrentStatus()
{
    const Result<void> posted = DistributedNotifications::post(QStringLiteral("VSMDWKClientStatusUpdate"),
                                                               {{QStringLiteral("status"), statusString()}});
    Q_UNUSED(posted);   // without a session bus nobody listens
}

QString AgentContext::statusString() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_statusString;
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
    walkConsoles(selector, first, second);
}

void AgentContext::walkConsoles(const QByteArray &selector, const QVariant &first, const QVariant &second)
{
    const CallbackRegistry::WalkOutcome outcome = m_consoles.perform(selector, first, second);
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

bool AgentContext::refuseArgument(const QString &what, const std::optional<QString> &why)
{
    if (!why)
        return false;
    const QString text = QStringLiteral("Refused %1: %2").arg(what, *why);
    VSLog::appendLog(QStringLiteral("%@"), text);
    postErrorString(text);
    return true;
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
    underTimeOutRule("-[AppController taskError:]", [this, &userInfo] {
        const QVariant code = userInfo.value(QStringLiteral("errorCode"));
        const QVariant text = userInfo.value(QStringLiteral("errorString"));
        bool numeric = false;
        qint64 number = 0;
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
    quint64 generation = 0;
    {
        std::scoped_lock lock(m_finishedMutex);
        m_shouldPostFinishedTask = true;
        generation = ++m_finishTimerGeneration;
    }
    const auto span = std::chrono::milliseconds(qint64(seconds * m_options.timerScale * 1000));
    // The timer runs on the main thread's event loop; the generation tells whether it still
    // counts. The report it sends leaves from the report thread.
    m_mainThread->schedule(span, [this, generation] { taskFinishTimeout(generation); });
}

void AgentContext::armFinishedTask()
{
    std::scoped_lock lock(m_finishedMutex);
    m_shouldPostFinishedTask = true;
    ++m_finishTimerGeneration;   // no completion timer for this run
}

void AgentContext::postFinishedTask()
{
    bool armed = false;
    {
        std::scoped_lock lock(m_finishedMutex);
        armed = m_shouldPostFinishedTask;
        if (armed)
            ++m_finishTimerGeneration;   // cancels the completion timer
        m_shouldPostFinishedTask = false;
    }
    if (armed)
        performErrorCallbackSelector("taskFinished");
}

void AgentContext::invalidateTaskFinishTimeoutTimer()
{
    std::scoped_lock lock(m_finishedMutex);
    ++m_finishTimerGeneration;
}

bool AgentContext::shouldPostFinishedTask() const
{
    std::scoped_lock lock(m_finishedMutex);
    return m_shouldPostFinishedTask;
}

void AgentContext::taskFinishTimeout(quint64 generation)
{
    {
        std::scoped_lock lock(m_finishedMutex);
        if (generation != m_finishTimerGeneration)
            return;
    }
    VSLog::appendLog(QStringLiteral("Task timed out. Finishing..."));
    invalidateTaskFinishTimeoutTimer();
    postFinishedTask();
}

// --- the time-out rule ---

void AgentContext::setServiceRestart(std::function<void(double)> restart)
{
    std::scoped_lock lock(m_stateMutex);
    m_serviceRestart = std::move(restart);
}

void AgentContext::restartService(double seconds)
{
    if (m_isQuitting)
        return;   // nothing starts again once the agent quits
    std::function<void(double)> restart;
    {
        std::scoped_lock lock(m_stateMutex);
        restart = m_serviceRestart;
    }
    if (restart)
        restart(seconds);
}

void AgentContext::logUnderTimeOutRule(const std::exception &e, const char *method)
{
    VSException::logException(e, method);
    if (VSException::didTimeout(e) && !m_isQuitting)
        restartService(5.0);
}

void AgentContext::underTimeOutRule(const char *method, const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, method);
    }
}

// --- preferences ---

bool AgentContext::setObject(const QVariant &value, const QString &key)
{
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
    const auto stored = PropertyList::readDictionary(ClientPaths::preferencesPath());
    return stored ? stored->value(key) : QVariant();
}

// --- the update count ---

QVariant AgentContext::availableUpdateCount() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_availableUpdateCount;
}

QDateTime AgentContext::availableUpdateCountLastUpdate() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_availableUpdateCountLastUpdate;
}

std::pair<QVariant, QDateTime> AgentContext::availableUpdateCountAndDate() const
{
    std::scoped_lock lock(m_stateMutex);
    return {m_availableUpdateCount, m_availableUpdateCountLastUpdate};
}

void AgentContext::setAvailableUpdateCount(const QVariant &count, const QDateTime &when)
{
    std::scoped_lock lock(m_stateMutex);
    m_availableUpdateCount = count;
    m_availableUpdateCountLastUpdate = when;
}

// --- the maker's tools ---

QString AgentContext::findTool(const QString &bundleIdentifier, const QString &notFoundLine)
{
    const QString tool = ToolLookup::exePathForAppWithBundleID(bundleIdentifier);
    if (tool.isEmpty())
        VSLog::appendLog(QStringLiteral("%@"), notFoundLine);
    else
        VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), tool, bundleIdentifier);
    return tool;
}

std::optional<QVariant> AgentContext::dictionaryFromData(const QByteArray &data)
{
    const Result<QVariant> parsed = PropertyList::fromBytes(data);
    if (!parsed) {
        VSLog::appendLog(QStringLiteral("Could not convert data to dictionary"));
        return std::nullopt;
    }
    return parsed.value();
}

void AgentContext::indexTools()
{
    VSLog::appendLog(QStringLiteral("Getting Vellastone app list..."));
    m_toolsIndexed = false;
    const QStringList found = ToolLookup::vsAppsInFolder(ToolLookup::localApplications()).value_or(QStringList());
    {
        std::scoped_lock lock(m_stateMutex);
        m_indexedTools = found;
    }
    m_toolsIndexed = true;
}

QStringList AgentContext::indexedTools() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_indexedTools;
}

void AgentContext::waitForToolIndex(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_toolsIndexed && !m_shuttingDown && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(50);
}

// --- administrator rights ---

QString AgentContext::decryptPassword(const QVariant &encrypted)
{
    if (encrypted.typeId() != QMetaType::QByteArray)
        return QString();
    const QByteArray bytes = encrypted.toByteArray();
    if (bytes.isEmpty())
        return QString();
    const QString passphrase = VSEncryption::transportPassphrase();
    if (passphrase.isNull())
        return QString();   // unreadable settings (logged): no password, so the rights are refused
    const QByteArray plain = VSEncryption::AESDecryptData(bytes, passphrase);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(plain);
    return decoder.hasError() ? QString() : text.trimmed();
}

std::optional<AdminSession> AgentContext::checkAdministrator(const QString &user, const QString &password)
{
    using Clock = PasswordCheckLimiter::Clock;
    const auto began = Clock::now();
    // The check and the floor wait hold this connection only: the pool serves the others on
    // another thread meanwhile.
    const RemoteServer::LongWait longWait;
    const QString peer = PasswordCheckLimiter::addressOf(RemoteObject::currentPeer());
    std::optional<AdminSession> session;
    if (m_passwordChecks.reserve(peer, began)) {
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
        return session;
    }
    std::this_thread::sleep_until(began + m_options.passwordChecks.refusalFloor);
    return session;
}

std::variant<AdminSession, AgentContext::AgentError> AgentContext::adminSession(const QVariant &authInfo)
{
    try {
        const QVariantMap info = authInfo.toMap();
        const QString user = textOf(info.value(QStringLiteral("authUser")));
        const QString password = decryptPassword(info.value(QStringLiteral("authPass")));
        if (std::optional<AdminSession> session = checkAdministrator(user, password))
            return std::move(*session);
        VSLog::appendLog(kUnableToAuthorize);
        return ErrorObject::mdwk(kUnauthorized);
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController authWithDict:]");
        return ErrorObject::mdwk(-1);
    }
}

std::optional<AgentContext::AgentError> AgentContext::launchAuthTask(const QString &path, const QStringList &arguments,
                                                                     const QVariant &authInfo, const QString &refusalInfo,
                                                                     std::shared_ptr<void> heldUntilEnd)
{
    try {
        auto rights = adminSession(authInfo);
        if (const AgentError *refused = std::get_if<AgentError>(&rights)) {
            postErrorWithCode(refused->code, refused->code == kUnauthorized ? refusalInfo : QString());
            return *refused;
        }
        AdminSession session = std::get<AdminSession>(std::move(rights));
        const QString user = textOf(authInfo.toMap().value(QStringLiteral("authUser")));
        if (const auto why = untrustedToolReason(path, user)) {
            session.end();
            const QString text = formatTextOf(QStringLiteral("Refused to run %@ with administrator rights: %@."), path, *why);
            VSLog::appendLog(QStringLiteral("%@"), text);
            postErrorString(text);
            return ErrorObject::mdwk(-1, text);
        }
        VSLog::appendLog(QStringLiteral("Executing auth task..."));
        const int started = session.execTask(path, arguments, std::move(heldUntilEnd));
        Q_UNUSED(started);   // the tool reports for itself
        VSLog::appendLog(QStringLiteral("Ending authorization..."));
        // The rights are this run's own: nobody waits on them while this thread sleeps.
        QThread::msleep(qulonglong(1000 * m_options.timerScale));
        session.end();
        return std::nullopt;
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController launchAuthTask:arguments:authInfo:]");
        return ErrorObject::mdwk(-1);
    }
}

std::optional<QString> AgentContext::untrustedToolReason(const QString &executable, const QString &adminUser)
{
    uid_t admin = 0;
    if (!adminUser.isEmpty()) {
        if (const passwd *account = ::getpwnam(adminUser.toLocal8Bit().constData()))
            admin = account->pw_uid;
    }
    const QString tool = QDir::cleanPath(QFileInfo(executable).absoluteFilePath());
    // The tool and every folder from it up to its bundle (or, outside a bundle, up to "/").
    QStringList chain{tool};
    for (QString folder = QFileInfo(tool).path();; folder = QFileInfo(folder).path()) {
        chain << folder;
        if (QFileInfo(folder).fileName() == QLatin1String("Contents") || folder == QLatin1String("/"))
            break;
    }
    if (QFileInfo(chain.last()).fileName() == QLatin1String("Contents"))
        chain << QFileInfo(chain.last()).path();
    for (const QString &item : chain) {
        struct stat info{};
        if (::lstat(QFile::encodeName(item).constData(), &info) != 0)
            return QStringLiteral("%1 does not exist").arg(item);
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("%1 is a symbolic link").arg(item);
        if (info.st_uid != 0 && info.st_uid != admin)
            return QStringLiteral("%1 belongs to another user").arg(item);
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            return QStringLiteral("%1 can be changed by other users").arg(item);
    }
    return std::nullopt;
}
