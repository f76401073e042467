/*
 * Draws a push button entirely by its own painting, with the geometry and most of the colours
 * taken from DarkTheme. state() turns the widget's flags into a ButtonState, and that one value
 * decides the fill, outline, shadow and title. sizeHint() serves twice: layouts use it, and
 * paintEvent() takes the capsule's height from it. The setters therefore ask for a new layout as
 * well as a repaint.
 */
#include "darkcapsulebutton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

DarkCapsuleButton::DarkCapsuleButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void DarkCapsuleButton::setControlSize(DarkTheme::ControlSize size)
{
    m_size = size;
    updateGeometry();
    update();
}

void DarkCapsuleButton::setAlternateTitle(const QString &title, DarkTheme::TitleChange when)
{
    m_alternateTitle = title;
    m_titleChange = when;
    updateGeometry();
    update();
}

DarkTheme::ButtonState DarkCapsuleButton::state() const
{
    // A button whose title shows its state keeps the fill of a plain button.
    const bool toggle = isCheckable() && m_titleChange != DarkTheme::TitleChange::WhileOn;
    // For a checkable WhileOn button toggle is false but checked is still passed on: when on and
    // not pressed it gives {true, false, true, false}, so the fill is Normal while shownTitle()
    // picks the alternate title.
    return {isEnabled(), toggle, isChecked(), isDown()};
}

QString DarkCapsuleButton::shownTitle() const
{
    return DarkTheme::shownTitle(text(), m_alternateTitle, m_titleChange, state());
}

QSize DarkCapsuleButton::sizeHint() const
{
    const int height = m_size == DarkTheme::ControlSize::Mini ? 16 : m_size == DarkTheme::ControlSize::Small ? 21 : 24;
    // Wide enough for either title, so that the button keeps its size when it changes.
    const int textWidth = std::max(fontMetrics().horizontalAdvance(text()),
                                   m_titleChange == DarkTheme::TitleChange::Never ? 0 : fontMetrics().horizontalAdvance(m_alternateTitle));
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + 4;
    // The 28 covers the insets: the body takes 3 points and titleRect() 10, so a title 60 wide in
    // an 88 point button has 75 points to stand in.
    return QSize(textWidth + iconWidth + 28, height);
}

void DarkCapsuleButton::paintEvent(QPaintEvent *)
{
    using namespace DarkTheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const ButtonState state = this->state();
    const QString title = shownTitle();
    // The natural height, centred: a taller widget does not make a taller capsule.
    const qreal height = sizeHint().height();
    // A 24 point capsule in a 40 point widget starts at y = 8; in a widget lower than the hint, y
    // is negative and the capsule is cut at both ends.
    const QRectF frame(0, (this->height() - height) / 2, width(), height);
    const QRectF body = capsuleBody(frame, m_size);
    const Capsule shape = capsule(body);
    QPainterPath path;
    path.addRoundedRect(body.adjusted(0, 0.5, 0, 0.5), shape.radius, shape.radius);

    if (drawsShadow(state)) {
        p.save();
        // The drop shadow (black, offset one point down, soft): a blurred stroke below the body.
        const Shadow shadow = dropShadow();
        // With a blur radius of 2 this strokes a width of 3 at alpha 0.09, then a width of 2 at
        // 0.18. The strokes overlap, so the shadow is darkest near the edge.
        for (int i = int(shadow.blurRadius); i >= 1; --i) {
            QColor colour = shadow.colour;
            colour.setAlphaF(0.18f / float(i));
            p.setPen(QPen(colour, 1 + i));
            // The theme's offset counts y upwards (-1 is down) and Qt's counts it downwards, hence
            // the minus sign.
            p.drawPath(path.translated(0, -shadow.offset.y()));
        }
        p.restore();
    }
    // Drawn before the fill and on the same path as the outline below: an enabled button's opaque
    // outline covers it, while a disabled one's faint outline lets it show through.
    p.setPen(QPen(darkStrokeColor(), 1));
    p.drawPath(path);

    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setStops(fillStops(buttonFill(state)));
    p.fillPath(path, fill);
    p.setPen(QPen(outlineColor(state), 1));
    p.drawPath(path);

    // Moving the frame 1 down makes up for the 2 points titleRect() takes off the bottom: for a
    // body 21 high the title's centre is 1 + 19 / 2 = 10.5, the body's own centre.
    const QRectF text = titleRect(QRectF(body.x(), body.y() + 1, body.width(), body.height()));
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QPixmap pixmap = icon().pixmap(size, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // The 4 point gap counts as part of the text, so icon and title are centred as one group:
        // a 16 point icon and a 40 point title make 60, and x lies 30 left of the centre.
        const qreal textWidth = title.isEmpty() ? 0 : fontMetrics().horizontalAdvance(title) + 4;
        const qreal x = body.center().x() - (size.width() + textWidth) / 2;
        p.drawPixmap(QPointF(x, body.center().y() - size.height() / 2.0), pixmap);
        if (!title.isEmpty()) {
            p.setPen(titleColor(state));
            p.drawText(QRectF(x + size.width() + 4, text.y(), textWidth, text.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       title);
        }
        // The title has been drawn beside the icon; going on would draw it a second time in the
        // centre.
        return;
    }
    p.setPen(titleColor(state));
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, title);
}
