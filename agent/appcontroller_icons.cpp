// The computer icon and the icon cache.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addIconOperations()
{
    addPendingOperations({
        "computerIcon:",
        "computerIcon",
    });
}

void AppController::setupIconDict()
{
}

void AppController::clearIconCache()
{
}
