/*
 * Forwards what the software update window asks for to the console's core, its controller or the
 * desktop. It keeps no state beyond the reference to the controller.
 */
#include "consolesoftwareupdatehost.h"

#include "admincore.h"
#include "appcontroller.h"
#include "vsservice.h"

#include <QDesktopServices>

void ConsoleSoftwareUpdateHost::checkForUpdatesToSelf(QObject *context,
                                                      std::function<void(const std::optional<QVariantMap> &record)> done)
{
    m_controller.core().checkForUpdatesToSelf(context, std::move(done));
}

void ConsoleSoftwareUpdateHost::installSelfUpdate(const QString &url)
{
    m_controller.core().installSelfUpdate(url);
}

// Asks one workstation after the other; with an empty list nothing is sent.
void ConsoleSoftwareUpdateHost::requestUpdateCounts()
{
    for (const ServicePtr &service : m_controller.core().allServices())
        m_controller.core().updateSoftwareUpdateCountForItem(service);
}

// A workstation that stays silent through the 15 s time-out ends with error code 2008 in its
// state.
void ConsoleSoftwareUpdateHost::refetchConfigurations()
{
    m_controller.core().fetchAllConfigurations(true);
}

void ConsoleSoftwareUpdateHost::setInstallingUpdate(bool installing)
{
    m_controller.core().setInstallingUpdate(installing);
}

void ConsoleSoftwareUpdateHost::showWaitingForClients()
{
    m_controller.showWaitingForClientsToRelaunch();
}

void ConsoleSoftwareUpdateHost::openURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
