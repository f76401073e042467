// What a client outline row shows of its client's state, its tool tip, and what a click on its
// mark does: one table over the states that matter, since the mark and the tool tip rank the
// same facts in different orders.
#include "clientrowmarks.h"

#include <gtest/gtest.h>

namespace {

using ClientRowMarks::BadgeAction;
using ClientRowMarks::Mark;
using ClientRowMarks::State;

struct RowCase
{
    const char *name;
    State state;
    Mark mark;
    bool errorLook;
    const char *toolTip;
    BadgeAction action;
    bool opensInfo;
};

class ClientRowLook : public ::testing::TestWithParam<RowCase> {};

TEST_P(ClientRowLook, MarkToolTipAndClick)
{
    const RowCase &c = GetParam();
    const auto look = ClientRowMarks::look(c.state);
    EXPECT_EQ(look.mark, c.mark);
    EXPECT_EQ(look.errorLook, c.errorLook);
    EXPECT_EQ(ClientRowMarks::toolTip(c.state), QString::fromUtf8(c.toolTip));
    EXPECT_EQ(ClientRowMarks::badgeAction(c.state), c.action);
    EXPECT_EQ(ClientRowMarks::opensInfoOnDoubleClick(c.state), c.opensInfo);
}

// State: processing, needsMaintenance, connected, errorCode, trust.
INSTANTIATE_TEST_SUITE_P(
    States, ClientRowLook,
    ::testing::Values(
        RowCase{"connectingShowsSpinnerAndRedName", {true, false, false, 0}, Mark::Spinner, true,
                "Client is not connected", BadgeAction::Troubleshoot, false},
        RowCase{"fetchingWhileConnected", {true, false, true, 0}, Mark::Spinner, false, "", BadgeAction::None, true},
        RowCase{"maintenanceWhileDisconnectedShowsSpannerButSaysNotConnected", {false, true, false, 0}, Mark::Spanner,
                false, "Client is not connected", BadgeAction::CancelMaintenance, false},
        RowCase{"maintenanceRequested", {false, true, true, 0}, Mark::Spanner, false,
                "User requested maintenance on this system", BadgeAction::CancelMaintenance, true},
        RowCase{"errorBeforeMaintenanceInTheToolTip", {false, true, true, 2006}, Mark::Spanner, false,
                "Mendwick Network Client is outdated on this machine. Please install a more recent version.",
                BadgeAction::CancelMaintenance, false},
        RowCase{"disconnected", {false, false, false, 0}, Mark::Error, true, "Client is not connected",
                BadgeAction::Troubleshoot, false},
        RowCase{"suiteOutdated", {false, false, true, 2007}, Mark::Error, true,
                "Mendwick is outdated on this machine. Please install a more recent version.", BadgeAction::Troubleshoot,
                false},
        RowCase{"configurationTimedOut", {false, false, true, 2008}, Mark::Error, true,
                "Connection timed out. Please make sure that you have the latest version of the client software.",
                BadgeAction::Troubleshoot, false},
        RowCase{"agentErrorCode", {false, false, true, 1005}, Mark::Error, true,
                "Unknown error. Please check error logs on the local machine.", BadgeAction::Troubleshoot, false},
        // A negative code is no error for the mark and the click, but the tool tip names it.
        RowCase{"negativeCode", {false, false, true, -1}, Mark::None, false,
                "Unknown error. Please check error logs on the local machine.", BadgeAction::None, false},
        RowCase{"healthy", {false, false, true, 0}, Mark::None, false, "", BadgeAction::None, true},
        // A refusal of keys is no network fault: the tool tip says what happened and what to do.
        RowCase{"consoleNotAuthorised", {false, false, false, 0, TrustRefusal::ConsoleNotAuthorized}, Mark::Error, true,
                "This workstation does not authorise this console. Add this console's key (About Mendwick Network Admin, "
                "Copy Key) to \"AuthorizedConsoles\" in /etc/mendwick/settings.plist on the workstation; it takes effect "
                "at the next connection.",
                BadgeAction::Troubleshoot, false},
        RowCase{"keyChangedWhileAsking", {false, true, false, 0, TrustRefusal::KeyChanged}, Mark::Spanner, false,
                "This workstation showed another key than the one pinned at its first connection, so it is refused. "
                "Check the new key on the workstation (its agent logs \"Workstation key\" at start); if it is right, "
                "remove the workstation from the list and add it again to accept it.",
                BadgeAction::CancelMaintenance, false},
        // Connected again: an old refusal is not shown.
        RowCase{"refusalOutlivedByAConnection", {false, false, true, 0, TrustRefusal::KeyChanged}, Mark::None, false, "",
                BadgeAction::None, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GroupRow, BadgeCountsTheMembersAskingForMaintenance)
{
    const State asking{false, true, true, 0};
    const State quiet{false, false, true, 0};
    EXPECT_EQ(ClientRowMarks::groupBadgeCount({asking, quiet, asking}), 2);
    EXPECT_EQ(ClientRowMarks::groupBadgeCount({quiet, quiet}), 0);
    EXPECT_EQ(ClientRowMarks::groupBadgeCount({}), 0);
}

} // namespace
