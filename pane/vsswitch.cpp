/*
 * Paints a two-position switch and turns mouse, space key and program input into calls on
 * m_tracking, which holds the on/off state and the knob's logical position. m_paintedKnobX is a
 * separate value for drawing: the slide animation moves it towards the logical position, while
 * presses, drags and resizes set it at once. Mouse and key releases meet in finishRelease, the one
 * place that emits switched(). Code that changes the state must also bring the painted knob and
 * the accessible text up to date.
 */
#include "vsswitch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVariantAnimation>

namespace {

constexpr double kCornerRadius = 5.0;
constexpr int kSlideMilliseconds = 250;

QColor white(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

// Grey levels at the two ends of the knob's vertical gradient. The normal knob is lighter at the
// top (0.9921 over 0.9019); the pressed one reverses this (0.8745 over 0.9568) and so looks pushed
// in.
struct KnobLook
{
    double top;
    double bottom;
};
constexpr KnobLook kNormalKnob{0.9921, 0.9019};
constexpr KnobLook kPressedKnob{0.8745, 0.9568};
constexpr KnobLook kDisabledKnob{0.5745, 0.7568};

} // namespace

VSSwitch::VSSwitch(QWidget *parent) : QWidget(parent), m_slide(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover, false);
    m_tracking.setDragThreshold(QApplication::startDragDistance());
    m_slide->setDuration(kSlideMilliseconds);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_paintedKnobX = value.toDouble();
        update();
    });
    resize(sizeHint());
    // Qt holds back the resize event of a hidden widget until it is shown, so the size is handed
    // over here; knobX() is read only after that.
    m_tracking.setSize(width(), height());
    m_paintedKnobX = m_tracking.knobX();
    updateAccessibleText();
}

VSSwitch::~VSSwitch() = default;

QSize VSSwitch::sizeHint() const
{
    return {100, 30};
}

QSize VSSwitch::minimumSizeHint() const
{
    return sizeHint();
}

void VSSwitch::setOn(bool on, bool animated)
{
    // Setting the current value again also leaves a running slide undisturbed.
    if (on == m_tracking.isOn())
        return;
    m_tracking.setOn(on);
    slideKnob(animated);
    updateAccessibleText();
}

void VSSwitch::slideKnob(bool animated)
{
    m_slide->stop();
    const double target = m_tracking.knobX();
    // qFuzzyCompare is relative and useless against 0: 0 and 1e-14 count as different, whereas 1
    // and 1 + 1e-14 count as equal. Hence the 1.0 added to both sides.
    if (!animated || qFuzzyCompare(m_paintedKnobX + 1.0, target + 1.0)) {
        m_paintedKnobX = target;
        update();
        return;
    }
    // Starting from the painted position lets a slide that is interrupted halfway turn round
    // without a jump.
    m_slide->setStartValue(m_paintedKnobX);
    m_slide->setEndValue(target);
    m_slide->start();
}

void VSSwitch::updateAccessibleText()
{
    setAccessibleDescription(m_tracking.isOn() ? tr("On") : tr("Off"));
}

void VSSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on whole pixels: a width of 100 runs from
    // 0.5 to 99.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    // The track: darker at the top, as if pressed into the window.
    QLinearGradient trackFill(track.bottomLeft(), track.topLeft());
    trackFill.setColorAt(0.0, white(0.72));
    trackFill.setColorAt(1.0, white(0.26));
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kCornerRadius, kCornerRadius);
    painter.fillPath(trackPath, trackFill);
    painter.setPen(QPen(white(0.27), 1.0));
    painter.drawPath(trackPath);

    // Disabled wins over pressed, and a held space key looks the same as a knob held by the mouse.
    const KnobLook look = !isEnabled() ? kDisabledKnob : m_tracking.isKnobHeld() || m_keyHeld ? kPressedKnob : kNormalKnob;
    const QRectF knob(m_paintedKnobX + 0.5, 0.5, m_tracking.knobWidth() - 1.0, height() - 1.0);
    QLinearGradient knobFill(knob.bottomLeft(), knob.topLeft());
    knobFill.setColorAt(0.0, white(look.bottom));
    knobFill.setColorAt(1.0, white(look.top));
    QPainterPath knobPath;
    knobPath.addRoundedRect(knob, kCornerRadius, kCornerRadius);
    painter.fillPath(knobPath, knobFill);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 0.5));
    painter.drawPath(knobPath);

    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.8f);
        painter.setPen(QPen(ring, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), kCornerRadius, kCornerRadius);
    }
}

void VSSwitch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A running slide aims at an end computed for the old width, so it is stopped before the new
    // size moves the knob.
    m_slide->stop();
    m_tracking.setSize(width(), height());
    m_paintedKnobX = m_tracking.knobX();
}

void VSSwitch::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        m_tracking.setEnabled(isEnabled());
        update();
    }
}

void VSSwitch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press during a slide puts the knob at its logical position at once, so that what is seen
    // matches what the press is tested against.
    m_slide->stop();
    m_paintedKnobX = m_tracking.knobX();
    // The second press of a double click, where it comes as a press too, is ignored like the
    // double-click event itself.
    const bool secondClick = event->flags().testFlag(Qt::MouseEventCreatedDoubleClick);
    m_tracking.press(event->position(), secondClick ? 2 : 1);
    update();
}

void VSSwitch::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click (and its release) changes nothing.
    if (event->button() == Qt::LeftButton)
        m_tracking.press(event->position(), 2);
}

void VSSwitch::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_tracking.drag(event->position());
    // Until the pointer has passed the drag threshold the knob stays where it is painted.
    if (m_tracking.state() == SwitchTracking::State::Dragging) {
        m_paintedKnobX = m_tracking.knobX();
        update();
    }
}

void VSSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        finishRelease();
}

void VSSwitch::finishRelease()
{
    // An empty result means there is nothing to report, as after the second click of a double
    // click.
    const std::optional<bool> announced = m_tracking.release();
    if (!announced)
        return;
    slideKnob(true);
    updateAccessibleText();
    // Emitted last, so a connected slot finds the state and the accessible text already updated
    // and may call setOn itself.
    Q_EMIT switched(*announced);
}

void VSSwitch::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The key only marks the knob as held; the toggle waits for the release. Auto-repeat and a
    // mouse press in progress are ignored.
    if (!event->isAutoRepeat() && m_tracking.state() == SwitchTracking::State::Idle) {
        m_keyHeld = true;
        update();
    }
}

void VSSwitch::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // A release without a recorded press, for instance after the focus was lost in between, must
    // not toggle.
    if (event->isAutoRepeat() || !m_keyHeld)
        return;
    // The press below lies outside the widget, so it cannot land on the knob and start a drag.
    m_keyHeld = false;
    // A key press is a click on the track: it toggles.
    m_tracking.press(QPointF(-1.0, -1.0));
    finishRelease();
}

void VSSwitch::focusOutEvent(QFocusEvent *event)
{
    // The key's release will go to another widget, so the mark is dropped here; otherwise the knob
    // would stay painted as pressed.
    m_keyHeld = false;
    QWidget::focusOutEvent(event);
}
