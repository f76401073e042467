#include "panelservices.h"

#include "admincore.h"
#include "agentreports.h"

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

std::optional<ClientRow> CorePanelServices::rowForHost(const QString &hostName)
{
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
    if (!m_reports)
        m_reports = std::make_unique<CoreAgentReports>(m_core);
    return *m_reports;
}
