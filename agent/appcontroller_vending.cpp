// Service vending: the listening port, the name, starts, stops and restarts.
#include "appcontroller.h"

#include "childprocess.h"
#include "networkprofile.h"
#include "remoteserver.h"
#include "serialworker.h"
#include "systemconsole.h"
#include "systemfacts.h"
#include "systemtools.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QHostAddress>

#include <cerrno>

using namespace std::chrono_literals;

namespace {
// The range accepted for a custom port, both ends included; portFromPreferences turns anything
// outside it into 0.
constexpr int kLowestCustomPort = 1025;
constexpr int kHighestPort = 65535;
// Applies to both forms of the registered name in startVendingOnPort, counted in characters.
constexpr int kNameLimit = 63;

/// A preference read "as an integer": numbers and booleans, and texts that hold a whole number.
qint64 integerValue(const QVariant &value, bool *isInteger = nullptr)
{
    // The flag tells a real 0 from a value that can't be read, since both return 0. " 8080 " gives
    // 8080; "80a", an empty text and a missing value give 0 with the flag false.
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
        result = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    if (isInteger)
        *isInteger = ok;
    return ok ? result : 0;
}
} // namespace

// startService, stopService and reconnectWithTimeInterval only post to m_service. Callers such as
// userLogIn post a stop and then a start, and count on the worker running them in that order.
void AppController::startService()
{
    m_service->post([this] { startServiceNow(); });
}

void AppController::stopService()
{
    m_service->post([this] { stopServiceNow(); });
}

void AppController::reconnectWithTimeInterval(double seconds)
{
    if (m_isQuitting)
        return;   // nothing starts again once the agent quits
    // Fractions are cut off, so 10.9 waits ten seconds.
    const int whole = int(seconds);
    m_service->post([this, whole] { reconnectOnThread(whole); });
}

// Returns 0 unless a custom port is switched on and usable; 0 lets the system choose a free port.
// With the switch at 1, "8080" gives 8080, while 1024 and 70000 give 0.
int AppController::portFromPreferences(const QVariant &customPortSet, const QVariant &customPort)
{
    if (integerValue(customPortSet) != 1)
        return 0;
    bool isInteger = false;
    const qint64 port = integerValue(customPort, &isInteger);
    return isInteger && port >= kLowestCustomPort && port <= kHighestPort ? int(port) : 0;
}

void AppController::startServiceNow()
{
    // Tested again here, because the agent may have begun to quit after this start was posted.
    if (m_isQuitting)
        return;
    try {
        updateStatus(QStringLiteral("Starting up..."));
        // Runs before the port opens, so the menu bar item is set up before startVendingOnPort
        // changes its state.
        loadSettings();
        const int port = portFromPreferences(objectForPreferenceDictionaryKey(QStringLiteral("customPortSet")),
                                             objectForPreferenceDictionaryKey(QStringLiteral("customPort")));
        if (port != 0)
            VSLog::appendLog(QStringLiteral("Custom port set to %i"), port);
        // A failed start has scheduled its restart; nothing is announced for a port nobody serves.
        const bool vending = startVendingOnPort(port);
        if (vending && integerValue(objectForPreferenceDictionaryKey(QStringLiteral("disableBonjour"))) != 1)
            publishService();
        // Runs even if the port could not be opened; the callback side doesn't depend on the
        // result of startVendingOnPort.
        startCallbackVending();
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController startService]");
    }
}

// Has its own catch, so a failure in the settings doesn't keep startServiceNow from opening the
// port.
void AppController::loadSettings()
{
    try {
        VSLog::appendLog(QStringLiteral("Loading settings..."));
        const QVariant showIcon = objectForPreferenceDictionaryKey(QStringLiteral("showMenuBarIcon"));
        bool isNumber = false;
        // Only a number or boolean equal to zero hides the icon. A text, even "0", leaves isNumber
        // false and shows it, as does a missing preference.
        const qint64 shown = showIcon.typeId() == QMetaType::QString ? 1 : integerValue(showIcon, &isNumber);
        if (!(isNumber && shown == 0)) {
            setupIconDict();
            m_mainThread->postAndWait([this] { showMenuBarItem(); });
        }
        const QVariant count = objectForPreferenceDictionaryKey(QStringLiteral("availableUpdateCount"));
        const QVariant when = objectForPreferenceDictionaryKey(QStringLiteral("availableUpdateCountLastUpdate"));
        // A date of another type is replaced by an invalid QDateTime, so the count is still passed
        // on.
        setAvailableUpdateCount(count, when.typeId() == QMetaType::QDateTime ? when.toDateTime() : QDateTime());
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController loadSettings]");
    }
}

// Opens the port, then registers the name, and only then reports itself connected. True means that
// both worked. On the failures handled here a retry in ten seconds has been posted and false is
// returned, so the caller mustn't schedule another.
bool AppController::startVendingOnPort(int port)
{
    m_mainThread->postAndWait([this] { setStatusBarDisconnected(); });
    VSLog::appendLog(QStringLiteral("Starting vending..."));
    VSLog::appendLog(QStringLiteral("Creating port..."));

    const QVariant mac = objectForPreferenceDictionaryKey(QStringLiteral("selectedMACAddress"));
    const QString macAddress = mac.typeId() == QMetaType::QString ? mac.toString() : QString();
    // Empty when no interface was selected, or when the selected one is absent or has no IPv4
    // address; the service then listens on every address.
    const std::optional<QVariantMap> interface = networkInterfaceWithMACAddress(macAddress);
    const QString ip4Address = interface ? interface->value(QStringLiteral("ip4Address")).toString() : QString();
    {
        std::scoped_lock lock(m_stateMutex);
        m_listenBSDName = interface ? interface->value(QStringLiteral("bsdName")).toString() : QString();
    }

    QHostAddress address(QHostAddress::Any);
    if (!macAddress.isEmpty() && !ip4Address.isEmpty()) {
        {
            std::scoped_lock lock(m_stateMutex);
            m_listenIPAddress = ip4Address;
        }
        VSLog::appendLog(QStringLiteral("Attempting to listen on address %@:%i with interface %@"), ip4Address, port,
                         interface->value(QStringLiteral("name")));
        address = QHostAddress(ip4Address);
    } else {
        {
            std::scoped_lock lock(m_stateMutex);
            m_listenIPAddress.clear();
        }
        VSLog::appendLog(QStringLiteral("Listening on any address."));
        if (port != 0)
            VSLog::appendLog(QStringLiteral("Listening on port %i."), port);
    }

    auto unableToConnect = [this] {
        updateStatus(QStringLiteral("Unable to connect. Retrying in 10 seconds..."));
        writeToSystemConsole(QStringLiteral("Unable to create connection. Retrying in 10 seconds..."));
        // The retry is posted to the worker, so it begins after this start has returned instead of
        // nesting inside it.
        reconnectWithTimeInterval(10.0);
        return false;
    };

    // The workstation proves itself with its own key and serves only the consoles listed in the
    // machine settings.
    const auto identity = ProgramKeys::load(ProgramKeys::kAgent);
    if (!identity) {
        VSLog::appendLog(QStringLiteral("Unable to load the workstation's key: %@"), identity.errorText());
        return unableToConnect();
    }
    VSLog::appendLog(QStringLiteral("Workstation key %@"), identity.value()->fingerprint());
    RemoteServer::Options options;
    options.settings.replyTimeout = m_options.replyTimeout;
    options.reusePort = true;
    options.identity = identity.value();
    // The closure keeps its own copy of the gate pointer and doesn't capture this.
    options.acceptPeer = [gate = m_consoleGate](const QByteArray &key, const QString &peer) {
        return gate->accept(key, peer);
    };
    // An address text that Qt can't parse gives this protocol value and is turned into an ordinary
    // failure, so it takes the same path as a port that can't be opened. QHostAddress::Any has a
    // different protocol value and passes.
    auto server = address.protocol() == QAbstractSocket::UnknownNetworkLayerProtocol
        ? Result<std::unique_ptr<RemoteServer>>(Failure{QStringLiteral("not an address: ") + ip4Address, EINVAL})
        : RemoteServer::listenTcp(address, quint16(port), m_root, options);
    m_listenPortNumber = port;
    if (!server) {
        VSLog::appendLog(QStringLiteral("Error - unable to create socket port."));
        VSLog::appendLog(QStringLiteral("%@"), server.errorText());
        return unableToConnect();
    }
    // Replaces the requested number with the one really bound. They differ when 0 was asked for,
    // and the name must be registered with the real one.
    m_listenPortNumber = server.value()->port();
    if (port == 0)
        VSLog::appendLog(QStringLiteral("Listening on port %i."), int(m_listenPortNumber));

    VSLog::appendLog(QStringLiteral("Creating connection..."));
    m_server = std::move(server).value();

    const QString host = hostName();
    // stopVending withdraws the name but doesn't clear it, so a restart registers the same one
    // again, including a replacement chosen below.
    QString name = pdoName();
    if (name.isEmpty()) {
        // The fixed part takes 16 characters, which leaves 47 for the host name.
        name = QStringLiteral("MDWKNetClient - %1").arg(host).left(kNameLimit);
        std::scoped_lock lock(m_stateMutex);
        m_pdoName = name;
    }
    VSLog::appendLog(QStringLiteral("Registering name %@"), name);
    Result<void> registered = m_names.registerName(name, quint16(m_listenPortNumber));
    if (!registered) {
        const QString refused = QStringLiteral(
            "Failed to register name - make sure there are no other copies of this application running on this computer.");
        VSLog::appendLog(QStringLiteral("%@"), refused);
        writeToSystemConsole(refused);
        // The unique part stands first, so the cut at 63 characters shortens the host name at the
        // end and two agents still differ.
        name = QString(generateUUID() + QStringLiteral("MDWKNetClient - ") + host).left(kNameLimit);
        {
            std::scoped_lock lock(m_stateMutex);
            m_pdoName = name;
        }
        VSLog::appendLog(QStringLiteral("Registering name %@"), name);
        registered = m_names.registerName(name, quint16(m_listenPortNumber));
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

    const QString listening = listenIPAddress();
    if (!listening.isEmpty())
        updateStatus(formatTextOf(QStringLiteral("Listening on %@:%i"), listening, int(m_listenPortNumber)));
    else
        updateStatus(formatTextOf(QStringLiteral("Listening on port %i"), int(m_listenPortNumber)));
    m_isConnected = true;
    m_mainThread->postAndWait([this] { setStatusBarConnected(); });
    return true;
}

// The consoles are told first, while the server is still up to reach them. During a relaunch the
// status texts are left out.
void AppController::stopServiceNow()
{
    try {
        performErrorCallbackSelector("willDisconnect:", hostName());
        if (!m_isRelaunching)
            updateStatus(QStringLiteral("Disconnecting..."));
        stopVending();
        stopCallbackVending();
        withdrawPublication();
        if (!m_isRelaunching)
            updateStatus(QStringLiteral("Disconnected"));
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController stopService]");
    }
}

// Can run when nothing is open: the server is tested, and an empty name is skipped. Exceptions end
// here, so stopServiceNow goes on to stop the callback side and the publication.
void AppController::stopVending()
{
    try {
        m_mainThread->postAndWait([this] { setStatusBarDisconnected(); });
        VSLog::appendLog(QStringLiteral("Stopping vending..."));
        if (m_server) {
            m_server->stop();
            m_server.reset();
        }
        if (const QString name = pdoName(); !name.isEmpty())
            m_names.withdrawName(name);   // only a name this process holds
        m_isConnected = false;
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController stopVending]");
    }
}

// Does a full stop, waits and starts again, all on the worker. Stopping first also clears away
// what a failed start left behind.
void AppController::reconnectOnThread(int seconds)
{
    try {
        updateStatus(QStringLiteral("Disconnecting..."));
        stopServiceNow();
        const QString waiting = formatTextOf(QStringLiteral("Reconnecting in %d seconds..."), seconds);
        updateStatus(waiting);
        writeToSystemConsole(waiting);
        if (!m_service->delay(std::chrono::seconds(seconds)))
            return;   // the agent is quitting
        startServiceNow();
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController reconnectOnThread:]");
    }
}

// Asks system_profiler and returns the first entry with this address that has both a name and an
// IPv4 address. The text must match exactly, including upper and lower case. Any failure gives no
// value, which startVendingOnPort treats like no selection.
std::optional<QVariantMap> AppController::networkInterfaceWithMACAddress(const QString &macAddress)
{
    if (macAddress.isEmpty())
        return std::nullopt;
    try {
        QByteArray output;
        const QString profiler = SystemTools::path(QStringLiteral("system_profiler"));
        if (!profiler.isEmpty()) {
            auto child = ChildProcess::start(profiler, {QStringLiteral("SPNetworkDataType"), QStringLiteral("-xml")},
                                             ChildProcess::Output::Capture, ChildProcess::Input::ClosedPipe);
            // Waits at most ten seconds. If the tool is missing or didn't start, the output stays
            // empty and is left to the parser.
            if (child)
                output = child.value()->wait(10s).standardOutput;
        }
        const auto entries = NetworkProfile::parse(output);
        if (!entries) {
            VSLog::appendLog(QStringLiteral("%@"), entries.errorText());
            return std::nullopt;
        }
        for (const NetworkProfileEntry &entry : entries.value()) {
            if (entry.macAddress != macAddress || entry.name.isEmpty())
                continue;
            const QString ip4 = entry.ipv4Address();
            // Goes on instead of giving up, since another entry with the same hardware address may
            // have an IPv4 address.
            if (ip4.isEmpty())
                continue;
            QVariantMap record{{QStringLiteral("name"), entry.displayName()},
                               {QStringLiteral("macAddress"), macAddress},
                               {QStringLiteral("ip4Address"), ip4}};
            // Left out when unknown; startVendingOnPort then reads a missing value and stores an
            // empty text.
            if (!entry.interfaceName.isEmpty())
                record.insert(QStringLiteral("bsdName"), entry.interfaceName);
            return record;
        }
    } catch (const std::exception &e) {
        VSException::logException(e, "-[AppController networkInterfaceWithMACAddress:]");
    }
    return std::nullopt;
}

QString AppController::hostName()
{
    return hostNameFrom(SystemFacts::hostNames(), SystemFacts::hostName());
}

// Prefers a ".local" name with capitals, then the last all-lower-case ".local" name, then the
// primary name. From "studio.local" and "Studio-Mac.local" it makes "Studio-Mac.local.".
QString AppController::hostNameFrom(const QStringList &names, const QString &primaryName)
{
    QString chosen;
    QString remembered;
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".local.")) && !name.endsWith(QLatin1String(".local")))
            continue;
        if (name != name.toLower()) {
            chosen = name;
            break;
        }
        remembered = name;
    }
    if (chosen.isEmpty())
        chosen = remembered.isEmpty() ? primaryName : remembered;
    // The result ends in a dot in each case, so an empty primary name without any ".local" name
    // yields just ".".
    if (!chosen.endsWith(QLatin1Char('.')))
        chosen += QLatin1Char('.');
    return chosen;
}

QString AppController::generateUUID()
{
    return VSLocalPaths::uuid();
}

// This getter and the two below return copies made under m_stateMutex, because the worker rewrites
// the values at each start. startVendingOnPort calls them only after releasing that lock.
QString AppController::listenIPAddress() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_listenIPAddress;
}

QString AppController::listenBSDName() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_listenBSDName;
}

QString AppController::pdoName() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_pdoName;
}
