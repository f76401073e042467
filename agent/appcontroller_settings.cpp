// Client settings and suite settings.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addSettingsOperations()
{
    addPendingOperations({
        "networkClientSettings",
        "setNetworkClientSettings:",
        "mendwickSettings",
        "setMendwickSettings:",
        "mdwkPasswordProtect:settings:",
    });
}
