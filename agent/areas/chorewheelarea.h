#pragma once

#include "agentinterfaces.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

/// Scheduled tasks through the Chorewheel tool. The agent keeps no task data: each request runs
/// the tool with a fixed command line, as the agent's user (waited for, 10 s; a non-zero status
/// goes to the consoles) or, with an authorization dictionary, with administrator rights (not
/// waited for). Serving threads; each call blocks for its tool run.
class ChorewheelArea final
{
public:
    ChorewheelArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights);

    /// The tool's task list, keyed by task file name; nothing when the tool is missing or says
    /// nothing readable. Blocks up to 20 s.
    std::optional<QVariantMap> chorewheelTaskDictionary();
    /// The task settings are "obj1" of `settings`; "edit" also sends the task's file name.
    void chorewheelAddTask(const QVariant &authInfo, const QVariant &settings);
    void chorewheelEditTask(const QVariant &authInfo, const QVariant &settings);
    /// The task file name is "obj2".
    void chorewheelRemoveTask(const QVariant &authInfo, const QVariant &settings);
    /// The task file name is "obj1" (none: every task), on or off "obj2".
    void chorewheelEnableTask(const QVariant &authInfo, const QVariant &settings);

private:
    void runChorewheel(const QVariant &authInfo, const ToolArgumentList &arguments, const QString &failureInfo);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
};
