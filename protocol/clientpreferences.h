#pragma once

#include <QString>

/// The names the agent, the control pane and the console share about one workstation's client:
/// the keys of its preferences that all three read or write, and the distributed notifications
/// by which the pane asks the agent for its status and the agent tells it.
namespace ClientPreference {
/// Whether the agent looks for updates of the client by itself (a number: 0 off, else on).
inline const QString autoUpdateCheck = QStringLiteral("autoUpdateCheck");
/// Whether the agent shows its item in the desktop's status area.
inline const QString showMenuBarIcon = QStringLiteral("showMenuBarIcon");
/// Whether the workstation's user may ask for maintenance from that item.
inline const QString enableMaintenanceRequests = QStringLiteral("enableMaintenanceRequests");
} // namespace ClientPreference

namespace ClientNotification {
/// Posted by the agent with {"status": its status text}, at each change and when asked.
inline const QString statusUpdate = QStringLiteral("VSMDWKClientStatusUpdate");
/// Posted by the pane to ask the agent for a statusUpdate.
inline const QString currentStatus = QStringLiteral("VSMDWKClientCurrentStatus");
} // namespace ClientNotification
