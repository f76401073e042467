#pragma once

#include "agentinterfaces.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

/// Log files and log gathering: the logs of the suite's programs ("Vellastone" in the Logs
/// folders) and the agent's own crash reports, listed, read one by one and gathered. Only files
/// the listing names are served. Serving threads.
class LogArea final
{
public:
    LogArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AgentState> state);

    /// The suite's logs and the agent's crash reports, user domain first.
    static QStringList populateVSLogFilenames();
    /// The text of a file that populateVSLogFilenames() names; anything else is refused.
    std::optional<QString> logWithFilename(const QString &path);
    /// Every listed file's bytes by path; nothing when none or when cancelled.
    std::optional<QVariantMap> gatherLogs();

private:
    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AgentState> m_state;
};
