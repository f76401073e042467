#pragma once

#include "agentinterfaces.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class SessionMonitor;

/// The agent's life cycle: the single-instance rule, the ways out of the process (disconnect,
/// relaunch, the end of the session) and the console-user watch, by which only the agent of the
/// user at the console keeps a service. Handlers run on the main thread; disconnect() and
/// relaunch() may be called from any thread and return at once (the stop and the end follow on
/// the service thread).
class LifeCycleArea final
{
public:
    /// What the life cycle needs of the rest of the agent.
    struct Hooks
    {
        /// Stops the service on the service thread, then runs the function there.
        std::function<void(std::function<void()> then)> quitService;
        std::function<void()> startService;
        std::function<void()> stopService;
        /// Removes the menu-bar item. Main thread.
        std::function<void()> hideMenuBar;
        /// Ends the process with status 0 (the application's event loop ends). Main thread.
        std::function<void()> terminate;
    };

    LifeCycleArea(std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                  std::shared_ptr<TimeOutRule> timeOuts, Hooks hooks);
    ~LifeCycleArea();

    /// Posts the quit notice for every other agent ("VSMDWKClientDisconnect" with this process's
    /// id as "excluded_pid").
    void disconnectAllOtherInstances();
    /// Handler of "VSMDWKClientDisconnect": quits unless "excluded_pid" is this process.
    void disconnectUnlessExcluded(const QVariantMap &userInfo);
    /// Stops the service and quits with status 0. Idempotent.
    void disconnect();
    /// Hands over to a fresh agent, then disconnect(). Runs once per process. Under a systemd
    /// user job the job itself is restarted (a successor of ours would end with this agent's
    /// job); otherwise the agent starts a fresh copy of itself with "-wait".
    void relaunch();
    void cancelProcessing();

    /// Starts following the console user and the session, sleep, wake and power-off events
    /// (logind); without logind the agent runs on without them. Main thread, once.
    void startSessionWatch();
    /// The console user changed: the agent's own user came back (log-in) or went (log-out).
    void consoleUserChanged(const QString &user);
    void userLogIn();
    void userLogOut();
    void systemSleep();
    void systemWake();
    void systemShutdown();
    /// Main thread.
    QString currentConsoleUser() const;

private:
    void terminateProcess();

    const std::shared_ptr<AgentState> m_state;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;
    const Hooks m_hooks;

    // The console-user watch (main thread only).
    std::unique_ptr<SessionMonitor> m_sessionMonitor;
    QString m_currentConsoleUser;
    std::optional<QString> m_originalUser;   // none: nobody held the console at the start
};
