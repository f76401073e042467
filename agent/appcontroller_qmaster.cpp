// Qmaster clusters, jobs and sharing.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addQmasterOperations()
{
    addPendingOperations({
        "qmasterJobTerminate:",
        "qmasterJobResume:",
        "qmasterJobPause:",
        "processQmasterClusterOnThread:",
        "qmasterJobs",
        "qmasterResetServices",
        "qmasterStopSharing",
        "qmasterStartSharing",
    });
}

void AppController::qmasterClusters()
{
}
