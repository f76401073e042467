// The menu-bar item and maintenance requests, with the agent serving real consoles: what the
// menu shows, what choosing its first entry sends, and the pane's switches.
#include "agentfixture.h"
#include "distributednotifications.h"
#include "processes.h"

#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QStringList kFullMenu{QStringLiteral("Request Maintenance"), QString(), QStringLiteral("Settings...")};
const QStringList kPendingMenu{QStringLiteral("Cancel Maintenance Request"), QString(), QStringLiteral("Settings...")};

class MenuBar : public AgentFixture
{
protected:
    bool stateBecomes(const QStringList &titles, const QString &image)
    {
        return TempRoot::waitUntil([&] {
            const auto state = controller->statusItemState();
            return state.shown && state.titles == titles && state.image == image;
        }, 10s);
    }

    static QString describe(const AppController::StatusItemState &state)
    {
        return QStringLiteral("shown %1, [%2], image %3").arg(state.shown).arg(state.titles.join(u'|'), state.image);
    }
};

TEST_F(MenuBar, ARequestFromTheMenuReachesEveryConsoleUntilItIsCancelled)
{
    start();
    Console &first = connectConsole();
    Console &second = connectConsole();
    ASSERT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->statusItemState()).toStdString();
    EXPECT_EQ(controller->statusItemState().toolTip, QStringLiteral("Mendwick Network Client"));

    controller->chooseStatusMenuEntry(0);
    EXPECT_TRUE(controller->maintenanceRequested());
    EXPECT_TRUE(stateBecomes(kPendingMenu, QStringLiteral("maintenance"))) << describe(controller->statusItemState()).toStdString();
    EXPECT_EQ(first.agent()->call("initialConfiguration").toMap().value(QStringLiteral("maintenanceRequested")), QVariant(true));
    for (Console *console : {&first, &second}) {
        drain(*console);
        const auto request = console->probe->waitFor("requestMaintenance:", 0ms);
        EXPECT_EQ(request.arguments, QVariantList{AppController::hostName()});
    }

    // Choosing it again cancels; so does a console, for a request made later.
    controller->chooseStatusMenuEntry(0);
    EXPECT_FALSE(controller->maintenanceRequested());
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal")));
    controller->chooseStatusMenuEntry(0);
    second.agent()->send("cancelMaintenanceRequest");
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !controller->maintenanceRequested(); }, 10s));
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->statusItemState()).toStdString();
    for (Console *console : {&first, &second}) {
        drain(*console);
        EXPECT_EQ(console->probe->count("requestMaintenance:"), 2);
        // One from the menu, one from the console (the fresh menu's came before they registered).
        EXPECT_EQ(console->probe->count("cancelMaintenance:"), 2);
    }

    // A menu built while the service is down shows the disconnected image, also after its cancel.
    controller->stopService();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller->isConnected(); }, 10s));
    controller->showMenuBarItem();
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("disconnected"))) << describe(controller->statusItemState()).toStdString();
}

class MenuWithoutRequests : public MenuBar, public ::testing::WithParamInterface<QVariant>
{
};

TEST_P(MenuWithoutRequests, OffersOnlyTheSettingsAndAConsoleCancelLeavesTheFlag)
{
    start({{QStringLiteral("enableMaintenanceRequests"), GetParam()}});
    Console &console = connectConsole();
    ASSERT_TRUE(stateBecomes({QStringLiteral("Settings...")}, QStringLiteral("normal")))
        << describe(controller->statusItemState()).toStdString();

    controller->setMaintenanceRequested(true);
    console.agent()->send("cancelMaintenanceRequest");
    drain(console);
    EXPECT_TRUE(controller->maintenanceRequested());
    EXPECT_EQ(console.probe->count("cancelMaintenance:"), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, MenuWithoutRequests, ::testing::Values(QVariant(0), QVariant(false)),
                         [](const auto &info) { return std::string(info.param.typeName()); });

TEST_F(MenuBar, ThePaneShowsAndHidesTheItemAndSwitchesRequestsOnAndOff)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under scripts/services";
    start({{QStringLiteral("showMenuBarIcon"), 0}});
    Console &console = connectConsole();
    EXPECT_FALSE(controller->statusItemState().shown);

    auto post = [](const char *name) { ASSERT_TRUE(DistributedNotifications::post(QLatin1String(name)).ok()); };
    post("VSMDWKClientMenuBarIconShow");
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->statusItemState()).toStdString();

    controller->setObject(0, QStringLiteral("enableMaintenanceRequests"));
    controller->setMaintenanceRequested(true);
    post("VSMDWKClientMaintenanceDisable");
    EXPECT_TRUE(stateBecomes({QStringLiteral("Settings...")}, QStringLiteral("normal")))
        << describe(controller->statusItemState()).toStdString();
    EXPECT_FALSE(controller->maintenanceRequested());

    controller->setObject(1, QStringLiteral("enableMaintenanceRequests"));
    post("VSMDWKClientMaintenanceEnable");
    EXPECT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->statusItemState()).toStdString();

    post("VSMDWKClientMenuBarIconHide");
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !controller->statusItemState().shown; }, 10s));
    drain(console);
    // Each rebuild of the item and its removal told the consoles that no request is pending.
    EXPECT_EQ(console.probe->count("cancelMaintenance:"), 4);
}

TEST_F(MenuBar, SettingsOpensThePaneProgramOnce)
{
    // The pane's program in the client bundle: a stand-in that runs until it is ended.
    const QString program = root.localRoot()
        + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS/Mendwick Network Client");
    QDir().mkpath(QFileInfo(program).path());
    ASSERT_TRUE(QFile::copy(TempRoot::standInTool(), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    start();
    ASSERT_TRUE(stateBecomes(kFullMenu, QStringLiteral("normal"))) << describe(controller->statusItemState()).toStdString();

    const int settings = int(kFullMenu.indexOf(QStringLiteral("Settings...")));
    controller->chooseStatusMenuEntry(settings);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !Processes::findByPath(program, ::geteuid()).isEmpty(); }, 10s));
    controller->chooseStatusMenuEntry(settings);
    TempRoot::processEventsFor(300ms);
    const QList<RunningProcess> panes = Processes::findByPath(program, ::geteuid());
    EXPECT_EQ(panes.size(), 1) << "an open pane is not opened again";
    Processes::quit(panes);
    EXPECT_TRUE(TempRoot::waitUntil([] { return TempRoot::runningChildren() == 0; }, 10s));
}

} // namespace
