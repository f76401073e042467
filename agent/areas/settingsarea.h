#pragma once

#include "agentinterfaces.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

/// Client settings (the agent's own behaviour: update counting, the menu-bar item, maintenance
/// requests) and suite settings (what the maker's tools share), read from and written to the
/// property-list files where each setting lives, one writer per file at a time. 0 is off, 1 on;
/// the consoles send -1 for a setting they leave mixed. Serving threads.
class SettingsArea final
{
public:
    /// What the client settings change of the menu-bar item; each waits until it is done.
    struct MenuBar
    {
        std::function<void()> show;
        std::function<void()> hide;
    };

    SettingsArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
                 std::shared_ptr<AgentPreferences> preferences, MenuBar menuBar);

    QVariantMap networkClientSettings();
    /// Writes the agent's three settings and the shared update check; -1 leaves one unchanged.
    void setNetworkClientSettings(const QVariantMap &settings);
    QVariantMap mendwickSettings();
    /// Writes the shared update check and beta updates; -1 is written as on.
    void setMendwickSettings(const QVariantMap &settings);
    /// Sets "requireAdminPassword" of every tool (error 1006 without valid credentials); files the
    /// agent's user cannot write are moved into place with administrator rights.
    void mdwkPasswordProtect(const QVariant &authInfo, const QVariantMap &settings);

private:
    bool setValueInSettingsFile(const QString &path, const QString &key, const QVariant &value);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
    const std::shared_ptr<AgentPreferences> m_preferences;
    const MenuBar m_menuBar;
    std::mutex m_settingsFileMutex;   // one read-modify-write of a settings file at a time
};
