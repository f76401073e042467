// Application paths through the Wayfold tool.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addWayfoldOperations()
{
    addPendingOperations({
        "resetWayfoldPath:",
        "setWayfoldPath:forKey:",
        "setWayfoldPaths:",
        "wayfoldPaths",
    });
}
