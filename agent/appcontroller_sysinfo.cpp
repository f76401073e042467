// System information: the facts the console shows for a workstation.
#include "appcontroller.h"

#include "vssysinfo.h"

void AppController::addSystemInfoOperations()
{
    addOperation("systemSpecs", [](const QVariantList &) { return QVariant(VSSysInfo::systemSpecs()); });
}
