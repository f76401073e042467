// The menu-bar item and maintenance requests.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addMenuBarOperations()
{
    addPendingOperations({
        "cancelMaintenanceRequest",
    });
}

// Without a menu-bar item there is nothing to show, hide or switch yet.
void AppController::showMenuBarItem()
{
}

void AppController::hideMenuBarItem()
{
}

void AppController::setStatusBarConnected()
{
}

void AppController::setStatusBarDisconnected()
{
}

void AppController::enableMaintenance()
{
}

void AppController::disableMaintenance()
{
}

void AppController::cancelMaintenanceRequest()
{
}
