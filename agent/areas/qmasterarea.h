#pragma once

#include "agentinterfaces.h"
#include "processingstate.h"
#include "synchronized.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

/// Qmaster clusters, jobs and sharing, through Qmaster's preference tool and its job monitor.
/// The job listing fans out over one worker per cluster; one listing runs at a time (the
/// processing state), a second waits for the first. Serving threads, and the start-up worker
/// that reads the cluster list.
class QmasterArea final : public std::enable_shared_from_this<QmasterArea>
{
public:
    QmasterArea(std::shared_ptr<AgentState> state, std::shared_ptr<AgentWorkers> workers,
                std::shared_ptr<TimeOutRule> timeOuts);

    /// The clusters this workstation knows: "This Computer", then those of "qmasterprefs -list".
    /// A reading serves for 60 s; nothing when the tool gives nothing. Blocks up to 15 s.
    std::optional<QStringList> qmasterClusters();
    /// Cluster name -> batch id -> batch record (with "jobs"), one worker per cluster, each
    /// asking the job monitor (up to 15 s). Blocks, also while another listing runs.
    QVariantMap qmasterJobs();
    /// One cluster's batches from the job monitor; nothing when the monitor is missing or its
    /// output is no XML (an empty dictionary when it printed nothing). Blocks up to 15 s.
    std::optional<QVariantMap> processQmasterClusterOnThread(const QString &clusterName);
    /// Job control: starts the job monitor once per job reference ({"clustername", "jobid"})
    /// with "-kill", "-resume" or "-pause" and returns without waiting.
    void qmasterJobTerminate(const QVariant &jobReferences);
    void qmasterJobResume(const QVariant &jobReferences);
    void qmasterJobPause(const QVariant &jobReferences);
    /// Sharing through qmasterprefs; each waits up to 20 s and ignores the exit status.
    void qmasterResetServices();
    void qmasterStopSharing();
    void qmasterStartSharing();
    /// The preference tool of Qmaster; empty when it is not installed.
    static QString qmasterprefsPath();

private:
    const std::shared_ptr<AgentState> m_state;
    const std::shared_ptr<AgentWorkers> m_workers;
    const std::shared_ptr<TimeOutRule> m_timeOuts;
    ProcessingState m_processing;

    // The last reading of the cluster list, shared by the serving threads.
    struct ClusterList
    {
        QStringList clusters;
        QDateTime read;   // invalid: never read
    };
    Synchronized<ClusterList> m_clusterList;
};
