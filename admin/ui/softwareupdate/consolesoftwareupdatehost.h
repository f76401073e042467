#pragma once

#include "softwareupdatehost.h"

class AppController;

/// The console's side of the software update window, over the window's controller and its core.
/// Main thread.
class ConsoleSoftwareUpdateHost final : public SoftwareUpdateHost
{
public:
    /// `controller` is not owned and outlives the host.
    explicit ConsoleSoftwareUpdateHost(AppController &controller) : m_controller(controller) {}

    void checkForUpdatesToSelf(QObject *context,
                               std::function<void(const std::optional<QVariantMap> &record)> done) override;
    void installSelfUpdate(const QString &url) override;
    /// Every workstation of the list, not only the selected ones.
    void requestUpdateCounts() override;
    /// With the configuration's time-out: a workstation that does not answer in time is marked.
    void refetchConfigurations() override;
    void setInstallingUpdate(bool installing) override;
    void showWaitingForClients() override;
    void openURL(const QUrl &url) override;

private:
    AppController &m_controller;
};
