// Service vending (the listening port, the registered name, starts, stops and restarts), the
// Bonjour publication of the port, and the local callback connection.
#include "vendingarea.h"

#include "agentidentity.h"
#include "childprocess.h"
#include "clientpreferences.h"
#include "netserviceerror.h"
#include "networkprofile.h"
#include "remoteconnection.h"
#include "remoteserver.h"
#include "serialworker.h"
#include "systemconsole.h"
#include "systemtools.h"
#include "vserrorcallbackobj.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vsmdwkserverprotocol.h"
#include "vsnetservice.h"
#include "vssysinfo.h"

#include <QHostAddress>
#include <QTimer>

#include <cerrno>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// The lowest port a preference may choose; 1024 and below count as no custom port.
constexpr int kLowestCustomPort = 1025;
constexpr int kHighestPort = 65535;
// Registered names are cut to this many characters.
constexpr int kNameLimit = 63;

/// A preference read "as an integer": numbers and booleans, and texts that hold a whole number.
qint64 integerValue(const QVariant &value, bool *isInteger = nullptr)
{
    // Stays false for a type that is not handled below. The answer is then 0, so a missing
    // preference compared with 1 reads as switched off.
    bool ok = false;
    qint64 result = 0;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        result = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
        // Spaces around the number are allowed, but the rest must be a whole number: " 8080 "
        // gives 8080, while "80a" and "1.5" fail and give 0.
        result = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    // Lets a caller tell a real 0 from a value that is no integer, since both return 0.
    if (isInteger)
        *isInteger = ok;
    return ok ? result : 0;
}
constexpr int kStandInPort = 35011;
// How often and how long apart a restart tries to listen on the port the agent had.
constexpr int kRebindAttempts = 8;
constexpr auto kRebindPause = 250ms;
} // namespace

// Nothing listens yet: startService queues the first start. Starts, stops and restarts run one
// after another on m_service, which is why m_server and m_freePort need no lock there. The
// listening data has one because the main thread reads it too, and the publication object belongs
// to the main thread.
VendingArea::VendingArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AgentPreferences> preferences,
                         std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                         std::shared_ptr<TimeOutRule> timeOuts, RemoteObjectPtr root, Hooks hooks,
                         std::chrono::milliseconds replyTimeout, std::chrono::milliseconds requestTimeout)
    : m_consoles(std::move(consoles)),
      m_preferences(std::move(preferences)),
      m_state(std::move(state)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts)),
      m_root(std::move(root)),
      m_hooks(std::move(hooks)),
      m_replyTimeout(replyTimeout),
      m_requestTimeout(requestTimeout),
      m_service(std::make_unique<SerialWorker>(QStringLiteral("agent-service")))
{
}

// Queued jobs and the server's hooks hold a bare this, so they must have ended before the members
// go.
VendingArea::~VendingArea()
{
    shutDown();
}

// Returns before anything listens. The queue keeps the order of calls, so a stop asked for after
// this start also runs after it.
void VendingArea::startService()
{
    m_service->post([this] { startServiceNow(); });
}

// Waits its turn behind a start or restart that is already running and does not shorten a
// restart's pause; quit is what does that.
void VendingArea::stopService()
{
    m_service->post([this] { stopServiceNow(); });
}

void VendingArea::reconnectWithTimeInterval(double seconds)
{
    if (m_state->isQuitting())
        return;   // nothing starts again once the agent quits
    // Fractions are cut off: 10.9 waits 10 seconds, which is also the number shown in the status.
    const int whole = int(seconds);
    // A failing start calls this from the service thread itself. Because the restart is queued, it
    // begins after that start has returned.
    m_service->post([this, whole] { reconnectOnThread(whole); });
}

// The function passed in runs on the service thread, after the stop is complete. The quitting
// state is not set here; startServiceNow and reconnectWithTimeInterval read it to hold back
// further starts.
void VendingArea::quit(std::function<void()> then)
{
    // A restart waiting on the service thread gives up its wait; no start follows it.
    m_service->cancelDelays();
    m_service->post([this, then = std::move(then)] {
        stopServiceNow();
        then();
    });
}

void VendingArea::shutDown()
{
    // The service thread finishes its job (its waits for the main thread end at once, the
    // channel being closed) and stops; what is posted from now on is dropped.
    m_service->stop();
    // What still runs when the agent goes without a disconnect first.
    if (m_callbackServer)
        m_callbackServer->stop();
    // The server goes before the object it serves, so no request can reach an object that is
    // already gone. The service thread has stopped by now, which lets this thread touch both.
    m_callbackServer.reset();
    m_errCallbackObj.reset();
    if (m_server)
        m_server->stop();
    m_server.reset();
    // The name is withdrawn after the server has stopped. It is empty if no start ever came as far
    // as registering.
    if (const QString name = listening().pdoName; !name.isEmpty())
        m_names.withdrawName(name);
    // Deleted directly, not by way of the main thread's queue as withdrawPublication does it,
    // because that channel is already closed.
    delete m_netService.data();
}

// Answers 0 for "no custom port", and the start then lets the system choose. With the switch at 1,
// "8080" gives 8080, while 1024, 70000 and "80a" give 0. The range is tested on the 64-bit value,
// so a huge number cannot wrap into a valid port.
int VendingArea::portFromPreferences(const QVariant &customPortSet, const QVariant &customPort)
{
    if (integerValue(customPortSet) != 1)
        return 0;
    bool isInteger = false;
    const qint64 port = integerValue(customPort, &isInteger);
    return isInteger && port >= kLowestCustomPort && port <= kHighestPort ? int(port) : 0;
}

void VendingArea::startServiceNow()
{
    // Tested when the job runs, not just when it was queued, since the agent may have begun to
    // quit in between.
    if (m_state->isQuitting())
        return;
    m_timeOuts->run("-[AppController startService]", [&] {
        m_state->updateStatus(QStringLiteral("Starting up..."));
        loadSettings();
        const int port = portFromPreferences(m_preferences->objectForPreferenceDictionaryKey(QStringLiteral("customPortSet")),
                                             m_preferences->objectForPreferenceDictionaryKey(QStringLiteral("customPort")));
        if (port != 0)
            VSLog::appendLog(QStringLiteral("Custom port set to %i"), port);
        // A failed start has scheduled its restart; nothing is announced for a port nobody serves.
        const bool vending = startVendingOnPort(port);
        // The port is announced unless disableBonjour reads as exactly 1; a missing preference
        // reads as 0 and leaves the announcement on.
        if (vending && integerValue(m_preferences->objectForPreferenceDictionaryKey(QStringLiteral("disableBonjour"))) != 1)
            publishService();
        // Started even when vending failed, so programs on this computer can still deliver their
        // reports while the agent retries.
        startCallbackVending();
    });
}

void VendingArea::loadSettings()
{
    m_timeOuts->run("-[AppController loadSettings]", [&] {
        VSLog::appendLog(QStringLiteral("Loading settings..."));
        const QVariant showIcon = m_preferences->objectForPreferenceDictionaryKey(ClientPreference::showMenuBarIcon);
        bool isNumber = false;
        // A text is not taken as a number here, even "0". The icon is hidden by a real 0 or false
        // alone; a missing preference shows it.
        const qint64 shown = showIcon.typeId() == QMetaType::QString ? 1 : integerValue(showIcon, &isNumber);
        if (!(isNumber && shown == 0)) {
            m_workers->mainThread().postAndWait(m_hooks.showMenuBar);
        }
        const QVariant count = m_preferences->objectForPreferenceDictionaryKey(QStringLiteral("availableUpdateCount"));
        const QVariant when = m_preferences->objectForPreferenceDictionaryKey(QStringLiteral("availableUpdateCountLastUpdate"));
        // A value that is not a date is passed on as an invalid date, while the count goes on as
        // it was stored.
        m_state->setAvailableUpdateCount(count, when.typeId() == QMetaType::QDateTime ? when.toDateTime() : QDateTime());
    });
}

// True means that the server listens and its name is registered. Each path that returns false has
// asked for a restart in 10 seconds first, so the caller need not do so. Port 0 stands for a port
// of the system's choice.
bool VendingArea::startVendingOnPort(int port)
{
    m_workers->mainThread().postAndWait([this] { m_hooks.statusBar(false); });
    VSLog::appendLog(QStringLiteral("Starting vending..."));
    VSLog::appendLog(QStringLiteral("Creating port..."));

    // A preference that is not a text counts as no chosen interface. The lookup then returns at
    // once without running a program.
    const QVariant mac = m_preferences->objectForPreferenceDictionaryKey(QStringLiteral("selectedMACAddress"));
    const QString macAddress = mac.typeId() == QMetaType::QString ? mac.toString() : QString();
    const std::optional<QVariantMap> interface = networkInterfaceWithMACAddress(macAddress);
    const QString ip4Address = interface ? interface->value(QStringLiteral("ip4Address")).toString() : QString();
    const QString bsdName = interface ? interface->value(QStringLiteral("bsdName")).toString() : QString();
    // Kept for publishService, which announces on this interface. It is set before the address is
    // known to be usable and is empty for any interface.
    m_listening.withLock([&](Listening &listening) { listening.bsdName = bsdName; });

    QHostAddress address(QHostAddress::Any);
    // A chosen interface that has no IPv4 address at the moment does not stop the start: the agent
    // then listens on all addresses.
    if (!macAddress.isEmpty() && !ip4Address.isEmpty()) {
        m_listening.withLock([&](Listening &listening) { listening.ipAddress = ip4Address; });
        VSLog::appendLog(QStringLiteral("Attempting to listen on address %@:%i with interface %@"), ip4Address, port,
                         interface->value(QStringLiteral("name")));
        address = QHostAddress(ip4Address);
    } else {
        // An address left from an earlier start would otherwise still appear in the status and in
        // the published entries.
        m_listening.withLock([](Listening &listening) { listening.ipAddress.clear(); });
        VSLog::appendLog(QStringLiteral("Listening on any address."));
        if (port != 0)
            VSLog::appendLog(QStringLiteral("Listening on port %i."), port);
    }

    // Returns false so that a failing step can leave with one statement. What is half started is
    // not taken down here; the restart begins with a full stop.
    auto unableToConnect = [this] {
        m_state->updateStatus(QStringLiteral("Unable to connect. Retrying in 10 seconds..."));
        writeToSystemConsole(QStringLiteral("Unable to create connection. Retrying in 10 seconds..."));
        reconnectWithTimeInterval(10.0);
        return false;
    };

    // The workstation proves itself with its own key and serves only the consoles listed in the
    // machine settings.
    const auto identity = ProgramKeys::load(ProgramKeys::kAgent);
    // Without the key no socket is opened at all.
    if (!identity) {
        VSLog::appendLog(QStringLiteral("Unable to load the workstation's key: %@"), identity.errorText());
        return unableToConnect();
    }
    VSLog::appendLog(QStringLiteral("Workstation key %@"), identity.value()->fingerprint());
    RemoteServer::Options options;
    options.settings.replyTimeout = m_replyTimeout;
    options.settings.requestTimeout = m_requestTimeout;
    options.reusePort = true;
    options.identity = identity.value();
    // The gate itself is captured, not this, so the check of a peer does not go through the area.
    options.acceptPeer = [gate = m_consoleGate](const QByteArray &key, const QString &peer) {
        return gate->accept(key, peer);
    };
    // A listening socket that fails is this start's end: the service starts again.
    const quint64 generation = ++m_serverGeneration;
    // The number ties a report to the server it is about. If this start is 3, a later stop makes
    // it 4, and a late report with 3 is ignored by listenerDied.
    options.onListenerDied = [this, generation](const QString &why) { listenerDied(generation, why); };
    auto listen = [&](int on) {
        // Text that is no address leaves the QHostAddress without a protocol, whereas "any
        // address" has one and passes. EINVAL keeps this failure out of the retries below, which
        // wait for EADDRINUSE alone.
        return address.protocol() == QAbstractSocket::UnknownNetworkLayerProtocol
            ? Result<std::unique_ptr<RemoteServer>>(Failure{QStringLiteral("not an address: ") + ip4Address, EINVAL})
            : RemoteServer::listenTcp(address, quint16(on), m_root, options);
    };
    // A restart listens where the consoles knew the agent; the old socket's port may take a
    // moment to come free (or another program may have taken it meanwhile).
    const bool again = port == 0 && m_freePort != 0;
    // With no custom port the first start listens on 0 and the system picks, say, 50123. The next
    // such start asks for 50123 first. A custom port gets a single attempt.
    auto server = listen(again ? m_freePort : port);
    if (again) {
        // Other errors would not pass by waiting, so they leave the loop at once. The listen above
        // counts as the first of eight attempts, which leaves at most seven pauses, 1.75 s
        // together.
        for (int attempt = 1; !server && server.failure().code == EADDRINUSE && attempt < kRebindAttempts; ++attempt) {
            if (!m_service->delay(kRebindPause))
                break;   // the agent is quitting
            server = listen(m_freePort);
        }
        if (!server) {
            VSLog::appendLog(QStringLiteral("Unable to listen on port %i again - %@. Listening on a new port."), m_freePort,
                             server.errorText());
            // A new port is better than no service. It replaces the remembered one below, so later
            // restarts ask for the new port.
            server = listen(0);
        }
    }
    // The requested port is stored first so that a failed start does not leave the port of an
    // earlier server behind. On success the real port replaces it, which differs when 0 was asked
    // for.
    m_listening.withLock([&](Listening &listening) { listening.port = port; });
    if (!server) {
        VSLog::appendLog(QStringLiteral("Error - unable to create socket port."));
        VSLog::appendLog(QStringLiteral("%@"), server.errorText());
        return unableToConnect();
    }
    const int listenPort = server.value()->port();
    m_listening.withLock([&](Listening &listening) { listening.port = listenPort; });
    if (port == 0) {
        // Remembered for system-chosen ports alone; a start on a custom port leaves the earlier
        // number as it is.
        m_freePort = listenPort;
        VSLog::appendLog(QStringLiteral("Listening on port %i."), listenPort);
    }

    VSLog::appendLog(QStringLiteral("Creating connection..."));
    // From here stopVending or shutDown ends the server, apart from the failed registration below,
    // which does so itself.
    m_server = std::move(server).value();

    const QString host = AgentIdentity::hostName();
    QString name = listening().pdoName;
    // The name outlives a stop, so a restart registers the one used before. When it is first
    // built, the prefix takes 16 of the 63 characters and leaves 47 for the host name.
    if (name.isEmpty()) {
        name = QStringLiteral("MDWKNetClient - %1").arg(host).left(kNameLimit);
        m_listening.withLock([&](Listening &listening) { listening.pdoName = name; });
    }
    VSLog::appendLog(QStringLiteral("Registering name %@"), name);
    Result<void> registered = m_names.registerName(name, quint16(listenPort));
    if (!registered) {
        const QString refused = QStringLiteral(
            "Failed to register name - make sure there are no other copies of this application running on this computer.");
        VSLog::appendLog(QStringLiteral("%@"), refused);
        writeToSystemConsole(refused);
        // The unique part stands in front, so the cut at the limit shortens the host name at the
        // end and not what makes the name different. It is stored too, so the next start begins
        // with this name.
        name = QString(generateUUID() + QStringLiteral("MDWKNetClient - ") + host).left(kNameLimit);
        m_listening.withLock([&](Listening &listening) { listening.pdoName = name; });
        VSLog::appendLog(QStringLiteral("Registering name %@"), name);
        registered = m_names.registerName(name, quint16(listenPort));
        if (!registered) {
            VSLog::appendLog(QStringLiteral("%@"), refused);
            writeToSystemConsole(refused);
            // Unregistered, the root object is not served: nothing may answer on this port.
            m_server->stop();
            m_server.reset();
            reconnectWithTimeInterval(10.0);
            return false;
        }
    }

    const QString listenAddress = listening().ipAddress;
    const QString status = listenAddress.isEmpty()
        ? formatTextOf(QStringLiteral("Listening on port %i"), listenPort)
        : formatTextOf(QStringLiteral("Listening on %@:%i"), listenAddress, listenPort);
    // Stored as well as shown: netServiceDidPublish puts it back after a failed publication has
    // replaced the status on display.
    m_listening.withLock([&](Listening &listening) { listening.status = status; });
    m_state->updateStatus(status);
    // Reported as connected only now, when the socket listens and the name is registered.
    m_state->setConnected(true);
    m_workers->mainThread().postAndWait([this] { m_hooks.statusBar(true); });
    return true;
}

void VendingArea::stopServiceNow()
{
    m_timeOuts->run("-[AppController stopService]", [&] {
        // The consoles are told first, while their connections are still up; after stopVending
        // this message could not reach them.
        m_consoles->performErrorCallbackSelector("willDisconnect:", AgentIdentity::hostName());
        // During a relaunch the status on display is left alone, both here and at the end of the
        // stop.
        if (!m_state->isRelaunching())
            m_state->updateStatus(QStringLiteral("Disconnecting..."));
        stopVending();
        stopCallbackVending();
        // Comes after both servers have stopped. It waits for the main thread, so the announcement
        // is gone before a restart goes on.
        withdrawPublication();
        if (!m_state->isRelaunching())
            m_state->updateStatus(QStringLiteral("Disconnected"));
    }, TimeOutRule::OnTimeOut::LogOnly);
}

void VendingArea::stopVending()
{
    m_timeOuts->run("-[AppController stopVending]", [&] {
        m_workers->mainThread().postAndWait([this] { m_hooks.statusBar(false); });
        VSLog::appendLog(QStringLiteral("Stopping vending..."));
        ++m_serverGeneration;   // the death of the server stopped here is no news
        // Cleared so that a publication succeeding late does not bring back a "Listening" status
        // for a server that has stopped.
        m_listening.withLock([](Listening &listening) { listening.status.clear(); });
        if (m_server) {
            m_server->stop();
            m_server.reset();
        }
        if (const QString name = listening().pdoName; !name.isEmpty())
            m_names.withdrawName(name);   // only a name this process holds
        m_state->setConnected(false);
    }, TimeOutRule::OnTimeOut::LogOnly);
}

// The dead server is not destroyed from within its own report. This merely queues a restart or a
// stop, and that job takes it down on the service thread.
void VendingArea::listenerDied(quint64 generation, const QString &why)
{
    if (generation != m_serverGeneration)
        return;
    m_timeOuts->run("-[AppController connectionDidDie:]", [this, &why] {
        const QString text = QStringLiteral("Connection died. Cleaning up...");
        writeToSystemConsole(text);
        VSLog::appendLog(QStringLiteral("%@"), text);
        VSLog::appendLog(QStringLiteral("%@"), why);
        // While the agent quits, reconnectWithTimeInterval would return without doing anything, so
        // the cleaning up is queued as a plain stop.
        if (!m_state->isQuitting())
            reconnectWithTimeInterval(10.0);
        else
            stopService();
    });
}

// Stop, pause and start form one job, so anything queued meanwhile waits until the new start is
// done. Nothing listens during the pause. Only the delay can be cut short, by quit.
void VendingArea::reconnectOnThread(int seconds)
{
    m_timeOuts->run("-[AppController reconnectOnThread:]", [&] {
        m_state->updateStatus(QStringLiteral("Disconnecting..."));
        stopServiceNow();
        const QString waiting = formatTextOf(QStringLiteral("Reconnecting in %d seconds..."), seconds);
        m_state->updateStatus(waiting);
        writeToSystemConsole(waiting);
        if (!m_service->delay(std::chrono::seconds(seconds)))
            return;   // the agent is quitting
        startServiceNow();
    }, TimeOutRule::OnTimeOut::LogOnly);
}

// Finds the IPv4 address that the system's network report gives for a MAC address. Every failure,
// from a missing program to an exception, ends in "none", which makes the caller listen on all
// addresses.
std::optional<QVariantMap> VendingArea::networkInterfaceWithMACAddress(const QString &macAddress)
{
    if (macAddress.isEmpty())
        return std::nullopt;
    try {
        QByteArray output;
        const QString profiler = SystemTools::path(QStringLiteral("system_profiler"));
        // If the program is not found or does not start, the output stays empty, and the parser is
        // left to judge it.
        if (!profiler.isEmpty()) {
            auto child = ChildProcess::start(profiler, {QStringLiteral("SPNetworkDataType"), QStringLiteral("-xml")},
                                             ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
            // The start waits here for the program, with a limit of 10 s.
            if (child)
                output = child.value()->wait(10s).standardOutput;
        }
        const auto entries = NetworkProfile::parse(output);
        if (!entries) {
            VSLog::appendLog(QStringLiteral("%@"), entries.errorText());
            return std::nullopt;
        }
        for (const NetworkProfileEntry &entry : entries.value()) {
            // The MAC addresses are compared as text, so letter case and separators must match the
            // preference exactly.
            if (entry.macAddress != macAddress || entry.name.isEmpty())
                continue;
            const QString ip4 = entry.ipv4Address();
            // An entry without an IPv4 address does not end the search; a later one with the same
            // MAC address may have one. The first that fits is returned.
            if (ip4.isEmpty())
                continue;
            QVariantMap record{{QStringLiteral("name"), entry.displayName()},
                               {QStringLiteral("macAddress"), macAddress},
                               {QStringLiteral("ip4Address"), ip4}};
            // Left out when unknown. The caller reads the absent key as an empty text, which means
            // no particular interface.
            if (!entry.interfaceName.isEmpty())
                record.insert(QStringLiteral("bsdName"), entry.interfaceName);
            return record;
        }
    } catch (const std::exception &e) {
        // An exception must not end the start of the service; it is logged and the lookup counts
        // as having found nothing.
        VSException::logException(e, "-[AppController networkInterfaceWithMACAddress:]");
    }
    return std::nullopt;
}

QString VendingArea::generateUUID()
{
    return VSLocalPaths::uuid();
}

// --- Bonjour publication ---

int VendingArea::publishedPort(int listenPort)
{
    return listenPort >= 1025 && listenPort <= 65535 ? listenPort : kStandInPort;
}

// An empty value leaves its key out altogether. When the agent listens on all addresses there is
// thus no address entry, and if all three are empty, publishService sets no TXT record.
QVariantMap VendingArea::publicationEntries(const QString &model, const QString &address, const QString &name)
{
    QVariantMap entries;
    if (!model.isEmpty())
        entries.insert(QLatin1String(VSMDWKServerProtocol::kTXTModel), model);
    if (!address.isEmpty())
        entries.insert(QLatin1String(VSMDWKServerProtocol::kTXTAddress), address);
    if (!name.isEmpty())
        entries.insert(QLatin1String(VSMDWKServerProtocol::kTXTName), name);
    return entries;
}

void VendingArea::publishService()
{
    // One copy taken under the lock, so port, address, name and interface belong together. The job
    // on the main thread works on copies of these values.
    const Listening listening = this->listening();
    const int port = publishedPort(listening.port);
    const QVariantMap entries = publicationEntries(VSSysInfo::machineType(), listening.ipAddress, listening.pdoName);
    const QString interfaceName = listening.bsdName;
    // The service object lives on the main thread, whose event loop carries its outcome.
    m_workers->mainThread().postAndWait([this, port, entries, interfaceName] {
        // The earlier publication goes before the new one is made, so there is one at a time. On
        // the first start there is none, and deleting null does nothing.
        delete m_netService.data();
        m_publicationFailureReported = false;   // this start's status is not yet the failure's
        if (interfaceName.isEmpty())
            VSLog::appendLog(QStringLiteral("Broadcasting on any interface."));
        else
            VSLog::appendLog(QStringLiteral("Broadcasting on interface %@."), interfaceName);
        auto *service = new VSNetService(QString(), QLatin1String(VSMDWKServerProtocol::kServiceType), QString(), port,
                                         m_workers->observer());
        service->setInterfaceName(interfaceName);
        if (!entries.isEmpty())
            service->setTXTRecordData(VSNetService::dataFromTXTRecordDictionary(entries));
        // The service goes before this area does (shutDown), and its connections with it.
        QObject::connect(service, &VSNetService::didPublish, service, [this] { netServiceDidPublish(); });
        // The comparison drops a failure from a service that has since been replaced; otherwise it
        // could restart an agent whose current publication is well.
        QObject::connect(service, &VSNetService::didNotPublish, service, [this, service](const Failure &why) {
            if (service == m_netService)
                netServiceDidNotPublish(why);
        });
        // Set before publish is called, so a failure reported from within that call already passes
        // the comparison above.
        m_netService = service;
        if (interfaceName.isEmpty())
            VSLog::appendLog(QStringLiteral("Publishing..."));
        service->publish();
    });
}

void VendingArea::withdrawPublication()
{
    m_workers->mainThread().postAndWait([this] {
        // This also ends a pending retry: its timer has the service as context object, and Qt
        // drops the call when that object is gone.
        delete m_netService.data();   // withdraws what it published
        // A later start tells of its own failure again: its status replaced this one's.
        m_publicationFailureReported = false;
    });
}

void VendingArea::netServiceDidPublish()
{
    // An ordinary success needs no new status, as "Listening" is still on display. Just a success
    // after a reported failure restores it, and then only if the server has not been stopped
    // meanwhile.
    if (!m_publicationFailureReported)
        return;
    m_publicationFailureReported = false;
    // The announcement is back: so is the status of the listening service.
    if (const QString status = listening().status; !status.isEmpty())
        m_state->updateStatus(status);
}

void VendingArea::netServiceDidNotPublish(const Failure &why)
{
    m_timeOuts->run("-[AppController netService:didNotPublish:]", [&] {
        // A publication on one interface has no failure notice: an unknown interface or a
        // refusal leaves the agent reachable by address and port only.
        if (!m_netService || !m_netService->interfaceName().isEmpty())
            return;
        const QString text = QStringLiteral("Failed to publish. Retrying in 10 seconds...");
        if (why.code == NetServiceError::kDaemonUnavailable) {
            // Without the DNS-SD daemon a restart would only cut the consoles connected by address
            // every 10 s; the publication alone is tried again until the daemon answers, and the
            // status says so until then.
            if (!m_publicationFailureReported) {
                // Told once for a series of failures; the retries that follow stay silent until
                // the publication succeeds or a new start clears the flag.
                m_state->updateStatus(text);
                writeToSystemConsole(formatTextOf(QStringLiteral("Failed to publish: %@"), why.what));
            }
            m_publicationFailureReported = true;
            // Each failed try sets up the next, so the attempts go on every 10 seconds without
            // touching the listening server.
            QTimer::singleShot(10s, m_netService.data(), [service = m_netService] {
                if (service)
                    service->publish();
            });
            return;
        }
        // Any other failure restarts the whole service. Connected consoles are cut off and have to
        // connect again after the pause.
        m_state->updateStatus(text);
        writeToSystemConsole(formatTextOf(QStringLiteral("Failed to publish: %@"), why.what));
        reconnectWithTimeInterval(10.0);
    });
}

// --- the local callback connection ---

void VendingArea::startCallbackVending()
{
    m_timeOuts->run("-[AppController startCallbackVending]", [&] {
        // A server left from before must stop first, because the object it serves is replaced just
        // below.
        if (m_callbackServer) {
            m_callbackServer->stop();
            m_callbackServer.reset();
        }
        // Turns the requests of local programs into calls of forwardLocalCallback. It must live as
        // long as the server that is given its object.
        m_errCallbackObj = std::make_unique<VSErrorCallbackObj>(
            [this](const QByteArray &selector, const QVariantList &arguments) { forwardLocalCallback(selector, arguments); });
        VSLog::appendLog(QStringLiteral("Starting vending callback..."));
        VSLog::appendLog(QStringLiteral("Creating callback port..."));
        VSLog::appendLog(QStringLiteral("Creating callback connection..."));
        VSLog::appendLog(QStringLiteral("Registering callback name..."));
        // Formed from the effective user id, so the name depends on the user the agent runs as.
        const QString name = VSMDWKServerProtocol::localCallbackName(::geteuid());
        // Only processes of the agent's own user (and root) may connect. A program reports and
        // exits: what it sent before its end is served.
        RemoteServer::Options callbackOptions;
        callbackOptions.serveAfterEnd = true;
        // Its requests are reports that use this area (each console reached within the reply
        // time-out): a stop waits for them to end. The agent sends nothing on these connections.
        callbackOptions.settings.requestTimeout = RemoteSettings::kNoLimit;
        auto server = RemoteServer::listenLocal(name, m_errCallbackObj->object(), callbackOptions);
        if (!server) {
            if (server.failure().code == EADDRINUSE) {
                const QString taken = QStringLiteral("Failed to register callback name - make sure there are no other "
                                                     "copies of this application running on this computer.");
                VSLog::appendLog(QStringLiteral("%@"), taken);
                writeToSystemConsole(taken);
                // Connects to the taken name merely to tell who holds it, for at most 2 s. The
                // answer goes to the system console and changes nothing in what follows.
                RemoteConnection::Options probe;
                probe.settings.connectTimeout = 2s;
                const auto holder = RemoteConnection::connectToLocal(name, probe);
                writeToSystemConsole(formatTextOf(QStringLiteral("Name occupied by %@"),
                                                  holder ? holder.value()->peer() : holder.errorText()));
            } else {
                const QString failed = QStringLiteral("Unable to create callback connection. Retrying in 10 seconds...");
                VSLog::appendLog(QStringLiteral("%@"), failed);
                writeToSystemConsole(failed);
                VSLog::appendLog(QStringLiteral("%@"), server.errorText());
            }
            // Both kinds of failure end in the same retry. It concerns this local connection
            // alone; the service for the consoles keeps running.
            reconnectCallbackWithTimeInterval(10.0);
            return;
        }
        m_callbackServer = std::move(server).value();
    });
}

void VendingArea::stopCallbackVending()
{
    m_timeOuts->run("-[AppController stopCallbackVending]", [&] {
        VSLog::appendLog(QStringLiteral("Stopping callback vending..."));
        ++m_callbackRetryGeneration;   // a retry still pending is void
        if (m_callbackServer) {
            m_callbackServer->stop();   // withdraws the name: it is only ever ours
            m_callbackServer.reset();
        }
        // After the server, for the same reason as in shutDown: requests still running use this
        // object.
        m_errCallbackObj.reset();
    }, TimeOutRule::OnTimeOut::LogOnly);
}

void VendingArea::reconnectCallbackWithTimeInterval(double seconds)
{
    // Must come before the number is read. The stop raises it and so voids an earlier retry; read
    // beforehand, the number would void this retry as well.
    stopCallbackVending();
    const quint64 generation = m_callbackRetryGeneration;
    const auto span = std::chrono::milliseconds(qint64(seconds * 1000));
    // Waiting on the main thread's schedule leaves the service thread free, unlike the pause in
    // reconnectOnThread. The start itself is handed back to the service thread.
    m_workers->mainThread().schedule(span, [this, generation] {
        if (generation != m_callbackRetryGeneration || m_state->isQuitting())
            return;
        m_service->post([this, generation] {
            // Checked a second time because a stop or a quit may have run on the service thread
            // between the timer and this job.
            if (generation == m_callbackRetryGeneration && !m_state->isQuitting())
                startCallbackVending();
        });
    });
}

void VendingArea::forwardLocalCallback(const QByteArray &selector, const QVariantList &arguments)
{
    // On the local connection's serving thread, in the order the program sent them: the reports
    // may wait for consoles, which the main thread never does.
    const QVariant first = arguments.value(0);
    // QVariantList::value gives an invalid value for a missing position, so a report with too few
    // arguments does not read past the end of the list.
    const QVariant second = arguments.value(1);
    m_timeOuts->run("-[VSErrorCallbackObj forward]", [&] {
        // Selectors are compared exactly, colons included, so "postError:" and
        // "postError:userInfo:" are different reports. An unknown selector is passed over without
        // a word. This first one goes to the agent's own hook, the others to the consoles.
        if (selector == "postDisconnect")
            m_hooks.disconnect();
        else if (selector == "postErrorString:")
            m_consoles->postErrorString(first.toString());
        else if (selector == "postError:")
            m_consoles->postError(first);
        else if (selector == "postFinishedTask")
            m_consoles->postFinishedTask();
        else if (selector == "incrementRemoteProgress")
            m_consoles->incrementRemoteProgress();
        else if (selector == "postErrorString:userInfo:")
            m_consoles->postErrorString(first.toString(), second);
        else if (selector == "postError:userInfo:")
            m_consoles->postError(first, second);
    });
}
