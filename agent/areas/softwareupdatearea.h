#pragma once

#include "agentinterfaces.h"
#include "synchronized.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

/// Software updates of the maker's tools through the update helper: the daily count of available
/// updates, the list for the consoles' update window, installing an update with administrator
/// rights, installing (or renewing) the helper itself from the maker's feed, and opening a
/// manual download page. The helper is downloaded code that later runs as root: it comes over
/// https only, and its archive must carry a valid signature before anything of it is unpacked.
/// Serving threads and workers (the daily timer fires on the main thread and hands the count to
/// a worker).
class SoftwareUpdateArea final : public std::enable_shared_from_this<SoftwareUpdateArea>
{
public:
    SoftwareUpdateArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
                       std::shared_ptr<AgentPreferences> preferences, std::shared_ptr<AgentState> state,
                       std::shared_ptr<AgentWorkers> workers, std::shared_ptr<TimeOutRule> timeOuts);

    /// The count of available updates: lists them first when forced or when the stored count is
    /// older than a day, re-arms the daily timer and tells the consoles to fetch the
    /// configuration. The number 0 when counting is switched off; nothing before a first
    /// listing. Blocks.
    QVariant softwareUpdateAvailableUpdateCount(bool force);
    /// Counts (see above) and sends the count to every console.
    void fetchSoftwareUpdateAvailableUpdateCount();
    /// The helper's update list, cut down to the agent's own update when it holds it; stores the
    /// count. Installs or renews the helper first when needed. Blocks (downloads, 30 s for the run).
    std::optional<QVariantMap> listVellastoneSoftwareUpdates();
    /// Starts the helper with "-install" with administrator rights: type "obj1", bundle "obj2".
    void installVellastoneSoftwareUpdate(const QVariant &authInfo, const QVariant &settings);
    /// Opens the address in the user's session when it lies under the manual download prefix.
    void softwareUpdateManualInstall(const QVariant &address);
    /// Downloads the helper from the feed into `folder` (empty: softwareUpdaterFolder()); the old
    /// helper is replaced only by a verified one. The new executable's path, or empty.
    QString downloadAndInstallSoftwareUpdater(const QString &folder);
    static QString softwareUpdaterFolder();
    /// The interval of the armed update-count timer (unscaled seconds); nothing before the first.
    std::optional<double> softwareUpdateTimerInterval() const;

private:
    void restartSoftwareUpdateTimer();
    QString installSoftwareUpdater(const QByteArray &archive, const QString &folder);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
    const std::shared_ptr<AgentPreferences> m_preferences;
    const std::shared_ptr<AgentState> m_state;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;
    // The armed update-count timer: its interval (nothing before the first) and the generation
    // of the latest restart, which alone may fire.
    struct CountTimer
    {
        std::optional<double> interval;
        quint64 generation = 0;
    };
    Synchronized<CountTimer> m_countTimer;
    std::mutex m_updaterInstallMutex;   // one installation of the helper at a time
};
