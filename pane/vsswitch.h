#pragma once

#include "switchtracking.h"

#include <QWidget>

class QVariantAnimation;

/// The pane's large on/off switch: a rounded grey track and a light knob that slides between the
/// left (off) and the right (on) end, painted by us. A click anywhere toggles it, a drag that
/// starts on the knob moves the knob and the release snaps it to the nearer end, and the space
/// key toggles it when it has the focus. The second click of a double click is ignored.
///
/// switched() reports every release (mouse or key) exactly once, also when the value stayed the
/// same; setOn() never reports, so the program is not told of its own changes. A disabled switch
/// (QWidget::setEnabled) takes no input and shows its disabled knob. Main thread only.
class VSSwitch final : public QWidget
{
    Q_OBJECT
public:
    explicit VSSwitch(QWidget *parent = nullptr);
    ~VSSwitch() override;

    bool isOn() const { return m_tracking.isOn(); }
    /// Silent. Animated, the knob slides to its end; otherwise it jumps there.
    void setOn(bool on, bool animated);

    /// The painted knob's left edge (it lags behind the state while it slides).
    double paintedKnobX() const { return m_paintedKnobX; }
    const SwitchTracking &tracking() const { return m_tracking; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The user released the switch: its state now.
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void finishRelease();
    void slideKnob(bool animated);
    void updateAccessibleText();

    SwitchTracking m_tracking;
    QVariantAnimation *m_slide = nullptr;   // owned (child)
    double m_paintedKnobX = 0.0;
    bool m_keyHeld = false;
};
