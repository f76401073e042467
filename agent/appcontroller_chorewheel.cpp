// Scheduled tasks through the Chorewheel tool.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addChorewheelOperations()
{
    addPendingOperations({
        "chorewheelEnableTask:settings:",
        "chorewheelRemoveTask:settings:",
        "chorewheelEditTask:settings:",
        "chorewheelAddTask:settings:",
        "chorewheelTaskDictionary",
    });
}
