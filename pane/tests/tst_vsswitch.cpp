#include "vsswitch.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The widget on the offscreen platform: where a click lands, double clicks, drags and the keyboard.
TEST(VSSwitchWidget, ReportsEachReleaseOnceAndNeverItsOwnChanges)
{
    VSSwitch button;
    button.resize(100, 30);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QWindow *window = button.windowHandle();
    QSignalSpy switched(&button, &VSSwitch::switched);

    // A click on the track away from the knob.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(85, 15));
    ASSERT_EQ(switched.count(), 1);
    EXPECT_TRUE(switched.takeFirst().at(0).toBool());
    EXPECT_TRUE(button.isOn());

    // A double click toggles once.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(15, 15));
    ASSERT_EQ(switched.count(), 1);
    EXPECT_FALSE(switched.takeFirst().at(0).toBool());

    // A drag from the knob past the middle, then the knob slides to the on end.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 15));
    QTest::mouseMove(window, QPoint(45, 15));
    QTest::mouseMove(window, QPoint(60, 15));
    EXPECT_DOUBLE_EQ(button.paintedKnobX(), 40.0) << "the knob follows the pointer and stops at the end";
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(60, 15));
    ASSERT_EQ(switched.count(), 1);
    EXPECT_TRUE(switched.takeFirst().at(0).toBool());

    // Space toggles when the switch has the focus; other keys do nothing.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    ASSERT_EQ(switched.count(), 1);
    EXPECT_FALSE(switched.takeFirst().at(0).toBool());

    // The program's own changes are silent; a disabled switch takes no input.
    button.setOn(true, false);
    EXPECT_DOUBLE_EQ(button.paintedKnobX(), 40.0) << "without animation the knob jumps";
    button.setEnabled(false);
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(15, 15));
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(switched.count(), 0);
    EXPECT_TRUE(button.isOn());
}

} // namespace
