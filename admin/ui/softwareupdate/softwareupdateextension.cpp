// The software update window in the console: the toolbar item with the count of available
// updates on its badge, Help > Check for Updates..., the error log's "Check for Updates", and
// the window's picture.
#include "admincore.h"
#include "appcontroller.h"
#include "changelistview.h"
#include "consoleextensions.h"
#include "mainwindow.h"
#include "panelservices.h"
#include "progresssheet.h"
#include "shotregistry.h"
#include "softwareupdatecontroller.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "softwareupdatewindow.h"
#include "updatebadge.h"
#include "vsservice.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

namespace {

/// The console's side of the window, over the window's controller and core.
class ConsoleSoftwareUpdateHost final : public SoftwareUpdateHost
{
public:
    explicit ConsoleSoftwareUpdateHost(AppController &controller) : m_controller(controller) {}

    void checkForUpdatesToSelf(QObject *context,
                               std::function<void(const std::optional<QVariantMap> &record)> done) override
    {
        m_controller.core().checkForUpdatesToSelf(context, std::move(done));
    }
    void installSelfUpdate(const QString &url) override { m_controller.core().installSelfUpdate(url); }
    void requestUpdateCounts() override
    {
        // Every workstation of the list, not only the selected ones.
        for (const ServicePtr &service : m_controller.core().allServices())
            m_controller.core().updateSoftwareUpdateCountForItem(service);
    }
    void refetchConfigurations() override { m_controller.core().fetchAllConfigurations(false); }
    void setInstallingUpdate(bool installing) override
    {
        m_controller.core().setInstallingUpdate(installing);
    }
    void showWaitingForClients() override
    {
        MainWindow *window = m_controller.mainWindow();
        window->statusText()->setText(QStringLiteral("Waiting for clients to relaunch..."));
        window->statusProgressBar()->setRange(0, 0);
        window->statusProgressBar()->show();
    }
    void openURL(const QUrl &url) override { QDesktopServices::openUrl(url); }

private:
    AppController &m_controller;   // not owned; outlives the window
};

/// What the window stands on, owned by the main window.
class SoftwareUpdateParts final : public QObject
{
public:
    explicit SoftwareUpdateParts(AppController &controller)
        : QObject(controller.mainWindow())
        , services(controller.core())
        , host(controller)
    {
    }
    CorePanelServices services;
    ConsoleSoftwareUpdateHost host;
};

SoftwareUpdateWindow *updateWindow(AppController &controller)
{
    return controller.mainWindow()->findChild<SoftwareUpdateWindow *>(QStringLiteral("windowSoftwareUpdate"));
}

void installSoftwareUpdate(AppController &controller)
{
    MainWindow *main = controller.mainWindow();
    AdminCore &core = controller.core();
    auto *parts = new SoftwareUpdateParts(controller);
    auto *window = new SoftwareUpdateWindow(
        parts->services, parts->host, controller.alerts(), controller.progressSheet(),
        [&controller](const QString &host) { return controller.friendlyServiceName(host); }, main);

    // The toolbar item, with the number of updates on offer anywhere on its badge.
    auto *item = new QAction(QStringLiteral("Software Update"), main);
    item->setObjectName(QStringLiteral("toolbarSoftwareUpdate"));
    item->setToolTip(QStringLiteral("Lists the updates available for the selected computers and this console"));
    UpdateBadge::follow(item, core);
    main->toolbar()->addAction(item);

    const auto open = [window] { window->showSoftwareUpdate(); };
    QObject::connect(item, &QAction::triggered, window, open);
    QObject::connect(&controller, &AppController::softwareUpdateRequested, window, open);
    QObject::connect(&controller, &AppController::checkForUpdatesRequested, window, open);

    // A workstation that joins while the window shows and nothing runs: its updates are listed too.
    auto known = std::make_shared<qsizetype>(core.allServices().size());
    QObject::connect(&core, &AdminCore::serviceListChanged, window, [window, &core, known] {
        const qsizetype now = core.allServices().size();
        const bool joined = now > *known;
        *known = now;
        if (joined && window->isVisible() && !core.isProcessing() && !window->controller()->isInstalling())
            window->controller()->list();
    });
}

void waitUntil(const std::function<bool()> &condition)
{
    for (int i = 0; i < 300 && !condition(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

const bool windowShot = ShotRegistry::add({
    QStringLiteral("software-update-window"),
    [](AppController &controller) -> QList<QWidget *> {
        SoftwareUpdateWindow *window = updateWindow(controller);
        if (!window)
            return {controller.window()};
        window->showSoftwareUpdate();
        waitUntil([window] { return !window->controller()->isListing(); });
        // The update that several workstations offer, unfolded, with its change list.
        SoftwareUpdateModel *model = window->controller()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->rowCount(index) > 1) {
                window->outline()->expand(index);
                window->outline()->setCurrentIndex(index);
            }
        }
        QCoreApplication::processEvents();
        return {window};
    },
    [](AppController &controller) {
        if (SoftwareUpdateWindow *window = updateWindow(controller))
            window->close();
    },
});

} // namespace

MDWK_REGISTER_CONSOLE_EXTENSION(softwareUpdate, installSoftwareUpdate);
