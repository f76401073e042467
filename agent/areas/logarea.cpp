// Log files and log gathering: the logs of the suite's programs ("Vellastone" in the Logs folders)
// and the agent's own crash reports, listed, read one by one and gathered.
#include "logarea.h"

#include "confinedpath.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

/// One folder of the search and the names it contributes.
struct LogFolder
{
    QString path;
    bool crashReports;   // "MDWKNetClient_*.crash" instead of "*.log"
};

QList<LogFolder> logFolders(bool userDomain)
{
    const QString logs = VSLocalPaths::logDirectory(userDomain);
    return {{logs + QStringLiteral("/Vellastone"), false}, {logs + QStringLiteral("/CrashReporter"), true}};
}

bool matches(const QString &name, bool crashReports)
{
    if (crashReports)
        return name.startsWith(QLatin1String("MDWKNetClient_")) && name.endsWith(QLatin1String(".crash"));
    return name.endsWith(QLatin1String(".log"));
}

/// The matching entries of a folder, by name only, in the folder's (sorted) listing order.
QStringList entriesOf(const LogFolder &folder)
{
    QStringList paths;
    const QDir dir(folder.path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name)) {
        if (matches(name, folder.crashReports))
            paths << QDir::cleanPath(dir.absoluteFilePath(name));
    }
    return paths;
}

/// Whether the entry is a plain file that may be read and sent: a link (symbolic or a second hard
/// one) could lead anywhere, and reading a pipe or a device could block for ever.
bool isPlainFile(const QString &path)
{
    return ConfinedPath::isSingleLinkFile(path);
}

} // namespace

LogArea::LogArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AgentState> state)
    : m_consoles(std::move(consoles)),
      m_state(std::move(state))
{
}

QStringList LogArea::populateVSLogFilenames()
{
    QStringList paths;
    for (const bool userDomain : {true, false}) {
        for (const LogFolder &folder : logFolders(userDomain))
            paths += entriesOf(folder);
    }
    return paths;
}

std::optional<QString> LogArea::logWithFilename(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        m_consoles->postErrorString(formatTextOf(QStringLiteral("Unable to get log %@ - file doesn't exist."), path), QVariant());
        return std::nullopt;
    }
    // Only what the listing names is served: the request is the console's, the file system ours.
    const QString wanted = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!populateVSLogFilenames().contains(wanted) || !isPlainFile(wanted)) {
        const QString text = formatTextOf(QStringLiteral("Unable to get log %@ - not a log file of this workstation."), path);
        VSLog::appendLog(QStringLiteral("%@"), text);
        m_consoles->postErrorString(text, QVariant());
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = ConfinedPath::readSingleLinkFile(wanted);
    if (!bytes)
        return std::nullopt;
    // A log that is not all UTF-8 (a crash report with a tool's raw output) is still worth reading.
    return QString::fromUtf8(*bytes);
}

std::optional<QVariantMap> LogArea::gatherLogs()
{
    VSLog::appendLog(QStringLiteral("Gathering logs..."));
    QVariantMap gathered;
    for (const bool userDomain : {true, false}) {
        if (m_state->processingCancelled())
            return std::nullopt;
        for (const LogFolder &folder : logFolders(userDomain)) {
            for (const QString &path : entriesOf(folder)) {
                if (m_state->processingCancelled())
                    return std::nullopt;
                if (const std::optional<QByteArray> bytes = ConfinedPath::readSingleLinkFile(path))
                    gathered.insert(path, *bytes);
            }
        }
    }
    if (gathered.isEmpty()) {
        VSLog::appendLog(QStringLiteral("No logs found."));
        return std::nullopt;
    }
    return gathered;
}
