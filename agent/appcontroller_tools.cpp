// The maker's tools, their declared tasks, running them and administrator rights.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addToolOperations()
{
    addPendingOperations({
        "vsAppTasks",
        "authExecuteTask:bundleID:options:username:password:callback:callbackName:",
        "authExecuteTask:bundleID:options:username:password:",
        "executeTask:bundleID:options:",
        "validateUsername:password:",
    });
}

void AppController::populateVSApps()
{
    // No tool index yet: the list stays empty.
    m_vsAppsPopulated = true;
}

QStringList AppController::vsAppArray() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_vsAppArray;
}
