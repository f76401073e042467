// Software updates of the maker's tools.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addSoftwareUpdateOperations()
{
    addPendingOperations({
        "softwareUpdateManualInstall:",
        "installVellastoneSoftwareUpdate:settings:",
        "fetchSoftwareUpdateAvailableUpdateCount",
        "listVellastoneSoftwareUpdates",
    });
}

void AppController::softwareUpdateAvailableUpdateCount(bool force)
{
    Q_UNUSED(force);
}
