#pragma once

#include "darktheme.h"

#include <QPushButton>

/// The console's dark button: a capsule with a soft shadow, a grey gradient by its state, a light
/// one-point outline and a white title. A checkable button is a toggle (lighter while on),
/// unless it shows its state by an alternate title. Main thread.
class DarkCapsuleButton final : public QPushButton
{
    Q_OBJECT
public:
    explicit DarkCapsuleButton(const QString &text, QWidget *parent = nullptr);

    void setControlSize(DarkTheme::ControlSize size);
    DarkTheme::ControlSize controlSize() const { return m_size; }
    /// A title drawn in place of the title while the button is pressed (WhilePressed) or, for a
    /// checkable button, while it is on (WhileOn: the title shows the state, the fill does not).
    void setAlternateTitle(const QString &title, DarkTheme::TitleChange when);
    /// The title drawn now (the alternate one where its rule says so).
    QString shownTitle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DarkTheme::ButtonState state() const;

    DarkTheme::ControlSize m_size = DarkTheme::ControlSize::Regular;
    QString m_alternateTitle;
    DarkTheme::TitleChange m_titleChange = DarkTheme::TitleChange::Never;
};
