// Qmaster clusters, jobs and sharing, through Qmaster's preference tool and its job monitor.
#include "qmasterarea.h"

#include "qmasteroutput.h"
#include "systemtools.h"
#include "toollookup.h"
#include "toolrun.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "workspace.h"

#include <QFileInfo>


using namespace std::chrono_literals;

namespace {

// Lists clusters and their jobs by running two external tools and parsing what they print, and
// controls jobs and sharing by starting the same tools with other options. A job listing takes the
// cluster names first, starts one worker per name, and gathers the workers' answers in
// m_processing until the count of running workers is back at zero. The cluster names are kept in
// m_clusterList for a short while, so listings that follow closely do not run the preference tool
// again. Failures end in the log and an empty answer.
const QString kBatchMonitorID = QStringLiteral("com.apple.BatchMonitor");
const QString kBatchMonitorExecutable = QStringLiteral("/Contents/MacOS/Batch Monitor");
constexpr auto kClusterListLifetime = 60s;

/// The job monitor as the workspace finds it (the Applications folders); empty when missing.
QString batchMonitorFromWorkspace()
{
    const auto bundle = Workspace::applicationWithIdentifier(
        kBatchMonitorID, {VSLocalPaths::applicationDirectory(false), VSLocalPaths::applicationDirectory(true)});
    // The workspace names the bundle folder, while a process needs the program inside it, so the
    // inner path is appended here. Without a bundle nothing is appended, and callers can test for
    // an empty string.
    return bundle ? bundle->path + kBatchMonitorExecutable : QString();
}

} // namespace

QmasterArea::QmasterArea(std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                         std::shared_ptr<TimeOutRule> timeOuts)
    : m_state(std::move(state)),
      m_workers(std::move(workers)),
      m_timeOuts(std::move(timeOuts))
{
}

QString QmasterArea::qmasterprefsPath()
{
    return SystemTools::path(QStringLiteral("qmasterprefs"));
}

namespace {
// Shared by the three sharing calls. The tool is looked up on every call, and when it is missing
// the log line is the sole sign, because nothing is returned.
void runQmasterprefs(const QString &openingLine, const ToolArgumentList &arguments)
{
    VSLog::appendLog(openingLine);
    const QString tool = QmasterArea::qmasterprefsPath();
    if (tool.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find path for qmasterprefs"));
        return;
    }
    ToolRun::terminationCode(tool, arguments, 20s);
}
} // namespace

void QmasterArea::qmasterResetServices()
{
    runQmasterprefs(QStringLiteral("Resetting Qmaster services..."), {"-resetCluster", "cancelJobs"});
}

void QmasterArea::qmasterStopSharing()
{
    runQmasterprefs(QStringLiteral("Stopping Qmaster sharing..."), {"-stopSharing"});
}

void QmasterArea::qmasterStartSharing()
{
    runQmasterprefs(QStringLiteral("Starting Qmaster sharing..."), {"-startSharing"});
}

std::optional<QStringList> QmasterArea::qmasterClusters()
{
    return m_timeOuts->guarded("-[AppController qmasterClusters]", [&]() -> std::optional<QStringList> {
        // Done on every call, also when the stored list answers below.
        m_state->setProcessingCancelled(false);
        // Looking at the stored list and replacing it are separate steps, so no lock is held while
        // the tool runs for up to 15 s. Two threads that both find an old list each run the tool,
        // and the later write stands.
        const ClusterList stored = m_clusterList.snapshot();
        // An invalid time means no reading yet. The age must be below 60000 ms: a list read 59999
        // ms ago is returned, one read exactly 60 s ago is read anew.
        if (stored.read.isValid()
            && stored.read.msecsTo(QDateTime::currentDateTimeUtc())
                   < std::chrono::milliseconds(kClusterListLifetime).count())
            return stored.clusters;
        VSLog::appendLog(QStringLiteral("Loading Qmaster cluster list..."));
        const QString tool = qmasterprefsPath();
        // A missing tool is turned into empty output, so it takes the same failure path as a tool
        // that printed nothing.
        const QString output = tool.isEmpty() ? QString()
                                              : ToolRun::text(tool, {"-list"}, TextEncoding::UTF8, 15s);
        // A failure is not stored, so the next call tries the tool again.
        if (output.isEmpty()) {
            VSLog::appendLog(QStringLiteral("Unable to load Qmaster preferences"));
            return std::nullopt;
        }
        // The fixed first entry means a successful reading is never empty: output naming two
        // clusters gives three entries.
        const QStringList clusters = QStringList{QStringLiteral("This Computer")} + QmasterOutput::clusterNames(output);
        VSLog::appendLog(QStringLiteral("Clusters found: %@"), clusters);
        // List and time change under one lock, so no reader can pair the new time with the old
        // names.
        m_clusterList.withLock([&](ClusterList &list) {
            list.clusters = clusters;
            list.read = QDateTime::currentDateTimeUtc();
        });
        return clusters;
    }, std::nullopt);
}

QVariantMap QmasterArea::qmasterJobs()
{
    VSLog::appendLog(QStringLiteral("Getting Qmaster jobs..."));
    const std::optional<QStringList> clusters = qmasterClusters();
    if (!clusters || clusters->isEmpty())
        return {};
    // The wait further down would block the main thread until the last worker ended, so a call
    // from there gives up with an empty map. The cluster list has been read by then.
    if (m_workers->mainThread().onMainThread()) {
        VSLog::appendLog(QStringLiteral("Error: trying to wait on main thread. Aborting..."));
        return {};
    }

    // One fan-out at a time: a second request waits here until the first has read its results.
    m_processing.begin();
    VSLog::appendLog(QStringLiteral("Looking through clusters for jobs..."));
    // Must come after begin(): earlier, it could wipe the results of a listing that has not read
    // them yet.
    m_processing.resetResults();
    // Every worker is counted before the first starts, so an early end cannot clear the flag
    // while others are still to come.
    for (qsizetype i = 0; i < clusters->size(); ++i)
        m_processing.increment();
    for (const QString &cluster : *clusters) {
        // The worker holds a shared pointer to this object and its own copy of the name, so both
        // outlast the caller and the loop variable.
        const bool started = m_workers->startWorker(QStringLiteral("agent-qmaster-job"), [self = shared_from_this(), cluster] {
            self->m_timeOuts->run("-[AppController processQmasterClusterOnThread:]", [&] {
                // A cluster that gives nothing gets no entry in the results, while one whose
                // monitor printed nothing gets an entry with an empty map.
                if (const auto batches = self->processQmasterClusterOnThread(cluster))
                    self->m_processing.setResult(cluster, *batches);
            }, TimeOutRule::OnTimeOut::LogOnly);
            // Comes after the result is stored, and runs whether or not there was one. Counting
            // down earlier could let the listing read its results too soon.
            self->m_processing.decrement();
        });
        // A worker that never started cannot count itself down. With three clusters and one
        // refused start, the count goes from 3 to 2 here and the other two bring it to 0;
        // otherwise the wait would not end.
        if (!started)
            m_processing.decrement();   // the agent is going away
    }
    m_processing.waitWhileProcessing();
    // Read before end(), which lets a waiting listing in to reset the results.
    const QVariantMap results = m_processing.results();
    m_processing.end();
    VSLog::appendLog(QStringLiteral("Qmaster processing complete."));
    return results;
}

std::optional<QVariantMap> QmasterArea::processQmasterClusterOnThread(const QString &clusterName)
{
    VSLog::appendLog(QStringLiteral("Getting jobs for cluster %@..."), clusterName);
    const QString bundle = ToolLookup::pathForAppWithBundleID(kBatchMonitorID);
    if (bundle.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find path for Batch Monitor application"));
        return std::nullopt;
    }
    const QString executable = bundle + kBatchMonitorExecutable;
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kBatchMonitorID);
    // The name comes from the tool's own list, which is outside input like any tool's output.
    const Result<ToolArgument> cluster = ToolArgument::checked(clusterName, ToolArguments::Kind::Value);
    // A refused name ends this cluster's query alone; the other workers go on.
    if (!cluster) {
        VSLog::appendLog(QStringLiteral("Refused argument: %@"), cluster.errorText());
        return std::nullopt;
    }
    const QByteArray output =
        ToolRun::data(executable, {"-clustername", cluster.value(), "-query", "0.3", "-timeout", "0.3"}, 15s);
    if (output.isEmpty())
        return QVariantMap();
    const Result<QVariantMap> batches = QmasterOutput::batchTree(output);
    if (!batches) {
        VSLog::appendLog(QStringLiteral("Error loading XML document: %@"), batches.errorText());
        return std::nullopt;
    }
    return batches.value();
}

namespace {
// Finds the monitor once, then starts one process per reference. A bad reference is logged and
// skipped so the rest are still handled. A value that cannot be turned into a list yields an empty
// one, and nothing is started.
void controlJobs(const QVariant &jobReferences, const ToolArgument &action)
{
    const QString executable = batchMonitorFromWorkspace();
    if (executable.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find path for Batch Monitor application"));
        return;
    }
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kBatchMonitorID);
    for (const QVariant &reference : jobReferences.toList()) {
        const QVariantMap job = reference.toMap();
        const QVariant cluster = job.value(QStringLiteral("clustername"));
        const QVariant jobId = job.value(QStringLiteral("jobid"));
        // Both must already be strings: a job ID sent as the number 12 is skipped, not converted.
        if (cluster.typeId() != QMetaType::QString || jobId.typeId() != QMetaType::QString) {
            VSLog::appendLog(QStringLiteral("Unable to find cluster name and job ID"));
            continue;
        }
        // A console's values: neither may read as an option of the tool or break its command line.
        const Result<ToolArgument> clusterName = ToolArgument::checked(cluster.toString(), ToolArguments::Kind::Value);
        const Result<ToolArgument> jobIdentifier = ToolArgument::checked(jobId.toString(), ToolArguments::Kind::Value);
        if (!clusterName || !jobIdentifier) {
            // When both values are refused, the log gives the reason for the cluster name.
            VSLog::appendLog(QStringLiteral("Refused argument: %@"), (!clusterName ? clusterName : jobIdentifier).errorText());
            continue;
        }
        ToolRun::start(executable, {"-clustername", clusterName.value(), "-jobid", jobIdentifier.value(), action, "-query", "1",
                                    "-timeout", "1"});
    }
}
} // namespace

void QmasterArea::qmasterJobTerminate(const QVariant &jobReferences)
{
    VSLog::appendLog(QStringLiteral("Terminating Qmaster jobs %@..."), jobReferences);
    controlJobs(jobReferences, "-kill");
}

void QmasterArea::qmasterJobResume(const QVariant &jobReferences)
{
    VSLog::appendLog(QStringLiteral("Resuming Qmaster jobs %@..."), jobReferences);
    controlJobs(jobReferences, "-resume");
}

void QmasterArea::qmasterJobPause(const QVariant &jobReferences)
{
    VSLog::appendLog(QStringLiteral("Pausing Qmaster jobs %@..."), jobReferences);
    controlJobs(jobReferences, "-pause");
}
