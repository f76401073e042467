#pragma once

#include "agentinterfaces.h"
#include "traypixmap.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class StatusItem;

/// The menu-bar item and maintenance requests. The item, its menu and its picture live on the
/// main thread; a request (or its end) is told to every console from the report thread, so a
/// console that does not answer never holds the menu.
class MenuBarArea final
{
public:
    /// The item's picture for a state ("normal", "highlight", "maintenance", "disconnected"); asked
    /// for only while a tray host shows the item.
    using Images = std::function<TrayPixmap(const QString &key)>;

    MenuBarArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AgentPreferences> preferences,
                std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                std::shared_ptr<TimeOutRule> timeOuts, Images images);
    ~MenuBarArea();

    /// (Re)builds the item (its menu as the preferences allow) and cancels any request. Main thread.
    void showMenuBarItem();
    /// Removes the item; unless quitting, cancels any request. Any thread.
    void hideMenuBarItem();
    /// The item's picture by the connection state. Main thread.
    void setStatusBarConnected();
    void setStatusBarDisconnected();
    /// The pane's switches: rebuild the item with the menu the preference now allows. Main thread.
    void enableMaintenance();
    void disableMaintenance();
    /// The first menu entry: sends a request, or cancels the pending one. Main thread.
    void requestMaintenance();
    /// Marks a request pending and tells every console ("requestMaintenance:"). Main thread.
    void sendMaintenanceRequest();
    /// Ends a request (when requests are allowed) and tells every console ("cancelMaintenance:")
    /// in any case. Any thread; the menu changes happen on the main thread.
    void cancelMaintenanceRequest();
    /// Opens the client pane. Any thread.
    void launchPrefPane();
    /// Unless the preference "enableMaintenanceRequests" holds 0.
    bool maintenanceRequestsAllowed() const;

    /// The item as the user sees it; `shown` false while there is none, `inTray` while a tray host
    /// shows it. Main thread.
    struct StatusItemState
    {
        bool shown = false;
        bool inTray = false;
        QStringList titles;     // an empty title is a separator
        QString image;          // the icon cache's key
        QString toolTip;
    };
    StatusItemState statusItemState() const;
    /// Chooses menu entry `index`, as the user does. Main thread.
    void chooseStatusMenuEntry(int index);

private:
    void setStatusBarImage(const QString &key);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AgentPreferences> m_preferences;
    const std::shared_ptr<AgentState> m_state;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;
    const Images m_images;
    std::unique_ptr<StatusItem> m_statusItem;   // main thread only
};
