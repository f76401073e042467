// Scheduled tasks through the Chorewheel tool: the agent keeps no task data; each request runs the
// tool with a fixed command line, as the agent's user or with administrator rights.
#include "appcontroller.h"

#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "wirevalue.h"

using namespace std::chrono_literals;

namespace {

// Lists, adds, edits, removes, enables and disables scheduled tasks by running an external tool
// found through its bundle ID. The change operations pick their values out of the request's
// settings map, build an argument list and pass it to one shared runner. The runner looks up the
// tool, then starts it with the caller's credentials if there are any, or else as the agent's own
// user, and posts failures as errors. Listing takes its own path: it parses the tool's output and
// answers with nothing on failure, without posting an error.
const QString kChorewheelID = QStringLiteral("com.vellastone.Chorewheel");
const QString kNotFoundLine = QStringLiteral("Cannot find the location of the Chorewheel application");
// Posted when the tool can't be located. A failed run posts the tool's termination code through
// the same call instead.
constexpr qint64 kNotFound = 1000;
constexpr auto kChangeTimeout = 10s;
constexpr auto kListTimeout = 20s;

/// The task settings' present values, in the order the tool takes them. The watched folder of
/// a directory schedule may start with "~": the console sends it as typed, and it means this
/// user's home folder.
QStringList taskArguments(const QVariantMap &task, bool withFilename)
{
    const QString intervalKey = QStringLiteral("intervalval");
    // argumentOf gives an optional, so a task without a schedule type compares unequal to "8" and
    // its interval is passed on untouched.
    const bool watchesFolder = argumentOf(task.value(QStringLiteral("scheduletype"))) == QStringLiteral("8");
    QStringList arguments;
    // The tool tells these values apart by position, so the order must stay as it is. With a
    // filename, the values "a", "b", "7", "8" and "~/In" become a b 7 8 and the full path of In in
    // the home folder.
    QStringList keys{QStringLiteral("bundleid"), QStringLiteral("taskid"), QStringLiteral("scheduletype"), intervalKey};
    if (withFilename)
        keys.prepend(QStringLiteral("filename"));
    for (const QString &key : keys) {
        if (const auto argument = argumentOf(task.value(key)))
            arguments << (key == intervalKey && watchesFolder ? VSLocalPaths::expandTildeInPath(*argument) : *argument);
    }
    // The switch and its value go together or not at all, so a task that says nothing about being
    // enabled adds neither.
    if (const auto enabled = argumentOf(task.value(QStringLiteral("enabled"))))
        arguments << QStringLiteral("-enable") << *enabled;
    return arguments;
}

// Only a map counts as credentials. With anything else, an invalid value included, runChorewheel
// starts the tool without administrator rights.
bool isAuthorization(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

} // namespace

void AppController::addChorewheelOperations()
{
    // No list is answered as an invalid QVariant, which stays distinct from an empty map, the
    // answer when the tool reports no tasks.
    addOperation("chorewheelTaskDictionary", [this](const QVariantList &) {
        const auto tasks = chorewheelTaskDictionary();
        return tasks ? QVariant(*tasks) : QVariant();
    });
    // The first argument holds the credentials and the second the settings map, with the task
    // under "obj1". Adding sends no filename, while editing sends it first to name the task to
    // change.
    addOperation("chorewheelAddTask:settings:", [this](const QVariantList &a) {
        const QVariantMap task = a.at(1).toMap().value(QStringLiteral("obj1")).toMap();
        VSLog::appendLog(QStringLiteral("Adding Chorewheel task: %@"), QVariant(task));
        runChorewheel(a.at(0), QStringList{QStringLiteral("-add")} + taskArguments(task, false), false, kChorewheelID);
        return QVariant();
    });
    addOperation("chorewheelEditTask:settings:", [this](const QVariantList &a) {
        const QVariantMap task = a.at(1).toMap().value(QStringLiteral("obj1")).toMap();
        VSLog::appendLog(QStringLiteral("Editing Chorewheel task: %@"), QVariant(task));
        runChorewheel(a.at(0), QStringList{QStringLiteral("-edit")} + taskArguments(task, true), true, QString());
        return QVariant();
    });
    addOperation("chorewheelRemoveTask:settings:", [this](const QVariantList &a) {
        // The filename comes under "obj2" here, whereas enabling and disabling read it from
        // "obj1".
        const auto filename = argumentOf(a.at(1).toMap().value(QStringLiteral("obj2")));
        VSLog::appendLog(QStringLiteral("Removing Chorewheel task %@..."), filename ? QVariant(*filename) : QVariant());
        QStringList arguments{QStringLiteral("-remove")};
        if (filename)
            arguments << *filename;
        runChorewheel(a.at(0), arguments, false, kChorewheelID);
        return QVariant();
    });
    addOperation("chorewheelEnableTask:settings:", [this](const QVariantList &a) {
        const QVariantMap settings = a.at(1).toMap();
        const auto filename = argumentOf(settings.value(QStringLiteral("obj1")));
        // A missing "obj2" reads as false and therefore disables.
        const bool enable = settings.value(QStringLiteral("obj2")).toBool();
        if (filename)
            VSLog::appendLog(enable ? QStringLiteral("Enabling Chorewheel task %@...")
                                    : QStringLiteral("Disabling Chorewheel task %@..."),
                             *filename);
        else
            VSLog::appendLog(enable ? QStringLiteral("Enabling all Chorewheel tasks...")
                                    : QStringLiteral("Disabling all Chorewheel tasks..."));
        QStringList arguments{enable ? QStringLiteral("-enable") : QStringLiteral("-disable")};
        // Without a filename the switch goes out alone, which stands for all tasks, as the log
        // lines above say.
        if (filename)
            arguments << *filename;
        runChorewheel(a.at(0), arguments, false, kChorewheelID);
        return QVariant();
    });
}

// Shared by the four operations that change tasks. They return nothing to the console themselves,
// so a failure reaches it only as a posted error. failureInfo goes along with the tool's
// termination code when the tool runs without credentials; logsFoundPath affects the log alone.
void AppController::runChorewheel(const QVariant &authInfo, const QStringList &arguments, bool logsFoundPath,
                                  const QString &failureInfo)
{
    const QString executable = exePathForAppWithBundleID(kChorewheelID);
    if (executable.isEmpty()) {
        VSLog::appendLog(kNotFoundLine);
        postErrorWithCode(kNotFound, kChorewheelID);
        return;
    }
    if (logsFoundPath)
        VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kChorewheelID);
    VSLog::appendLog(QStringLiteral("Launching task..."));
    if (isAuthorization(authInfo)) {
        // The tool reports for itself; a refusal of the credentials has been posted already.
        launchAuthTask(executable, arguments, authInfo);
        return;
    }
    // This waits for the tool, within kChangeTimeout. If a removal ends with code 2, the error
    // posted is 2 with the tool's bundle ID; an edit that ends the same way posts 2 with an empty
    // text.
    const int status = VSTask::terminationCodeFromTask(executable, arguments, kChangeTimeout);
    if (status != 0)
        postErrorWithCode(status, failureInfo);
}

// A missing tool, empty output and output of the wrong shape all give nullopt. The first two also
// leave a log line; none of them posts an error.
std::optional<QVariantMap> AppController::chorewheelTaskDictionary()
{
    VSLog::appendLog(QStringLiteral("Getting Chorewheel tasks..."));
    const QString executable = exePathForAppWithBundleID(kChorewheelID);
    if (executable.isEmpty()) {
        VSLog::appendLog(kNotFoundLine);
        return std::nullopt;
    }
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kChorewheelID);
    VSLog::appendLog(QStringLiteral("Launching task..."));
    const QByteArray data = VSTask::dataFromTask(executable, {QStringLiteral("-tasks")}, kListTimeout);
    if (data.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data from Chorewheel task"));
        return std::nullopt;
    }
    // Output can parse and still not be a dictionary at the top level, for instance a list. That
    // is refused too, so callers get a map or nothing.
    const auto parsed = dictionaryFromData(data);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return parsed->toMap();
}
