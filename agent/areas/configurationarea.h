#pragma once

#include "agentinterfaces.h"
#include "remoteproxy.h"
#include "synchronized.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

/// The configuration every console asks for when it connects: the suite's and the agent's
/// versions, the pending maintenance request, the count of available updates and, once after a
/// crash of the previous run, that run's crash log. Serving threads.
class ConfigurationArea final
{
public:
    ConfigurationArea(std::shared_ptr<AgentPreferences> preferences, std::shared_ptr<AgentState> state);

    /// The crash log of the previous run, kept for the first console that asks. Main thread.
    void applicationDidCrashWithLog(const QString &crashLogPath);
    /// The suite's version and version text from the indexed tools' update files.
    std::optional<QVariantMap> mdwkVersion();
    QVariantMap initialConfiguration();
    /// Sends the configuration, with the host names, the update count and the crash log of the
    /// previous run (to the first console only), to `service` ("processConfiguration:").
    void fetchInitialConfiguration(const RemoteProxyPtr &service);
    /// Records this run's version under "lastRunVersion" when the client bundle's value differs;
    /// true then (the update count is to be refreshed).
    bool recordVersion();

private:
    const std::shared_ptr<AgentPreferences> m_preferences;
    const std::shared_ptr<AgentState> m_state;
    // The crash log of the previous run until the first console has been told of it; empty then.
    Synchronized<QString> m_lastCrashLogPath;
};
