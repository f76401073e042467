// The Network Client panel against a recording console: folded answers and what is sent.
#include "clientsettingscontroller.h"
#include "fakepanelservices.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {

// Runs the controller against fake services: two workstations answer with different icon settings
// and a third loses its connection. The test waits for the folded signal, checks the boxes, then
// sends states and inspects the last call started. The other three settings are the same in each
// answer, so only the icon box can turn out mixed.
QVariantMap settings(int showIcon)
{
    return {{QStringLiteral("autoUpdateCheck"), 1}, {QStringLiteral("showMenuBarIcon"), showIcon},
            {QStringLiteral("enableMaintenanceRequests"), 1}, {QStringLiteral("globalUpdateCheck"), 0}};
}

TEST(ClientSettingsCalls, AnswersFoldIntoTheBoxesAndTheBoxesGoToEveryone)
{
    FakePanelServices services;
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::networkClientSettings, settings(1));
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::networkClientSettings, settings(0));
    services.calls.loseConnection(QStringLiteral("c.local."));   // left out of the folding
    ClientSettingsController controller(services);
    std::optional<ClientSettings::Folded> folded;
    QObject::connect(&controller, &ClientSettingsController::boxesFolded, [&](const ClientSettings::Folded &f) { folded = f; });
    controller.refresh();
    // The assertion ends the test on a timeout, because the lines below dereference the optional.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return folded.has_value(); }));
    // Answers 1 and 0 fold to -1.
    EXPECT_EQ(folded->states[ClientSettings::ShowMenuBarIcon], -1);
    EXPECT_EQ(folded->states[ClientSettings::AutoUpdateCheck], 1);
    EXPECT_EQ(folded->states[ClientSettings::GlobalUpdateCheck], 0);
    EXPECT_EQ(folded->maintenanceEnabled, true);

    // The -1 has to reach the call unchanged. The send goes to the whole selection, so c.local. is
    // addressed too, although it gave no answer to the fetch.
    controller.send({1, -1, 1, 0});
    const auto sent = services.calls.started().last();
    EXPECT_EQ(sent.call.form, AgentCall::Form::Execute);
    EXPECT_EQ(sent.call.selector, AgentSelector::setNetworkClientSettings);
    EXPECT_EQ(sent.call.obj1.toMap().value(QStringLiteral("showMenuBarIcon")), -1);
    EXPECT_EQ(FakePanelServices::hostsOf(sent), (QStringList{"a.local.", "b.local.", "c.local."}));
}

} // namespace
