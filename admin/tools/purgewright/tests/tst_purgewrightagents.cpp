// The removal's road through the agent program itself: the console asks for the administrator's
// credentials, the agent runs a stand-in of the Purgewright tool with administrator rights and
// the component number, and the run ends with the agent's report.
#include "consolefixture.h"
#include "hostprompt.h"
#include "panelservices.h"
#include "purgewrightcontroller.h"
#include "standinbundle.h"
#include "testusers.h"
#include "workstation.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TEST(PurgewrightAgents, TheComponentsGoToTheToolWithRightsAndTheRunEndsWithItsReport)
{
    if (Workstation::dbusDaemon().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed: each workstation needs a session bus of its own";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the workstation needs a host name of its own, which takes root (a UTS namespace)";
    REQUIRE_TEST_USERS(users);

    ConsoleFixture f{ConsoleFixture::options(2, {{QStringLiteral("VSMinMDWKVersion"), 0}})};
    std::unique_ptr<StandInBundle> purgewright;
    Workstation::Setup setup;
    setup.hostName = QStringLiteral("edit-1");
    setup.prepare = [&](const QString &folder) {
        purgewright = std::make_unique<StandInBundle>(folder + QStringLiteral("/local/Applications"),
                                                      QStringLiteral("com.vellastone.Purgewright"));
        purgewright->answer({QStringLiteral("-auto"), QStringLiteral("-custom"), QStringLiteral("**")},
                            StandInBundle::Response().posting(QStringLiteral("VSMDWKTaskFinished"), {}, 0.5));
        return QMap<QString, QString>();
    };
    Workstation station(Workstation::dbusDaemon(), setup);
    ASSERT_NE(station.port(), 0) << station.output().toStdString();
    const ServicePtr client = f.core->addManualConnection(QStringLiteral("Edit 1"), QStringLiteral("127.0.0.1"), station.port());
    ASSERT_TRUE(ConsoleFixture::waitConfigured(client));

    HostPrompt prompt(AdminCoreParts::credentials(*f.core), users->admin);
    prompt.passwords.insert(client->state().hostName, users->adminPassword);
    CorePanelServices services(*f.core);
    PurgewrightController controller(services);
    std::optional<AgentRunOutcome> ended;
    QObject::connect(&controller, &PurgewrightController::removalFinished,
                     [&](const AgentRunOutcome &outcome) { ended = outcome; });
    controller.populate();
    controller.changePreset(3);
    ASSERT_TRUE(controller.remove(controller.tickedSum()));

    ASSERT_TRUE(TempRoot::waitUntil([&] { return ended.has_value(); }, 120s)) << station.output().toStdString();
    EXPECT_EQ(ended->finished, QStringList{client->state().hostName});
    EXPECT_TRUE(ended->succeeded());
    ASSERT_EQ(purgewright->invocations().size(), 1);
    EXPECT_EQ(purgewright->invocations().first().arguments,
              (QStringList{QStringLiteral("-auto"), QStringLiteral("-custom"), QStringLiteral("320")}));
    EXPECT_EQ(purgewright->invocations().first().euid, 0u);
    EXPECT_EQ(prompt.sheets, QStringList{client->state().hostName});
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !f.core->isProcessing(); }));
}

} // namespace
