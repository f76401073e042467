// The maker's tools panel against a recording console: the list and settings fetches, the
// settings' check boxes, and the launch and quit buttons.
#include "fakepanelservices.h"
#include "mendwickcontroller.h"
#include "recordingalerts.h"
#include "temproot.h"

#include <gtest/gtest.h>

namespace {

using Started = RecordingAgentCalls::Started;
using MendwickTools::Boxes;

// Each case folds one set of answers. The boxes are compared as a whole, in the order password,
// automatic updates, beta updates.
TEST(MendwickTools, SettingsFoldIntoTheThreeBoxes)
{
    // An invalid QVariant leaves its key out, so settings({}, {}, {}) is a dictionary without
    // entries. That still votes off three times, unlike a workstation that gave no answer.
    const auto settings = [](QVariant password, QVariant autoUpdate, QVariant beta) {
        QVariantMap map;
        if (password.isValid())
            map.insert(QStringLiteral("passwordProtect"), password);
        if (autoUpdate.isValid())
            map.insert(QStringLiteral("autoUpdateCheck"), autoUpdate);
        if (beta.isValid())
            map.insert(QStringLiteral("betaUpdateCheck"), beta);
        return QVariant(map);
    };
    const struct
    {
        const char *name;
        QVariantMap answers;
        Boxes boxes;
    } cases[] = {
        {"no answer: all mixed", {}, {-1, -1, -1}},
        {"one workstation, all on", {{"a", settings(1, 1, 1)}}, {1, 1, 1}},
        {"one workstation, all off", {{"a", settings(0, 0, 0)}}, {0, 0, 0}},
        {"tools that disagree count as off", {{"a", settings(-1, 1, 0)}}, {0, 1, 0}},
        {"disagreeing tools beside a workstation that protects: mixed", {{"a", settings(-1, 1, 0)}, {"b", settings(1, 1, 0)}}, {-1, 1, 0}},
        {"missing values count as off", {{"a", settings({}, {}, {})}}, {0, 0, 0}},
        {"update values other than 0 count as on", {{"a", settings(0, 5, QStringLiteral("1"))}}, {0, 1, 1}},
        {"a password value of 2 is not on", {{"a", settings(2, 0, 0)}}, {0, 0, 0}},
        {"an answer that is no dictionary does not vote", {{"a", QStringLiteral("x")}, {"b", settings(1, 0, 1)}}, {1, 0, 1}},
        {"both seen: mixed", {{"a", settings(1, 1, 1)}, {"b", settings(0, 0, 0)}}, {-1, -1, -1}},
    };
    for (const auto &c : cases) {
        // Names the failing case in the output, as all of them share one expectation line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MendwickTools::boxesFromAnswers(c.answers), c.boxes);
    }
    EXPECT_EQ(MendwickTools::clickedState(-1), 1);   // a click on a mixed box means on
    EXPECT_EQ(MendwickTools::clickedState(1), 0);
    EXPECT_EQ(MendwickTools::clickedState(0), 1);
}

// Spot checks of the table's size and order. The order matters beyond the display: the tests below
// address tools by row number, such as 9 for Settlewise.
TEST(MendwickTools, TheSixteenToolsWithTheirIdentifiers)
{
    const auto &tools = MendwickTools::entries();
    ASSERT_EQ(tools.size(), 16);
    EXPECT_EQ(tools.first().name, QStringLiteral("Stashbroom"));
    EXPECT_EQ(tools.at(9).bundleID, QStringLiteral("com.vellastone.settlewise"));
    EXPECT_EQ(tools.last().iconName, QStringLiteral("Nodewright_Icon_Small"));
}

// A controller wired to fake services whose recorded calls the tests inspect. The tests replace
// the default replies from SetUp() with their own, by host and selector.
class MendwickCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default reply is an invalid value rather than a dictionary, so a host without a
        // reply of its own casts no vote on the boxes.
        for (const ClientRow &row : services.rows)
            services.calls.reply(row.hostName, QByteArray(), QVariant());
    }

    // Runs one whole refresh and returns after the controller's refreshed() signal, when both the
    // list and the settings are done. An ASSERT failing in here leaves only this helper, not the
    // test that called it.
    void refreshed()
    {
        bool done = false;
        const auto connection = QObject::connect(&controller, &PanelFetching::refreshed, [&] { done = true; });
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done; }));
        // The lambda refers to the local `done`, so it must not stay connected after this function
        // returns.
        QObject::disconnect(connection);
    }

    // The recorded calls of one selector, in the order they were started. `from` is a count taken
    // earlier with started().size(), so that calls made before that moment are left out.
    QList<Started> callsOf(const QByteArray &selector, qsizetype from = 0) const
    {
        QList<Started> found;
        const auto all = services.calls.started();
        for (qsizetype i = from; i < all.size(); ++i) {
            if (all.at(i).call.selector == selector)
                found << all.at(i);
        }
        return found;
    }

    // The controller keeps references to the two fakes, so they are declared before it and
    // destroyed after it.
    FakePanelServices services;
    RecordingAlerts alerts;
    MendwickController controller{services, alerts};
};

// Three workstations answer differently: a runs the tool, b only has it installed, and c times out
// on the list. The refresh still goes on to the settings.
TEST_F(MendwickCalls, ARefreshFetchesTheListThenTheSettings)
{
    const QVariantMap running{{"Tidyhand", QVariantMap{{"installed", true}, {"running", true}, {"version", "2.1"}}}};
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::mendwickAppInfo, running);
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::mendwickAppInfo,
                         QVariantMap{{"Tidyhand", QVariantMap{{"installed", true}, {"running", false}, {"version", "2.0"}}}});
    services.calls.timeOut(QStringLiteral("c.local."), AgentSelector::mendwickAppInfo);
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::mendwickSettings, QVariantMap{{"passwordProtect", 1}});
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::mendwickSettings, QVariantMap{{"passwordProtect", 0}});
    refreshed();

    // Row 4 is Tidyhand, by its place in the table of tools.
    const ApplicationList::Row tidyhand = controller.model()->rows().at(4);
    EXPECT_EQ(tidyhand.entry.name, QStringLiteral("Tidyhand"));
    ASSERT_EQ(tidyhand.hosts.size(), 2);   // the one that timed out leaves no line
    EXPECT_EQ(ApplicationList::statusText(tidyhand), QStringLiteral("Some running"));
    // The range runs from the lower to the higher version, although workstation a, listed first,
    // reported 2.1.
    EXPECT_EQ(ApplicationList::versionText(tidyhand), QStringLiteral("2.0 - 2.1"));
    ASSERT_EQ(callsOf(AgentSelector::mendwickSettings).size(), 1);
    // The password votes are 1 from a and 0 from b, hence mixed. Neither dictionary has the update
    // keys, so both update boxes fold to off.
    EXPECT_EQ(controller.boxes(), (Boxes{-1, 0, 0}));
}

// With an empty selection the list reports that nobody answered, and the controller skips the
// settings fetch but still emits refreshed(). The helper would time out otherwise.
TEST_F(MendwickCalls, WithoutWorkstationsNothingIsFetchedAndNothingChanges)
{
    services.selected.clear();
    refreshed();
    EXPECT_TRUE(callsOf(AgentSelector::mendwickSettings).isEmpty());
    EXPECT_EQ(controller.model()->rows().size(), 16);   // the rows without workstations
    for (const ApplicationList::Row &row : controller.model()->rows())
        EXPECT_TRUE(row.hosts.isEmpty());
    // These are the initial states. A settings fetch that never ran must not turn them into off.
    EXPECT_EQ(controller.boxes(), (Boxes{-1, -1, -1}));
}

TEST_F(MendwickCalls, ClickingABoxSendsItsNewStateAndReadsTheSettingsBack)
{
    const struct
    {
        MendwickController::Setting setting;
        QByteArray selector;
        AgentCall::Form form;
        QVariant sent;
    } cases[] = {
        {MendwickController::Setting::AutoUpdateCheck, AgentSelector::setMendwickSettings, AgentCall::Form::Execute,
         QVariantMap{{"autoUpdateCheck", 1}}},
        {MendwickController::Setting::BetaUpdateCheck, AgentSelector::setMendwickSettings, AgentCall::Form::Execute,
         QVariantMap{{"betaUpdateCheck", 1}}},
        {MendwickController::Setting::PasswordProtect, AgentSelector::mdwkPasswordProtectSettings,
         AgentCall::Form::Authorized, 1},
    };
    // The same controller serves all the cases, but each one clicks a different box, so each click
    // still finds its box mixed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selector.constData());
        // Two of the cases use the same selector. Without this mark the beta case would also count
        // the call of the auto-update case and find two.
        const qsizetype before = services.calls.started().size();
        controller.changeSetting(c.setting);   // every box starts mixed: the click means on
        // The settings being asked for again proves the read-back, which starts only once the
        // sending job has finished.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !callsOf(AgentSelector::mendwickSettings, before).isEmpty(); }));
        const QList<Started> sent = callsOf(c.selector, before);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().call.form, c.form);
        // The whole argument is compared: the update settings send a dictionary with one key, the
        // password setting the bare number 1.
        EXPECT_EQ(sent.first().call.obj1, c.sent);
        EXPECT_EQ(FakePanelServices::hostsOf(sent.first()), (QStringList{"a.local.", "b.local.", "c.local."}));
    }
    // The replies carry no settings, so the states set by the clicks are still there.
    EXPECT_EQ(controller.boxes(), (Boxes{1, 1, 1}));
    // The box is now on, so this click turns it off, the other half of the rule for clicks.
    controller.changeSetting(MendwickController::Setting::AutoUpdateCheck);
    EXPECT_EQ(controller.boxes().autoUpdateCheck, 0);
}

TEST_F(MendwickCalls, ForceQuitAsksFirstAndACancelSendsNothingButStillRefreshes)
{
    // The first fetch has to be over before the calls are counted, or its own list request could
    // pass for the refresh after the cancel.
    controller.populate();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !controller.isBusy(); }));
    const qsizetype before = services.calls.started().size();
    alerts.answerWith(Alerts::AlternateButton);
    // The first number is the tool's row, the second an optional workstation line below it. Here
    // two tools are chosen by their own rows.
    controller.applications()->act(ApplicationList::Action::ForceQuit, {{4, std::nullopt}, {5, std::nullopt}});
    // Waiting for the refresh first gives the check for absent quit calls its meaning: by then the
    // cancelled action has run its course.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !callsOf(AgentSelector::mendwickAppInfo, before).isEmpty(); }));
    // One question covers both tools, and its text is in the plural.
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().first().message, QStringLiteral("Are you sure you wish to force quit these applications?"));
    EXPECT_EQ(alerts.shown().first().defaultButton, QStringLiteral("Force Quit"));
    EXPECT_TRUE(callsOf(AgentSelector::forceQuitApp, before).isEmpty());

    // A new mark for the confirmed attempt, so that the refresh after the cancel does not satisfy
    // the wait below.
    const qsizetype later = services.calls.started().size();
    controller.applications()->act(ApplicationList::Action::ForceQuit, {{4, std::nullopt}, {5, std::nullopt}});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !callsOf(AgentSelector::mendwickAppInfo, later).isEmpty(); }));
    const QList<Started> quits = callsOf(AgentSelector::forceQuitApp, later);
    // One call goes out per tool, in the order of the selection: row 4, then row 5.
    ASSERT_EQ(quits.size(), 2);
    EXPECT_EQ(quits.at(0).call.obj1, QVariant(QStringLiteral("com.vellastone.Tidyhand")));
    EXPECT_EQ(quits.at(1).call.obj1, QVariant(QStringLiteral("com.vellastone.Purgewright")));
}

// Selected lines decide which tools are meant, not which workstations: every action goes to all
// the selected workstations.
TEST_F(MendwickCalls, QuitAndLaunchSendEachSelectedApplicationOnceToEverySelectedWorkstation)
{
    services.calls.reply(QStringLiteral("a.local."), AgentSelector::mendwickAppInfo,
                         QVariantMap{{"Settlewise", QVariantMap{{"installed", true}, {"running", true}}}});
    services.calls.reply(QStringLiteral("b.local."), AgentSelector::mendwickAppInfo,
                         QVariantMap{{"Settlewise", QVariantMap{{"installed", true}, {"running", true}}}});
    // Leaves out the third workstation, so the host lists below also show that an unselected one
    // is not called.
    services.selected = {services.rows.at(0), services.rows.at(1)};
    refreshed();

    const qsizetype before = services.calls.started().size();
    // Two workstations' lines of the same tool: the tool once, to both workstations.
    controller.applications()->act(ApplicationList::Action::Quit, {{9, 0}, {9, 1}});
    // Only the second workstation's line is chosen, yet the launch is expected on both.
    controller.applications()->act(ApplicationList::Action::Launch, {{9, 1}});
    // No waiting is needed here: act() has started its calls by the time it returns.
    const QList<Started> quits = callsOf(AgentSelector::terminateApp, before);
    const QList<Started> launches = callsOf(AgentSelector::launchApp, before);
    ASSERT_EQ(quits.size(), 1);
    ASSERT_EQ(launches.size(), 1);
    for (const Started &sent : {quits.first(), launches.first()}) {
        EXPECT_EQ(sent.call.form, AgentCall::Form::Execute);
        EXPECT_EQ(sent.call.obj1, QVariant(QStringLiteral("com.vellastone.settlewise")));
        EXPECT_EQ(FakePanelServices::hostsOf(sent), (QStringList{"a.local.", "b.local."}));
    }
    // Quit and Launch ask nothing, unlike Force Quit.
    EXPECT_TRUE(alerts.shown().isEmpty());

    // Nothing selected: nothing sent.
    const qsizetype idle = services.calls.started().size();
    controller.applications()->act(ApplicationList::Action::Launch, {});
    EXPECT_EQ(services.calls.started().size(), idle);
}

} // namespace
