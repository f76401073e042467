// The Qmaster panel against two agents with stand-ins of the job monitor and of Qmaster's
// preference tool: resuming and terminating the listed jobs reaches each job's own monitor, and
// resetting the services, stopping and starting sharing reach the preference tool of both; the
// list is asked for again after each.
#include "agentselector.h"
#include "panelagentsfixture.h"
#include "qmastercontroller.h"

#include <functional>

using namespace std::chrono_literals;

namespace {

const QString kPreferencesTool = QStringLiteral("Contents/Tools/qmasterprefs");

class QmasterAgents : public PanelAgentsFixture
{
protected:
    /// Workstation `index` runs job "7<index + 1>" of batch "Trailer".
    void SetUp() override
    {
        PanelAgentsFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before any agent is started.
        if (IsSkipped() || HasFailure())
            return;
        start(2, [this](const QString &folder, int index) {
            // The bundle lives on the heap, so this reference stays good when the vector grows for
            // the next workstation.
            auto &preferences = *preferencesTools.emplace_back(
                std::make_unique<StandInBundle>(folder + QStringLiteral("/Qmaster"), QStringLiteral("com.apple.qmaster")));
            preferences.addExecutable(kPreferencesTool);
            preferences.answerAt(kPreferencesTool, {QStringLiteral("-list")},
                                 StandInBundle::Response().printing("Qmaster preferences: -sharing on\n"));
            // Answers the listing query. Both workstations report batch 7, but the job is 71 on
            // the first and 72 on the second, so a job sent to the wrong monitor shows in its
            // arguments.
            tool(folder, QStringLiteral("com.apple.BatchMonitor"), QStringLiteral("Batch Monitor"))
                .answer({QStringLiteral("-clustername"), QStringLiteral("This Computer"), QStringLiteral("-query"), QStringLiteral("**")},
                                 StandInBundle::Response().printing(QStringLiteral(R"(<status><batchStatus batchid="7" name="Trailer"/>
<jobStatus batchid="7" jobid="7%1" name="Trailer.mov" status="Processing 1 of 5" percentComplete="20"/></status>)")
                                                                        .arg(index + 1)
                                                                        .toUtf8()));
            return QMap<QString, QString>{{QStringLiteral("MDWK_TOOLS_DIR"), preferences.path() + QStringLiteral("/Contents/Tools")}};
        });
    }

    /// Runs `act` and waits for the list that the panel asks for afterwards.
    static void actedAndRelisted(QmasterController &controller, const std::function<void()> &act)
    {
        // Connected before act runs, so that a refresh signalled early is not missed. The lambda
        // writes to a local variable, hence the disconnect before returning.
        bool relisted = false;
        const auto connection = QObject::connect(&controller, &QmasterController::refreshed, [&] { relisted = true; });
        act();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return relisted && !controller.isBusy(); }));
        QObject::disconnect(connection);
    }

    /// The runs of `tool` (its executable `relativePath`, or the main one) from run `from` on
    /// that did not list.
    static QList<QStringList> changes(const StandInBundle &tool, int from, const QString &relativePath = QString())
    {
        // An empty relativePath selects the bundle's main executable. If there are no runs from
        // index from onwards, the result is empty, which is what the callers poll on.
        QList<QStringList> found;
        const auto runs = relativePath.isEmpty() ? tool.invocations() : tool.invocationsOf(relativePath);
        for (qsizetype i = from; i < runs.size(); ++i) {
            const QStringList &arguments = runs.at(i).arguments;
            // A listing has -query at index 2, after -clustername and its value. A job action has
            // -jobid there and its own -query at index 5, so it is kept. value() also copes with
            // shorter lists such as -stopSharing alone.
            if (arguments.value(2) != QLatin1String("-query") && arguments != QStringList{QStringLiteral("-list")})
                found << arguments;
        }
        return found;
    }

    // One preference tool for each workstation, in the order they were started.
    std::vector<std::unique_ptr<StandInBundle>> preferencesTools;
};

TEST_F(QmasterAgents, EachActionReachesTheToolOfEveryWorkstationThatItIsFor)
{
    QmasterController controller(services);
    refreshed(controller);
    const QList<QVariantMap> rows = controller.model()->rows();
    ASSERT_EQ(rows.size(), 2) << stations.front()->output().toStdString();

    // The jobs of both workstations: each one's job to its own monitor.
    const struct
    {
        const AgentSelector::Values<1> &selector;
        QString action;
    } jobActions[] = {
        {AgentSelector::qmasterJobResume, QStringLiteral("-resume")},
        {AgentSelector::qmasterJobTerminate, QStringLiteral("-kill")},
    };
    for (const auto &c : jobActions) {
        SCOPED_TRACE(c.action.toStdString());
        // Counts listings too, because changes() takes an index into all runs and filters
        // afterwards. Without it the terminate round would also find the -resume run.
        const int before[] = {int(tools.at(0)->invocations().size()), int(tools.at(1)->invocations().size())};
        actedAndRelisted(controller, [&] { controller.controlJobs(c.selector, rows); });
        for (int index = 0; index < 2; ++index) {
            const StandInBundle &monitor = *tools.at(size_t(index));
            // The new list alone does not show that the action's run was recorded, so poll for it
            // first. Waiting for the runs to end then lets the comparison catch a second, unwanted
            // action as well.
            ASSERT_TRUE(TempRoot::waitUntil([&] { return !changes(monitor, before[index]).isEmpty(); })) << index;
            ASSERT_TRUE(monitor.waitUntilRunsEnded());
            EXPECT_EQ(changes(monitor, before[index]),
                      (QList<QStringList>{{"-clustername", "This Computer", "-jobid", QStringLiteral("7%1").arg(index + 1), c.action,
                                           "-query", "1", "-timeout", "1"}}))
                << index;
        }
    }

    // Sharing: every selected workstation's preference tool.
    const struct
    {
        const AgentSelector::Values<0> &selector;
        QStringList arguments;
    } sharingActions[] = {
        {AgentSelector::qmasterResetServices, {QStringLiteral("-resetCluster"), QStringLiteral("cancelJobs")}},
        {AgentSelector::qmasterStopSharing, {QStringLiteral("-stopSharing")}},
        {AgentSelector::qmasterStartSharing, {QStringLiteral("-startSharing")}},
    };
    // These selectors are Values<0> where the job ones are Values<1>, hence a second table. No
    // rows are passed, and the runs are read from the preference tool's executable, not from the
    // bundle's main one.
    for (const auto &c : sharingActions) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const int before[] = {int(preferencesTools.at(0)->invocationsOf(kPreferencesTool).size()),
                              int(preferencesTools.at(1)->invocationsOf(kPreferencesTool).size())};
        actedAndRelisted(controller, [&] { controller.changeSharing(c.selector); });
        for (int index = 0; index < 2; ++index) {
            const StandInBundle &preferences = *preferencesTools.at(size_t(index));
            ASSERT_TRUE(TempRoot::waitUntil([&] { return !changes(preferences, before[index], kPreferencesTool).isEmpty(); })) << index;
            ASSERT_TRUE(preferences.waitUntilRunsEnded());
            // Exactly one change is expected on each workstation; the -list runs of the same tool
            // have been filtered out.
            EXPECT_EQ(changes(preferences, before[index], kPreferencesTool), QList<QStringList>{c.arguments}) << index;
        }
    }
}

} // namespace
