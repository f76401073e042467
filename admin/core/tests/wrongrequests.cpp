// Requests the agent cannot serve do not compile. Built once per SHAPE_CASE by the tests
// admin_core_request_shapes_N: case 0 holds right requests and compiles, each other case one
// wrong request that must not (CMakeLists.txt names the diagnostic each must give).
#include "agentcall.h"

void requests()
{
    const QVariant value;
#if SHAPE_CASE == 0
    AgentCall::authorized(AgentSelector::consolidateCrashLogs);
    AgentCall::authorized(AgentSelector::rigwardenTrashCachesSettings, value);
    AgentCall::withoutRights(AgentSelector::chorewheelAddTaskSettings, value);
    AgentCall::execute(AgentSelector::tidyhandRunTasks, value);
    AgentCall::fetch(AgentSelector::setWayfoldPathForKey, value, value);
    AgentCall::withBackChannel(AgentSelector::crashLogsSinceDateDelegate, value);
#elif SHAPE_CASE == 1
    // Credentials to an operation that takes none.
    AgentCall::authorized(AgentSelector::tidyhandRunTasks, value);
#elif SHAPE_CASE == 2
    // One value too many.
    AgentCall::execute(AgentSelector::tidyhandRunTasks, value, value);
#elif SHAPE_CASE == 3
    // Credentials and settings to the operation that takes the credentials alone.
    AgentCall::authorized(AgentSelector::consolidateCrashLogs, value, value);
#elif SHAPE_CASE == 4
    // An operation of the settings shape sent as two plain values.
    AgentCall::execute(AgentSelector::chorewheelAddTaskSettings, value, value);
#elif SHAPE_CASE == 5
    // One value too few.
    AgentCall::execute(AgentSelector::setWayfoldPathForKey, value);
#endif
}
