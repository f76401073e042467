// Housekeeping through the Tidyhand tool.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addHousekeepingOperations()
{
    addPendingOperations({
        "tidyhandRunTasks:",
    });
}
