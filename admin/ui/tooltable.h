#pragma once

#include <QList>
#include <QString>

/// The fifteen tools of the console's tool list, in display order, with what showing each one
/// does: the steps the window takes when the tool is chosen, in their order, and the refresh it
/// installs. The tool list, the panel host and the panel registry all read this one table, so a
/// tool's name is written once.
namespace ToolTable {

/// One step of showing a tool, in the order the tool's entry lists them.
enum class Step {
    StartFetch,      // the panel's first data fetch (asynchronous; never a remote call on the main thread)
    ShowPanel,       // the panel becomes the content of the panel area
    MainOperation,   // the panel's work on the main thread (fixed rows, a layout fix)
    SetRefresh,      // installs the panel's refresh with the tool's interval
};

struct Tool
{
    QString name;          // "name" of the tool row: shown under the icon, and the panel's key
    QString iconName;      // the image name of the tool's icon
    QString panelView;     // the panel view's name ("viewFaultlens")
    QString refresh;       // the refresh operation's name; empty: the tool has none
    int refreshInterval = 0;   // seconds between automatic refreshes; 0: the Refresh item only
    QList<Step> steps;     // what choosing the tool does, in order
};

/// The tools in display order (Encodemend first).
const QList<Tool> &tools();
/// The tool of that name (exact, case-sensitive), or null.
const Tool *tool(const QString &name);
/// The position of the tool in the list, or -1.
int indexOf(const QString &name);

} // namespace ToolTable
