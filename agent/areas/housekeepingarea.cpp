// Housekeeping through the Tidyhand tool: one run with every selected task.
#include "housekeepingarea.h"

#include "toolarguments.h"
#include "toollookup.h"
#include "toolrun.h"
#include "vslog.h"

using namespace std::chrono_literals;

namespace {
const QString kTidyhandID = QStringLiteral("com.vellastone.Tidyhand");
constexpr auto kTidyhandTimeout = 20s;
} // namespace

HousekeepingArea::HousekeepingArea(std::shared_ptr<ConsoleReports> consoles) : m_consoles(std::move(consoles)) {}

void HousekeepingArea::tidyhandRunTasks(const QVariant &tasks)
{
    VSLog::appendLog(QStringLiteral("Running Tidyhand tasks: %@"), tasks);
    QStringList identifiers;
    for (const QVariant &task : tasks.toList())
        identifiers << task.toString();
    // The joined list is one argument of the tool: no id may begin it as an option, hold a line
    // break, or hold the "," that would split it into other ids.
    Result<void> allowed = ToolArguments::check(identifiers, ToolArguments::Kind::Value);
    for (const QString &identifier : std::as_const(identifiers)) {
        if (allowed && identifier.contains(QLatin1Char(',')))
            allowed = Failure{QStringLiteral("\"%1\" holds \",\"").arg(identifier)};
    }
    const Result<ToolArgument> joined = allowed ? ToolArgument::checkedOrEmpty(identifiers.join(QLatin1Char(',')),
                                                                               ToolArguments::Kind::Value)
                                                : Result<ToolArgument>(allowed.failure());
    if (!joined) {
        m_consoles->refuseArgument(QStringLiteral("Tidyhand task"), joined.failure());
        return;
    }
    const QString executable =
        ToolLookup::findTool(kTidyhandID, QStringLiteral("Cannot find the location of the Tidyhand application"));
    if (executable.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Launching tasks..."));
    // The tool reports what it did through its own notifications; its status is not examined.
    ToolRun::terminationCode(executable, {"-runtask", joined.value()}, kTidyhandTimeout);
}
