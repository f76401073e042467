#pragma once

#include <QColor>
#include <QGradientStops>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

/// The console's dark control theme: the capsule buttons of the tool panels and the palette that
/// every dark control shares (table headers, rows, tokens, sliders, progress tracks, knobs,
/// selection). Each palette entry is made afresh on every call. Gradients are given as their
/// stops from top (0) to bottom (1).
namespace DarkTheme {

constexpr qreal alphaValue() { return 0.6; }
constexpr qreal disabledAlphaValue() { return 0.2; }

struct Shadow
{
    QColor colour;
    qreal blurRadius = 0;
    QPointF offset;
};

// Used by the button's own drawing.
QColor textColor();
QColor disabledTextColor();
QColor strokeColor();
QColor disabledStrokeColor();
QColor darkStrokeColor();
Shadow dropShadow();
QGradientStops normalGradient();
QGradientStops disabledNormalGradient();
QGradientStops highlightGradient();
QGradientStops pushedGradient();

// The rest of the palette.
Shadow focusRing();
QGradientStops tableHeaderCellNormalFill();
QGradientStops tableHeaderCellPushedFill();
QGradientStops tableHeaderCellSelectedFill();
QColor tableHeaderCellBorderColor();
QColor tableBackgroundColor();
QColor cellSelectedTextColor();
QList<QColor> cellAlternatingRowColors();
QColor cellHighlightColor();
QColor cellEditingFillColor();
QColor placeholderTextColor();
QColor textFillColor();
QColor tokenTextColor();
QColor tokenBorder();
QColor tokenFillNormal();
QColor tokenFillHighlight();
QColor selectionTextActiveColor();
QColor selectionTextInActiveColor();
QColor selectionHighlightActiveColor();
QColor selectionHighlightInActiveColor();
QGradientStops progressTrackGradient();
QGradientStops knobColor();
QGradientStops disabledKnobColor();
QGradientStops highlightKnobColor();
QColor sliderTrackColor();
QColor disabledSliderTrackColor();
QColor normalSolidFill();
QColor disabledNormalSolidFill();
QColor highlightSolidFill();
QColor pushedSolidFill();
QGradientStops disabledNormalComplexGradient();
QGradientStops highlightComplexGradient();
QGradientStops pushedComplexGradient();

// ---- the capsule button ------------------------------------------------------------------------
enum class ControlSize { Regular, Small, Mini };

/// The capsule's body in a button frame: 1.5 points in on each side; the regular and small sizes
/// leave 3 points at the bottom for the shadow, the mini size starts 1 point down and is 5 less.
QRectF capsuleBody(const QRectF &frame, ControlSize size);

struct Capsule
{
    qreal radius = 0;     // half the body's height
    QPointF leftCentre;   // the centres of the two half circles
    QPointF rightCentre;
};
Capsule capsule(const QRectF &body);

struct ButtonState
{
    bool enabled = true;
    bool toggle = false;     // a button that shows its state (on/off)
    bool checked = false;    // its state is on
    bool pressed = false;    // the mouse holds it down
};
enum class Fill { Normal, DisabledNormal, Highlight, Pushed };
/// The capsule's fill: disabled; a toggle by its state; any other button pushed while pressed.
Fill buttonFill(const ButtonState &state);
QGradientStops fillStops(Fill fill);

/// Whether the drop shadow is drawn under the outline (enabled buttons only).
bool drawsShadow(const ButtonState &state);
QColor outlineColor(const ButtonState &state);
QColor titleColor(const ButtonState &state);
/// The title's rectangle within the text frame: 5 points in on each side, 2 less at the bottom.
QRectF titleRect(const QRectF &frame);

/// When a button shows its alternate title in place of its title: never (the plain buttons);
/// while it is pressed (a momentary-change button, which shows no state and highlights only its
/// title); or while it is on (a button that shows its state by its title, not by its fill).
enum class TitleChange { Never, WhilePressed, WhileOn };
/// The text a button draws: its alternate title when it has one and `change` says so for the
/// state, else its title.
QString shownTitle(const QString &title, const QString &alternateTitle, TitleChange change, const ButtonState &state);

} // namespace DarkTheme
