/*
 * Answers the panels' requests by passing them to the AdminCore it holds by reference, which must
 * outlive it. Services are turned into ClientRow values on the way, so the callers get rows
 * instead of service objects. The watch methods turn the core's signals into callbacks tied to an
 * object of the caller.
 */
#include "panelservices.h"

#include "admincore.h"
#include "agentreports.h"
#include "consolenotification.h"
#include "errorqueue.h"

CorePanelServices::CorePanelServices(AdminCore &core) : m_core(core) {}

CorePanelServices::~CorePanelServices() = default;

AgentCalls &CorePanelServices::agentCalls()
{
    return m_core.agentCalls();
}

QList<ClientRow> CorePanelServices::selectedRows()
{
    return m_core.selectedRows();
}

QList<ClientRow> CorePanelServices::allRows()
{
    QList<ClientRow> rows;
    for (const ServicePtr &service : m_core.allServices())
        rows.append(service->row());
    return rows;
}

std::optional<ClientRow> CorePanelServices::rowForHost(const QString &hostName)
{
    // An empty name is answered without asking the core; a name the core has no service for gives
    // nullopt as well.
    if (hostName.isEmpty())
        return std::nullopt;
    const ServicePtr service = m_core.serviceWithHostName(hostName);
    return service ? std::optional<ClientRow>(service->row()) : std::nullopt;
}

void CorePanelServices::removeStoredPasswordForHost(const QString &hostName)
{
    m_core.removeStoredPasswordForHost(hostName);
}

AgentReports &CorePanelServices::agentReports()
{
    // Built at the first request and kept, so later callers share the same object.
    if (!m_reports)
        m_reports = std::make_unique<CoreAgentReports>(m_core);
    return *m_reports;
}

void CorePanelServices::watchCrashLogs(QObject *receiver, CrashLogsAdded added)
{
    QObject::connect(&m_core, &AdminCore::faultlensLogsAdded, receiver, std::move(added));
}

void CorePanelServices::watchHostNames(QObject *context, std::function<void(const ClientRow &row)> learned)
{
    // The connection ends with `context`, so the callback cannot outlive it.
    QObject::connect(&m_core, &AdminCore::hostNameLearned, context,
                     [learned = std::move(learned)](const ServicePtr &service) { learned(service->row()); });
}

void CorePanelServices::watchTaskFinished(QObject *context, std::function<void(const QString &hostName)> reported)
{
    QObject::connect(&m_core, &AdminCore::notificationPosted, context, [reported](const ConsoleNotification &notification) {
        // Other notifications are ignored, as is a finished task without a service, which has no
        // host name to report.
        if (notification.name == ConsoleNotificationName::taskFinished && notification.service)
            reported(notification.service->state().hostName);
    });
}

void CorePanelServices::logError(const QString &text, const QString &hostName)
{
    m_core.errors()->addStringToQueue(text, hostName);
}
