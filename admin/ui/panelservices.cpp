#include "panelservices.h"

#include "admincore.h"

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
