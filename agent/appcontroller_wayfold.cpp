// Application paths through the Wayfold tool.
#include "appcontroller.h"

#include "propertylist.h"
#include "vslog.h"
#include "vstask.h"

using namespace std::chrono_literals;

namespace {

// Offers four operations on Wayfold paths, each carried out by running the installed Wayfold tool
// with command line arguments. Each call looks the tool up afresh by bundle ID, so nothing is
// cached between calls, and without the tool no task is started. Reading parses the tool's output
// as a property list and returns it. The writers return an empty variant whatever happens, so a
// failed single set or reset is reported through postErrorWithCode instead.
const QString kWayfoldID = QStringLiteral("com.vellastone.Wayfold");
/// How long a writer waits for the tool: a hanging tool must not hold the console's connection.
constexpr Seconds kWriteTimeout = 30s;

/// The tool's executable; empty (logged) when it is not installed.
QString wayfoldTool(bool logFound)
{
    const QString tool = AppController::exePathForAppWithBundleID(kWayfoldID);
    if (tool.isEmpty())
        VSLog::appendLog(QStringLiteral("Cannot find the location of the Wayfold application"));
    else if (logFound)
        VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), tool, kWayfoldID);
    return tool;
}

} // namespace

void AppController::addWayfoldOperations()
{
    addOperation("wayfoldPaths", [this](const QVariantList &) { return wayfoldPaths(); });
    addOperation("setWayfoldPaths:", [this](const QVariantList &a) {
        setWayfoldPaths(a.at(0));
        return QVariant();
    });
    // The operation takes the path first and the key second, while the tool's command line wants
    // them the other way round; setWayfoldPath does the swap.
    addOperation("setWayfoldPath:forKey:", [this](const QVariantList &a) {
        setWayfoldPath(a.at(0), a.at(1));
        return QVariant();
    });
    addOperation("resetWayfoldPath:", [this](const QVariantList &a) {
        resetWayfoldPath(a.at(0));
        return QVariant();
    });
}

QVariant AppController::wayfoldPaths()
{
    VSLog::appendLog(QStringLiteral("Getting Wayfold paths..."));
    const QString tool = wayfoldTool(true);
    if (tool.isEmpty())
        return {};
    const QByteArray output = VSTask::dataFromTask(tool, {QStringLiteral("-allpaths")}, 15s);
    // No tool, no output and unreadable output all give the caller the same invalid variant; only
    // the log tells them apart.
    if (output.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data from Wayfold task"));
        return {};
    }
    Result<QVariant> paths = PropertyList::fromBytes(output);
    if (!paths) {
        VSLog::appendLog(QStringLiteral("Could not convert output of Wayfold task to dictionary"));
        return {};
    }
    return paths.value();
}

void AppController::setWayfoldPaths(const QVariant &paths)
{
    VSLog::appendLog(QStringLiteral("Setting Wayfold paths to %@"), paths);
    const QString tool = wayfoldTool(true);
    if (tool.isEmpty())
        return;
    // Only an exact QVariantMap passes, so a null variant or a string stops here before any task
    // runs.
    if (paths.typeId() != QMetaType::QVariantMap) {
        VSLog::appendLog(QStringLiteral("Unable to determine Wayfold paths"));
        return;
    }
    VSLog::appendLog(QStringLiteral("Running task..."));
    // The whole map travels as a single argument, written as old-style property list text.
    VSTask::terminationCodeFromTask(tool, {QStringLiteral("-setallpaths"), PropertyList::toOldStyleText(paths)},
                                    kWriteTimeout);
}

namespace {
/// Runs a writer and reports its outcome; the status when it failed.
std::optional<int> runWriter(const QString &tool, const QStringList &arguments)
{
    VSLog::appendLog(QStringLiteral("Launching task..."));
    const int status = VSTask::terminationCodeFromTask(tool, arguments, kWriteTimeout);
    // The optional is set only on failure, so callers can test it directly: status 0 gives nullopt
    // and nothing is posted, status 2 gives 2, which they post as the error code.
    if (status == 0) {
        VSLog::appendLog(QStringLiteral("Task completed successfully"));
        return std::nullopt;
    }
    VSLog::appendLog(QStringLiteral("Task failed"));
    return status;
}
} // namespace

void AppController::setWayfoldPath(const QVariant &path, const QVariant &key)
{
    VSLog::appendLog(QStringLiteral("Setting Wayfold path to %@ for key %@"), path, key);
    const QString tool = wayfoldTool(true);
    if (tool.isEmpty())
        return;
    // The key first, then the path; an absent one ends the command line.
    QStringList arguments{QStringLiteral("-setpath")};
    // The tool reads its arguments by position, so a path is added only behind a key. Key "a" with
    // path "b" gives -setpath a b; with no key, the path is dropped too, since it would land in
    // the key's place.
    if (key.typeId() == QMetaType::QString) {
        arguments << key.toString();
        if (path.typeId() == QMetaType::QString)
            arguments << path.toString();
    }
    if (const std::optional<int> failed = runWriter(tool, arguments))
        postErrorWithCode(*failed, QString());
}

void AppController::resetWayfoldPath(const QVariant &key)
{
    VSLog::appendLog(QStringLiteral("Resetting Wayfold path for key %@"), key);
    const QString tool = wayfoldTool(false);
    if (tool.isEmpty()) {
        // Unlike the two setters, which only log a missing tool, a reset also posts an error that
        // carries the bundle ID.
        postErrorWithCode(1000, kWayfoldID);
        return;
    }
    QStringList arguments{QStringLiteral("-resetpath")};
    // Without a text key the tool is run with -resetpath alone.
    if (key.typeId() == QMetaType::QString)
        arguments << key.toString();
    if (const std::optional<int> failed = runWriter(tool, arguments))
        postErrorWithCode(*failed, QString());
}
