// The Rigwarden panel against three agents with administrator rights: two tools report their end,
// the third workstation is stopped while its tool still works, and the run ends naming it.
#include "panelagentsfixture.h"
#include "rigwardencontroller.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

using RigwardenAgents = PanelAgentsFixture;

TEST_F(RigwardenAgents, AWorkstationStoppedMidRunIsNamedWhenTheRunEnds)
{
    REQUIRE_TEST_USERS(users);
    start(3, [&](const QString &folder, int index) {
        StandInBundle &rigwarden = tool(folder, QStringLiteral("com.vellastone.Rigwarden"));
        // The third one's tool is still at work when its workstation goes.
        rigwarden.answer({QStringLiteral("-clearcaches"), QStringLiteral("*"), QStringLiteral("-force")},
                         StandInBundle::Response().waiting(index == 2 ? 120 : 1).posting(QStringLiteral("VSMDWKTaskFinished")));
    });

    administrator(*users);
    RigwardenController controller(services);
    controller.populate();
    controller.setDeadline(10s);
    QSignalSpy ended(&controller, &RigwardenController::runEnded);
    controller.clean();
    ASSERT_TRUE(controller.isBusy());
    ASSERT_TRUE(tools.at(2)->waitForInvocations(1, 60s));
    stations.at(2)->kill();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !ended.isEmpty(); }, 120s));

    const QString stopped = clients.at(2)->row().hostName;
    EXPECT_EQ(ended.first().first().toStringList(), QStringList{stopped});
    for (int i = 0; i < 2; ++i) {
        const auto runs = tools.at(i)->invocations();
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first().arguments.at(1).count(u','), 13);   // the fourteen caches
        EXPECT_EQ(runs.first().euid, 0u);                          // with administrator rights
    }
    const QVariantList errors = f.core->errors()->errorQueue();
    const bool named = std::any_of(errors.cbegin(), errors.cend(), [&](const QVariant &entry) {
        return entry.toMap().value(QStringLiteral("hostname")) == stopped;
    });
    EXPECT_TRUE(named);
}

} // namespace
