// Cache cleaning (Rigwarden) and component removal (Purgewright).
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addCacheOperations()
{
    addPendingOperations({
        "rigwardenTrashCaches:settings:",
        "purgewrightRemoveApps:settings:",
    });
}
