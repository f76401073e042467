#pragma once

#include "agentinterfaces.h"
#include "nameregistry.h"
#include "programkeys.h"
#include "remoteobject.h"
#include "result.h"
#include "synchronized.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class RemoteServer;
class SerialWorker;
class VSErrorCallbackObj;
class VSNetService;

/// Vending and publication: the listening port and the registered name under which the root
/// object is served, its Bonjour announcement, the local callback connection, and every start,
/// stop and restart of that service.
///
/// Threads: starts, stops and restarts run one after the other on the service thread, whatever
/// thread asks for them; they hand menu-bar and publication work to the main thread and wait
/// for it, holding no lock meanwhile. The publication's outcome arrives on the main thread. A
/// listening socket that fails is noticed on the I/O thread and restarts the service.
class VendingArea final : public ServiceRestarts
{
public:
    /// What vending needs of the rest of the agent.
    struct Hooks
    {
        /// The menu-bar item's picture by the connection state. Main thread.
        std::function<void(bool connected)> statusBar;
        /// Shows the menu-bar item with fresh pictures. Main thread.
        std::function<void()> showMenuBar;
        /// The local program's "postDisconnect": the agent quits. Any thread.
        std::function<void()> disconnect;
    };

    /// `replyTimeout`: how long the served connections wait for a console's answer;
    /// `requestTimeout`: how long a message waits for a console that stopped reading, and how
    /// long a stop of the service waits for the consoles' requests under way.
    VendingArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AgentPreferences> preferences,
                std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                std::shared_ptr<TimeOutRule> timeOuts, RemoteObjectPtr root, Hooks hooks,
                std::chrono::milliseconds replyTimeout, std::chrono::milliseconds requestTimeout);
    /// shutDown().
    ~VendingArea();

    /// Queue a start or a stop on the service thread; return at once.
    void startService();
    void stopService();
    /// Schedules a restart (stop, wait, start) on the service thread; returns at once. Nothing
    /// once the agent is quitting.
    void reconnectWithTimeInterval(double seconds) override;
    /// The quit: cuts a waiting restart short, then stops the service on the service thread and
    /// runs `then` there. Returns at once.
    void quit(std::function<void()> then);
    /// Stops the service thread (its running job finishes), the servers and the publication
    /// without telling anybody. Main thread, with the main-thread channel closed. Idempotent.
    void shutDown();

    /// The interface record {"name", "macAddress", "ip4Address", "bsdName"} of the interface with
    /// that MAC address in the system profile, or nothing. Blocks up to 10 s for the profiler.
    static std::optional<QVariantMap> networkInterfaceWithMACAddress(const QString &macAddress);
    static QString generateUUID();
    /// The listening port the preferences ask for: "customPort" when "customPortSet" is 1 and it
    /// lies within 1025 to 65535, else 0 (a free port).
    static int portFromPreferences(const QVariant &customPortSet, const QVariant &customPort);
    /// The port a publication announces: `listenPort` within 1025 to 65535, else 35011.
    static int publishedPort(int listenPort);
    /// The TXT entries of the publication.
    static QVariantMap publicationEntries(const QString &model, const QString &address, const QString &name);

    /// Where the service listens and under which name, as one start left it.
    struct Listening
    {
        int port = 0;
        QString ipAddress;   // empty: every address
        QString bsdName;     // the interface of `ipAddress`
        QString pdoName;     // the registered name
        QString status;      // the status of the running service; empty when stopped
    };
    Listening listening() const { return m_listening.snapshot(); }
    int listenPortNumber() const { return listening().port; }

private:
    void startServiceNow();
    void stopServiceNow();
    void reconnectOnThread(int seconds);
    void loadSettings();
    bool startVendingOnPort(int port);
    void stopVending();
    void listenerDied(quint64 generation, const QString &why);
    void publishService();
    void withdrawPublication();
    void netServiceDidPublish();
    void netServiceDidNotPublish(const Failure &why);
    void startCallbackVending();
    void stopCallbackVending();
    void reconnectCallbackWithTimeInterval(double seconds);
    void forwardLocalCallback(const QByteArray &selector, const QVariantList &arguments);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AgentPreferences> m_preferences;
    const std::shared_ptr<AgentState> m_state;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;
    const RemoteObjectPtr m_root;
    const Hooks m_hooks;
    const std::chrono::milliseconds m_replyTimeout;
    const std::chrono::milliseconds m_requestTimeout;

    // Written on the service thread, read by any.
    Synchronized<Listening> m_listening;
    // Touched only on the service thread (and by shutDown once it has stopped).
    std::unique_ptr<RemoteServer> m_server;
    std::unique_ptr<RemoteServer> m_callbackServer;
    int m_freePort = 0;   // the port the system chose at the first start on a free port; restarts keep it
    std::unique_ptr<VSErrorCallbackObj> m_errCallbackObj;
    NameRegistry m_names;
    // Which consoles are served; shared with the server's I/O thread, which asks it at each
    // handshake, and kept across restarts so that each refused key is logged once.
    const std::shared_ptr<ProgramKeys::ConsoleGate> m_consoleGate = std::make_shared<ProgramKeys::ConsoleGate>();
    std::atomic<quint64> m_serverGeneration{0};          // bumped by every start and stop of the server
    std::atomic<quint64> m_callbackRetryGeneration{0};   // bumped by every stop of the callback connection

    QPointer<VSNetService> m_netService;        // main thread only
    bool m_publicationFailureReported = false;  // main thread only

    std::unique_ptr<SerialWorker> m_service;    // declared last: stopped first
};
