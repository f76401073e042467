/*
 * Keeps one table of panel factories, filled by add() and read by tool name.
 */
#include "panelregistry.h"

#include "systemconsole.h"

PanelRegistry &PanelRegistry::instance()
{
    // Created at the first call, so registrations during static initialisation find it ready in
    // whatever order the files start.
    static PanelRegistry registry;
    return registry;
}

bool PanelRegistry::add(const QString &tool, Factory factory)
{
    if (!ToolTable::tool(tool)) {
        writeToSystemConsole(QStringLiteral("Panel registry: no tool named \"%1\"").arg(tool));
        return false;
    }
    // An empty factory is refused here too, with the same message.
    if (m_factories.contains(tool) || !factory) {
        writeToSystemConsole(QStringLiteral("Panel registry: the tool \"%1\" has a panel already").arg(tool));
        return false;
    }
    m_factories.insert(tool, std::move(factory));
    return true;
}

PanelRegistry::Factory PanelRegistry::factory(const QString &tool) const
{
    return m_factories.value(tool);
}

QStringList PanelRegistry::tools() const
{
    QStringList ordered;
    // The hash has no order of its own, so the tool table is walked instead.
    for (const ToolTable::Tool &tool : ToolTable::tools()) {
        if (m_factories.contains(tool.name))
            ordered.append(tool.name);
    }
    return ordered;
}
