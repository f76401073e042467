/*
 * Plays presses, drags and releases into SwitchTracking without a widget and checks where the knob
 * goes and what each release reports. Every row of the table runs as its own test on a fresh
 * object: its steps go in order, some with a knob position to check, and the announcements, the
 * final state and the resting knob are compared at the end. The last test covers changes made by
 * the program, which must announce nothing.
 */
#include "switchtracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// A track 100 wide and 30 high: the knob is 60 wide, off at x 0, on at x 40.
constexpr double kWidth = 100.0;
// The knob is twice as wide as the track is high, and its on position is the track width less the
// knob: 100 - 60 = 40.
constexpr double kHeight = 30.0;
// Moving from 30 to 33 stays below this and still counts as a click, with the knob at 0. Past it
// the knob follows the whole distance from the press: 30 to 60 puts it at 30.
constexpr double kThreshold = 4.0;

struct Step
{
    enum Kind { Press, DoubleClickPress, Drag, Release } kind;
    double x = 0.0;
    // NAN means no check, because 0 is a real knob position.
    double knobAfter = NAN;   // where the knob must be after this step, when given
};

struct TrackingCase
{
    // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
    const char *name;
    bool startsOn;
    bool enabled;
    std::vector<Step> steps;
    std::vector<bool> announced;   // one entry per release that announces
    bool endsOn;
};

class SwitchTrackingCases : public ::testing::TestWithParam<TrackingCase>
{
};

TEST_P(SwitchTrackingCases, AnnouncesEachReleaseOnceAndSnapsTheKnobToItsEnd)
{
    const TrackingCase &c = GetParam();
    SwitchTracking tracking;
    tracking.setSize(kWidth, kHeight);
    tracking.setDragThreshold(kThreshold);
    tracking.setOn(c.startsOn);
    tracking.setEnabled(c.enabled);

    std::vector<bool> announced;
    for (const Step &step : c.steps) {
        switch (step.kind) {
        case Step::Press:
            tracking.press({step.x, kHeight / 2.0});
            break;
        case Step::DoubleClickPress:
            // The click count of 2 makes the whole second gesture silent: its drag and release
            // must not undo the first click.
            tracking.press({step.x, kHeight / 2.0}, 2);
            break;
        case Step::Drag:
            tracking.drag({step.x, kHeight / 2.0});
            break;
        case Step::Release:
            // The condition asks whether there is a value, not whether it is true, so a switch to
            // off is recorded as well.
            if (const std::optional<bool> on = tracking.release())
                announced.push_back(*on);
            EXPECT_EQ(tracking.state(), SwitchTracking::State::Idle);
            break;
        }
        if (!std::isnan(step.knobAfter)) {
            EXPECT_DOUBLE_EQ(tracking.knobX(), step.knobAfter) << "after the step at x " << step.x;
        }
    }
    EXPECT_EQ(announced, c.announced);
    EXPECT_EQ(tracking.isOn(), c.endsOn);
    // A drag may be let go halfway, for instance at 30, and the knob must still finish at an end.
    EXPECT_DOUBLE_EQ(tracking.knobX(), c.endsOn ? 40.0 : 0.0);
}

using S = Step;
// A dragged knob is judged against the middle of its travel, 20: released at 30 it turns on, at 5
// off. A disabled switch announces its unchanged state, hence two false entries for two releases.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTrackingCases,
    ::testing::Values(
        TrackingCase{"ClickOnTheTrackAwayFromTheKnob", false, true, {{S::Press, 80}, {S::Release}}, {true}, true},
        TrackingCase{"ClickOnTheKnob", true, true, {{S::Press, 70}, {S::Release}}, {false}, false},
        TrackingCase{"ShakyClickOnTheKnobStillToggles", false, true, {{S::Press, 30}, {S::Drag, 33, 0}, {S::Release}}, {true}, true},
        TrackingCase{"DoubleClickTogglesOnce", false, true,
                     {{S::Press, 80}, {S::Release}, {S::DoubleClickPress, 80}, {S::Drag, 20}, {S::Release}}, {true}, true},
        TrackingCase{"DragPastTheMiddle", false, true, {{S::Press, 30}, {S::Drag, 60, 30}, {S::Release}}, {true}, true},
        TrackingCase{"DragPastTheMiddleAndBack", false, true,
                     {{S::Press, 30}, {S::Drag, 60, 30}, {S::Drag, 35, 5}, {S::Release}}, {false}, false},
        TrackingCase{"DragBeyondTheRightEndStaysThere", false, true,
                     {{S::Press, 30}, {S::Drag, 300, 40}, {S::Release}}, {true}, true},
        TrackingCase{"DragBeyondTheLeftEndStaysThere", true, true,
                     {{S::Press, 70}, {S::Drag, -200, 0}, {S::Release}}, {false}, false},
        TrackingCase{"DragFromTheTrackMovesNothingAndTogglesAsAClick", false, true,
                     {{S::Press, 80}, {S::Drag, 10, 0}, {S::Release}}, {true}, true},
        TrackingCase{"DisabledIgnoresDragsAndClicksButStillAnnouncesTheRelease", false, false,
                     {{S::Press, 30}, {S::Drag, 90, 0}, {S::Release}, {S::Press, 80}, {S::Release}}, {false, false}, false},
        TrackingCase{"ReleaseWithoutPressAnnouncesNothing", true, true, {{S::Release}}, {}, true}),
    [](const ::testing::TestParamInfo<TrackingCase> &info) { return std::string(info.param.name); });

TEST(SwitchTracking, TheProgramSetsTheStateSilentlyAndTheKnobFollowsTheSize)
{
    SwitchTracking tracking;
    tracking.setSize(kWidth, kHeight);
    tracking.setOn(true);
    EXPECT_DOUBLE_EQ(tracking.knobX(), 40.0);
    EXPECT_EQ(tracking.state(), SwitchTracking::State::Idle);
    EXPECT_FALSE(tracking.release()) << "setting the state is no release";

    // While on, the knob covers 40 to 100, so a press at 50 lands on it.
    tracking.press({50, 15});
    EXPECT_TRUE(tracking.isKnobHeld());
    tracking.setEnabled(false);
    EXPECT_FALSE(tracking.isKnobHeld()) << "a disabled knob shows its disabled look, never the pressed one";

    // Resizing keeps the switch on and recomputes its end: 200 - 40 = 160, not the former 40.
    tracking.setSize(200, 20);   // knob 40 wide, on end at 160
    EXPECT_DOUBLE_EQ(tracking.knobWidth(), 40.0);
    EXPECT_DOUBLE_EQ(tracking.knobX(), 160.0);
}

} // namespace
