// The software update window's host over the console: closing the window fetches every
// workstation's configuration again with the configuration's time-out running, so that one that
// no longer answers is marked timed out.
#include "admincore.h"
#include "appcontroller.h"
#include "consolesoftwareupdatehost.h"
#include "temproot.h"
#include "testagentprocess.h"
#include "vslog.h"
#include "vsservice.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(ConsoleSoftwareUpdateHost, TheConfigurationsFetchedAgainRunTheirTimeOut)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("SoftwareUpdateHostTest"));
    // Answers the first fetch of its configuration only.
    TestAgentProcess once({QStringLiteral("--hostname"), QStringLiteral("once.local."), QStringLiteral("--config-once")});
    ASSERT_TRUE(once.ready());
    AppController::Options options;
    options.adminGate = false;
    options.firstRunSheet = false;
    options.updateCheck = false;
    options.crashCheckAndLog = false;
    options.core.serviceType = QStringLiteral("_mdwk-hosttest._tcp.");
    AppController controller(options);
    ASSERT_TRUE(controller.awakeFromNib());
    const ServicePtr client = controller.core().addManualConnection(QStringLiteral("Once"), QStringLiteral("127.0.0.1"), once.port());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !client->row().configuration.isEmpty(); }));
    ASSERT_EQ(client->state().errorCode, 0);

    ConsoleSoftwareUpdateHost host(controller);
    host.refetchConfigurations();   // as the window closes
    ASSERT_TRUE(TempRoot::waitUntil([&] { return once.records().count(QStringLiteral("fetchInitialConfiguration:")) == 2; }));
    // The 15 s time-out of the configuration marks the silent workstation.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return client->state().errorCode == 2008; }));
}

} // namespace
