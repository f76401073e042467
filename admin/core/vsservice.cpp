/*
 * Runs one client's connection to its workstation's agent and keeps the row data the console shows
 * for it. connectBody() tries up to three ways to the agent on a pool thread, asks for the
 * configuration, hands over the back-channel object and leaves the attempt to endServing(). The
 * configuration arrives in processConfiguration(), which stores it and posts notices to the main
 * thread. Fields sit behind the lock of m_state, connection state in m_connection, whose attempts,
 * epochs and generations let late callbacks and timers be ignored. An ended attempt may arm a
 * reconnect, which starts again at connectOnThread().
 */
#include "vsservice.h"

#include "agentselector.h"
#include "check.h"
#include "consolelog_p.h"
#include "consolenotification.h"
#include "errorobject.h"
#include "mainthreadchannel.h"
#include "nameregistry.h"
#include "propertylist.h"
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

// The default threshold is warnings, so the debug line in finishServing() appears only when this
// category is enabled.
Q_LOGGING_CATEGORY(lcConsole, "mdwk.console", QtWarningMsg)

using namespace std::chrono_literals;

namespace {
// The agent's calls into the console are served on the process's serving pool, in order per
// connection: a connected workstation holds no thread of its own.
constexpr auto kServing = RemoteConnection::Serving::Shared;
// The log line in setupReconnectTimer() spells out "8 seconds", so it has to change together with
// this value.
constexpr auto kReconnectDelay = 8s;
// Runs from the moment fetchInitialConfiguration() arms the timeout until processConfiguration()
// is called with anything at all.
constexpr auto kConfigurationTimeout = 15s;
// Below this configuration version the update count is neither taken from the configuration nor
// asked for.
constexpr qint64 kUpdateCountVersion = 1030;
// One day: a count that is 86399 s old is still taken, one that is 86400 s old is not.
constexpr qint64 kFreshUpdateCountSeconds = 86400;

const QByteArray kFetchSelector = AgentSelector::fetchInitialConfiguration.name();

// Atomic, so that clients created at the same moment on different threads still get different ids.
// The id stands for the client in the run accounting and in its row.
std::atomic<quint64> g_nextId{1};

/// Why a connection failed, in the log and on the system console. The reason may be the peer's
/// (a host name from the network, an exception it raised): it is a value, with its line breaks
/// and other control characters escaped, never a format or a line of its own.
void logConnectionException(const QString &reason)
{
    VSLog::appendLog(QStringLiteral("Connection exception: %@"), reason);
    writeToSystemConsole(formatTextOf(QStringLiteral("Connection exception: %@"),
                                      PropertyList::escapedControlCharacters(reason)));
}

// "mac.local" and "mac.local." both give "mac.local.", so names differing only in the final dot
// compare equal. An empty host would become ".", which is why matchesHostName() and connectBody()
// test for empty names first.
QString withFinalDot(const QString &host)
{
    return host.endsWith(QLatin1Char('.')) ? host : host + QLatin1Char('.');
}

// The first IPv4 address of the service whose text is longer than 7 characters.
QString ipv4AddressOf(const std::optional<ResolvedService> &service)
{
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
} // namespace

// Copies the values out of the search's object, so the client can keep them in its locked state
// and needs no reference to that object afterwards.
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

// Nothing is started here: connecting uses shared_from_this(), which works only once a shared
// pointer owns the object. The factory functions below therefore start the work after
// construction.
VSService::VSService(const std::shared_ptr<VSErrorCallback> &errorCallback)
    : m_id(g_nextId.fetch_add(1)), m_connection(errorCallback)
{
}

VSService::~VSService() = default;

std::shared_ptr<VSService> VSService::serviceWithNetService(const ResolvedService &service,
                                                            const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    auto client = std::shared_ptr<VSService>(new VSService(errorCallback));
    client->update([&](State &state) {
        state.name = service.name;
        state.hostName = service.hostName;
        state.port = service.port;
        state.netService = service;
    });
    client->startProgressSpinner();
    // Set before connecting starts: connectBody() and processConfiguration() fetch an icon from
    // the agent only while the field is empty, so a model icon found here saves that round trip.
    if (!service.txtRecord.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Getting TXT record..."));
        const auto entries = VSNetService::dictionaryFromTXTRecordData(service.txtRecord);
        if (entries.contains(QStringLiteral("model"))) {
            const QByteArray icon = ServiceIcons::iconForMacModel(QString::fromUtf8(entries.value(QStringLiteral("model"))));
            if (!icon.isEmpty())
                client->update([&](State &state) { state.icon = icon; });
        }
    }
    client->connectOnThread(errorCallback);
    return client;
}

std::shared_ptr<VSService> VSService::serviceWithName(const QString &name, const QString &hostname, const QString &ip,
                                                      int port, const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    auto client = std::shared_ptr<VSService>(new VSService(errorCallback));
    client->update([&](State &state) {
        state.name = name;
        state.hostName = hostname;
        state.manualIP = ip;
        // This flag selects the typed address for ways (b) and (c) in connectBody(), and makes
        // keyNameOf() pin the key under address and port instead of a host name.
        state.isManual = true;
        state.port = port;
    });
    client->startProgressSpinner();
    client->connectOnThread(errorCallback);
    return client;
}

// Restores a client without connecting it or giving it an error callback, so its notices go
// nowhere until one is set. The positions in "objects" must match toArchive(): name, host name,
// icon. A missing position gives an invalid variant and thus an empty field. The connected flag is
// only the archived value; no attempt stands behind it.
std::shared_ptr<VSService> VSService::fromArchive(const QVariantMap &archive)
{
    auto client = std::shared_ptr<VSService>(new VSService);
    const QVariantList objects = archive.value(QStringLiteral("objects")).toList();
    client->update([&](State &state) {
        state.name = objects.value(0).toString();
        state.hostName = objects.value(1).toString();
        state.icon = objects.value(2).toByteArray();
        state.port = int(integerOf(archive.value(QStringLiteral("port"))));
        state.needsMaintenance = boolOf(archive.value(QStringLiteral("needsMaintenance")));
        state.enabled = false;
    });
    client->m_connection.setConnected(boolOf(archive.value(QStringLiteral("isConnected"))));
    return client;
}

QVariantMap VSService::toArchive() const
{
    // One copy of the state, so the archived fields belong together even if another thread changes
    // them meanwhile.
    const State state = this->state();
    return {{QStringLiteral("objects"), QVariantList{state.name, state.hostName, state.icon}},
            {QStringLiteral("port"), state.port},
            {QStringLiteral("isConnected"), connection().connected},
            {QStringLiteral("needsMaintenance"), state.needsMaintenance}};
}

// Runs work that may wait for an agent. False means that the body was not taken: there was no
// callback, no pool, or the pool refused. startAttempt() must react to that; for the icon fetches
// it only means that no icon is fetched now.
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
    // Only a connected client is taken down first. One that is still connecting keeps its attempt,
    // because startAttempt() then gets none from begin().
    if (connection().connected)
        disconnect();
    startAttempt(errorCallback);
}

void VSService::startAttempt(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    const auto attempt = m_connection.begin(errorCallback);
    if (!attempt)
        return;   // an attempt is under way; it ends in a connection or a reconnect
    // The strong reference keeps the client alive while the work is queued and running, so
    // connectBody() can use its members throughout.
    const bool queued = runConnecting(errorCallback, [self = shared_from_this(), attempt, errorCallback] {
        self->connectBody(attempt, errorCallback);
    });
    // The work never ran, so nothing else would end this attempt. Left in place, it would look
    // like an attempt under way and keep later calls from starting one.
    if (!queued)
        m_connection.abandon(attempt);
}

// Tries one host and port and returns true only when the agent has answered a round trip and
// m_connection has adopted its proxy. failureCode is written only when connectTo() itself fails,
// so the caller's initial value survives other failures. Failures of the way "name" are not logged
// as connection exceptions, since the other ways follow it.
bool VSService::tryConnect(const std::shared_ptr<Attempt> &attempt, const QString &host, quint16 port,
                           const QString &way, int *failureCode)
{
    const auto callback = errorCallback();
    const std::shared_ptr<WorkstationKeys> keys = callback ? callback->environment().workstationKeys : nullptr;
    // Read once, so the key is checked and pinned under the same name even if the client's fields
    // change while the connection is being made.
    const QString pinnedAs = keyName();
    RemoteConnection::Options options;
    if (callback) {
        options.settings = callback->environment().connectionSettings;
        options.identity = callback->environment().identity;
    }
    options.serving = kServing;
    // Only the end of the connection tried last counts: an earlier way's may come late.
    const int tried = ++attempt->ways;
    // The references are weak because the attempt keeps the connection and the connection keeps
    // this callback; strong ones would form a cycle. Example: the name way is number 1 and the
    // socket way number 2, so a late end of the first compares 2 with 1 and is ignored.
    options.onEnded = [weak = weak_from_this(), weakAttempt = std::weak_ptr<Attempt>(attempt), tried] {
        const auto self = weak.lock();
        const auto ended = weakAttempt.lock();
        if (self && ended && ended->ways == tried)
            self->endServing(ended);
    };
    // The workstation must show the key pinned for it; the first one it shows is pinned below.
    const auto presented = std::make_shared<QByteArray>();
    // The key goes into shared storage because the code below needs it after a refusal, when there
    // is no connection to ask for its peer key.
    options.checkPeer = [keys, pinnedAs, presented](const QByteArray &key) -> Result<void> {
        *presented = key;
        // Without a key store every peer is refused. The branch below tests keys as well, so this
        // refusal is not reported as a changed key.
        if (!keys)
            return Failure{QStringLiteral("the console keeps no workstation keys"), EKEYREJECTED};
        return keys->check(pinnedAs, key);
    };
    auto connection = RemoteConnection::connectTo(host, port, options);
    if (!connection.ok() && connection.failure().code == EKEYREJECTED && keys && !presented->isEmpty()) {
        // Stops the whole search, not just this way: connectBody() tries no further way or address
        // once a key has been refused.
        attempt->keyRefused = true;
        setTrustRefusal(TrustRefusal::KeyChanged);
        reportChangedKey(*presented);
    } else if (!connection.ok() && connection.failure().code == EACCES) {
        // The agent ended the handshake: it does not list this console's key.
        setTrustRefusal(TrustRefusal::ConsoleNotAuthorized);
    }
    if (!connection.ok()) {
        if (failureCode)
            *failureCode = connection.failure().code;
        if (way != QLatin1String("name"))
            logConnectionException(connection.failure().what);
        return false;
    }
    const QByteArray key = connection.value()->peerKey();
    // Must be read before pin(), after which a pinned key would be found on first contact too.
    // keys is used without a test because checkPeer refuses the peer when there are none.
    const bool firstContact = !keys->pinnedKey(pinnedAs);
    // Only a conflict with an already pinned key refuses the connection. A key that merely could
    // not be stored is logged, and the connection goes on.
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
    // The proxy is taken before the connection is moved into the attempt, where disconnect() can
    // reach it. The stopped test has to follow keep(): a stop that came earlier found no
    // connection to close, and is noticed here instead.
    RemoteProxyPtr proxy = connection.value()->rootProxy();
    attempt->keep(std::move(connection).value());
    if (attempt->stopped) {
        attempt->drop();
        return false;
    }
    // One round trip that proves the link and learns the agent's operations, so that no call of
    // this connection asks again (an older agent that gives no table is asked each time).
    if (const Result<bool> learned = proxy->tryLearnOperations(); !learned) {
        attempt->drop();
        if (way != QLatin1String("name"))
            logConnectionException(VSException::reasonOf(learned.failure()));
        return false;
    }
    // Cleared only after the agent has answered. An attempt that fails for another reason, such as
    // an unreachable host, leaves the last refusal showing in the row.
    setTrustRefusal(TrustRefusal::None);
    return m_connection.adoptProxy(attempt, std::move(proxy));
}

// The body of one attempt, run on a pool thread. Each early exit must go through endAttempt() or
// finishServing(), because that is where the attempt is closed and a reconnect may be armed; a
// plain return would leave the client without a further attempt. On success it returns while the
// attempt is serving, and endServing() finishes it later.
void VSService::connectBody(const std::shared_ptr<Attempt> &attempt, const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    if (attempt->stopped) {   // disconnected while it waited for the pool
        endAttempt(attempt, errorCallback);
        return;
    }
    // The ways to the agent, read once: one attempt tries one consistent set of them.
    const State fields = state();
    const int servicePort = fields.port;
    startProgressSpinner();
    VSLog::appendLog(QStringLiteral("Connecting to %@..."), fields.name);

    bool connected = false;
    bool failureNoticeDue = true;
    const auto &service = fields.netService;
    const bool manual = fields.isManual;
    if (!manual && !service) {
        VSLog::appendLog(QStringLiteral("Net service not found."));
        stopProgressSpinner();
        // Nothing was tried, so no failure message is posted. The attempt still ends through the
        // common path below.
        failureNoticeDue = false;
    } else {
        const QString &fieldHost = fields.hostName;
        // The name from the search wins over the client's own field; a manual client has no
        // service and uses the field.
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
            // The registered name serves only to find the port. The connection goes to the
            // client's own host name field, so this way is skipped when that field is empty, even
            // if the service names a host.
            if (port.ok() && !fieldHost.isEmpty())
                connected = tryConnect(attempt, fieldHost, port.value(), QStringLiteral("name"));
        }
        // Way (b): the host (or typed address) and port.
        int hostFailure = 0;
        if (!connected && !attempt->stopped && !attempt->keyRefused) {
            const QString target = manual ? fields.manualIP : dottedHost;
            VSLog::appendLog(QStringLiteral("Trying to connect to host %@:%i"), target, servicePort);
            // The range is tested before the port is narrowed to 16 bits, where 65537 would turn
            // into 1. If this way is not tried, hostFailure stays 0 and does not count as an
            // unknown host.
            if (!target.isEmpty() && servicePort > 0 && servicePort <= 65535)
                connected = tryConnect(attempt, target, quint16(servicePort), QStringLiteral("socket"), &hostFailure);
        }
        // Way (c): each address, when there is more than one (or the typed one). One address is
        // tried too when the system could not look the host's name up (a resolver that does not
        // know the .local names the search announces): it is then the only way to the agent.
        const bool hostUnknown = hostFailure == ENXIO;
        if (!connected && !attempt->stopped && !attempt->keyRefused) {
            VSLog::appendLog(QStringLiteral("Unable to connect; trying alternate addresses..."));
            QList<QHostAddress> addresses = service ? service->addresses : QList<QHostAddress>();
            if (manual) {
                VSLog::appendLog(QStringLiteral("Connection is manual."));
                // Text that is not a numeric address gives a null address whose protocol is
                // neither IPv4 nor IPv6, so the loop below logs it and passes over it.
                addresses = {QHostAddress(fields.manualIP)};
            }
            if (addresses.size() > 1 || manual || hostUnknown) {
                for (const QHostAddress &address : std::as_const(addresses)) {
                    // Tested again before each address, since a disconnect or a refused key may
                    // have come while the previous one was being tried.
                    if (attempt->stopped || attempt->keyRefused)
                        break;
                    if (address.protocol() != QAbstractSocket::IPv4Protocol
                        && address.protocol() != QAbstractSocket::IPv6Protocol) {
                        VSLog::appendLog(QStringLiteral("The address family is unknown"));
                        continue;
                    }
                    if (servicePort <= 0 || servicePort > 65535) {
                        VSLog::appendLog(QStringLiteral("Error creating socket port."));
                        continue;
                    }
                    if ((connected = tryConnect(attempt, address.toString(), quint16(servicePort), QStringLiteral("address"))))
                        break;
                }
            }
        }
    }

    // Comes before the failure handling, so that a connection ended on request does not post
    // "connection failed".
    if (attempt->stopped) {
        endAttempt(attempt, errorCallback);
        return;
    }
    if (!connected) {
        if (failureNoticeDue) {
            stopProgressSpinner();
            m_connection.setConnected(false);
            VSLog::appendLog(QStringLiteral("Unable to connect"));
            postConnectionFailedMessage();
        }
        endAttempt(attempt, errorCallback);
        return;
    }
    if (!connection().proxy) {
        stopProgressSpinner();
        VSLog::appendLog(QStringLiteral("Unable to get proxy. Connection failed."));
        m_connection.setConnected(false);
        postConnectionFailedMessage();
        endAttempt(attempt, errorCallback);
        return;
    }

    VSLog::appendLog(QStringLiteral("Proxy found. Connection successful."));
    VSLog::appendLog(QStringLiteral("Connected; starting run loop"));
    // Connected before the first call goes out: the configuration may arrive, and a caller may
    // end the connection, while this thread still waits for the answers below. A new connection
    // may ask for the update count once more. An attempt that a disconnect took meanwhile does
    // not mark the client connected: it ends here.
    if (!m_connection.markServing(attempt)) {
        // The phase leaves Connecting before finishing, so a later endServing() cannot claim the
        // attempt and finish it a second time.
        attempt->phase = Attempt::Phase::Ended;
        finishServing(attempt);
        return;
    }
    // Goes to the pool because fetching an icon waits for the agent, while this thread still has
    // to ask for the configuration.
    if (state().icon.isEmpty())
        runConnecting(errorCallback, [self = shared_from_this()] { self->setServiceIcon(); });
    // A failure in here calls setIsConnected(false). As the phase is still Connecting,
    // endServing() then only leaves its mark in endWanted, and endDue() below picks it up.
    fetchInitialConfiguration(true);
    // The proxy is read again, because the call above may have ended the connection. An agent that
    // does not offer the selector is simply not given the object, and a failure is logged without
    // ending the connection.
    if (const RemoteProxyPtr proxy = connection().proxy) {
        const QByteArray selector = AgentSelector::setErrorCallback.name();
        Result<void> sent;
        if (const Result<bool> served = proxy->tryRespondsToSelector(selector); !served)
            sent = served.failure();
        else if (served.value())
            sent = proxy->trySend(selector, {QVariant::fromValue(errorCallback->remoteObjectForService(shared_from_this()))});
        if (!sent)
            VSException::logFailure(sent.failure(), "-[VSService connect:]");
    }
    if (const auto channel = errorCallback->environment().channel) {
        // The delegate is read and called on the main thread. The weak reference lets a client
        // that has gone by then drop the notice instead of being kept alive by it.
        channel->post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                if (const auto delegate = self->state().delegate)
                    delegate->serviceConnected(self);
        });
    }

    // From here the remote layer serves the agent's calls; whatever ends the connection finishes
    // the attempt. An end asked for while this was still connecting is taken up here.
    const auto endDue = [&] { return attempt->endWanted || attempt->stopped || !connection().connected; };
    auto connecting = Attempt::Phase::Connecting;
    // The exchange succeeds only from Connecting, so exactly one side takes the attempt onward. If
    // an end is already due, the attempt never enters Serving and is finished here.
    if (endDue() || !attempt->phase.compare_exchange_strong(connecting, Attempt::Phase::Serving)) {
        attempt->phase = Attempt::Phase::Ended;
        finishServing(attempt);
        return;
    }
    // Closes the gap between the test and the exchange above. An end asked for in between saw
    // Connecting, set endWanted and could claim nothing, so it would be lost without this second
    // look. claimEnd() keeps this thread and a concurrent endServing() from both finishing.
    if (endDue() && attempt->claimEnd(Attempt::Phase::Serving))
        finishServing(attempt);
}

void VSService::endServing(const std::shared_ptr<Attempt> &attempt)
{
    // Must be set before the claim. If the claim fails because connectBody() has not switched to
    // Serving yet, this mark is what its second look finds.
    attempt->endWanted = true;
    // Still connecting: the connecting work ends it. Already ended: nothing more to do.
    if (!attempt->claimEnd(Attempt::Phase::Serving))
        return;
    // Finished on the pool: the caller may be serving a call of this very connection, or hold
    // locks of its own.
    const auto callback = attempt->errorCallback.lock();
    const auto workers = callback ? callback->environment().workers : nullptr;
    // If no pool takes the work, it is done on the calling thread, so that the attempt does not
    // stay open.
    if (!workers || !workers->run([self = shared_from_this(), attempt] { self->finishServing(attempt); }))
        finishServing(attempt);
}

// To be called once per attempt, by whoever claimed its end or moved its phase to Ended. The inner
// block releases the attempt's mutex before endAttempt() goes on to drop the connection.
void VSService::finishServing(const std::shared_ptr<Attempt> &attempt)
{
    {
        std::scoped_lock lock(attempt->mutex);
        if (attempt->connection && !attempt->connection->isValid())
            qCDebug(lcConsole) << "connection of" << state().name << "ended:" << attempt->connection->endReason();
    }
    VSLog::appendLog(QStringLiteral("Run loop finished"));
    endAttempt(attempt, attempt->errorCallback.lock());
}

// m_connection.end() decides whether a reconnect is due. The run accounting hears that the agent
// has gone only in that case; invalidate() tells it separately. Without an error callback nothing
// is armed, as the reconnect takes its channel from there.
void VSService::endAttempt(const std::shared_ptr<Attempt> &attempt, const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    const bool armsReconnect = m_connection.end(attempt);
    attempt->drop();
    if (armsReconnect && errorCallback) {
        if (const auto accounting = errorCallback->environment().accounting)
            accounting->agentGone(m_id);
        setupReconnectTimer(errorCallback, attempt->epoch);
    }
}

void VSService::setupReconnectTimer(const std::shared_ptr<VSErrorCallback> &errorCallback, quint64 epoch)
{
    // The epoch tells which stretch of the client's life the request belongs to; m_connection may
    // refuse it, and then no timer is scheduled.
    const auto generation = m_connection.armReconnect(epoch);
    if (!generation)
        return;
    VSLog::appendLog(QStringLiteral("Attempting to reconnect to %@ in 8 seconds..."), state().name);
    const auto channel = errorCallback->environment().channel;
    if (!channel)
        return;
    // The timer is not cancelled when it becomes pointless. It fires after 8 s and asks
    // takeReconnect() whether its generation still counts, so an outdated one does nothing. The
    // client is held weakly and may go away during the wait.
    channel->schedule(kReconnectDelay, [weak = weak_from_this(), generation = *generation, errorCallback] {
        const auto self = weak.lock();
        if (self && self->m_connection.takeReconnect(generation))
            self->connectOnThread(errorCallback);
    });
}

// Does not wait for the end of the attempt: a serving one is normally finished on the pool and a
// connecting one by connectBody(), so either may still be winding up when this returns.
void VSService::disconnect()
{
    VSLog::appendLog(QStringLiteral("Disconnecting %@..."), state().name);
    stopProgressSpinner();
    if (const auto attempt = m_connection.disconnect()) {
        attempt->stop();   // pending calls fail now
        endServing(attempt);   // a serving attempt ends here; a connecting one once its work sees it
    }
    VSLog::appendLog(QStringLiteral("Disconnected"));
}

// Disconnects if m_connection asks for it, then tells the run accounting that the agent has gone.
// With notify false the serviceInvalidated notification is left out, and without an error callback
// the accounting is not told either.
void VSService::invalidate(bool notify)
{
    if (m_connection.invalidate())
        disconnect();
    VSLog::appendLog(QStringLiteral("Invalidating %@..."), state().name);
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
    // Recorded first, so that the disconnect set off by invalidate() already finds the goodbye.
    m_connection.setGoodbye();
    invalidate();
}

void VSService::resumeReconnecting(const std::shared_ptr<VSErrorCallback> &errorCallback)
{
    // There is no attempt to take an epoch from here, so the current one is used.
    if (errorCallback)
        setupReconnectTimer(errorCallback, m_connection.epoch());
}

// Waits for the agent's answer, so it can block. An agent without the ping operation leaves the
// state as it is; a good answer marks the client connected; a failure, whether in asking for the
// operation or in calling it, marks it disconnected and ends its attempt.
void VSService::ping()
{
    const RemoteProxyPtr proxy = connection().proxy;
    if (!proxy)
        return;
    const QByteArray selector = AgentSelector::ping.name();
    const Result<bool> served = proxy->tryRespondsToSelector(selector);
    if (served && !served.value())
        return;
    if (served && proxy->tryCall(selector))
        m_connection.setConnected(true);
    else
        setIsConnected(false);
}

// Besides changing the flag, this ends the attempt that the change hands back. The failure paths
// of connectBody() set the flag through m_connection directly, because they call endAttempt()
// themselves.
void VSService::setIsConnected(bool connected)
{
    if (const auto attempt = m_connection.setConnected(connected))
        endServing(attempt);
}

// ---- configuration -------------------------------------------------------------------------

RemoteObjectPtr VSService::backChannelObject()
{
    const auto callback = errorCallback();
    return callback ? callback->remoteObjectForService(shared_from_this()) : nullptr;
}

// The object the agent sends its configuration to, made on first use and then kept. It refers to
// the client weakly, because the client's m_connection keeps the object and a strong reference
// would close a cycle.
RemoteObjectPtr VSService::remoteSelf()
{
    if (auto kept = m_connection.remoteSelf())
        return kept;
    auto made = RemoteObject::create(QStringLiteral("VSService"));
    made->add(
        QByteArrayLiteral("processConfiguration:"),
        [weak = weak_from_this()](const QVariantList &arguments) {
            if (const auto self = weak.lock())
                self->processConfiguration(arguments.value(0));
            return QVariant();
        },
        RemoteObject::Call::OneWay);
    return m_connection.keepRemoteSelf(made);   // the first one made, when two threads raced
}

// Sends the request only: the configuration comes back as a separate processConfiguration: call on
// the object passed along. Each failure marks the client disconnected, which also ends a serving
// attempt.
void VSService::fetchInitialConfiguration(bool startTimeout)
{
    static constexpr char kMethod[] = "-[VSService fetchInitialConfiguration:]";
    startProgressSpinner();
    const RemoteProxyPtr proxy = connection().proxy;
    // A missing proxy is treated like an agent that lacks the operation: it is logged and the
    // client is marked disconnected.
    const Result<bool> served = proxy ? proxy->tryRespondsToSelector(kFetchSelector) : Result<bool>(false);
    if (!served) {
        VSException::logFailure(served.failure(), kMethod);
        setIsConnected(false);
        return;
    }
    if (!served.value()) {
        VSLog::appendLog(QStringLiteral("Error: proxy object does not respond to selector %@."),
                         QString::fromLatin1(kFetchSelector));
        setIsConnected(false);
        return;
    }
    // Clears what an earlier round left behind, such as a 2008 from a time-out. Code 0 posts no
    // notification.
    setErrorCode(0);
    if (startTimeout) {
        // Armed before the request is sent, because the answer may arrive on another thread before
        // trySend() returns, and dropTimeout() must then find the timeout in place.
        const quint64 generation = m_connection.armTimeout();
        if (const auto callback = errorCallback(); callback && callback->environment().channel)
            callback->environment().channel->schedule(kConfigurationTimeout, [weak = weak_from_this(), generation] {
                if (const auto self = weak.lock())
                    self->connectionTimedOut(generation);
            });
    }
    if (const Result<void> sent = proxy->trySend(kFetchSelector, {QVariant::fromValue(remoteSelf())}); !sent) {
        VSException::logFailure(sent.failure(), kMethod);
        setIsConnected(false);
    }
}

// Does nothing when the generation no longer counts, for example because a configuration came in
// time. Otherwise it sets the error code and posts the failure message but leaves the connection
// open, so a late configuration is still applied.
void VSService::connectionTimedOut(quint64 generation)
{
    if (!m_connection.takeTimeout(generation))
        return;
    VSLog::appendLog(QStringLiteral("Connection timed out for %@."), state().hostName);
    stopProgressSpinner();
    setErrorCode(2008);
    postConnectionFailedMessage();
}

// Applied where the call is served (the serving pool, in the order the agent sent its
// configurations): applying waits for nothing, it only stores and hands notices on.
void VSService::processConfiguration(const QVariant &configuration)
{
    const auto callback = errorCallback();
    // Before the type test: even an answer that is no dictionary shows that the agent responded.
    m_connection.dropTimeout();
    QVariantMap stored;
    if (configuration.typeId() != QMetaType::QVariantMap) {
        VSLog::appendLog(QStringLiteral("No dictionary found"));
        // Falls back to the last stored configuration, so the update count and console version
        // checks below work on known values. The fields and the agent's version checks are left
        // alone.
        stored = state().configDict;
    } else {
        stored = configuration.toMap();
        bool needsIcon = false;
        bool learnedHostName = false;
        // The configuration, the host name it names and the maintenance flag it carries change
        // in one step: a reader sees all of them from one configuration.
        const bool maintenance = boolOf(stored.value(QStringLiteral("maintenanceRequested")));
        update([&](State &state) {
            state.configDict = stored;
            if (state.hostName.isEmpty()
                && stored.value(QStringLiteral("preferredHostName")).typeId() == QMetaType::QString) {
                // Fills an empty host name only; a name from the search or the user is not
                // replaced by what the agent prefers.
                state.hostName = stored.value(QStringLiteral("preferredHostName")).toString();
                learnedHostName = !state.hostName.isEmpty();
            }
            state.needsMaintenance = maintenance;
            needsIcon = state.icon.isEmpty();
        });
        if (const auto channel = callback ? callback->environment().channel : nullptr; learnedHostName && channel) {
            channel->post([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    if (const auto delegate = self->state().delegate)
                        delegate->serviceLearnedHostName(self);
            });
        }
        const qint64 version = integerOf(stored.value(QStringLiteral("version")));
        // A version of 0 or less is not judged, whereas mdwkVersion below has no such exception: 0
        // is under any positive minimum and gives 2007. When both checks fail, both errors are
        // posted and 2007 is the code that stays in the state.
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
        // A missing date is invalid and so not fresh. A fresh date with a count passes the count
        // on; a fresh date without one does nothing; a date 90000 s old makes the console ask the
        // agent, whether or not a count came along.
        const bool fresh = date.isValid() && date.secsTo(QDateTime::currentDateTimeUtc()) < kFreshUpdateCountSeconds;
        if (hasCount && fresh) {
            // The count and host are copied into the task, so the main thread gets the values of
            // this configuration even if a newer one is stored before it runs.
            channel->post([weak = weak_from_this(), count = stored.value(QStringLiteral("availableUpdateCount")),
                           host = state().hostName] {
                if (auto self = weak.lock())
                    if (const auto delegate = self->state().delegate)
                        delegate->setSoftwareUpdateCount(count, host);
            });
        } else if (!fresh && m_connection.firstUpdateCountAsk()) {
            // Asked once per connection: an agent whose count cannot be taken answers with a new
            // configuration that still lacks it, and asking again would never end.
            channel->post([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    if (const auto delegate = self->state().delegate)
                        delegate->updateSoftwareUpdateCountForItem(self);
            });
        }
    }
    // The agent may demand a minimum console build. With a bundleVersion of 1200, a demand of 1250
    // posts the notice and one of 1200 does not.
    if (callback && stored.contains(QStringLiteral("minAdminVersion"))
        && integerOf(stored.value(QStringLiteral("minAdminVersion"))) > callback->environment().bundleVersion
        && callback->environment().notifications) {
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::adminOutdated, {}, shared_from_this()});
    }
    stopProgressSpinner();
    if (stored.contains(QStringLiteral("selfCrashLog")) && channel) {
        channel->post([weak = weak_from_this(), log = stored.value(QStringLiteral("selfCrashLog")).toString()] {
            if (auto self = weak.lock())
                if (const auto delegate = self->state().delegate)
                    delegate->displayCrashDialogForClient(self, log);
        });
    }
}

// The fields come from a single copy of the state and so fit together. The connected flag and the
// group name are read separately and may be slightly newer.
ClientRow VSService::row() const
{
    const State state = this->state();
    ClientRow row;
    row.id = m_id;
    row.name = state.name;
    row.hostName = state.hostName;
    row.ipAddress = ipv4AddressOf(state.netService);
    row.manualIP = state.manualIP;
    row.port = state.port;
    row.isManual = state.isManual;
    row.icon = state.icon;
    row.isConnected = connection().connected;
    row.needsMaintenance = state.needsMaintenance;
    row.isProcessing = state.isProcessing;
    row.enabled = state.enabled;
    row.errorCode = state.errorCode;
    row.trust = state.trust;
    row.configuration = state.configDict;
    // The group is held weakly; once it has gone, the row's group name stays empty.
    if (const auto group = state.parent.lock())
        row.groupName = group->state().name;
    return row;
}

// ---- fields --------------------------------------------------------------------------------

void VSService::setErrorCode(int code)
{
    // Code and host name are handled under one lock, and the notification is posted after it is
    // released, so a receiver can read this client's state. Repeating a nonzero code posts again.
    const QString host = m_state.withLock([code](State &state) {
        state.errorCode = code;
        return state.hostName;
    });
    if (code == 0)
        return;
    QVariantMap info{{QStringLiteral("errorcode"), code}};
    if (!host.isEmpty())
        info.insert(QStringLiteral("hostname"), host);
    if (const auto callback = errorCallback(); callback && callback->environment().notifications)
        callback->environment().notifications->post(
            ConsoleNotification{ConsoleNotificationName::postLocalError, info, shared_from_this()});
}

QString VSService::keyName() const
{
    return m_state.withLock([](const State &state) { return keyNameOf(state); });
}

QString VSService::keyNameOf(const State &state)
{
    if (state.isManual) {
        const bool ipv6 = state.manualIP.contains(QLatin1Char(':'));
        return (ipv6 ? QLatin1Char('[') + state.manualIP + QLatin1Char(']') : state.manualIP) + QLatin1Char(':')
            + QString::number(state.port);
    }
    if (state.netService && !state.netService->hostName.isEmpty())
        return state.netService->hostName;
    return state.hostName;
}

// Empty when no key is pinned, when the console keeps no keys, or when the error callback is gone.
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
    const State fields = state();
    const QString pinnedAs = keyNameOf(fields);
    const auto pinned = keys ? keys->pinnedKey(pinnedAs) : std::nullopt;
    // Without a pinned key there is nothing to compare, so nothing is reported. Past this point
    // callback is set, since the keys came from it.
    if (!pinned)
        return;
    const QString text = formatTextOf(
        QStringLiteral("The key of %@ has changed: %@ was pinned, %@ was presented. The workstation is refused until "
                       "it is removed from the list."),
        pinnedAs, RemoteIdentity::fingerprintOf(*pinned), RemoteIdentity::fingerprintOf(presented));
    // The text goes in as an argument, because the names in it could contain percent signs that
    // would otherwise be read as placeholders.
    VSLog::appendLog(QStringLiteral("%@"), text);
    callback->addStringToQueue(text, fields.hostName.isEmpty() ? pinnedAs : fields.hostName);
}

void VSService::setTrustRefusal(TrustRefusal trust)
{
    // The exchange returns the previous value, so the text below is queued only when the state
    // changes to ConsoleNotAuthorized. Otherwise each reconnect to the same workstation would
    // queue it again. KeyChanged has its own report in reportChangedKey().
    const auto before = m_state.withLock([trust](State &state) { return std::exchange(state.trust, trust); });
    if (trust != TrustRefusal::ConsoleNotAuthorized || before == trust)
        return;
    const auto callback = errorCallback();
    if (!callback)
        return;
    const State fields = state();
    const QString text = formatTextOf(
        QStringLiteral("%@ does not authorise this console: its key is not among the consoles the workstation "
                       "serves. Add this console's key (About Mendwick Network Admin, Copy Key) to "
                       "\"AuthorizedConsoles\" in /etc/mendwick/settings.plist on the workstation."),
        fields.name.isEmpty() ? keyNameOf(fields) : fields.name);
    VSLog::appendLog(QStringLiteral("%@"), text);
    callback->addStringToQueue(text, fields.hostName.isEmpty() ? keyNameOf(fields) : fields.hostName);
}

QString VSService::ipAddress() const
{
    return ipv4AddressOf(state().netService);
}

// QString::compare() promises only the sign of its result, so it is reduced to -1, 0 or 1. Case is
// ignored: "alpha" against "Beta" gives -1.
int VSService::compareTitle(const QString &otherName) const
{
    const int order = QString::compare(state().name, otherName, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Compares with the final dot added to both sides, so "mac.local" matches "mac.local."; case still
// counts, and "mac" does not match "mac.local". The names are copied under the lock and compared
// outside it.
bool VSService::matchesHostName(const QString &hostname) const
{
    if (hostname.isEmpty())
        return false;
    const QString wanted = withFinalDot(hostname);
    const auto [own, others] = m_state.withLock([](const State &state) {
        return std::pair(state.hostName, state.availableHostNames);
    });
    if (!own.isEmpty() && withFinalDot(own) == wanted)
        return true;
    for (const QString &other : others) {
        if (!other.isEmpty() && withFinalDot(other) == wanted)
            return true;
    }
    return false;
}

// ---- row state -----------------------------------------------------------------------------

void VSService::startProgressSpinner()
{
    // A plain flag, not a counter: one stop ends the spinner however many starts came before.
    update([](State &state) { state.isProcessing = true; });
    refreshServiceView();
}

void VSService::stopProgressSpinner()
{
    update([](State &state) { state.isProcessing = false; });
    refreshServiceView();
}

// Uses weak_from_this().lock(), which gives null where shared_from_this() would throw if no shared
// pointer owns the client.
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

// Looks in the cache by host name first and asks the agent only on a miss, which can block on its
// answer. Without a host name there is no cache key, and the result is empty without asking.
QByteArray VSService::fetchServiceIcon()
{
    const State fields = state();
    const QString &host = fields.hostName;
    if (host.isEmpty())
        return {};
    const QByteArray cached = ServiceIcons::lookup(ServiceIcons::Cache::Small, host);
    // A cached entry that is not a picture counts as a miss, so the agent is asked again.
    if (ServiceIcons::isImage(cached)) {
        VSLog::appendLog(QStringLiteral("Getting cached icon for service %@..."), fields.name);
        return cached;
    }
    VSLog::appendLog(QStringLiteral("Getting remote icon for service %@..."), fields.name);
    const RemoteProxyPtr proxy = connection().proxy;
    if (!proxy)
        return {};
    static constexpr char kMethod[] = "-[VSService fetchServiceIcon]";
    const QByteArray selector = AgentSelector::computerIcon.name();
    const Result<bool> served = proxy->tryRespondsToSelector(selector);
    if (!served) {
        VSException::logFailure(served.failure(), kMethod);
        return {};
    }
    if (!served.value())
        return {};
    const Result<QVariant> answer = proxy->tryCall(selector);
    if (!answer) {
        VSException::logFailure(answer.failure(), kMethod);
        return {};
    }
    if (answer->typeId() != QMetaType::QByteArray || !ServiceIcons::isImage(answer->toByteArray()))
        return {};   // no picture: not kept, so the next fetch asks again
    ServiceIcons::store(ServiceIcons::Cache::Small, host, answer->toByteArray());
    return answer->toByteArray();
}

// An empty result keeps the icon the client already has; the row is refreshed in either case.
void VSService::setServiceIcon()
{
    const QByteArray icon = fetchServiceIcon();
    if (!icon.isEmpty())
        update([&](State &state) { state.icon = icon; });
    refreshServiceView();
}

// The name from the TXT record wins; otherwise it is built from the host. The prefix takes 16 of
// the 63 characters, so at most 47 of the dotted host remain. The result must equal the name the
// agent registered, or the port lookup in connectBody() finds nothing.
QString VSService::registeredName(const QString &host, const QString &txtName)
{
    const QString name = !txtName.isEmpty() ? txtName : QStringLiteral("MDWKNetClient - ") + withFinalDot(host);
    return name.left(63);
}
