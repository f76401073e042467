// Plug-ins: the list, transfer, installation, enabling, access changes and the administrator-rights test.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addExtendryOperations()
{
    addPendingOperations({
        "needsAdminAccess:",
        "extendryNeedsAdminAccess:settings:",
        "extendryChangeAccess:settings:",
        "extendryEnablePlugin:settings:",
        "extendryUpdatePlugin:settings:",
        "extendryInstallPlugin:withData:",
        "extendryPluginData:",
        "extendryPluginList",
    });
}
