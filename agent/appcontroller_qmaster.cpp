// Qmaster clusters, jobs and sharing, through Qmaster's preference tool and its job monitor.
#include "appcontroller.h"

#include "qmasteroutput.h"
#include "systemtools.h"
#include "vsexception.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "vstask.h"
#include "workspace.h"

#include <QFileInfo>

#include <thread>

using namespace std::chrono_literals;

namespace {

// Lists, controls and shares Qmaster work by running two outside tools: qmasterprefs for clusters
// and sharing, and Batch Monitor for jobs. A job request first gets the cluster list, kept for a
// short time under m_qmasterMutex, then starts one thread per cluster and merges their answers
// once all have ended. Job control takes the references a console sends and runs the monitor once
// for each usable one. Failures show up as log lines and missing results.
const QString kBatchMonitorID = QStringLiteral("com.apple.BatchMonitor");
// Starts with a slash because it is appended to bundle paths that do not end in one.
const QString kBatchMonitorExecutable = QStringLiteral("/Contents/MacOS/Batch Monitor");
constexpr auto kClusterListLifetime = 60s;

/// The job monitor as the workspace finds it (the Applications folders); empty when missing.
QString batchMonitorFromWorkspace()
{
    const auto bundle = Workspace::applicationWithIdentifier(
        kBatchMonitorID, {VSLocalPaths::applicationDirectory(false), VSLocalPaths::applicationDirectory(true)});
    return bundle ? bundle->path + kBatchMonitorExecutable : QString();
}

} // namespace

void AppController::addQmasterOperations()
{
    // The worker body of qmasterJobs (processQmasterClusterOnThread:) is internal: it is never
    // served, so no console can start workers of a fan-out it does not own.
    addOperation("qmasterJobs", [this](const QVariantList &) { return QVariant(qmasterJobs()); });
    // Selectors that end in a colon carry one argument, read with a.at(0), which requires a list
    // that is not empty.
    addOperation("qmasterJobTerminate:", [this](const QVariantList &a) {
        qmasterJobTerminate(a.at(0));
        return QVariant();
    });
    addOperation("qmasterJobResume:", [this](const QVariantList &a) {
        qmasterJobResume(a.at(0));
        return QVariant();
    });
    addOperation("qmasterJobPause:", [this](const QVariantList &a) {
        qmasterJobPause(a.at(0));
        return QVariant();
    });
    addOperation("qmasterResetServices", [this](const QVariantList &) {
        qmasterResetServices();
        return QVariant();
    });
    addOperation("qmasterStopSharing", [this](const QVariantList &) {
        qmasterStopSharing();
        return QVariant();
    });
    addOperation("qmasterStartSharing", [this](const QVariantList &) {
        qmasterStartSharing();
        return QVariant();
    });
}

// Empty when the tool is not found, and callers test for that. It is static because the free
// function below calls it without an agent object.
QString AppController::qmasterprefsPath()
{
    return SystemTools::path(QStringLiteral("qmasterprefs"));
}

namespace {
// Logs the opening line even if the tool turns out to be missing, so the log shows what was asked
// for. The caller gets no result back. The tool is given 20 seconds.
void runQmasterprefs(const QString &openingLine, const QStringList &arguments)
{
    VSLog::appendLog(openingLine);
    const QString tool = AppController::qmasterprefsPath();
    if (tool.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find path for qmasterprefs"));
        return;
    }
    VSTask::terminationCodeFromTask(tool, arguments, 20s);
}
} // namespace

void AppController::qmasterResetServices()
{
    runQmasterprefs(QStringLiteral("Resetting Qmaster services..."), {QStringLiteral("-resetCluster"), QStringLiteral("cancelJobs")});
}

void AppController::qmasterStopSharing()
{
    runQmasterprefs(QStringLiteral("Stopping Qmaster sharing..."), {QStringLiteral("-stopSharing")});
}

void AppController::qmasterStartSharing()
{
    runQmasterprefs(QStringLiteral("Starting Qmaster sharing..."), {QStringLiteral("-startSharing")});
}

// Returns the cluster names, or nothing when they could not be loaded. It catches its own
// exceptions, so qmasterJobs() has to handle only the missing value.
std::optional<QStringList> AppController::qmasterClusters()
{
    try {
        m_processingCancelled = false;
        {
            // The lock covers the look at the stored list only and is released before the tool
            // runs, which may take up to 15 seconds. Two callers with an old list may therefore
            // both run it, and the later one to finish sets the stored list.
            std::scoped_lock lock(m_qmasterMutex);
            // The time is invalid until a first load succeeds. A list read 59,999 ms ago is still
            // served; at 60,000 ms it is loaded again.
            if (m_qmasterClustersRead.isValid()
                && m_qmasterClustersRead.msecsTo(QDateTime::currentDateTimeUtc())
                       < std::chrono::milliseconds(kClusterListLifetime).count())
                return m_qmasterClusters;
        }
        VSLog::appendLog(QStringLiteral("Loading Qmaster cluster list..."));
        const QString tool = qmasterprefsPath();
        const QString output = tool.isEmpty() ? QString()
                                              : VSTask::stringFromTask(tool, {QStringLiteral("-list")}, TextEncoding::UTF8, 15s);
        // A missing tool and a tool without output end here alike. The stored list and its time
        // stay as they were, so the next call does not wait out a lifetime before trying again.
        if (output.isEmpty()) {
            VSLog::appendLog(QStringLiteral("Unable to load Qmaster preferences"));
            return std::nullopt;
        }
        // The local entry is put first and does not come from the tool, so a loaded list has at
        // least one name. Two names in the output make three clusters and later three threads.
        const QStringList clusters = QStringList{QStringLiteral("This Computer")} + QmasterOutput::clusterNames(output);
        VSLog::appendLog(QStringLiteral("Clusters found: %@"), clusters);
        std::scoped_lock lock(m_qmasterMutex);
        m_qmasterClusters = clusters;
        m_qmasterClustersRead = QDateTime::currentDateTimeUtc();
        return clusters;
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController qmasterClusters]");
        return std::nullopt;
    }
}

// A cluster whose query fails is left out of the answer, while one with nothing to report is there
// with an empty map. With clusters A, B and C, where A fails and B gives no output, the answer
// holds B and C.
QVariantMap AppController::qmasterJobs()
{
    VSLog::appendLog(QStringLiteral("Getting Qmaster jobs..."));
    const std::optional<QStringList> clusters = qmasterClusters();
    if (!clusters || clusters->isEmpty())
        return {};

    // This call's own fan-out: its workers write only into its own results, and it waits for
    // exactly them, so two requests never mix their results or their ends.
    VSLog::appendLog(QStringLiteral("Looking through clusters for jobs..."));
    std::mutex resultMutex;
    QVariantMap results;   // guarded by resultMutex
    std::vector<std::thread> workers;
    workers.reserve(size_t(clusters->size()));
    for (const QString &cluster : *clusters) {
        // The name is copied into each worker, but the mutex and the results are locals taken by
        // reference. That holds only because every worker is joined before this method returns.
        workers.emplace_back([this, cluster, &resultMutex, &results] {
            try {
                // The query runs outside the lock, so the clusters are asked at the same time and
                // only the insertion takes turns.
                if (const auto batches = processQmasterClusterOnThread(cluster)) {
                    std::scoped_lock lock(resultMutex);
                    results.insert(cluster, *batches);
                }
            } catch (const std::exception &e) {
                // An exception that left a thread's function would end the whole process, so it is
                // caught and logged inside the worker.
                VSException::logException(e, "-[AppController processQmasterClusterOnThread:]");
            }
        });
    }
    // After the last join no worker can touch the results, so they are returned without the lock.
    for (std::thread &worker : workers)
        worker.join();
    VSLog::appendLog(QStringLiteral("Qmaster processing complete."));
    return results;
}

// Asks the monitor for the jobs of one cluster. It runs on several threads at once, one for each
// cluster, so anything it uses must allow that. Nothing returned means failure; an empty map means
// the monitor printed nothing.
std::optional<QVariantMap> AppController::processQmasterClusterOnThread(const QString &clusterName)
{
    VSLog::appendLog(QStringLiteral("Getting jobs for cluster %@..."), clusterName);
    const QString bundle = pathForAppWithBundleID(kBatchMonitorID);
    if (bundle.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find path for Batch Monitor application"));
        return std::nullopt;
    }
    const QString executable = bundle + kBatchMonitorExecutable;
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kBatchMonitorID);
    const QByteArray output = VSTask::dataFromTask(
        executable, {QStringLiteral("-clustername"), clusterName, QStringLiteral("-query"), QStringLiteral("0.3"),
                     QStringLiteral("-timeout"), QStringLiteral("0.3")},
        15s);
    if (output.isEmpty())
        return QVariantMap();
    // Output that cannot be parsed counts as a failure, unlike empty output, so the cluster is
    // then missing from the answer of qmasterJobs().
    const Result<QVariantMap> batches = QmasterOutput::batchTree(output);
    if (!batches) {
        VSLog::appendLog(QStringLiteral("Error loading XML document: %@"), batches.errorText());
        return std::nullopt;
    }
    return batches.value();
}

namespace {
// Shared by terminate, resume and pause, which differ only in the action option. The monitor is
// located once, before the loop; if it is missing, no reference is handled.
void controlJobs(const QVariant &jobReferences, const QString &action)
{
    const QString executable = batchMonitorFromWorkspace();
    if (executable.isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to find path for Batch Monitor application"));
        return;
    }
    VSLog::appendLog(QStringLiteral("Found application at path %@ for bundle ID %@"), executable, kBatchMonitorID);
    // A value that is not a list converts to an empty one, so nothing is run.
    for (const QVariant &reference : jobReferences.toList()) {
        const QVariantMap job = reference.toMap();
        const QVariant cluster = job.value(QStringLiteral("clustername"));
        const QVariant jobId = job.value(QStringLiteral("jobid"));
        // Both values must be text. A reference with jobid as the number 12 is logged and skipped,
        // one with the text "12" is used, and the remaining references are still handled. An entry
        // that is not a map has neither key and is skipped too.
        if (cluster.typeId() != QMetaType::QString || jobId.typeId() != QMetaType::QString) {
            VSLog::appendLog(QStringLiteral("Unable to find cluster name and job ID"));
            continue;
        }
        VSTask::runTaskAndReturn(executable, {QStringLiteral("-clustername"), cluster.toString(), QStringLiteral("-jobid"),
                                              jobId.toString(), action, QStringLiteral("-query"), QStringLiteral("1"),
                                              QStringLiteral("-timeout"), QStringLiteral("1")});
    }
}
} // namespace

void AppController::qmasterJobTerminate(const QVariant &jobReferences)
{
    VSLog::appendLog(QStringLiteral("Terminating Qmaster jobs %@..."), jobReferences);
    controlJobs(jobReferences, QStringLiteral("-kill"));
}

void AppController::qmasterJobResume(const QVariant &jobReferences)
{
    VSLog::appendLog(QStringLiteral("Resuming Qmaster jobs %@..."), jobReferences);
    controlJobs(jobReferences, QStringLiteral("-resume"));
}

void AppController::qmasterJobPause(const QVariant &jobReferences)
{
    VSLog::appendLog(QStringLiteral("Pausing Qmaster jobs %@..."), jobReferences);
    controlJobs(jobReferences, QStringLiteral("-pause"));
}
