#include "vsservice.h"

#include "check.h"
#include "consolelog_p.h"
#include "consolenotification.h"
#include "errorobject.h"
#include "mainthreadchannel.h"
#include "nameregistry.h"
#include "remoteconnection.h"
#include "serviceicons.h"
#include "systemconsole.h"
#include "taskthreadaccounting.h"
#include "vserrorcallback.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vsnetservice.h"
#include "vsservicegroup.h"
#include "wirevalue.h"
#include "workerthreads.h"
#include "workstationkeys.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>

Q_LOGGING_CATEGORY(lcConsole, "mdwk.console", QtWarningMsg)

using namespace std::chrono_literals;

namespace {
// The agent's calls into the console are served on the process's serving pool, in order per
// connection: a connected workstation holds no thread of its own.
constexpr auto kServing = RemoteConnection::Serving::Shared;
constexpr auto kReconnectDelay = 8s;
constexpr auto kConfigurationTimeout = 15s;
constexpr qint64 kUpdateCountVersion = 1030;
constexpr qint64 kFreshUpdateCountSeconds = 86400;

const QByteArray kFetchSelector = QByteArrayLiteral("fetchInitialConfiguration:");

std::atomic<quint64> g_nextId{1};

QString withFinalDot(const QString &host)
{
    return host.endsWith(QLatin1Char('.')) ? host : host + QLatin1Char('.');
}
} // namespace

// One connection attempt and, once it succeeded, the connection it serves: a small state
// machine. Connecting runs as one piece of work on the connecting pool; once the first calls are
// out the attempt serves, and the agent's calls are served by the remote layer, with no thread of
// the client's own. Whatever ends it (the connection's end, setIsConnected(false), disconnect())
// asks for the end; exactly one caller takes the attempt to Ended and finishes it (endAttempt),
// which arms the reconnect. Other threads only close the connection, under `mutex`.
struct VSService::Attempt
{
    enum class Phase { Connecting, Serving, Ended };

    quint64 epoch = 0;
    std::atomic<Phase> phase{Phase::Connecting};
    std::atomic<bool> stopped{false};
    std::atomic<bool> endWanted{false};              // to end as soon as it serves
    std::atomic<bool> keyRefused{false};             // the workstation showed another key than pinned
    std::atomic<bool> superseded{false};
    std::atomic<int> ways{0};                        // connections tried; only the last one's end counts
    std::weak_ptr<VSErrorCallback> errorCallback;
    std::mutex mutex;                                // guards `connection`
    std::unique_ptr<RemoteConnection> connection;

    /// Whether this caller moved the attempt from `from` to Ended (and so must finish it).
    bool claimEnd(Phase from)
    {
        return phase.compare_exchange_strong(from, Phase::Ended);
    }
    void stop()
    {
        stopped = true;
        std::scoped_lock lock(mutex);
        if (connection)
            connection->close();
    }
    void drop()
    {
        std::unique_ptr<RemoteConnection> gone;
        {
            std::scoped_lock lock(mutex);
            gone = std::move(connection);
        }
        // destroyed outside the lock: closing never waits for the other threads
    }
};

ResolvedService ResolvedService::fromNetService(const VSNetService &service)
{
    ResolvedService resolved;
    resolved.name = service.name();
    resolved.hostName = service.hostName();
    resolved.port = service.port();
    resolved.addresses = service.addresses();
    resolved.txtRecord = service.TXTRecordData();
    return resolved;
}

VSService::VSService() : m_id(g_nextId.fetch_add(1)) {}

VSService::~VSService()
{
    // Every thread holds the client, so none runs any more; what is left is closed here.
    m_isConnected = false;
    if (m_attempt)
        m_attempt->stop();
}

std::shared_ptr<VSService> VSService::serviceWithNetService(const ResolvedService &service,
                                                            const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    auto client = std::shared_ptr<VSService>(new VSService);
    {
        std::scoped_lock lock(client->m_mutex);
        client->m_name = service.name;
        client->m_hostName = service.hostName;
        client->m_port = service.port;
        client->m_netService = service;
        client->m_errorCallback = errorCallback;
    }
    client->startProgressSpinner();
    if (!service.txtRecord.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Getting TXT record..."));
        const auto entries = VSNetService::dictionaryFromTXTRecordData(service.txtRecord);
        if (entries.contains(QStringLiteral("model"))) {
            const QByteArray icon = ServiceIcons::iconForMacModel(QString::fromUtf8(entries.value(QStringLiteral("model"))));
            if (!icon.isEmpty())
                client->setIcon(icon);
        }
    }
    client->connectOnThread(errorCallback);
    return client;
}

std::shared_ptr<VSService> VSService::serviceWithName(const QString &name, const QString &hostname, const QString &ip,
                                                      int port, const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    auto client = std::shared_ptr<VSService>(new VSService);
    {
        std::scoped_lock lock(client->m_mutex);
        client->m_name = name;
        client->m_hostName = hostname;
        client->m_manualIP = ip;
        client->m_isManual = true;
        client->m_port = port;
        client->m_errorCallback = errorCallback;
    }
    client->startProgressSpinner();
    client->connectOnThread(errorCallback);
    return client;
}

std::shared_ptr<VSService> VSService::fromArchive(const QVariantMap &archive)
{
    auto client = std::shared_ptr<VSService>(new VSService);
    const QVariantList objects = archive.value(QStringLiteral("objects")).toList();
    client->m_name = objects.value(0).toString();
    client->m_hostName = objects.value(1).toString();
    client->m_icon = objects.value(2).toByteArray();
    client->m_port = int(integerOf(archive.value(QStringLiteral("port"))));
    client->m_isConnected = boolOf(archive.value(QStringLiteral("isConnected")));
    client->m_needsMaintenance = boolOf(archive.value(QStringLiteral("needsMaintenance")));
    client->m_enabled = false;
    return client;
}

QVariantMap VSService::toArchive() const
{
    std::scoped_lock lock(m_mutex);
    return {{QStringLiteral("objects"), QVariantList{m_name, m_hostName, m_icon}},
            {QStringLiteral("port"), m_port},
            {QStringLiteral("isConnected"), m_isConnected.load()},
            {QStringLiteral("needsMaintenance"), m_needsMaintenance.load()}};
}

std::shared_ptr<VSErrorCallback> VSService::errorCallback() const
{
    std::scoped_lock lock(m_mutex);
    return m_errorCallback.lock();
}

bool VSService::runConnecting(const std::shared_ptr<VSErrorCallback> &callback, std::function<void()> body)
{
    if (!callback)
        return false;
    const auto &environment = callback->environment();
    const auto &pool = environment.connectors ? environment.connectors : environment.workers;
    return pool && pool->run(std::move(body));
}

// ---- connection --------------------------------------------------------------------------

void VSService::connectOnThread(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    VS_CHECK(errorCallback, return);
    if (m_isConnected)
        disconnect();
    startAttempt(errorCallback);
}

void VSService::startAttempt(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->errorCallback = errorCallback;
    {
        std::scoped_lock lock(m_mutex);
        if (m_attempt && !m_attempt->stopped)
            return;   // an attempt is under way; it ends in a connection or a reconnect
        attempt->epoch = m_epoch;
        if (m_attempt)
            m_attempt->superseded = true;
        m_attempt = attempt;
        m_errorCallback = errorCallback;
    }
    const bool queued = runConnecting(errorCallback, [self = shared_from_this(), attempt, errorCallback] {
        self->connectBody(attempt, errorCallback);
    });
    if (!queued) {
        std::scoped_lock lock(m_mutex);
        if (m_attempt == attempt)
            m_attempt.reset();
    }
}

bool VSService::tryConnect(const std::shared_ptr<Attempt> &attempt, const QString &host, quint16 port,
                           const QString &way)
{
    const auto callback = errorCallback();
    const std::shared_ptr<WorkstationKeys> keys = callback ? callback->environment().workstationKeys : nullptr;
    const QString pinnedAs = keyName();
    RemoteConnection::Options options;
    if (callback) {
        options.settings = callback->environment().connectionSettings;
        options.identity = callback->environment().identity;
    }
    options.serving = kServing;
    // Only the end of the connection tried last counts: an earlier way's may come late.
    const int tried = ++attempt->ways;
    options.onEnded = [weak = weak_from_this(), weakAttempt = std::weak_ptr<Attempt>(attempt), tried] {
        const auto self = weak.lock();
        const auto ended = weakAttempt.lock();
        if (self && ended && ended->ways == tried)
            self->endServing(ended);
    };
    // The workstation must show the key pinned for it; the first one it shows is pinned below.
    const auto presented = std::make_shared<QByteArray>();
    options.checkPeer = [keys, pinnedAs, presented](const QByteArray &key) -> Result<void> {
        *presented = key;
        if (!keys)
            return Failure{QStringLiteral("the console keeps no workstation keys"), EKEYREJECTED};
        return keys->check(pinnedAs, key);
    };
    auto connection = RemoteConnection::connectTo(host, port, options);
    if (!connection.ok() && connection.failure().code == EKEYREJECTED && keys && !presented->isEmpty()) {
        attempt->keyRefused = true;
        setTrustRefusal(TrustRefusal::KeyChanged);
        reportChangedKey(*presented);
    } else if (!connection.ok() && connection.failure().code == EACCES) {
        // The agent ended the handshake: it does not list this console's key.
        setTrustRefusal(TrustRefusal::ConsoleNotAuthorized);
    }
    if (!connection.ok()) {
        if (way != QLatin1String("name")) {
            const QString line = formatTextOf(QStringLiteral("Connection exception: %@"), connection.failure().what);
            VSLog::appendLog(line);
            writeToSystemConsole(line);
        }
        return false;
    }
    const QByteArray key = connection.value()->peerKey();
    const bool firstContact = !keys->pinnedKey(pinnedAs);
    if (const auto pinned = keys->pin(pinnedAs, key); !pinned) {
        if (pinned.failure().code == EKEYREJECTED) {
            // Another connection pinned a different key meanwhile.
            attempt->keyRefused = true;
            setTrustRefusal(TrustRefusal::KeyChanged);
            reportChangedKey(key);
            return false;
        }
        VSLog::appendLog(QStringLiteral("Unable to store the key of %@: %@"), pinnedAs, pinned.errorText());
    } else if (firstContact) {
        VSLog::appendLog(QStringLiteral("Accepted the key of %@ on first contact: %@"), pinnedAs,
                         RemoteIdentity::fingerprintOf(key));
    }
    RemoteProxyPtr proxy = connection.value()->rootProxy();
    {
        std::scoped_lock lock(attempt->mutex);
        attempt->connection = std::move(connection).value();
    }
    if (attempt->stopped) {
        attempt->drop();
        return false;
    }
    try {
        // One round trip that proves the link and learns the agent's operations, so that no call
        // of this connection asks again (an older agent that gives no table is asked each time).
        proxy->learnOperations();
    } catch (const std::exception &e) {
        attempt->drop();
        if (way != QLatin1String("name")) {
            const QString line = formatTextOf(QStringLiteral("Connection exception: %@"), VSException::reasonOf(e));
            VSLog::appendLog(line);
            writeToSystemConsole(line);
        }
        return false;
    }
    setTrustRefusal(TrustRefusal::None);
    std::scoped_lock lock(m_mutex);
    if (m_attempt != attempt)
        return false;
    m_proxy = std::move(proxy);
    return true;
}

void VSService::connectBody(const std::shared_ptr<Attempt> &attempt, const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    if (attempt->stopped) {   // disconnected while it waited for the pool
        endAttempt(attempt, errorCallback);
        return;
    }
    const QString clientName = name();
    startProgressSpinner();
    VSLog::appendLog(QStringLiteral("Connecting to %@..."), clientName);

    bool connected = false;
    bool failureNoticeDue = true;
    try {
        const auto service = netService();
        const bool manual = isManual();
        if (!manual && !service) {
            VSLog::appendLog(QStringLiteral("Net service not found."));
            stopProgressSpinner();
            failureNoticeDue = false;
        } else {
            const QString fieldHost = hostName();
            const QString host = service && !service->hostName.isEmpty() ? service->hostName : fieldHost;
            QString dottedHost;
            // Way (a): the name the agent registered on its host.
            if (!host.isEmpty()) {
                dottedHost = withFinalDot(host);
                QString txtName;
                if (service && !service->txtRecord.isEmpty())
                    txtName = QString::fromUtf8(
                        VSNetService::dictionaryFromTXTRecordData(service->txtRecord).value(QStringLiteral("name")));
                const QString registered = registeredName(dottedHost, txtName);
                VSLog::appendLog(QStringLiteral("Connecting to %@..."), registered);
                VSLog::appendLog(QStringLiteral("Address count: %i"), service ? int(service->addresses.size()) : 0);
                const auto port = NameRegistry().portForName(registered);
                if (port.ok() && !fieldHost.isEmpty())
                    connected = tryConnect(attempt, fieldHost, port.value(), QStringLiteral("name"));
            }
            // Way (b): the host (or typed address) and port.
            if (!connected && !attempt->stopped && !attempt->keyRefused) {
                const QString target = manual ? manualIP() : dottedHost;
                VSLog::appendLog(QStringLiteral("Trying to connect to host %@:%i"), target, port());
                if (!target.isEmpty() && port() > 0 && port() <= 65535)
                    connected = tryConnect(attempt, target, quint16(port()), QStringLiteral("socket"));
            }
            // Way (c): each address, when there is more than one (or the typed one).
            if (!connected && !attempt->stopped && !attempt->keyRefused) {
                VSLog::appendLog(QStringLiteral("Unable to connect; trying alternate addresses..."));
                QList<QHostAddress> addresses = service ? service->addresses : QList<QHostAddress>();
                if (manual) {
                    VSLog::appendLog(QStringLiteral("Connection is manual."));
                    addresses = {QHostAddress(manualIP())};
                }
                if (addresses.size() > 1 || manual) {
                    for (const QHostAddress &address : std::as_const(addresses)) {
                        if (attempt->stopped || attempt->keyRefused)
                            break;
                        if (address.protocol() != QAbstractSocket::IPv4Protocol
                            && address.protocol() != QAbstractSocket::IPv6Protocol) {
                            VSLog::appendLog(QStringLiteral("The address family is unknown"));
                            continue;
                        }
                        if (port() <= 0 || port() > 65535) {
                            VSLog::appendLog(QStringLiteral("Error creating socket port."));
                            continue;
                        }
                        if ((connected = tryConnect(attempt, address.toString(), quint16(port()), QStringLiteral("address"))))
                            break;
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        VSException::logException(e, "-[VSService connect:]");
        m_isConnected = false;
        m_isProcessing = false;
        stopProgressSpinner();
        connected = false;
        failureNoticeDue = false;
    }

    if (attempt->stopped) {
        endAttempt(attempt, errorCallback);
        return;
    }
    if (!connected) {
        if (failureNoticeDue) {
            stopProgressSpinner();
            m_isConnected = false;
            VSLog::appendLog(QStringLiteral("Unable to connect"));
            postConnectionFailedMessage();
        }
        endAttempt(attempt, errorCallback);
        return;
    }
    if (!proxyObject()) {
        stopProgressSpinner();
        VSLog::appendLog(QStringLiteral("Unable to get proxy. Connection failed."));
        m_isConnected = false;
        postConnectionFailedMessage();
        endAttempt(attempt, errorCallback);
        return;
    }

    VSLog::appendLog(QStringLiteral("Proxy found. Connection successful."));
    VSLog::appendLog(QStringLiteral("Connected; starting run loop"));
    m_runLoopRunning = true;
    // Connected before the first call goes out: the configuration may arrive, and a caller may
    // end the connection, while this thread still waits for the answers below.
    m_isConnected = true;
    if (icon().isEmpty())
        runConnecting(errorCallback, [self = shared_from_this()] { self->setServiceIcon(); });
    m_updateCountAsked = false;   // a new connection may ask for the count once more
    fetchInitialConfiguration(true);
    if (const RemoteProxyPtr proxy = proxyObject()) {
        try {
            if (proxy->respondsToSelector(QByteArrayLiteral("setErrorCallback:")))
                proxy->send(QByteArrayLiteral("setErrorCallback:"),
                            {QVariant::fromValue(errorCallback->remoteObjectForService(shared_from_this()))});
        } catch (const std::exception &e) {
            VSException::logException(e, "-[VSService connect:]");
        }
    }
    if (const auto channel = errorCallback->environment().channel) {
        channel->post([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->delegate())
                self->delegate()->serviceConnected(self);
        });
    }

    // From here the remote layer serves the agent's calls; whatever ends the connection finishes
    // the attempt. An end asked for while this was still connecting is taken up here.
    const auto endDue = [&] { return attempt->endWanted || attempt->stopped || !m_isConnected; };
    auto connecting = Attempt::Phase::Connecting;
    if (endDue() || !attempt->phase.compare_exchange_strong(connecting, Attempt::Phase::Serving)) {
        attempt->phase = Attempt::Phase::Ended;
        finishServing(attempt);
        return;
    }
    if (endDue() && attempt->claimEnd(Attempt::Phase::Serving))
        finishServing(attempt);
}

void VSService::endServing(const std::shared_ptr<Attempt> &attempt)
{
    attempt->endWanted = true;
    // Still connecting: the connecting work ends it. Already ended: nothing more to do.
    if (!attempt->claimEnd(Attempt::Phase::Serving))
        return;
    // Finished on the pool: the caller may be serving a call of this very connection, or hold
    // locks of its own.
    const auto callback = attempt->errorCallback.lock();
    const auto workers = callback ? callback->environment().workers : nullptr;
    if (!workers || !workers->run([self = shared_from_this(), attempt] { self->finishServing(attempt); }))
        finishServing(attempt);
}

void VSService::finishServing(const std::shared_ptr<Attempt> &attempt)
{
    {
        std::scoped_lock lock(attempt->mutex);
        if (attempt->connection && !attempt->connection->isValid())
            qCDebug(lcConsole) << "connection of" << name() << "ended:" << attempt->connection->endReason();
    }
    VSLog::appendLog(QStringLiteral("Run loop finished"));
    endAttempt(attempt, attempt->errorCallback.lock());
}

void VSService::endAttempt(const std::shared_ptr<Attempt> &attempt, const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    attempt->phase = Attempt::Phase::Ended;
    bool current = false;
    {
        std::scoped_lock lock(m_mutex);
        current = m_attempt == attempt;
        if (current) {
            m_attempt.reset();
            m_proxy.reset();
        } else if (m_attempt) {
            attempt->superseded = true;
        }
    }
    if (current)
        m_isConnected = false;
    if (current || !attempt->superseded)
        m_runLoopRunning = false;
    attempt->drop();
    if (!attempt->superseded && errorCallback) {
        if (const auto accounting = errorCallback->environment().accounting)
            accounting->agentGone(m_id);
        setupReconnectTimer(errorCallback, attempt->epoch);
    }
}

void VSService::setupReconnectTimer(const std::shared_ptr<VSErrorCallback> &errorCallback, quint64 epoch)
{
    quint64 generation = 0;
    {
        std::scoped_lock lock(m_mutex);
        if (m_isConnected || epoch != m_epoch)
            return;
        generation = ++m_reconnectGeneration;
    }
    VSLog::appendLog(QStringLiteral("Attempting to reconnect to %@ in 8 seconds..."), name());
    const auto channel = errorCallback->environment().channel;
    if (!channel)
        return;
    channel->schedule(kReconnectDelay, [weak = weak_from_this(), generation, errorCallback] {
        const auto self = weak.lock();
        if (!self)
            return;
        {
            std::scoped_lock lock(self->m_mutex);
            if (generation != self->m_reconnectGeneration)
                return;   // dropped, or replaced by a newer one
            ++self->m_reconnectGeneration;
            if (self->m_isConnected || (self->m_attempt && !self->m_attempt->stopped))
                return;   // connected or connecting meanwhile
        }
        self->connectOnThread(errorCallback);
    });
}

void VSService::dropTimers()
{
    std::scoped_lock lock(m_mutex);
    ++m_reconnectGeneration;
    ++m_timeoutGeneration;
}

void VSService::disconnect()
{
    VSLog::appendLog(QStringLiteral("Disconnecting %@..."), name());
    stopProgressSpinner();
    m_isConnected = false;
    std::shared_ptr<Attempt> attempt;
    {
        std::scoped_lock lock(m_mutex);
        ++m_reconnectGeneration;
        ++m_timeoutGeneration;
        attempt = std::move(m_attempt);
        m_proxy.reset();
    }
    if (attempt) {
        attempt->stop();   // pending calls fail now
        endServing(attempt);   // a serving attempt ends here; a connecting one once its work sees it
    }
    VSLog::appendLog(QStringLiteral("Disconnected"));
}

void VSService::invalidate(bool notify)
{
    bool busy = false;
    {
        std::scoped_lock lock(m_mutex);
        ++m_epoch;   // the thread that serves now arms no reconnect when it ends
        ++m_reconnectGeneration;
        ++m_timeoutGeneration;
        busy = m_attempt != nullptr;
    }
    if (m_isConnected || busy)
        disconnect();
    VSLog::appendLog(QStringLiteral("Invalidating %@..."), name());
    stopProgressSpinner();
    const auto callback = errorCallback();
    if (!callback)
        return;
    if (const auto accounting = callback->environment().accounting)
        accounting->agentGone(m_id);
    if (notify && callback->environment().notifications)
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::serviceInvalidated, {}, shared_from_this()}, true);
}

void VSService::invalidateAfterGoodbye()
{
    m_goodbye = true;
    invalidate();
}

void VSService::resumeReconnecting(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    quint64 epoch = 0;
    {
        std::scoped_lock lock(m_mutex);
        epoch = m_epoch;
    }
    if (errorCallback)
        setupReconnectTimer(errorCallback, epoch);
}

void VSService::ping()
{
    const RemoteProxyPtr proxy = proxyObject();
    if (!proxy)
        return;
    try {
        if (proxy->respondsToSelector(QByteArrayLiteral("ping"))) {
            proxy->call(QByteArrayLiteral("ping"));
            m_isConnected = true;
        }
    } catch (const std::exception &) {
        setIsConnected(false);
    }
}

void VSService::setIsConnected(bool connected)
{
    m_isConnected = connected;
    if (connected)
        return;
    std::shared_ptr<Attempt> attempt;
    {
        std::scoped_lock lock(m_mutex);
        attempt = m_attempt;
    }
    if (attempt)
        endServing(attempt);
}

// ---- configuration -------------------------------------------------------------------------

RemoteObjectPtr VSService::backChannelObject()
{
    const auto callback = errorCallback();
    return callback ? callback->remoteObjectForService(shared_from_this()) : nullptr;
}

RemoteObjectPtr VSService::remoteSelf()
{
    std::scoped_lock lock(m_mutex);
    if (!m_remoteSelf) {
        m_remoteSelf = RemoteObject::create(QStringLiteral("VSService"));
        m_remoteSelf->add(
            QByteArrayLiteral("processConfiguration:"),
            [weak = weak_from_this()](const QVariantList &arguments) {
                if (const auto self = weak.lock())
                    self->processConfiguration(arguments.value(0));
                return QVariant();
            },
            RemoteObject::Call::OneWay);
    }
    return m_remoteSelf;
}

void VSService::fetchInitialConfiguration(bool startTimeout)
{
    startProgressSpinner();
    try {
        const RemoteProxyPtr proxy = proxyObject();
        if (!proxy || !proxy->respondsToSelector(kFetchSelector)) {
            VSLog::appendLog(QStringLiteral("Error: proxy object does not respond to selector %@."),
                             QString::fromLatin1(kFetchSelector));
            setIsConnected(false);
            return;
        }
        setErrorCode(0);
        if (startTimeout) {
            quint64 generation = 0;
            {
                std::scoped_lock lock(m_mutex);
                generation = ++m_timeoutGeneration;
            }
            if (const auto callback = errorCallback(); callback && callback->environment().channel)
                callback->environment().channel->schedule(kConfigurationTimeout, [weak = weak_from_this(), generation] {
                    if (const auto self = weak.lock())
                        self->connectionTimedOut(generation);
                });
        }
        proxy->send(kFetchSelector, {QVariant::fromValue(remoteSelf())});
    } catch (const std::exception &e) {
        VSException::logException(e, "-[VSService fetchInitialConfiguration:]");
        setIsConnected(false);
    }
}

void VSService::connectionTimedOut(quint64 generation)
{
    {
        std::scoped_lock lock(m_mutex);
        if (generation != m_timeoutGeneration)
            return;
        ++m_timeoutGeneration;
    }
    VSLog::appendLog(QStringLiteral("Connection timed out for %@."), hostName());
    stopProgressSpinner();
    setErrorCode(2008);
    postConnectionFailedMessage();
}

// Applied where the call is served (the serving pool, in the order the agent sent its
// configurations): applying waits for nothing, it only stores and hands notices on.
void VSService::processConfiguration(const QVariant &configuration)
{
    const auto callback = errorCallback();
    {
        std::scoped_lock lock(m_mutex);
        ++m_timeoutGeneration;
    }
    QVariantMap stored;
    if (configuration.typeId() != QMetaType::QVariantMap) {
        VSLog::appendLog(QStringLiteral("No dictionary found"));
        stored = configDict();
    } else {
        stored = configuration.toMap();
        bool needsIcon = false;
        bool learnedHostName = false;
        {
            std::scoped_lock lock(m_mutex);
            m_configDict = stored;
            if (m_hostName.isEmpty() && stored.value(QStringLiteral("preferredHostName")).typeId() == QMetaType::QString) {
                m_hostName = stored.value(QStringLiteral("preferredHostName")).toString();
                learnedHostName = !m_hostName.isEmpty();
            }
            needsIcon = m_icon.isEmpty();
        }
        if (const auto channel = callback ? callback->environment().channel : nullptr; learnedHostName && channel) {
            channel->post([weak = weak_from_this()] {
                if (auto self = weak.lock(); self && self->delegate())
                    self->delegate()->serviceLearnedHostName(self);
            });
        }
        m_needsMaintenance = boolOf(stored.value(QStringLiteral("maintenanceRequested")));
        const qint64 version = integerOf(stored.value(QStringLiteral("version")));
        if (callback && version > 0 && version < callback->environment().minClientVersion)
            setErrorCode(2006);
        const qint64 mdwkVersion = integerOf(stored.value(QStringLiteral("mdwkVersion")));
        if (callback && mdwkVersion < callback->environment().minMdwkVersion)
            setErrorCode(2007);
        if (needsIcon)
            runConnecting(errorCallback(), [self = shared_from_this()] { self->setServiceIcon(); });
    }

    const auto channel = callback ? callback->environment().channel : nullptr;
    if (integerOf(stored.value(QStringLiteral("version"))) >= kUpdateCountVersion && channel) {
        const bool hasCount = stored.contains(QStringLiteral("availableUpdateCount"));
        const QDateTime date = stored.value(QStringLiteral("availableUpdateCountLastUpdate")).toDateTime();
        const bool fresh = date.isValid() && date.secsTo(QDateTime::currentDateTimeUtc()) < kFreshUpdateCountSeconds;
        if (hasCount && fresh) {
            channel->post([weak = weak_from_this(), count = stored.value(QStringLiteral("availableUpdateCount")),
                           host = hostName()] {
                if (auto self = weak.lock(); self && self->delegate())
                    self->delegate()->setSoftwareUpdateCount(count, host);
            });
        } else if (!fresh && !m_updateCountAsked.exchange(true)) {
            // Asked once per connection: an agent whose count cannot be taken answers with a new
            // configuration that still lacks it, and asking again would never end.
            channel->post([weak = weak_from_this()] {
                if (auto self = weak.lock(); self && self->delegate())
                    self->delegate()->updateSoftwareUpdateCountForItem(self);
            });
        }
    }
    if (callback && stored.contains(QStringLiteral("minAdminVersion"))
        && integerOf(stored.value(QStringLiteral("minAdminVersion"))) > callback->environment().bundleVersion
        && callback->environment().notifications) {
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::adminOutdated, {}, shared_from_this()});
    }
    stopProgressSpinner();
    if (stored.contains(QStringLiteral("selfCrashLog")) && channel) {
        channel->post([weak = weak_from_this(), log = stored.value(QStringLiteral("selfCrashLog")).toString()] {
            if (auto self = weak.lock(); self && self->delegate())
                self->delegate()->displayCrashDialogForClient(self, log);
        });
    }
}

ClientRow VSService::row() const
{
    ClientRow row;
    std::shared_ptr<VSServiceGroup> group;
    {
        std::scoped_lock lock(m_mutex);
        row.id = m_id;
        row.name = m_name;
        row.hostName = m_hostName;
        row.manualIP = m_manualIP;
        row.port = m_port;
        row.isManual = m_isManual;
        row.icon = m_icon;
        row.configuration = m_configDict;
        group = m_parent.lock();
    }
    row.ipAddress = ipAddress();
    row.isConnected = isConnected();
    row.needsMaintenance = needsMaintenance();
    row.isProcessing = isProcessing();
    row.enabled = enabled();
    row.errorCode = errorCode();
    row.trust = trustRefusal();
    if (group)
        row.groupName = group->name();
    return row;
}

// ---- fields --------------------------------------------------------------------------------

QString VSService::name() const
{
    std::scoped_lock lock(m_mutex);
    return m_name;
}

void VSService::setName(const QString &name)
{
    std::scoped_lock lock(m_mutex);
    m_name = name;
}

QString VSService::hostName() const
{
    std::scoped_lock lock(m_mutex);
    return m_hostName;
}

void VSService::setHostName(const QString &hostName)
{
    std::scoped_lock lock(m_mutex);
    m_hostName = hostName;
}

QByteArray VSService::icon() const
{
    std::scoped_lock lock(m_mutex);
    return m_icon;
}

void VSService::setIcon(const QByteArray &icon)
{
    std::scoped_lock lock(m_mutex);
    m_icon = icon;
}

QString VSService::manualIP() const
{
    std::scoped_lock lock(m_mutex);
    return m_manualIP;
}

int VSService::port() const
{
    std::scoped_lock lock(m_mutex);
    return m_port;
}

bool VSService::isManual() const
{
    std::scoped_lock lock(m_mutex);
    return m_isManual;
}

std::optional<ResolvedService> VSService::netService() const
{
    std::scoped_lock lock(m_mutex);
    return m_netService;
}

QVariantMap VSService::configDict() const
{
    std::scoped_lock lock(m_mutex);
    return m_configDict;
}

QStringList VSService::availableHostNames() const
{
    std::scoped_lock lock(m_mutex);
    return m_availableHostNames;
}

void VSService::setAvailableHostNames(const QStringList &names)
{
    std::scoped_lock lock(m_mutex);
    m_availableHostNames = names;
}

RemoteProxyPtr VSService::proxyObject() const
{
    std::scoped_lock lock(m_mutex);
    return m_proxy;
}

std::shared_ptr<VSServiceGroup> VSService::parent() const
{
    std::scoped_lock lock(m_mutex);
    return m_parent.lock();
}

void VSService::setParent(const std::shared_ptr<VSServiceGroup> &group)
{
    std::scoped_lock lock(m_mutex);
    m_parent = group;
}

VSServiceDelegate *VSService::delegate() const
{
    std::scoped_lock lock(m_mutex);
    return m_delegate;
}

void VSService::setDelegate(VSServiceDelegate *delegate)
{
    std::scoped_lock lock(m_mutex);
    m_delegate = delegate;
}

void VSService::setErrorCode(int code)
{
    m_errorCode = code;
    if (code == 0)
        return;
    QVariantMap info{{QStringLiteral("errorcode"), code}};
    const QString host = hostName();
    if (!host.isEmpty())
        info.insert(QStringLiteral("hostname"), host);
    if (const auto callback = errorCallback(); callback && callback->environment().notifications)
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::postLocalError, info, shared_from_this()});
}

QString VSService::keyName() const
{
    std::scoped_lock lock(m_mutex);
    if (m_isManual) {
        const bool ipv6 = m_manualIP.contains(QLatin1Char(':'));
        return (ipv6 ? QLatin1Char('[') + m_manualIP + QLatin1Char(']') : m_manualIP) + QLatin1Char(':')
            + QString::number(m_port);
    }
    if (m_netService && !m_netService->hostName.isEmpty())
        return m_netService->hostName;
    return m_hostName;
}

QString VSService::keyFingerprint() const
{
    const auto callback = errorCallback();
    const auto keys = callback ? callback->environment().workstationKeys : nullptr;
    const auto pinned = keys ? keys->pinnedKey(keyName()) : std::nullopt;
    return pinned ? RemoteIdentity::fingerprintOf(*pinned) : QString();
}

void VSService::reportChangedKey(const QByteArray &presented)
{
    const auto callback = errorCallback();
    const auto keys = callback ? callback->environment().workstationKeys : nullptr;
    const auto pinned = keys ? keys->pinnedKey(keyName()) : std::nullopt;
    if (!pinned)
        return;
    const QString text = formatTextOf(
        QStringLiteral("The key of %@ has changed: %@ was pinned, %@ was presented. The workstation is refused until "
                       "it is removed from the list."),
        keyName(), RemoteIdentity::fingerprintOf(*pinned), RemoteIdentity::fingerprintOf(presented));
    VSLog::appendLog(QStringLiteral("%@"), text);
    const QString host = hostName();
    callback->addStringToQueue(text, host.isEmpty() ? keyName() : host);
}

void VSService::setTrustRefusal(TrustRefusal trust)
{
    const auto before = TrustRefusal(m_trust.exchange(int(trust)));
    if (trust != TrustRefusal::ConsoleNotAuthorized || before == trust)
        return;
    const auto callback = errorCallback();
    if (!callback)
        return;
    const QString clientName = name();
    const QString text = formatTextOf(
        QStringLiteral("%@ does not authorise this console: its key is not among the consoles the workstation "
                       "serves. Add this console's key (About Mendwick Network Admin, Copy Key) to "
                       "\"AuthorizedConsoles\" in /etc/mendwick/settings.plist on the workstation."),
        clientName.isEmpty() ? keyName() : clientName);
    VSLog::appendLog(QStringLiteral("%@"), text);
    const QString host = hostName();
    callback->addStringToQueue(text, host.isEmpty() ? keyName() : host);
}

QString VSService::ipAddress() const
{
    const auto service = netService();
    if (!service)
        return {};
    for (const QHostAddress &address : service->addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = address.toString();
        if (text.size() > 7)
            return text;
    }
    return {};
}

int VSService::compareTitle(const QString &otherName) const
{
    const int order = QString::compare(name(), otherName, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool VSService::matchesHostName(const QString &hostname) const
{
    if (hostname.isEmpty())
        return false;
    const QString wanted = withFinalDot(hostname);
    std::scoped_lock lock(m_mutex);
    if (!m_hostName.isEmpty() && withFinalDot(m_hostName) == wanted)
        return true;
    for (const QString &other : m_availableHostNames) {
        if (!other.isEmpty() && withFinalDot(other) == wanted)
            return true;
    }
    return false;
}

// ---- row state -----------------------------------------------------------------------------

void VSService::startProgressSpinner()
{
    m_isProcessing = true;
    refreshServiceView();
}

void VSService::stopProgressSpinner()
{
    m_isProcessing = false;
    refreshServiceView();
}

void VSService::refreshServiceView()
{
    if (const auto callback = errorCallback(); callback && callback->environment().notifications)
        // Names the client, so that its row alone is redrawn.
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::serviceRefresh, {}, weak_from_this().lock()});
}

void VSService::postConnectionFailedMessage()
{
    if (const auto callback = errorCallback(); callback && callback->environment().notifications)
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::serviceConnectFailed, {}, shared_from_this()});
}

// ---- icons ---------------------------------------------------------------------------------

QString VSService::cacheDirectory()
{
    const QString path = VSLocalPaths::cacheDirectory(true) + QStringLiteral("/Mendwick Network Admin");
    QDir().mkpath(path);
    return path;
}

QByteArray VSService::fetchServiceIcon()
{
    const QString host = hostName();
    if (host.isEmpty())
        return {};
    const QByteArray cached = ServiceIcons::lookup(ServiceIcons::Cache::Small, host);
    if (ServiceIcons::isImage(cached)) {
        VSLog::appendLog(QStringLiteral("Getting cached icon for service %@..."), name());
        return cached;
    }
    VSLog::appendLog(QStringLiteral("Getting remote icon for service %@..."), name());
    const RemoteProxyPtr proxy = proxyObject();
    if (!proxy)
        return {};
    try {
        if (!proxy->respondsToSelector(QByteArrayLiteral("computerIcon")))
            return {};
        const QVariant answer = proxy->call(QByteArrayLiteral("computerIcon"));
        if (answer.typeId() != QMetaType::QByteArray || !ServiceIcons::isImage(answer.toByteArray()))
            return {};   // no picture: not kept, so the next fetch asks again
        ServiceIcons::store(ServiceIcons::Cache::Small, host, answer.toByteArray());
        return answer.toByteArray();
    } catch (const std::exception &e) {
        VSException::logException(e, "-[VSService fetchServiceIcon]");
        return {};
    }
}

void VSService::setServiceIcon()
{
    const QByteArray icon = fetchServiceIcon();
    if (!icon.isEmpty())
        setIcon(icon);
    refreshServiceView();
}

QString VSService::registeredName(const QString &host, const QString &txtName)
{
    const QString name = !txtName.isEmpty() ? txtName : QStringLiteral("MDWKNetClient - ") + withFinalDot(host);
    return name.left(63);
}
