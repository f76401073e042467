#pragma once

#include "agentcontext.h"
#include "operationbinding.h"
#include "passwordchecks.h"
#include "remoteobject.h"
#include "vsbugreporter.h"
#include "vsmdwkserverprotocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

class ApplicationArea;
class CacheArea;
class ChorewheelArea;
class ConfigurationArea;
class CrashLogArea;
class ExtendryArea;
class HousekeepingArea;
class IconArea;
class LifeCycleArea;
class LogArea;
class MenuBarArea;
class QmasterArea;
class SettingsArea;
class SettlewiseArea;
class SoftwareUpdateArea;
class SystemInfoArea;
class TaskArea;
class VendingArea;
class WayfoldArea;

/// The agent's controller: the root object it vends to the consoles ("AppController") with its
/// table of operations, and the owner of the agent's areas (one class per area, see
/// docs/agent.md), which it builds, wires together and binds the operations to.
///
/// Threads: the controller lives on the main thread, which must run an event loop. Remote requests
/// are served on the remote serving pool (each console's in order, different consoles at the same
/// time), never the main thread. Every start, stop and
/// restart of the service runs on the service thread, one after the other. No lock is held
/// across a hand-off to the main thread, the main thread never waits for the service thread, and
/// it never waits for a console.
class AppController final : public QObject, public VSBugReporterDelegate
{
    Q_OBJECT
public:
    struct Options
    {
        /// How long the agent waits for a console to answer its round trips (back-channel
        /// questions, waited deliveries); a console past it counts as gone.
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
        /// How long a message to a console that stopped reading waits for room, and how long a
        /// stop of the service waits for the consoles' requests under way (each then ends by
        /// itself, holding what it uses).
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
        /// What ends the process once the agent has quit; empty: QCoreApplication::exit(0).
        std::function<void()> terminate;
        /// Scales every completion timer and the daily update-count timer (tests shorten them).
        double timerScale = 1.0;
        /// How long the tear-down waits for the agent's workers before it goes on without them
        /// (they hold what they touch).
        std::chrono::milliseconds workerJoinLimit = std::chrono::seconds(5);
        /// How checks of a console's password answer (tests shorten the window).
        PasswordCheckRules passwordChecks;
    };

    /// The start-up sequence: crash detection, a new log, the quit notice for every other agent,
    /// the service (started on the service thread, without waiting for it), the start-up workers
    /// and the observers. Main thread; never waits for a tool, a download or a console.
    AppController();
    explicit AppController(Options options);
    /// The tear-down: stops what still runs (the service thread, the servers; the workers with a
    /// bound), writes the quit's last log line ("Client will quit.") when the agent was told to
    /// quit, removes the observers and stamps the clean exit. Main thread.
    ~AppController() override;

    /// End of launching: starts the console-user watch. Main thread, once the event loop runs.
    void applicationDidFinishLaunching();
    void applicationDidCrashWithLog(const QString &crashLogPath) override;
    /// Stops the service and quits with status 0. Any thread; returns at once.
    void disconnect();

    using OperationBody = OperationBinding::Body;
    /// Serves `selector` (an operation of VSMDWKServerProtocol, nothing else) with `body` inside
    /// the operation's frame; replaces an earlier body. Any thread.
    void addOperation(const QByteArray &selector, OperationBody body);
    /// The vended root object.
    RemoteObjectPtr rootObject() const { return m_root; }

    // What a caller may watch.
    bool isConnected() const { return m_context->isConnected(); }
    int listenPortNumber() const;
    QString statusString() const { return m_context->statusString(); }
    bool processingCancelled() const { return m_context->processingCancelled(); }
    bool vsAppsPopulated() const { return m_context->toolsIndexed(); }

    // The areas.
    AgentContext &context() { return *m_context; }
    LifeCycleArea &lifeCycle() { return *m_lifeCycle; }
    VendingArea &vending() { return *m_vending; }
    MenuBarArea &menuBar() { return *m_menuBar; }
    IconArea &icons() { return *m_icons; }
    ConfigurationArea &configuration() { return *m_configuration; }
    SoftwareUpdateArea &softwareUpdate() { return *m_softwareUpdate; }
    TaskArea &tasks() { return *m_tasks; }
    CrashLogArea &crashLogs() { return *m_crashLogs; }
    LogArea &logs() { return *m_logs; }

private:
    /// The empty operation that tells a console the agent answers.
    static void ping() {}

    void addOperations();
    void registerObservers();
    /// Starts a worker of the start-up sequence; it does nothing when the agent is quitting by
    /// the time it begins.
    void startStartUpWork(const QString &name, std::function<void()> work);
    static QVariant runInFrame(AgentContext &context, const VSMDWKServerProtocol::Operation &operation,
                               const QByteArray &method, const OperationBody &body, const QVariantList &arguments);

    /// Serves the operation `Op` (a constant of AgentSelector) with a member of an area or a
    /// function; the member must take what the operation carries (checked when it compiles).
    template <const auto &Op, typename Area, typename Method>
    void bind(const std::shared_ptr<Area> &area, Method method)
    {
        addOperation(Op, OperationBinding::bound<Op>(area, method));
    }
    template <const auto &Op, typename Function>
    void bind(Function *function)
    {
        addOperation(Op, OperationBinding::bound<Op>(function));
    }
    void addOperation(const VSMDWKServerProtocol::Operation &operation, OperationBody body);

    const Options m_options;
    const RemoteObjectPtr m_root;
    /// Hand-offs to the main thread; closed first in the tear-down, which wakes their waiters.
    const std::shared_ptr<MainThreadChannel> m_mainThread;
    const QString m_preferencesPath;
    const std::shared_ptr<AgentContext> m_context;

    std::shared_ptr<IconArea> m_icons;
    std::shared_ptr<MenuBarArea> m_menuBar;
    std::shared_ptr<VendingArea> m_vending;
    std::shared_ptr<LifeCycleArea> m_lifeCycle;
    std::shared_ptr<ConfigurationArea> m_configuration;
    std::shared_ptr<ChorewheelArea> m_chorewheel;
    std::shared_ptr<CacheArea> m_caches;
    std::shared_ptr<SoftwareUpdateArea> m_softwareUpdate;
    std::shared_ptr<QmasterArea> m_qmaster;
    std::shared_ptr<SettingsArea> m_settings;
    std::shared_ptr<HousekeepingArea> m_housekeeping;
    std::shared_ptr<ApplicationArea> m_applications;
    std::shared_ptr<LogArea> m_logs;
    std::shared_ptr<SettlewiseArea> m_settlewise;
    std::shared_ptr<WayfoldArea> m_wayfold;
    std::shared_ptr<ExtendryArea> m_extendry;
    std::shared_ptr<SystemInfoArea> m_systemInfo;
    std::shared_ptr<CrashLogArea> m_crashLogs;
    std::shared_ptr<TaskArea> m_tasks;
};
