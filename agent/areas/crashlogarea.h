#pragma once

#include "agentinterfaces.h"
#include "remoteproxy.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <optional>

/// Crash logs on the workstation: listing them with their causes, reading, analysing, submitting
/// and trashing one, and the consolidation that gathers more of them with administrator rights.
/// Paths from a console are acted on only when they name a crash log of the listed folders.
/// Serving threads; the end of a consolidation arrives on the main thread and its records are
/// gathered on a worker.
class CrashLogArea final : public std::enable_shared_from_this<CrashLogArea>
{
public:
    CrashLogArea(std::shared_ptr<ConsoleReports> consoles, std::shared_ptr<AdministratorRights> rights,
                 std::shared_ptr<AgentWorkers> workers, std::shared_ptr<TimeOutRule> timeOuts);
    ~CrashLogArea();

    /// The user's "Library/Logs/CrashReporter".
    static QString crashLogFolder();
    /// The folders whose crash logs the agent lists; the only ones its path operations act in.
    static QStringList crashLogFolders();
    /// When `path` (a path as listed: its name escaped, see ConfinedPath::escapedName) is a plain
    /// file with one link directly in one of crashLogFolders(), the path of its own bytes.
    static std::optional<QByteArray> nativeCrashLogPath(const QString &path);
    static QString appNameFromCrashLogFilename(const QString &path);

    /// Sends the crash records of the followed applications newer than `date` (a date, or none
    /// for all) to `delegate` in chunks of 10 or more while it works. Blocks for the tool runs.
    void crashLogsSinceDate(const QVariant &date, const RemoteProxyPtr &delegate);
    /// The text of a crash log (UTF-8), or nothing.
    QVariant fcsCrashLog(const QString &path);
    /// The analysis of a crash log as HTML text, or nothing. Blocks up to 15 s.
    QVariant faultlensGetDefinition(const QVariant &path);
    /// Has the crash-analysis tool submit a log. Blocks up to 10 s.
    void faultlensSubmitCrashLog(const QVariant &path, const QVariant &comment);
    void faultlensRemoveLogFilename(const QString &path);
    /// Starts the gathering program with administrator rights; its end notice
    /// ("VSFaultlensConsolidateFinished") sends the new logs' records to every console.
    void consolidateCrashLogs(const QVariant &authInfo);
    void consolidateCrashLogsDidFinish();
    /// Crash records of the logs (paths as listed), each with the cause the tool gives for that very file
    /// ("Unknown" when it gives none). Blocks up to 15 s.
    QVariantList crashLogObjectsForFiles(const QStringList &paths);

private:
    QVariantList crashLogObjects(const QStringList &paths, const QList<QByteArray> &natives, const QList<QDateTime> &dates);

    const std::shared_ptr<ConsoleReports> m_consoles;
    const std::shared_ptr<AdministratorRights> m_rights;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;

    std::mutex m_crashLogMutex;                     // guards the two below
    std::optional<QStringList> m_crashLogFilenames; // the crash folder when a consolidation began
    quint64 m_consolidateObserver = 0;
};
