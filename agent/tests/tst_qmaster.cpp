// Qmaster clusters, jobs and sharing, served by the agent in this process: a stand-in preference
// tool (found among the system tools) and a stand-in job monitor application with canned output.
#include "operationsfixture.h"

#include <gtest/gtest.h>

namespace {

const QString kBatchMonitor = QStringLiteral("com.apple.BatchMonitor");

// Three clusters are on and one is off. A name that does not already end in "Cluster" gets the
// word added, so the agent must ask for "Render Cluster", "Farm Cluster" and "Broken Cluster", and
// not at all for "Retired".
const QByteArray kClusterList =
    "Qmaster preferences: -sharing on -cluster on servername \"Render\" -cluster on servername \"Farm Cluster\""
    " -cluster on servername \"Broken\" -cluster off servername \"Retired\"\n";

// Jobs are tied to batches by batchid alone. Batch 7 gets jobs 71 and 72, batch 8 gets none, and
// job 91 is dropped because no batch 9 is reported.
const QByteArray kThisComputerStatus = R"(<?xml version="1.0"?>
<status><batchStatus batchid="7" name="Trailer"/><batchStatus batchid="8" name="Spot"/>
<jobStatus batchid="7" jobid="71" status="Done"/><jobStatus batchid="7" jobid="72" status="Running"/>
<jobStatus batchid="9" jobid="91"/></status>)";

// A test scripts the tools' answers first, then starts the agent through startAndReadClusters(),
// then connects a console. The order matters because the agent reads the cluster list as it
// starts, so an answer to "-list" given later would miss that reading.
class Qmaster : public OperationsFixture
{
protected:
    void SetUp() override
    {
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing. TearDown() relies on that difference to unset or restore it.
        m_savedTools = qgetenv("MDWK_TOOLS_DIR");
        m_preferences = std::make_unique<StandInBundle>(root.path() + QStringLiteral("/Qmaster"), QStringLiteral("com.apple.qmaster"));
        m_preferences->addExecutable(QStringLiteral("Contents/Tools/qmasterprefs"));
        qputenv("MDWK_TOOLS_DIR", QFile::encodeName(m_preferences->path() + QStringLiteral("/Contents/Tools")));
    }

    void TearDown() override
    {
        EXPECT_TRUE(m_preferences->waitUntilRunsEnded());
        if (m_monitor) {
            EXPECT_TRUE(m_monitor->waitUntilRunsEnded());
        }
        OperationsFixture::TearDown();
        if (m_savedTools.isNull())
            qunsetenv("MDWK_TOOLS_DIR");
        else
            qputenv("MDWK_TOOLS_DIR", m_savedTools);
    }

    void answerPreferences(const QStringList &patterns, const StandInBundle::Response &response)
    {
        m_preferences->answerAt(QStringLiteral("Contents/Tools/qmasterprefs"), patterns, response);
    }
    // The reading of the list at start is counted too: it is run 0, and the first run a test
    // causes itself is run 1.
    QList<StandInBundle::Invocation> preferenceRuns() const
    {
        return m_preferences->invocationsOf(QStringLiteral("Contents/Tools/qmasterprefs"));
    }

    // Creates the application on first use and hands out the same one afterwards, both for
    // scripting answers and for reading invocations. A test that never calls this runs without a
    // monitor installed.
    StandInBundle &monitor()
    {
        if (!m_monitor)
            m_monitor = std::make_unique<StandInBundle>(applications() + QStringLiteral("/Utilities"), kBatchMonitor,
                                                        QStringLiteral("Batch Monitor"));
        return *m_monitor;
    }

    /// Starts the agent and waits for its reading of the cluster list at start.
    void startAndReadClusters()
    {
        start();
        EXPECT_TRUE(TempRoot::waitUntil([this] { return !preferenceRuns().isEmpty(); }));
        EXPECT_TRUE(m_preferences->waitUntilRunsEnded());
        // The reading is stored once the tool has ended: ask until the log says so.
        EXPECT_TRUE(TempRoot::waitUntil([] {
            // Either message ends the wait, so tests that script no cluster list can use this
            // helper as well.
            return logText().contains(QLatin1String("Clusters found: ")) || logText().contains(QLatin1String("Unable to load Qmaster preferences"));
        }));
    }

    QByteArray m_savedTools;
    std::unique_ptr<StandInBundle> m_preferences;
    // Null until monitor() is first called, which is why TearDown() checks it.
    std::unique_ptr<StandInBundle> m_monitor;
};

TEST_F(Qmaster, JobsOfEveryClusterFromTheMonitorWithTheClusterListKeptAMinute)
{
    answerPreferences({QStringLiteral("-list")}, StandInBundle::Response().printing(kClusterList));
    // The answers are registered under the complete argument list, so this also fixes the order
    // and the 0.3 values the agent has to pass.
    const auto query = [](const QString &cluster) {
        return QStringList{QStringLiteral("-clustername"), cluster, QStringLiteral("-query"), QStringLiteral("0.3"),
                           QStringLiteral("-timeout"), QStringLiteral("0.3")};
    };
    // One kind of output per cluster: complete XML, XML cut off inside a tag, nothing at all, and
    // plain text that is no XML.
    monitor()
        .answer(query(QStringLiteral("This Computer")), StandInBundle::Response().printing(kThisComputerStatus))
        // Cut off mid-write: repaired as far as it goes.
        .answer(query(QStringLiteral("Render Cluster")),
                StandInBundle::Response().printing("<status><batchStatus batchid=\"1\" name=\"A & B\"><jobStatus batchid=\"1\" jobid=\"10\""))
        .answer(query(QStringLiteral("Farm Cluster")), StandInBundle::Response())
        .answer(query(QStringLiteral("Broken Cluster")), StandInBundle::Response().printing("Unable to connect to cluster"));
    startAndReadClusters();
    Console &console = connectConsole();

    const QVariantMap jobs = console.agent()->call("qmasterJobs").toMap();
    // The map sorts its keys, so this is not the order of the queries. "Broken Cluster" is absent
    // because its output could not be read, while the silent "Farm Cluster" stays, with an empty
    // map.
    EXPECT_EQ(QStringList(jobs.keys()),
              (QStringList{QStringLiteral("Farm Cluster"), QStringLiteral("Render Cluster"), QStringLiteral("This Computer")}));
    const QVariantMap thisComputer = jobs.value(QStringLiteral("This Computer")).toMap();
    EXPECT_EQ(QStringList(thisComputer.keys()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    EXPECT_EQ(QStringList(thisComputer.value(QStringLiteral("7")).toMap().value(QStringLiteral("jobs")).toMap().keys()),
              (QStringList{QStringLiteral("71"), QStringLiteral("72")}));
    // A batch without jobs has no "jobs" entry, rather than an empty one.
    EXPECT_FALSE(thisComputer.value(QStringLiteral("8")).toMap().contains(QStringLiteral("jobs")));
    EXPECT_EQ(QStringList(jobs.value(QStringLiteral("Render Cluster")).toMap().value(QStringLiteral("1")).toMap()
                              .value(QStringLiteral("jobs")).toMap().keys()),
              QStringList{QStringLiteral("10")});
    EXPECT_EQ(jobs.value(QStringLiteral("Farm Cluster")), QVariantMap());
    // One run for "This Computer" and one for each of the three clusters that are on.
    EXPECT_EQ(monitor().invocations().size(), 4);

    // Within the minute the cluster list is not read again.
    EXPECT_EQ(console.agent()->call("qmasterJobs").toMap(), jobs);
    EXPECT_EQ(preferenceRuns().size(), 1);
    // Only the list is kept: the second call asks the monitor about all four again, 4 + 4 = 8.
    EXPECT_EQ(monitor().invocations().size(), 8);
}

TEST_F(Qmaster, WithoutAClusterListThereAreNoJobsAndNoMonitorRuns)
{
    // The monitor is installed on purpose, so that its lack of runs can only come from the missing
    // cluster list.
    monitor();
    startAndReadClusters();
    Console &console = connectConsole();
    EXPECT_EQ(console.agent()->call("qmasterJobs"), QVariant(QVariantMap()));
    EXPECT_TRUE(monitor().invocations().isEmpty());
    // Once for the reading at start and at least once more for the call: a failed reading is not
    // kept for the minute.
    EXPECT_GE(logCount(QStringLiteral("Unable to load Qmaster preferences")), 2);
}

TEST_F(Qmaster, SharingRunsThePreferenceToolOrOnlyLogsWithoutIt)
{
    answerPreferences({QStringLiteral("-list")}, StandInBundle::Response().printing(kClusterList));
    startAndReadClusters();
    Console &console = connectConsole();
    console.agent()->call("qmasterResetServices");
    console.agent()->call("qmasterStopSharing");
    console.agent()->call("qmasterStartSharing");
    const auto runs = preferenceRuns();
    // Fatal on a mismatch, because the lines below index up to runs[3].
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[1].arguments, (QStringList{QStringLiteral("-resetCluster"), QStringLiteral("cancelJobs")}));
    EXPECT_EQ(runs[2].arguments, QStringList{QStringLiteral("-stopSharing")});
    EXPECT_EQ(runs[3].arguments, QStringList{QStringLiteral("-startSharing")});

    // Changed while the agent is running: the next call must already notice that the tool is gone,
    // log it and run nothing.
    qputenv("MDWK_TOOLS_DIR", QFile::encodeName(root.path() + QStringLiteral("/no-tools")));
    console.agent()->call("qmasterStartSharing");
    EXPECT_EQ(preferenceRuns().size(), 4);
    EXPECT_EQ(logCount(QStringLiteral("Unable to find path for qmasterprefs")), 1);
}

TEST_F(Qmaster, JobControlStartsTheMonitorOncePerCompleteReference)
{
    monitor();
    startAndReadClusters();
    Console &console = connectConsole();
    // The first reference lacks a job ID and must only be logged; it must not keep the second,
    // complete one from being carried out.
    const QVariantList references{
        QVariantMap{{QStringLiteral("clustername"), QStringLiteral("Render Cluster")}},
        QVariantMap{{QStringLiteral("clustername"), QStringLiteral("Render Cluster")}, {QStringLiteral("jobid"), QStringLiteral("72")}},
    };
    const struct { const char *selector; const char *action; } cases[] = {
        {"qmasterJobPause:", "-pause"}, {"qmasterJobResume:", "-resume"}, {"qmasterJobTerminate:", "-kill"},
    };
    int runs = 0;
    for (const auto &c : cases) {
        // The explicit QVariant makes the whole list of references one argument, instead of the
        // argument list itself.
        console.agent()->call(c.selector, QVariantList{QVariant(references)});
        // The count goes 1, 2, 3, so each round waits for its own run before last() is read.
        ASSERT_TRUE(monitor().waitForInvocations(++runs)) << c.selector;
        EXPECT_EQ(monitor().invocations().last().arguments,
                  (QStringList{QStringLiteral("-clustername"), QStringLiteral("Render Cluster"), QStringLiteral("-jobid"), QStringLiteral("72"),
                               QLatin1String(c.action), QStringLiteral("-query"), QStringLiteral("1"), QStringLiteral("-timeout"),
                               QStringLiteral("1")}))
            << c.selector;
    }
    EXPECT_TRUE(monitor().waitUntilRunsEnded());
    EXPECT_EQ(monitor().invocations().size(), 3);
    // One incomplete reference in each of three calls.
    EXPECT_EQ(logCount(QStringLiteral("Unable to find cluster name and job ID")), 3);
}

} // namespace
