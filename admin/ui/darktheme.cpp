/*
 * Supplies the colours, gradients and geometry of the dark controls as plain functions without
 * state. Most entries are built by device() and the gradient helpers, with the alpha telling an
 * enabled control (0.6) from a disabled one (0.2) or an opaque part (1). For a button the path
 * runs from a ButtonState through buttonFill() to fillStops(), and the same state picks the
 * outline, title colour and shadow. Several entries call another one, so a change to that one
 * shows in both.
 */
#include "darktheme.h"

namespace DarkTheme {
namespace {

QColor device(qreal r, qreal g, qreal b, qreal a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QGradientStops twoStops(const QColor &top, const QColor &bottom)
{
    return {{0.0, top}, {1.0, bottom}};
}

QGradientStops fourStops(qreal alpha, const qreal (&values)[4][3])
{
    // The middle position stands twice, so the list holds a step at half height: the second row of
    // values ends the upper half and the third begins the lower. The positions must stay in
    // ascending order.
    const qreal at[4] = {0.0, 0.5, 0.5, 1.0};
    QGradientStops stops;
    for (int i = 0; i < 4; ++i)
        stops.append({at[i], device(values[i][0], values[i][1], values[i][2], alpha)});
    return stops;
}

// One row for each stop from top to bottom, each row red, green and blue; the alpha is added by
// fourStops().
constexpr qreal kNormalComplex[4][3] = {
    {0.324, 0.331, 0.347}, {0.245, 0.253, 0.269}, {0.206, 0.214, 0.233}, {0.139, 0.147, 0.167}};
// Each component lies 0.2 above its counterpart in kNormalComplex (0.324 becomes 0.524), so a
// change to one table calls for the same change in the other to keep that distance.
constexpr qreal kHighlightComplex[4][3] = {
    {0.524, 0.531, 0.547}, {0.445, 0.453, 0.469}, {0.406, 0.414, 0.433}, {0.339, 0.347, 0.367}};

QGradientStops darkGradient(qreal alpha)
{
    return twoStops(device(0.251, 0.251, 0.255, alpha), device(0.118, 0.118, 0.118, alpha));
}

QGradientStops lightGradient(qreal alpha)
{
    return twoStops(device(0.451, 0.451, 0.455, alpha), device(0.318, 0.318, 0.318, alpha));
}

} // namespace

QColor textColor() { return Qt::white; }
QColor disabledTextColor() { return device(1, 1, 1, disabledAlphaValue()); }
QColor strokeColor() { return device(0.749, 0.761, 0.788, 1); }
QColor disabledStrokeColor() { return device(0.749, 0.761, 0.788, disabledAlphaValue()); }
QColor darkStrokeColor() { return device(0.141, 0.141, 0.141, 0.5); }
// The negative y means down, since the offset counts y upwards; whoever draws with Qt's downward
// axis must negate it, as DarkCapsuleButton does.
Shadow dropShadow() { return {Qt::black, 2, QPointF(0, -1)}; }
QGradientStops normalGradient() { return darkGradient(alphaValue()); }
QGradientStops disabledNormalGradient() { return darkGradient(disabledAlphaValue()); }
QGradientStops highlightGradient() { return lightGradient(alphaValue()); }
// A plain button held down therefore looks the same as a toggle that is on.
QGradientStops pushedGradient() { return highlightGradient(); }

Shadow focusRing() { return {Qt::white, 3, QPointF(0, 0)}; }
QGradientStops tableHeaderCellNormalFill() { return darkGradient(1); }
QGradientStops tableHeaderCellPushedFill() { return lightGradient(1); }
QGradientStops tableHeaderCellSelectedFill()
{
    return twoStops(device(0.651, 0.651, 0.655, 1), device(0.518, 0.518, 0.518, 1));
}
QColor tableHeaderCellBorderColor() { return device(0.349, 0.361, 0.388, 1); }
// Alpha 0 makes the background fully transparent, so what lies behind the table shows through the
// translucent row colours too.
QColor tableBackgroundColor() { return QColor::fromRgbF(0, 0, 0, 0); }
QColor cellSelectedTextColor() { return Qt::black; }
QList<QColor> cellAlternatingRowColors()
{
    return {QColor::fromRgbF(0.16f, 0.16f, 0.16f, 0.86f), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.8f)};
}
QColor cellHighlightColor() { return device(0.549, 0.561, 0.588, 1); }
QColor cellEditingFillColor() { return device(0.141, 0.141, 0.141, alphaValue()); }
QColor placeholderTextColor() { return Qt::gray; }
QColor textFillColor() { return device(0.224, 0.224, 0.224, 0.95); }
QColor tokenTextColor() { return Qt::white; }
QColor tokenBorder() { return Qt::white; }
QColor tokenFillNormal() { return device(0.249, 0.261, 0.288, 1); }
QColor tokenFillHighlight() { return device(0.449, 0.461, 0.488, 1); }
QColor selectionTextActiveColor() { return Qt::white; }
QColor selectionTextInActiveColor() { return Qt::white; }
QColor selectionHighlightActiveColor() { return Qt::darkGray; }
QColor selectionHighlightInActiveColor() { return Qt::darkGray; }
QGradientStops progressTrackGradient()
{
    return twoStops(QColor::fromRgbF(0.125f, 0.125f, 0.125f, 1), QColor::fromRgbF(0.208f, 0.208f, 0.208f, 1));
}
QGradientStops knobColor() { return darkGradient(1); }
QGradientStops disabledKnobColor() { return darkGradient(1); }
QGradientStops highlightKnobColor() { return lightGradient(1); }
QColor sliderTrackColor() { return device(0.318, 0.318, 0.318, alphaValue()); }
QColor disabledSliderTrackColor() { return device(0.318, 0.318, 0.318, disabledAlphaValue()); }
QColor normalSolidFill() { return device(0.141, 0.141, 0.141, alphaValue()); }
QColor disabledNormalSolidFill() { return device(0.141, 0.141, 0.141, disabledAlphaValue()); }
QColor highlightSolidFill() { return device(0.941, 0.941, 0.941, alphaValue()); }
QColor pushedSolidFill() { return highlightSolidFill(); }
QGradientStops disabledNormalComplexGradient() { return fourStops(disabledAlphaValue(), kNormalComplex); }
QGradientStops highlightComplexGradient() { return fourStops(alphaValue(), kHighlightComplex); }
QGradientStops pushedComplexGradient() { return highlightComplexGradient(); }

// A 100 by 24 regular frame at the origin gives a body at (1.5, 0) of 97 by 21; a 100 by 16 mini
// frame gives (1.5, 1) and 97 by 11. Nothing is clamped, so a frame smaller than the insets yields
// a negative size.
QRectF capsuleBody(const QRectF &frame, ControlSize size)
{
    if (size == ControlSize::Mini)
        return QRectF(frame.x() + 1.5, frame.y() + 1, frame.width() - 3, frame.height() - 5);
    return QRectF(frame.x() + 1.5, frame.y(), frame.width() - 3, frame.height() - 3);
}

Capsule capsule(const QRectF &body)
{
    // For a body at (1.5, 0) of 97 by 21 the radius is 10.5 and the centres are (12, 11) and (88,
    // 11). The extra 0.5 in y matches the half point by which the button lowers its path. The body
    // must be at least as wide as high, or the centres change sides.
    const qreal r = body.height() / 2;
    return {r, QPointF(body.x() + r, body.y() + r + 0.5), QPointF(body.x() + body.width() - r, body.y() + r + 0.5)};
}

Fill buttonFill(const ButtonState &state)
{
    // Tested first, so a disabled toggle looks disabled even while it is on. A toggle then goes by
    // checked alone and ignores the mouse.
    if (!state.enabled)
        return Fill::DisabledNormal;
    if (state.toggle)
        return state.checked ? Fill::Highlight : Fill::Normal;
    return state.pressed ? Fill::Pushed : Fill::Normal;
}

QGradientStops fillStops(Fill fill)
{
    switch (fill) {
    case Fill::Normal:
        return normalGradient();
    case Fill::DisabledNormal:
        return disabledNormalGradient();
    case Fill::Highlight:
        return highlightGradient();
    case Fill::Pushed:
        return pushedGradient();
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that checks for it can report a new Fill left out above.
    return normalGradient();
}

bool drawsShadow(const ButtonState &state)
{
    return state.enabled;
}

QColor outlineColor(const ButtonState &state)
{
    return state.enabled ? strokeColor() : disabledStrokeColor();
}

QColor titleColor(const ButtonState &state)
{
    return state.enabled ? textColor() : disabledTextColor();
}

QRectF titleRect(const QRectF &frame)
{
    return QRectF(frame.x() + 5, frame.y(), frame.width() - 10, frame.height() - 2);
}

QString shownTitle(const QString &title, const QString &alternateTitle, TitleChange change, const ButtonState &state)
{
    // An empty alternate title counts as none whatever the rule says, so a pressed or checked
    // button never goes blank for want of one.
    if (alternateTitle.isEmpty())
        return title;
    switch (change) {
    case TitleChange::Never:
        return title;
    case TitleChange::WhilePressed:
        return state.pressed ? alternateTitle : title;
    // Goes by checked and not by toggle, because the button passes toggle as false for this very
    // rule.
    case TitleChange::WhileOn:
        return state.checked ? alternateTitle : title;
    }
    return title;
}

} // namespace DarkTheme
