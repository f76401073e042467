// Application information and control.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addApplicationOperations()
{
    addPendingOperations({
        "forceQuitApp:",
        "terminateApp:",
        "launchApp:",
        "mendwickAppInfo",
        "finalCutStudioAppInfo",
    });
}
