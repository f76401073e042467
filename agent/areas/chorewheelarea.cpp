// Scheduled tasks through the Chorewheel tool: the agent keeps no task data; each request runs the
// tool with a fixed command line, as the agent's user or with administrator rights.
#include "chorewheelarea.h"

#include "errorcodes.h"
#include "toolarguments.h"
#include "toollookup.h"
#include "tooloutput.h"
#include "toolrun.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "wirevalue.h"

using namespace std::chrono_literals;

namespace {

// Serves twice: as the key for finding the tool, and as the information sent with an error code so
// that the consoles can tell which tool it concerns.
const QString kChorewheelID = QStringLiteral("com.vellastone.Chorewheel");
const QString kNotFoundLine = QStringLiteral("Cannot find the location of the Chorewheel application");
using namespace AgentErrors;
// Limits only the runs as the agent's user; the launch with administrator rights is handed no time
// limit.
constexpr auto kChangeTimeout = 10s;
constexpr auto kListTimeout = 20s;

/// The task settings' present values, in the order the tool takes them. The watched folder of
/// a directory schedule may start with "~": the console sends it as typed, and it means this
/// user's home folder.
struct TaskArguments
{
    // Holds just the values that passed their check, so the list has gaps once `allowed` is a
    // failure. Look at `allowed` before using it.
    ToolArgumentList arguments;
    // Starts as a success and keeps the first refusal; later ones do not replace it.
    Result<void> allowed;   // whether every value may reach the tool
};

// Chooses the check by key. Keys not named here, such as "scheduletype" and "intervalval", get the
// general `Value` check, so a new setting that needs a stricter one must be added here.
ToolArguments::Kind kindOf(const QString &key)
{
    if (key == QLatin1String("bundleid") || key == QLatin1String("taskid"))
        return ToolArguments::Kind::Identifier;
    if (key == QLatin1String("filename"))
        return ToolArguments::Kind::FileName;
    return ToolArguments::Kind::Value;
}

// Builds the tool's positional arguments from the console's map. A setting that is absent is
// skipped without a placeholder: with bundleid "a.b", no taskid and scheduletype "3", the list is
// "a.b", "3". Keys outside the fixed list never reach the tool.
TaskArguments taskArguments(const QVariantMap &task, bool withFilename)
{
    const QString intervalKey = QStringLiteral("intervalval");
    // An absent schedule type compares unequal to "8", so the interval is then passed as typed.
    const bool watchesFolder = argumentOf(task.value(QStringLiteral("scheduletype"))) == QStringLiteral("8");
    TaskArguments result;
    ToolArgumentList &arguments = result.arguments;
    QStringList keys{QStringLiteral("bundleid"), QStringLiteral("taskid"), QStringLiteral("scheduletype"), intervalKey};
    // The file name has to come before the settings, directly after the "-edit" that the caller
    // puts in front.
    if (withFilename)
        keys.prepend(QStringLiteral("filename"));
    for (const QString &key : keys) {
        const auto argument = argumentOf(task.value(key));
        if (!argument)
            continue;
        // The tilde is expanded before the check, so the text that is checked is exactly the text
        // the tool receives. For other schedule types a leading "~" is left alone.
        const QString value = key == intervalKey && watchesFolder ? VSLocalPaths::expandTildeInPath(*argument) : *argument;
        if (const auto checked = ToolArgument::checked(value, kindOf(key)); checked)
            arguments << checked.value();
        else if (result.allowed)
            result.allowed = Failure{QStringLiteral("Chorewheel task \"%1\" %2").arg(key, checked.errorText())};
    }
    // Unlike the settings above, this one goes last and as an option with a value, so leaving it
    // out shifts nothing. An absent "enabled" adds neither part.
    if (const auto enabled = argumentOf(task.value(QStringLiteral("enabled")))) {
        if (const auto checked = ToolArgument::checked(*enabled, ToolArguments::Kind::Value); checked)
            arguments << "-enable" << checked.value();
        else if (result.allowed)
            result.allowed = Failure{QStringLiteral("Chorewheel task \"enabled\" %1").arg(checked.errorText())};
    }
    return result;
}

/// A task file name from a console (none: all tasks) as the tool's argument, or why it may not be.
Result<std::optional<ToolArgument>> checkFilename(const std::optional<QString> &filename)
{
    // No name is a success holding an empty optional, which callers must keep apart from a
    // failure: the first means running without a file argument, the second means not running at
    // all.
    if (!filename)
        return std::optional<ToolArgument>();
    Result<ToolArgument> checked = ToolArgument::checked(*filename, ToolArguments::Kind::FileName);
    if (!checked)
        return Failure{QStringLiteral("Chorewheel task file %1").arg(checked.errorText())};
    return std::optional<ToolArgument>(std::move(checked).value());
}

// Tests the type only. Even an empty dictionary chooses the route with administrator rights, where
// the credentials themselves are judged; a value of another type means a run as the agent's user.
bool isAuthorization(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

} // namespace

ChorewheelArea::ChorewheelArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights)
    : m_consoles(std::move(consoles)),
      m_rights(std::move(rights))
{
}

void ChorewheelArea::chorewheelAddTask(const QVariant &authInfo, const QVariant &settings)
{
    // `toMap()` yields an empty map for a value that cannot be converted, so malformed settings
    // show up here as a task without settings, not as an error.
    const QVariantMap task = settings.toMap().value(QStringLiteral("obj1")).toMap();
    VSLog::appendLog(QStringLiteral("Adding Chorewheel task: %@"), QVariant(task));
    // A "filename" among the settings is ignored when adding; only editing sends it.
    const TaskArguments checked = taskArguments(task, false);
    if (!checked.allowed) {
        m_consoles->refuseArgument(QStringLiteral("argument"), checked.allowed.failure());
        return;
    }
    runChorewheel(authInfo, ToolArgumentList{"-add"} + checked.arguments, kChorewheelID);
}

void ChorewheelArea::chorewheelEditTask(const QVariant &authInfo, const QVariant &settings)
{
    const QVariantMap task = settings.toMap().value(QStringLiteral("obj1")).toMap();
    VSLog::appendLog(QStringLiteral("Editing Chorewheel task: %@"), QVariant(task));
    const TaskArguments checked = taskArguments(task, true);
    if (!checked.allowed) {
        m_consoles->refuseArgument(QStringLiteral("argument"), checked.allowed.failure());
        return;
    }
    // The empty information means a failed edit reaches the consoles as a bare status code, while
    // the other commands send the tool's identifier with it.
    runChorewheel(authInfo, ToolArgumentList{"-edit"} + checked.arguments, QString());
}

void ChorewheelArea::chorewheelRemoveTask(const QVariant &authInfo, const QVariant &settings)
{
    const auto filename = argumentOf(settings.toMap().value(QStringLiteral("obj2")));
    VSLog::appendLog(QStringLiteral("Removing Chorewheel task %@..."), filename ? QVariant(*filename) : QVariant());
    const Result<std::optional<ToolArgument>> checked = checkFilename(filename);
    if (!checked) {
        m_consoles->refuseArgument(QStringLiteral("argument"), checked.failure());
        return;
    }
    // The command option comes first and the file name, if there is one, follows it.
    ToolArgumentList arguments{"-remove"};
    if (checked.value())
        arguments << *checked.value();
    runChorewheel(authInfo, arguments, kChorewheelID);
}

void ChorewheelArea::chorewheelEnableTask(const QVariant &authInfo, const QVariant &settings)
{
    const QVariantMap fields = settings.toMap();
    const auto filename = argumentOf(fields.value(QStringLiteral("obj1")));
    // A missing "obj2" converts to false, so such a request disables.
    const bool enable = fields.value(QStringLiteral("obj2")).toBool();
    if (filename)
        VSLog::appendLog(enable ? QStringLiteral("Enabling Chorewheel task %@...") : QStringLiteral("Disabling Chorewheel task %@..."),
                         *filename);
    else
        VSLog::appendLog(enable ? QStringLiteral("Enabling all Chorewheel tasks...")
                                : QStringLiteral("Disabling all Chorewheel tasks..."));
    // The check follows the log lines, so a refused request still leaves a trace of what was
    // asked.
    const Result<std::optional<ToolArgument>> checked = checkFilename(filename);
    if (!checked) {
        m_consoles->refuseArgument(QStringLiteral("argument"), checked.failure());
        return;
    }
    ToolArgumentList arguments{enable ? ToolArgument("-enable") : ToolArgument("-disable")};
    if (checked.value())
        arguments << *checked.value();
    runChorewheel(authInfo, arguments, kChorewheelID);
}

// The common end of the four change commands. It expects arguments that have already been checked,
// finds the tool anew for each request and then takes one of two routes. `failureInfo` matters
// only on the route as the agent's user, when the tool ends with a non-zero status.
void ChorewheelArea::runChorewheel(const QVariant &authInfo, const ToolArgumentList &arguments, const QString &failureInfo)
{
    const QString executable = ToolLookup::findTool(kChorewheelID, kNotFoundLine);
    if (executable.isEmpty()) {
        // A missing tool is reported with its identifier whatever `failureInfo` holds, so a failed
        // edit names the tool in this case too.
        m_consoles->postErrorWithCode(kNotFound, kChorewheelID);
        return;
    }
    VSLog::appendLog(QStringLiteral("Launching task..."));
    if (isAuthorization(authInfo)) {
        // The tool reports for itself; a refusal of the credentials has been posted already.
        const Result<void> launched = m_rights->launchAuthTask(executable, arguments, authInfo);
        Q_UNUSED(launched);   // a failure has been told to the consoles
        return;
    }
    // The status doubles as the error code: a run that ends with 3 is posted as code 3, and 0
    // posts nothing.
    const int status = ToolRun::terminationCode(executable, arguments, kChangeTimeout);
    if (status != 0)
        m_consoles->postErrorWithCode(status, failureInfo);
}

std::optional<QVariantMap> ChorewheelArea::chorewheelTaskDictionary()
{
    VSLog::appendLog(QStringLiteral("Getting Chorewheel tasks..."));
    const QString executable = ToolLookup::findTool(kChorewheelID, kNotFoundLine);
    // Here a missing tool is not posted to the consoles, as it is for the change commands; the
    // caller just gets nothing.
    if (executable.isEmpty())
        return std::nullopt;
    VSLog::appendLog(QStringLiteral("Launching task..."));
    const QByteArray data = ToolRun::data(executable, {"-tasks"}, kListTimeout);
    if (data.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data from Chorewheel task"));
        return std::nullopt;
    }
    const auto parsed = ToolOutput::dictionaryFromData(data);
    // Output that parses to something other than a dictionary, such as a list, counts as
    // unreadable. An empty dictionary does pass, so a caller can tell "no tasks" from "no answer".
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return parsed->toMap();
}
