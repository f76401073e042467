#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>

/// The Network Client panel's logic without widgets: four check boxes, one per setting of the
/// agents, folded over the selected workstations; a box that is still mixed when the settings
/// are sent leaves that setting unchanged on each workstation. Plain functions: any thread.
namespace ClientSettings {

/// The settings in the order of the boxes: the agent's own update check, its menu-bar icon,
/// maintenance requests from that icon, and the suite's update check at start-up.
enum Setting { AutoUpdateCheck, ShowMenuBarIcon, EnableMaintenanceRequests, GlobalUpdateCheck, SettingCount };
/// The key of a setting ("autoUpdateCheck", ...).
QString keyOf(Setting setting);

/// A box's state is its setting's value: 1 on, 0 off, -1 mixed.
using States = std::array<int, SettingCount>;

/// What the answers of the workstations make of the boxes: a state for each setting that folds
/// to a number (nothing: the box keeps its state), and whether the maintenance box is enabled
/// (nothing: it keeps its enabled state) — enabled unless the menu-bar icon is off everywhere.
struct Folded
{
    std::array<std::optional<int>, SettingCount> states;
    std::optional<bool> maintenanceEnabled;
};
Folded fold(const QList<QVariantMap> &answers);

/// A click on a box: a mixed box turns on, any other takes the state the click gave it.
int stateAfterClick(int previous, int clicked);

/// Whether the maintenance box is enabled for the menu-bar box's state (on or mixed).
bool maintenanceEnabledFor(int showMenuBarIconState);

/// The settings to send: every box's state under its key (-1 for a mixed box).
QVariantMap settingsToSend(const States &states);

} // namespace ClientSettings
