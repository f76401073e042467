// The studio applications panel against the agent program itself: a stand-in application
// listed, launched, quit and force-quit on two workstations.
#include "agentselector.h"
#include "applicationlistcontroller.h"
#include "panelagentsfixture.h"
#include "processes.h"
#include "recordingalerts.h"
#include "studioapplications.h"

using namespace std::chrono_literals;

namespace {

class ApplicationAgents : public PanelAgentsFixture
{
protected:
    void SetUp() override
    {
        PanelAgentsFixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        start(2, [this](const QString &folder, int i) {
            auto &motion = *tools.emplace_back(std::make_unique<StandInBundle>(
                folder + QStringLiteral("/local/Applications/Final Cut Studio"), QStringLiteral("com.apple.motion"),
                QStringLiteral("Motion")));
            motion.setInfo(QStringLiteral("CFBundleShortVersionString"), i == 0 ? QStringLiteral("3.0.2") : QStringLiteral("3.0.1"));
            // Launched, it stays until it is told to quit.
            motion.answerAnything(StandInBundle::Response().waiting(120));
        });
    }

    void TearDown() override
    {
        for (const auto &bundle : tools)
            Processes::forceQuit(Processes::findByPath(bundle->executablePath(), ::geteuid()));
    }

    /// Refreshes until Motion's row shows `status` (the refresh after an action comes by itself,
    /// but a slow workstation may only show its change at a later one).
    bool motionShows(const QString &status)
    {
        return TempRoot::waitUntil(
            [&] {
                bool done = false;
                const auto connection = QObject::connect(&controller, &ApplicationListController::listFetched, [&] { done = true; });
                controller.refresh();
                TempRoot::waitUntil([&] { return done; });
                QObject::disconnect(connection);
                return ApplicationList::statusText(controller.model()->rows().at(1)) == status;
            });
    }

    /// Whether every workstation's Motion runs and has recorded its `launches`-th start (a
    /// process that is found may not have recorded its start yet).
    bool launched(qsizetype launches) const
    {
        if (running() != int(tools.size()))
            return false;
        for (const auto &bundle : tools) {
            if (bundle->invocations().size() < launches)
                return false;
        }
        return true;
    }

    int running() const
    {
        int count = 0;
        for (const auto &bundle : tools)
            count += Processes::findByPath(bundle->executablePath(), ::geteuid()).isEmpty() ? 0 : 1;
        return count;
    }

    RecordingAlerts alerts;
    ApplicationListController controller{services, alerts,
                                         {ApplicationList::Panel::Studio, StudioApplications::entries(),
                                          AgentSelector::finalCutStudioAppInfo, QStringLiteral("Populating..."),
                                          QStringLiteral("Refreshing...")}};
};

TEST_F(ApplicationAgents, AnApplicationLaunchedQuitAndForceQuitOnTwoWorkstations)
{
    ASSERT_TRUE(motionShows(QStringLiteral("Not running")));
    const ApplicationList::Row motion = controller.model()->rows().at(1);
    EXPECT_EQ(ApplicationList::versionText(motion), QStringLiteral("3.0.1 - 3.0.2"));
    EXPECT_EQ(ApplicationList::statusText(controller.model()->rows().at(0)), QStringLiteral("Not installed"));

    // A workstation's line stands for the application on both.
    controller.act(ApplicationList::Action::Launch, {{1, 0}});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return launched(1); }, kPatience));
    ASSERT_TRUE(motionShows(QStringLiteral("Running")));

    controller.act(ApplicationList::Action::Quit, {{1, std::nullopt}});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return running() == 0; }, kPatience));
    ASSERT_TRUE(motionShows(QStringLiteral("Not running")));

    controller.act(ApplicationList::Action::Launch, {{1, std::nullopt}});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return launched(2); }, kPatience));
    alerts.answerWith(Alerts::DefaultButton);
    controller.act(ApplicationList::Action::ForceQuit, {{1, std::nullopt}});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return running() == 0; }, kPatience));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().first().message, QStringLiteral("Are you sure you wish to force quit this application?"));
}

} // namespace
