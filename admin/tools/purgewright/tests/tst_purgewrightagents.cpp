// The removal's road through the agent program itself: the console asks for the administrator's
// credentials, the agent runs a stand-in of the Purgewright tool with administrator rights and
// the component number, and the run ends with the agent's report.
#include "panelagentsfixture.h"
#include "purgewrightcontroller.h"

using namespace std::chrono_literals;

namespace {

using PurgewrightAgents = PanelAgentsFixture;

TEST_F(PurgewrightAgents, TheComponentsGoToTheToolWithRightsAndTheRunEndsWithItsReport)
{
    REQUIRE_TEST_USERS(users);
    start(1, [this](const QString &folder, int) {
        tool(folder, QStringLiteral("com.vellastone.Purgewright"))
            .answer({QStringLiteral("-auto"), QStringLiteral("-custom"), QStringLiteral("**")},
                    StandInBundle::Response().posting(QStringLiteral("VSMDWKTaskFinished"), {}, 0.5));
    });
    const HostPrompt &prompt = administrator(*users);
    PurgewrightController controller(services);
    std::optional<AgentRunOutcome> ended;
    QObject::connect(&controller, &PurgewrightController::removalFinished, [&](const AgentRunOutcome &outcome) { ended = outcome; });
    controller.populate();
    controller.changePreset(3);
    ASSERT_TRUE(controller.remove(controller.tickedSum()));

    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }, 120s)) << stations.front()->output().toStdString();
    EXPECT_EQ(ended->finished, QStringList{hostOf(0)});
    EXPECT_TRUE(ended->succeeded());
    const auto runs = tools.front()->invocations();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().arguments, (QStringList{QStringLiteral("-auto"), QStringLiteral("-custom"), QStringLiteral("320")}));
    EXPECT_EQ(runs.first().euid, 0u);
    EXPECT_EQ(prompt.sheets, QStringList{hostOf(0)});
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !f.core->isProcessing(); }));
}

} // namespace
