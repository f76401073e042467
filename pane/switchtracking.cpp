/*
 * Keeps the switch's on/off value and the knob's position through one press. press records where
 * the pointer and knob were, drag moves the knob relative to that, and release settles the value
 * and snaps the knob to its end.
 */
#include "switchtracking.h"

#include <algorithm>
#include <cmath>

void SwitchTracking::setSize(double trackWidth, double height)
{
    m_trackWidth = std::max(0.0, trackWidth);
    m_height = std::max(0.0, height);
    // A track 100 wide and 30 high gets a knob of 60 and a travel of 40.
    m_knobWidth = std::min(2.0 * m_height, m_trackWidth);
    m_knobX = end(m_on);
}

void SwitchTracking::setOn(bool on)
{
    m_on = on;
    m_knobX = end(on);
}

void SwitchTracking::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

void SwitchTracking::press(QPointF point, int clickCount)
{
    if (clickCount > 1)
        return;
    const bool onKnob = point.x() >= m_knobX && point.x() <= m_knobX + m_knobWidth && point.y() >= 0.0
        && point.y() <= m_height;
    m_state = onKnob ? State::PressedOnKnob : State::PressedOutside;
    m_pressPoint = point;
    m_knobXAtPress = m_knobX;
}

void SwitchTracking::drag(QPointF point)
{
    if (!m_enabled || (m_state != State::PressedOnKnob && m_state != State::Dragging))
        return;
    const double moved = point.x() - m_pressPoint.x();
    if (m_state == State::PressedOnKnob && std::abs(moved) < m_dragThreshold)
        return;
    // From here on the threshold no longer applies, so moving back to the start does not become a
    // click.
    m_state = State::Dragging;
    // The knob keeps the offset at which it was grabbed, and stops at either end.
    m_knobX = std::clamp(m_knobXAtPress + moved, 0.0, travel());
}

std::optional<bool> SwitchTracking::release()
{
    const State ended = m_state;
    m_state = State::Idle;
    if (ended == State::Idle)
        return std::nullopt;
    if (!m_enabled)
        return m_on;
    // Compares centres: with track 100 and knob 60, a left edge of 20 gives off and 21 gives on.
    if (ended == State::Dragging)
        m_on = m_knobX + m_knobWidth / 2.0 > m_trackWidth / 2.0;
    else
        m_on = !m_on;
    m_knobX = end(m_on);
    return m_on;
}
