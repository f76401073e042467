// The geometry and colours of the client outline's badge cell, the check-box cell and the dark
// capsule button: where things go in a frame and which look a state gets.
#include "badgecelllayout.h"
#include "darktheme.h"
#include "outlinecelllayout.h"

#include <gtest/gtest.h>

namespace {

TEST(BadgeCell, OneDigitBadgeHasAFixedWidthNearTheRightEdge)
{
    // Count 7 (a text narrower than 8 points) in a frame 200 wide at x = 0.
    const auto badge = BadgeCellLayout::badge(QRectF(0, 0, 200, 18), 7);
    // The plate ends at 195, 5 points short of the frame's right edge. The text starts 6 points
    // inside this fixed plate, against 4 in the wider one of the next test. The width of 26 is the
    // plate's 20 plus 6, and is the room the title test below gives up for a trailing element.
    EXPECT_EQ(badge.plate, QRectF(175, 0, 20, 14));
    EXPECT_EQ(badge.textStart, 181);
    EXPECT_EQ(badge.width, 26);
}

TEST(BadgeCell, WiderCountGrowsTheBadgeLeftwards)
{
    // "1234" measured 28 points wide: the plate is 34, its right edge 5 points in.
    const auto badge = BadgeCellLayout::badge(QRectF(10, 4, 200, 18), 28);
    // The plate is the text plus 6 points. The frame starts at (10, 4), not at the origin, so a
    // result that ignored the frame's position would fail here.
    EXPECT_EQ(badge.plate.width(), 34);
    EXPECT_EQ(badge.plate.right(), 10 + 200 - 5);
    EXPECT_EQ(badge.textStart, badge.plate.left() + 4);
    EXPECT_EQ(badge.plate.top(), 4);
}

struct TrailingCase
{
    const char *name;
    qreal frameWidth;
    bool hasBadge, hasImage2, hasSpinner;
    bool draws;
};

class BadgeCellTrailing : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(BadgeCellTrailing, DrawsTheTrailingElementOnlyWhereItFits)
{
    const auto &c = GetParam();
    EXPECT_EQ(BadgeCellLayout::drawsTrailing(c.frameWidth, c.hasBadge, c.hasImage2, c.hasSpinner), c.draws);
}

// The limit for a badge is strict: 61 points draw it and 60 do not. The second icon and the
// spinner are drawn even at 40, and with no trailing element there is nothing to draw at any
// width. The lambda turns each case's name into the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadgeCellTrailing,
    ::testing::Values(TrailingCase{"badgeInWideFrame", 61, true, false, false, true},
                      TrailingCase{"badgeIn60Points", 60, true, false, false, false},
                      TrailingCase{"secondIconInNarrowFrame", 40, false, true, false, true},
                      TrailingCase{"spinnerInNarrowFrame", 40, false, false, true, true},
                      TrailingCase{"nothing", 300, false, false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BadgeCell, TitleMakesRoomForIconAndTrailingElement)
{
    const QRectF frame(0, 0, 200, 18);
    // The icon takes 20 points on the left and the trailing element 26 on the right, which leaves
    // 200 - 20 - 26 = 154. The title starts 1 point down and loses that point in height.
    EXPECT_EQ(BadgeCellLayout::titleRect(frame, true, 26), QRectF(20, 1, 154, 17));
    // A 60-point frame gives the badge no room: the title takes the full width.
    EXPECT_EQ(BadgeCellLayout::titleRect(QRectF(0, 0, 60, 18), false, 0), QRectF(0, 1, 60, 17));
}

TEST(BadgeCell, ClickAreaIsTheIconRectAtTheRightEndGrownByFive)
{
    const QRectF icon = BadgeCellLayout::iconRect(QRectF(30, 40, 200, 18));
    // The 16-point icon square moves to the right end of the 200-wide row, 200 - 16 = 184 from its
    // left edge at 30. Growing it by 5 on each side gives 26 x 26 from (209, 35), so the area
    // reaches 5 points past the row's right edge at 230.
    EXPECT_EQ(BadgeCellLayout::clickArea(icon, 200), QRectF(30 + 184 - 5, 35, 26, 26));
}

struct ColourCase
{
    const char *name;
    bool disabled, hasError, hasSpinner, highlighted;
    BadgeCellLayout::TitleColour colour;
};

class BadgeCellTitleColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(BadgeCellTitleColour, FirstRuleThatAppliesWins)
{
    const auto &c = GetParam();
    EXPECT_EQ(BadgeCellLayout::titleColour(c.disabled, c.hasError, c.hasSpinner, c.highlighted), c.colour);
}

using TC = BadgeCellLayout::TitleColour;
// The cases that set two flags fix the precedence: disabled wins over an error, and a spinner's
// red wins over the highlight. A new rule needs a case that sets it together with its neighbours,
// since single flags do not show the order.
INSTANTIATE_TEST_SUITE_P(Cases, BadgeCellTitleColour,
                         ::testing::Values(ColourCase{"disabledBeatsError", true, true, false, false, TC::Disabled},
                                           ColourCase{"spinnerIsRed", false, false, true, true, TC::Error},
                                           ColourCase{"errorIsRed", false, true, false, false, TC::Error},
                                           ColourCase{"selected", false, false, false, true, TC::Highlighted},
                                           ColourCase{"plain", false, false, false, false, TC::Normal}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BadgeCell, PlateColoursFollowWindowFocusAndSelection)
{
    // The two colours passed in differ from each other and from the built-in blues, so each
    // expectation shows which source the result came from.
    const QColor selection(10, 20, 30);
    const QColor grey(128, 128, 128);
    const auto focusedUnselected = BadgeCellLayout::badgeColours(true, true, false, selection, grey);
    EXPECT_EQ(focusedUnselected.fill, QColor::fromRgbF(0.53f, 0.60f, 0.74f));
    EXPECT_EQ(focusedUnselected.text, QColor(Qt::white));
    EXPECT_EQ(BadgeCellLayout::badgeColours(true, true, true, selection, grey).text, selection);
    EXPECT_EQ(BadgeCellLayout::badgeColours(true, false, true, selection, grey).text, QColor::fromRgbF(0.51f, 0.58f, 0.72f));
    // With the first flag off the grey replaces the blues: it fills the plate of an unselected row
    // and becomes the text colour of a selected one.
    EXPECT_EQ(BadgeCellLayout::badgeColours(false, true, false, selection, grey).fill, grey);
    EXPECT_EQ(BadgeCellLayout::badgeColours(false, true, true, selection, grey).text, grey);
}

TEST(BadgeClick, ReleaseInsideAfterLeavingAndComingBackIsOneClick)
{
    const QRectF area(100, 0, 26, 26);
    BadgeClickTracker tracker;
    ASSERT_TRUE(tracker.press(QPointF(110, 10), area));
    EXPECT_TRUE(tracker.isPressed());
    // Leaving the area only lifts the pressed look; tracking goes on, which is why moving back in
    // at (112, 12) presses it again.
    tracker.move(QPointF(10, 10));
    EXPECT_FALSE(tracker.isPressed());
    tracker.move(QPointF(112, 12));
    EXPECT_TRUE(tracker.isPressed());
    EXPECT_TRUE(tracker.release(QPointF(112, 12)));
    // The release ends the tracking whatever its result, so the next click must begin with its own
    // press.
    EXPECT_FALSE(tracker.isTracking());
}

TEST(BadgeClick, ReleaseOutsideOrPressOutsideIsNoClick)
{
    const QRectF area(100, 0, 26, 26);
    BadgeClickTracker tracker;
    ASSERT_TRUE(tracker.press(QPointF(110, 10), area));
    tracker.move(QPointF(10, 10));
    EXPECT_FALSE(tracker.release(QPointF(10, 10)));

    // The same tracker is used again on purpose. A press outside the area starts nothing, so the
    // release at (110, 10) is no click although it lies inside.
    EXPECT_FALSE(tracker.press(QPointF(50, 10), area));
    EXPECT_FALSE(tracker.release(QPointF(110, 10)));
}

TEST(OutlineCells, CheckCellWithAndWithoutImage)
{
    // The cell is the box's width plus 3 points, 18 + 3 = 21; a 16-point image adds its own width,
    // 21 + 16 = 37.
    EXPECT_EQ(OutlineCellLayout::checkCellSize(QSizeF(18, 18), QSizeF()), QSizeF(21, 18));
    const QSizeF image(16, 16);
    EXPECT_EQ(OutlineCellLayout::checkCellSize(QSizeF(18, 18), image), QSizeF(37, 18));
    // Centring 16 points in a height of 21 would leave 2.5 above the image; the expected top is
    // the whole number 3.
    EXPECT_EQ(OutlineCellLayout::checkImageDrawRect(QRectF(0, 0, 100, 21), image), QRectF(25, 3, 16, 16));
    // The editor starts at 23, the image's 16 plus 7, and runs to the frame's right edge: 23 + 77
    // = 100.
    EXPECT_EQ(OutlineCellLayout::checkEditorFrame(QRectF(0, 0, 100, 18), 16), QRectF(23, 0, 77, 18));
}

// Compares three layouts of one frame instead of fixed positions. Only the first subtitle moves
// the title, by 15 points; a second one alone gets its own rectangle and leaves both the title and
// the first subtitle's null rectangle as they were.
TEST(OutlineCells, FirstSubtitleLiftsTheTitleASecondAloneDoesNot)
{
    const QRectF frame(0, 0, 200, 40);
    const auto plain = OutlineCellLayout::checkCellText(frame, 12, false, 0, false, 0);
    const auto secondOnly = OutlineCellLayout::checkCellText(frame, 12, false, 0, true, 11);
    const auto both = OutlineCellLayout::checkCellText(frame, 12, true, 11, true, 11);
    EXPECT_EQ(secondOnly.title, plain.title);
    EXPECT_TRUE(secondOnly.subtitle.isNull());
    EXPECT_FALSE(secondOnly.subtitle2.isNull());
    EXPECT_EQ(both.title.top(), plain.title.top() - 15);
    EXPECT_LT(both.subtitle.top(), both.subtitle2.top());
    EXPECT_EQ(plain.title.left(), 30);
}

TEST(DarkButton, CapsuleGeometryBySize)
{
    const QRectF regular = DarkTheme::capsuleBody(QRectF(0, 0, 100, 24), DarkTheme::ControlSize::Regular);
    // The body is inset 1.5 points on each side, 100 - 3 = 97, and leaves 3 points free below it,
    // 24 - 3 = 21.
    EXPECT_EQ(regular, QRectF(1.5, 0, 97, 21));
    const auto shape = DarkTheme::capsule(regular);
    // The radius is half the body's height. The end centres lie one radius inside its edges, 1.5 +
    // 10.5 = 12 and 98.5 - 10.5 = 88, while their y is 11, half a point below the exact middle.
    EXPECT_EQ(shape.radius, 10.5);
    EXPECT_EQ(shape.leftCentre, QPointF(12, 11));
    EXPECT_EQ(shape.rightCentre, QPointF(88, 11));
    // The mini size has its own vertical insets: 1 point above and 4 below, so 16 becomes 11.
    EXPECT_EQ(DarkTheme::capsuleBody(QRectF(0, 0, 60, 16), DarkTheme::ControlSize::Mini), QRectF(1.5, 1, 57, 11));
}

struct FillCase
{
    const char *name;
    DarkTheme::ButtonState state;
    DarkTheme::Fill fill;
};

class DarkButtonFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(DarkButtonFill, FillFollowsTheState)
{
    EXPECT_EQ(DarkTheme::buttonFill(GetParam().state), GetParam().fill);
}

using F = DarkTheme::Fill;
// The flags are enabled, toggle, on and pressed. Disabled wins over pressed; a toggle takes its
// fill from being on and ignores the press, while a push button shows the press.
INSTANTIATE_TEST_SUITE_P(
    Cases, DarkButtonFill,
    ::testing::Values(FillCase{"disabled", {false, false, false, true}, F::DisabledNormal},
                      FillCase{"togglePressedButOff", {true, true, false, true}, F::Normal},
                      FillCase{"toggleOn", {true, true, true, false}, F::Highlight},
                      FillCase{"pushButtonPressed", {true, false, false, true}, F::Pushed},
                      FillCase{"pushButtonIdle", {true, false, false, false}, F::Normal}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DarkButton, TheAlternateTitleShowsWhereItsRuleSays)
{
    using C = DarkTheme::TitleChange;
    const QString title = QStringLiteral("Show"), alternate = QStringLiteral("Hide");
    // Each rule reads a single flag: WhilePressed ignores on, WhileOn ignores pressed, and Never
    // ignores both. An empty alternate falls back to the normal title even when its rule applies,
    // so the button does not go blank.
    const struct
    {
        const char *name;
        QString alternate;
        C change;
        DarkTheme::ButtonState state;   // enabled, toggle, on, pressed
        QString shown;
    } cases[] = {
        {"momentary change, pressed", alternate, C::WhilePressed, {true, false, false, true}, alternate},
        {"momentary change, released", alternate, C::WhilePressed, {true, false, false, false}, title},
        {"momentary change, on but released", alternate, C::WhilePressed, {true, false, true, false}, title},
        {"title shows the state, on", alternate, C::WhileOn, {true, false, true, false}, alternate},
        {"title shows the state, off but pressed", alternate, C::WhileOn, {true, false, false, true}, title},
        {"plain button, pressed and on", alternate, C::Never, {true, true, true, true}, title},
        {"no alternate title", QString(), C::WhilePressed, {true, false, false, true}, title},
    };
    for (const auto &c : cases) {
        // The cases share one loop, so the trace is what names the failing one in the output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DarkTheme::shownTitle(title, c.alternate, c.change, c.state), c.shown);
    }
}

TEST(DarkButton, DisabledButtonIsFaintWithoutShadow)
{
    const DarkTheme::ButtonState disabled{false, false, false, false};
    EXPECT_FALSE(DarkTheme::drawsShadow(disabled));
    // Disabled parts are faded through their alpha, and the title, the outline and every fill stop
    // are expected to share the same 0.2.
    EXPECT_FLOAT_EQ(DarkTheme::titleColor(disabled).alphaF(), 0.2f);
    EXPECT_FLOAT_EQ(DarkTheme::outlineColor(disabled).alphaF(), 0.2f);
    for (const auto &stop : DarkTheme::fillStops(DarkTheme::Fill::DisabledNormal))
        EXPECT_FLOAT_EQ(stop.second.alphaF(), 0.2f);
    EXPECT_TRUE(DarkTheme::drawsShadow({true, false, false, false}));
}

} // namespace
