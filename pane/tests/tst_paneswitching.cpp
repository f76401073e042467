// Switching the real agent on and off through its launch job: the pane's controller, the
// `launchctl` stand-in with its supervisor, and the agent program, in a temporary root.
#include "panefixture.h"

#include "processes.h"
#include "vslaunchd.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kAgent = QStringLiteral(AGENT_PROGRAM);

class PaneSwitching : public PaneFixture
{
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        if (IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "the job in the local domain is root's: run as root (scripts/test)";
        // Slow tools on a loaded machine are no failure of the pane: only stuck ones would be.
        VSLaunchd::setToolLimitForTesting(120s);
        keepLaunchStateIn(root, m_environment);
        m_environment.set("MDWK_REMOTE_NAMES", root.path() + QStringLiteral("/names"));
        QDir().mkpath(root.path() + QStringLiteral("/names"));
        writeBundle(kAgent);
        // Nothing of this agent is announced to the other tests of the machine.
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(), QVariantMap{{QStringLiteral("disableBonjour"), 1}}).ok());
        observe({QStringLiteral("VSMDWKClientStatusUpdate")});
    }

    void TearDown() override
    {
        PaneFixture::TearDown();
        if (IsSkipped())
            return;
        // Whatever the test left loaded goes, so that no agent outlives it.
        VSLaunchd::runLaunchctl({QStringLiteral("unload"), ClientPaths::jobFilePath()}, false);
        const QList<RunningProcess> agents = Processes::findByPath(kAgent, ::geteuid());
        Processes::forceQuit(agents);
        EXPECT_TRUE(agents.isEmpty()) << agents.size() << " agent(s) left running";
        VSLaunchd::setToolLimitForTesting(10s);
    }

    static bool agentRuns() { return !Processes::findByPath(kAgent, ::geteuid()).isEmpty(); }

    bool listening()
    {
        return becomes([](const PaneState &state) {
            return state.statusText.startsWith(QStringLiteral("Status: Listening on")) && state.switchOn && !state.spinning;
        });
    }

    bool switchedOff()
    {
        return becomes([this](const PaneState &state) {
            return !controller->isProcessing() && state.statusText == QStringLiteral("Status: Not loaded") && !state.switchOn;
        });
    }

    ScopedEnvironment m_environment;
};

TEST_F(PaneSwitching, OnWritesAndLoadsTheJobAndOffRemovesItAndTheAgent)
{
    PaneController::Timing timing;
    timing.fallbackLaunch = 6s;   // well after the job has started the agent, well before the end of the test
    loadPane(timing);
    ASSERT_TRUE(becomes([this](const PaneState &) { return !controller->isLoading(); }));
    ASSERT_EQ(controller->state().statusText, QStringLiteral("Status: Not loaded"));

    controller->switchReleased(true);
    EXPECT_FALSE(controller->state().switchEnabled) << "one start at a time";
    ASSERT_TRUE(listening()) << describe(controller->state()).toStdString() << "\n" << posts.join(u'\n').toStdString();
    EXPECT_TRUE(controller->state().showMenuBarIconEnabled);
    EXPECT_EQ(ui.prompts, 0) << "root holds the rights";

    // The job: exactly the client's five keys, root's, readable by everyone.
    const auto job = PropertyList::readDictionary(ClientPaths::jobFilePath());
    ASSERT_TRUE(job.ok()) << job.errorText().toStdString();
    EXPECT_EQ(job.value(), ClientPaths::jobDictionary(bundledAgent()));
    EXPECT_EQ(job->value(QStringLiteral("Program")), QVariant(bundledAgent()));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(ClientPaths::jobFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(VSLaunchd::isJobLoaded(ClientPaths::kJobLabel));
    EXPECT_TRUE(agentRuns());

    posts.clear();
    controller->switchReleased(false);
    ASSERT_TRUE(switchedOff()) << describe(controller->state()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(ClientPaths::jobFilePath()));
    EXPECT_FALSE(VSLaunchd::isJobLoaded(ClientPaths::kJobLabel));
    EXPECT_FALSE(agentRuns());
    EXPECT_TRUE(controller->state().switchEnabled) << "it can be switched on again at once";
    EXPECT_FALSE(controller->state().showMenuBarIconEnabled);
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();

    // The pane's delayed start of an agent that launchd did not start comes after the switch
    // went off again: it starts nothing.
    TempRoot::processEventsFor(timing.fallbackLaunch);
    EXPECT_FALSE(agentRuns());
}

TEST_F(PaneSwitching, AnAgentThatQuitsUnderneathThePaneShowsAsOff)
{
    loadPane();
    ASSERT_TRUE(becomes([this](const PaneState &) { return !controller->isLoading(); }));
    controller->switchReleased(true);
    ASSERT_TRUE(listening()) << describe(controller->state()).toStdString();

    // Another program (the stop tool) tells the agents to quit; launchd leaves a clean exit be.
    ASSERT_TRUE(DistributedNotifications::post(QStringLiteral("VSMDWKClientDisconnect")).ok());
    EXPECT_TRUE(becomes([](const PaneState &state) {
        return state.statusText == QStringLiteral("Status: Not loaded") && !state.switchOn && !state.showMenuBarIconEnabled;
    })) << describe(controller->state()).toStdString();
    EXPECT_TRUE(TempRoot::waitUntil([] { return !agentRuns(); }, kPatience));
    EXPECT_TRUE(QFileInfo::exists(ClientPaths::jobFilePath())) << "the job stays installed";
    EXPECT_FALSE(controller->isProcessing());
    EXPECT_TRUE(controller->state().switchEnabled);
}

TEST_F(PaneSwitching, APaneOpenedOverANewerAgentBuildRestartsTheJob)
{
    loadPane();
    ASSERT_TRUE(becomes([this](const PaneState &) { return !controller->isLoading(); }));
    controller->switchReleased(true);
    ASSERT_TRUE(listening()) << describe(controller->state()).toStdString();
    auto lastRun = [] {
        return PropertyList::readDictionary(ClientPaths::preferencesPath()).valueOr({}).value(QStringLiteral("lastRunVersion"));
    };
    ASSERT_TRUE(TempRoot::waitUntil([&] { return lastRun() == QVariant(QStringLiteral("1234")); }));
    const QList<RunningProcess> before = Processes::findByPath(kAgent, ::geteuid());
    ASSERT_EQ(before.size(), 1);
    controller.reset();

    // A newer build is installed; the pane opened next restarts the job about a second later.
    writeBundle(kAgent, QStringLiteral("1235"));
    loadPane();
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        const QList<RunningProcess> now = Processes::findByPath(kAgent, ::geteuid());
        return now.size() == 1 && now.first().pid != before.first().pid;
    }, kPatience));
    EXPECT_EQ(Processes::processWithId(before.first().pid).pid, 0) << "the old agent quit";
    EXPECT_TRUE(TempRoot::waitUntil([&] { return lastRun() == QVariant(QStringLiteral("1235")); }));
    EXPECT_TRUE(listening()) << describe(controller->state()).toStdString();
    EXPECT_TRUE(becomes([this](const PaneState &) { return !controller->isLoading(); }))
        << describe(controller->state()).toStdString();
}

} // namespace
