#pragma once

#include "agentinterfaces.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

/// Cache cleaning (Rigwarden) and component removal (Purgewright): long runs that end for the
/// consoles with one "taskFinished", whichever comes first of the run's own end, the tool's
/// "VSMDWKTaskFinished" and the completion timer. Serving threads; each call blocks for the
/// tool as the agent's user (60 s, 360 s at most), or for the administrator launch.
class CacheArea final
{
public:
    CacheArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights);

    /// The caches to clear are "obj1" of `settings` (text).
    void rigwardenTrashCaches(const QVariant &authInfo, const QVariant &settings);
    /// The component number is "obj1" of `settings` (a number, or digits as text).
    void purgewrightRemoveApps(const QVariant &authInfo, const QVariant &settings);

private:
    void finishToolRun(const QString &executable, const ToolArgumentList &arguments, const QVariant &authInfo,
                       std::chrono::duration<double> timeout);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
};
