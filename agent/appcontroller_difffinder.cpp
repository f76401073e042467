// The system information of the difference finder.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addDiffFinderOperations()
{
    addPendingOperations({
        "diffFinderSystemInfo",
    });
}

void AppController::cacheDiffFinderSystemInfo()
{
}
