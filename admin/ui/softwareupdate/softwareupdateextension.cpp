// The software update window in the console: the toolbar item with the count of available
// updates on its badge, Help > Check for Updates..., the error log's "Check for Updates", and
// the window's picture.
#include "admincore.h"
#include "appcontroller.h"
#include "changelistview.h"
#include "clientoutlineview.h"
#include "consoleextensions.h"
#include "consolesoftwareupdatehost.h"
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
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

namespace {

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

// The main window's status line while the client agents restart after their update.
const bool waitingShot = ShotRegistry::add({
    QStringLiteral("status-waiting-for-clients"),
    [](AppController &controller) -> QList<QWidget *> {
        controller.mainWindow()->serviceOutlineView()->clearSelection();
        QCoreApplication::processEvents();
        controller.showWaitingForClientsToRelaunch();
        return {controller.window()};
    },
    [](AppController &controller) {
        // As the status Cancel ends it.
        controller.mainWindow()->statusCancelBtn()->click();
        controller.updateSelectedComputerStatus();
    },
});

} // namespace

MDWK_REGISTER_CONSOLE_EXTENSION(softwareUpdate, installSoftwareUpdate);
