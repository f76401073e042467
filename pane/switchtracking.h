#pragma once

#include <QPointF>

#include <optional>

/// How the on/off switch follows the pointer: a track of width W with a knob of width w that sits
/// at the left end (off) or the right end (on). A press on the knob may drag it; a release
/// decides the new state and is announced exactly once. No widgets and no timing: the switch
/// widget feeds it events in its own coordinates and paints what it says. Main thread only.
///
/// Tracking states:
///   Idle            nothing pressed
///   PressedOutside  pressed on the track away from the knob; the release toggles
///   PressedOnKnob   pressed on the knob (pressed look); the release toggles unless it moves
///   Dragging        the knob follows the pointer; the release puts it on the nearer side
class SwitchTracking
{
public:
    enum class State { Idle = 2, PressedOutside = 4, PressedOnKnob = 8, Dragging = 16 };

    /// The track's width and height; the knob is twice as wide as the track is high (at most the
    /// whole track). The knob goes to the end of the current state.
    void setSize(double trackWidth, double height);
    /// How far the pointer must move from the press before the knob follows, so that a click
    /// that shakes a little still toggles.
    void setDragThreshold(double distance) { m_dragThreshold = distance; }

    bool isOn() const { return m_on; }
    bool isEnabled() const { return m_enabled; }
    State state() const { return m_state; }
    /// The knob's left edge: 0 at the off end, travel() at the on end.
    double knobX() const { return m_knobX; }
    double knobWidth() const { return m_knobWidth; }
    double travel() const { return m_trackWidth - m_knobWidth; }
    /// The knob shows its pressed look while it is held.
    bool isKnobHeld() const { return m_enabled && (m_state == State::PressedOnKnob || m_state == State::Dragging); }

    /// Set by the program: silent, the knob goes straight to its end.
    void setOn(bool on);
    /// A disabled switch follows nothing, but a release still ends the press.
    void setEnabled(bool enabled);

    /// The second and later presses of a multiple click (`clickCount` above 1) are ignored, and
    /// so are their drags and releases: a double click toggles once.
    void press(QPointF point, int clickCount = 1);
    void drag(QPointF point);
    /// Ends the press and returns the state to announce, once per press: toggled for a click,
    /// the nearer side for a drag, unchanged when disabled. The knob goes to that end. Nothing
    /// when there was no press to end.
    std::optional<bool> release();

private:
    double end(bool on) const { return on ? travel() : 0.0; }

    double m_trackWidth = 0.0;
    double m_height = 0.0;
    double m_knobWidth = 0.0;
    double m_knobX = 0.0;
    double m_dragThreshold = 0.0;
    bool m_on = false;
    bool m_enabled = true;
    State m_state = State::Idle;
    QPointF m_pressPoint;
    double m_knobXAtPress = 0.0;
};
