#pragma once

#include "tooltable.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class ConsolePanel;
class PanelContext;
class QWidget;

/// Tool name -> the factory of its panel. A tool of the tool table without a registered panel
/// shows an empty panel. Panels register themselves at program start with
/// MDWK_REGISTER_CONSOLE_PANEL; the program links the panel libraries whole (see
/// mdwk_add_console_panel in admin/CMakeLists.txt), so nothing in admin/ui names them.
///
/// Registration happens during static initialisation; lookups on the main thread afterwards.
class PanelRegistry final
{
public:
    using Factory = std::function<ConsolePanel *(PanelContext &context, QWidget *parent)>;

    static PanelRegistry &instance();

    /// Registers the panel of `tool`. Refused (false, logged) for a name the tool table does
    /// not have and for a tool that has a panel already.
    bool add(const QString &tool, Factory factory);
    /// The factory of the tool's panel; empty when none is registered.
    Factory factory(const QString &tool) const;
    bool has(const QString &tool) const { return m_factories.contains(tool); }
    /// The tools that have a panel, in the tool table's order.
    QStringList tools() const;

private:
    PanelRegistry() = default;
    QHash<QString, Factory> m_factories;
};

/// In a panel's .cpp file: MDWK_REGISTER_CONSOLE_PANEL("Chorewheel", ChorewheelPanel); the class
/// has a constructor (PanelContext &, QWidget *parent).
#define MDWK_REGISTER_CONSOLE_PANEL(toolName, PanelClass)                                                    \
    namespace {                                                                                            \
    const bool registered##PanelClass = PanelRegistry::instance().add(                                    \
        QStringLiteral(toolName),                                                                          \
        [](PanelContext &context, QWidget *parent) -> ConsolePanel * { return new PanelClass(context, parent); }); \
    }                                                                                                      \
    static_assert(true)
