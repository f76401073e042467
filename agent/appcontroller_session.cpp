// The console-user watch and the session, sleep, wake and power-off events.
// Not built yet: each operation answers that it is not available yet, inside its frame.
#include "appcontroller.h"

void AppController::addSessionOperations()
{
}

void AppController::startSessionWatch()
{
}
