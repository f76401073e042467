#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QObject;

/// What the software update window needs of the console beyond the panels' services: its own
/// update (the check of its feed and the hand-over to the updater), the workstations' update
/// counts, the installation flag that holds back the automatic refresh, and the desktop's
/// browser. The real one stands on the console's core; tests record. Main thread.
class SoftwareUpdateHost
{
public:
    virtual ~SoftwareUpdateHost() = default;
    /// Reads the console's feed on a worker thread; `done` gets the self-update record (nothing:
    /// no newer version, or the check failed) on the main thread unless `context` is gone.
    virtual void checkForUpdatesToSelf(QObject *context,
                                       std::function<void(const std::optional<QVariantMap> &record)> done) = 0;
    /// Hands the console over to the updater with the download address; the console quits.
    virtual void installSelfUpdate(const QString &url) = 0;
    /// Every workstation of the client list asks its agent for its count of updates.
    virtual void requestUpdateCounts() = 0;
    /// Every workstation's configuration is fetched again, each with the configuration's
    /// time-out running (a workstation that does not answer in time is marked so).
    virtual void refetchConfigurations() = 0;
    /// An automatic installation runs (the automatic refresh and the end of the status
    /// progress hold off meanwhile).
    virtual void setInstallingUpdate(bool installing) = 0;
    /// The status line says the client agents restart; its progress turns indeterminate.
    virtual void showWaitingForClients() = 0;
    /// Opens an address in the desktop's browser.
    virtual void openURL(const QUrl &url) = 0;
};
