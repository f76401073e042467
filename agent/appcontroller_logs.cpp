// Log files and log gathering.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addLogOperations()
{
    addPendingOperations({
        "logWithFilename:",
        "populateVSLogFilenames",
        "gatherLogs",
    });
}
