// Preference locks, trashing and backups through the Settlewise tool.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addSettlewiseOperations()
{
    addPendingOperations({
        "settlewiseUnlockSelected:",
        "settlewiseLockSelected:",
        "settlewiseTrashSelected:",
        "settlewiseRestoreLocalBackup:",
        "settlewiseRestoreRemoteBackup:",
        "settlewiseBackupData:",
        "settlewiseBackupSelected:",
        "settlewiseBackup:type:",
        "settlewiseBackups",
    });
}
