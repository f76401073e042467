#pragma once

#include "darktheme.h"

#include <QPushButton>

/// The console's dark button: a capsule with a soft shadow, a grey gradient by its state, a light
/// one-point outline and a white title. A checkable button is a toggle (lighter while on).
/// Main thread.
class DarkCapsuleButton final : public QPushButton
{
    Q_OBJECT
public:
    explicit DarkCapsuleButton(const QString &text, QWidget *parent = nullptr);

    void setControlSize(DarkTheme::ControlSize size);
    DarkTheme::ControlSize controlSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DarkTheme::ControlSize m_size = DarkTheme::ControlSize::Regular;
};
