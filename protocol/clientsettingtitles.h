#pragma once

#include <QString>

/// The titles of the client settings that both the control pane and the console's Network
/// Client panel show, so that the administrator meets each setting under one name.
namespace ClientSettingTitles {

/// "autoUpdateCheck": the agent counts the available updates of the maker's tools once a day.
inline QString autoUpdateCheck() { return QStringLiteral("Check for updates of the Mendwick tools once a day"); }
/// "SUCheckAtStartup" of the suite's shared file: the tools check for updates when they start.
inline QString globalUpdateCheck() { return QStringLiteral("Check for updates when Mendwick applications start"); }
/// "showMenuBarIcon": the agent shows its menu-bar icon.
inline QString showMenuBarIcon() { return QStringLiteral("Show the network client's icon in the menu bar"); }
/// "enableMaintenanceRequests": the workstation's user may ask for maintenance from that icon.
inline QString enableMaintenanceRequests()
{
    return QStringLiteral("Let the workstation's user request maintenance from the menu-bar icon");
}

} // namespace ClientSettingTitles
