// Application paths through the Wayfold tool.
#include "wayfoldarea.h"

#include "propertylist.h"
#include "toollookup.h"
#include "toolrun.h"
#include "vslog.h"

using namespace std::chrono_literals;

namespace {

const QString kWayfoldID = QStringLiteral("com.vellastone.Wayfold");
/// How long a writer waits for the tool: a hanging tool must not hold the console's connection.
constexpr Seconds kWriteTimeout = 30s;

/// The tool's executable; empty (logged) when it is not installed.
QString wayfoldTool()
{
    return ToolLookup::findTool(kWayfoldID, QStringLiteral("Cannot find the location of the Wayfold application"));
}

} // namespace

WayfoldArea::WayfoldArea(std::shared_ptr<ConsoleReports> consoles) : m_consoles(std::move(consoles)) {}

QVariant WayfoldArea::wayfoldPaths()
{
    VSLog::appendLog(QStringLiteral("Getting Wayfold paths..."));
    const QString tool = wayfoldTool();
    if (tool.isEmpty())
        return {};
    const QByteArray output = ToolRun::data(tool, {"-allpaths"}, 15s);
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

void WayfoldArea::setWayfoldPaths(const QVariant &paths)
{
    VSLog::appendLog(QStringLiteral("Setting Wayfold paths to %@"), paths);
    const QString tool = wayfoldTool();
    if (tool.isEmpty())
        return;
    // One argument: the dictionary as old-style text, its texts' control characters escaped.
    const Result<ToolArgument> text = paths.typeId() == QMetaType::QVariantMap ? ToolArgument::propertyListText(paths)
                                                                                : Failure{QStringLiteral("not a dictionary")};
    if (!text) {
        VSLog::appendLog(QStringLiteral("Unable to determine Wayfold paths"));
        return;
    }
    VSLog::appendLog(QStringLiteral("Running task..."));
    ToolRun::terminationCode(tool, {"-setallpaths", text.value()}, kWriteTimeout);
}

namespace {
/// A console's key or path as the tool's argument; nothing once its refusal has been told.
std::optional<ToolArgument> checkedArgument(ConsoleReports &consoles, const QString &value)
{
    Result<ToolArgument> checked = ToolArgument::checked(value, ToolArguments::Kind::Value);
    if (!checked) {
        consoles.refuseArgument(QStringLiteral("argument"), checked.failure());
        return std::nullopt;
    }
    return std::move(checked).value();
}

/// Runs a writer and reports its outcome; the status when it failed.
std::optional<int> runWriter(const QString &tool, const ToolArgumentList &arguments)
{
    VSLog::appendLog(QStringLiteral("Launching task..."));
    const int status = ToolRun::terminationCode(tool, arguments, kWriteTimeout);
    if (status == 0) {
        VSLog::appendLog(QStringLiteral("Task completed successfully"));
        return std::nullopt;
    }
    VSLog::appendLog(QStringLiteral("Task failed"));
    return status;
}
} // namespace

void WayfoldArea::setWayfoldPath(const QVariant &path, const QVariant &key)
{
    VSLog::appendLog(QStringLiteral("Setting Wayfold path to %@ for key %@"), path, key);
    const QString tool = wayfoldTool();
    if (tool.isEmpty())
        return;
    // The key first, then the path; an absent one ends the command line. Neither may be read as
    // an option or break the command line.
    ToolArgumentList arguments{"-setpath"};
    if (key.typeId() == QMetaType::QString) {
        const std::optional<ToolArgument> checkedKey = checkedArgument(*m_consoles, key.toString());
        if (!checkedKey)
            return;
        arguments << *checkedKey;
        if (path.typeId() == QMetaType::QString) {
            const std::optional<ToolArgument> checkedPath = checkedArgument(*m_consoles, path.toString());
            if (!checkedPath)
                return;
            arguments << *checkedPath;
        }
    }
    if (const std::optional<int> failed = runWriter(tool, arguments))
        m_consoles->postErrorWithCode(*failed, QString());
}

void WayfoldArea::resetWayfoldPath(const QVariant &key)
{
    VSLog::appendLog(QStringLiteral("Resetting Wayfold path for key %@"), key);
    const QString tool = wayfoldTool();
    if (tool.isEmpty()) {
        m_consoles->postErrorWithCode(1000, kWayfoldID);
        return;
    }
    ToolArgumentList arguments{"-resetpath"};
    if (key.typeId() == QMetaType::QString) {
        const std::optional<ToolArgument> checkedKey = checkedArgument(*m_consoles, key.toString());
        if (!checkedKey)
            return;
        arguments << *checkedKey;
    }
    if (const std::optional<int> failed = runWriter(tool, arguments))
        m_consoles->postErrorWithCode(*failed, QString());
}
