#pragma once

#include <QString>
#include <QVariantMap>

/// The options the pane edits, as the agent reads them: most from the client preferences file,
/// the update check at start-up from the suite's global preferences file. A value; no threads.
///
/// Reading follows the agent's rules: the four boxes count as on unless stored 0, the custom port
/// box and the announcement box only when stored 1 (numbers and booleans compare by value; any
/// other type is neither 0 nor 1), the port shows when it is a number above 0.
struct PaneOptions
{
    bool autoUpdateCheck = false;            // client "autoUpdateCheck"
    bool updateCheckAtStartup = false;       // global "SUCheckAtStartup"
    bool showMenuBarIcon = false;            // client "showMenuBarIcon"
    bool enableMaintenanceRequests = false;  // client "enableMaintenanceRequests"
    bool customPortSet = false;              // client "customPortSet"
    QString customPortText;                  // client "customPort", as the field shows it; stored as
                                             // the integer its leading digits make (0: none)
    bool disableBonjour = false;             // client "disableBonjour"
    QString selectedMACAddress;              // client "selectedMACAddress"; empty: any interface

    static PaneOptions fromPreferences(const QVariantMap &client, const QVariantMap &global);

    /// Sets the client file's keys from the options; every other key stays. An empty MAC address
    /// removes "selectedMACAddress".
    void storeInto(QVariantMap &client) const;
    /// Sets "SUCheckAtStartup".
    void storeGlobalInto(QVariantMap &global) const;

    bool operator==(const PaneOptions &) const = default;
};
