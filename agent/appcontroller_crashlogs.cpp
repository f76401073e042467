// Crash logs on the workstation.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addCrashLogOperations()
{
    addPendingOperations({
        "fcsCrashLog:",
        "faultlensGetDefinition:",
        "crashLogsSinceDate:delegate:",
        "faultlensRemoveLogFilename:",
        "consolidateCrashLogs:",
        "faultlensSubmitCrashLog:comment:",
    });
}
