// Housekeeping through the Tidyhand tool: one run with every selected task.
#include "appcontroller.h"

#include "vslog.h"
#include "vstask.h"

using namespace std::chrono_literals;

namespace {
const QString kTidyhandID = QStringLiteral("com.vellastone.Tidyhand");
constexpr auto kTidyhandTimeout = 20s;
} // namespace

void AppController::addHousekeepingOperations()
{
    addOperation("tidyhandRunTasks:", [this](const QVariantList &a) {
        tidyhandRunTasks(a.at(0));
        return QVariant();
    });
}

void AppController::tidyhandRunTasks(const QVariant &tasks)
{
    VSLog::appendLog(QStringLiteral("Running Tidyhand tasks: %@"), tasks);
    const QString executable = exePathForAppWithBundleID(kTidyhandID);
    if (executable.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Cannot find the location of the Tidyhand application"));
        return;
    }
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kTidyhandID);
    VSLog::appendLog(QStringLiteral("Launching tasks..."));
    QStringList identifiers;
    for (const QVariant &task : tasks.toList())
        identifiers << task.toString();
    // The tool reports what it did through its own notifications; its status is not examined.
    VSTask::terminationCodeFromTask(executable, {QStringLiteral("-runtask"), identifiers.join(QLatin1Char(','))},
                                    kTidyhandTimeout);
}
