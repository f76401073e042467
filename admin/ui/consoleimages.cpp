/*
 * Paints the console's pictures from a table that maps image names to drawing functions. image()
 * looks a name up, scales the painter so that the 100-unit square fills the size asked for, and
 * runs the function on a transparent image; icon() repeats that for a list of sizes. Tool icons
 * and application marks are closures made of a shared background, a tile or a disc, with a glyph
 * or initials on top. clientIcon() stands apart: it decodes image data handed to it and keeps the
 * results in a table of its own.
 */
#include "consoleimages.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstring>
#include <functional>

namespace ConsoleImages {
namespace {

// Every picture is drawn in a 100 x 100 unit square; the painter is scaled to the size asked for.
using Drawing = std::function<void(QPainter &)>;

const QColor kGlyph(255, 255, 255);

// Round caps reach half the pen's width past both ends of a line, so a stroke covers more than its
// coordinates say: 9 wide from y 20 to y 40 paints 15.5 to 44.5. Allow for this when moving a
// glyph near an edge or another shape.
QPen glyphPen(qreal width, const QColor &colour = kGlyph)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A tool's tile: a rounded square with a vertical gradient of its hue and a soft rim.
void tile(QPainter &p, int hue)
{
    QLinearGradient fill(0, 4, 0, 96);
    fill.setColorAt(0, QColor::fromHsv(hue, 150, 235));
    fill.setColorAt(1, QColor::fromHsv(hue, 220, 150));
    p.setPen(QPen(QColor::fromHsv(hue, 230, 110), 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(5, 5, 90, 90), 20, 20);
    // The highlight has faded to nothing at y 50, just above the lower edge of its rectangle at y
    // 51, so it ends without a visible line across the tile.
    QLinearGradient gloss(0, 6, 0, 50);
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(8, 7, 84, 44), 17, 17);
}

// Built lying along the x axis and turned afterwards, which keeps the numbers plain. The handle
// runs from x -9 to 49 and overlaps the head, a circle of radius 20 around x 52, so that united()
// gives one outline without a seam.
QPainterPath spannerPath()
{
    // A spanner lying from the lower left to the upper right: handle, then an open jaw.
    QPainterPath handle;
    handle.addRoundedRect(QRectF(-9, -8, 58, 16), 8, 8);
    QPainterPath head;
    head.addEllipse(QPointF(52, 0), 20, 20);
    QPainterPath jaw;
    // The cut runs to x 76, past the head's edge at x 72, so the jaw is open at the end and not a
    // hole inside the head.
    jaw.addRect(QRectF(52, -8, 24, 16));
    QPainterPath spanner = handle.united(head).subtracted(jaw);
    QTransform turn;
    // The transform set last is applied first to the points: they turn about the origin and then
    // move. The head's centre (52, 0) turns to about (36.8, -36.8) and lands at (58.8, 39.2), up
    // and to the right because y grows downwards. Swapping the two calls would swing the moved
    // spanner out of the square.
    turn.translate(22, 76);
    turn.rotate(-45);
    return turn.map(spanner);
}

void spanner(QPainter &p, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(spannerPath());
}

void magnifier(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(glyphPen(9));
    p.drawEllipse(QPointF(43, 43), 20, 20);
    p.setPen(glyphPen(13));
    p.drawLine(QPointF(58, 58), QPointF(77, 77));
}

void filmStrip(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    QPainterPath strip;
    strip.addRoundedRect(QRectF(18, 26, 64, 48), 5, 5);
    // The perforations start at x 23, 35, 47, 59 and 71, and the last ends at 77, inside the
    // strip's right edge at 82.
    for (int i = 0; i < 5; ++i) {
        strip.addRect(QRectF(23 + i * 12, 30, 6, 6));
        strip.addRect(QRectF(23 + i * 12, 64, 6, 6));
    }
    strip.addRect(QRectF(26, 40, 48, 20));
    // A point in a hole is enclosed twice, by the strip and by the hole, so odd-even filling
    // leaves it unpainted and the tile shows through. The holes must not overlap one another, or
    // the shared part would be filled again.
    strip.setFillRule(Qt::OddEvenFill);
    p.drawPath(strip);
}

void twoPages(QPainter &p)
{
    p.setPen(glyphPen(6));
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(18, 22, 36, 48), 4, 4);
    // The second page is more opaque than the first (160 against 70), which makes it read as the
    // one in front where they overlap.
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawRoundedRect(QRectF(46, 32, 36, 48), 4, 4);
    p.setPen(glyphPen(5, QColor(40, 40, 40, 150)));
    p.drawLine(QPointF(53, 46), QPointF(75, 46));
    p.drawLine(QPointF(53, 56), QPointF(75, 56));
    p.drawLine(QPointF(53, 66), QPointF(68, 66));
}

void broom(QPainter &p)
{
    p.setPen(glyphPen(8));
    p.drawLine(QPointF(72, 18), QPointF(48, 56));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    QPainterPath bristles;
    bristles.moveTo(38, 50);
    bristles.lineTo(58, 62);
    bristles.lineTo(46, 84);
    bristles.lineTo(20, 70);
    bristles.closeSubpath();
    p.drawPath(bristles);
}

void trashCan(QPainter &p)
{
    p.setPen(glyphPen(6));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(24, 30), QPointF(76, 30));
    p.drawLine(QPointF(42, 30), QPointF(44, 22));
    p.drawLine(QPointF(44, 22), QPointF(56, 22));
    p.drawLine(QPointF(56, 22), QPointF(58, 30));
    QPainterPath can;
    // The path is left open and the brush is off, so the sides and the bottom are stroked but no
    // line closes the top under the lid.
    can.moveTo(29, 36);
    can.lineTo(34, 80);
    can.lineTo(66, 80);
    can.lineTo(71, 36);
    p.drawPath(can);
    p.setPen(glyphPen(4));
    for (const qreal x : {42.0, 50.0, 58.0})
        p.drawLine(QPointF(x, 44), QPointF(x, 72));
}

void clapper(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawRoundedRect(QRectF(20, 44, 60, 36), 4, 4);
    QPainterPath board;
    board.moveTo(20, 40);
    board.lineTo(78, 28);
    board.lineTo(76, 18);
    board.lineTo(18, 30);
    board.closeSubpath();
    p.drawPath(board);
    p.setPen(glyphPen(5, QColor(40, 40, 40, 170)));
    // The stripes follow the slant of the board, which rises 12 units over a width of 58: for a
    // step of 13 that is about 2.7. Changing the board's corners or the step means working out
    // this factor again.
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(28 + i * 13, 33 - i * 2.7), QPointF(34 + i * 13, 25 - i * 2.7));
}

void networkClient(QPainter &p)
{
    p.setPen(glyphPen(6));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(20, 20, 60, 40), 4, 4);
    p.drawLine(QPointF(50, 60), QPointF(50, 72));
    p.drawLine(QPointF(22, 80), QPointF(78, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    // The nodes are painted after the cable and in solid white, so they cover its ends at x 22 and
    // 78.
    for (const qreal x : {22.0, 50.0, 78.0})
        p.drawEllipse(QPointF(x, 80), 6, 6);
}

void paths(QPainter &p)
{
    p.setPen(glyphPen(6));
    p.setBrush(QColor(255, 255, 255, 70));
    QPainterPath folder;
    folder.moveTo(18, 32);
    folder.lineTo(40, 32);
    folder.lineTo(46, 40);
    folder.lineTo(82, 40);
    folder.lineTo(82, 74);
    folder.lineTo(18, 74);
    folder.closeSubpath();
    p.drawPath(folder);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(30, 58), QPointF(66, 58));
    p.drawLine(QPointF(58, 50), QPointF(67, 58));
    p.drawLine(QPointF(58, 66), QPointF(67, 58));
}

void puzzle(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    QPainterPath piece;
    piece.addRoundedRect(QRectF(24, 30, 46, 46), 4, 4);
    piece.addEllipse(QPointF(47, 28), 9, 9);
    piece.addEllipse(QPointF(72, 53), 9, 9);
    // The two knobs overlap the square. Odd-even filling, a path's default, would leave the shared
    // parts empty; winding filling counts them as inside, and simplified() then merges the three
    // shapes into one outline.
    piece.setFillRule(Qt::WindingFill);
    p.drawPath(piece.simplified());
}

void sliders(QPainter &p)
{
    p.setPen(glyphPen(5));
    for (const qreal x : {32.0, 50.0, 68.0})
        p.drawLine(QPointF(x, 20), QPointF(x, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawRoundedRect(QRectF(24, 56, 16, 10), 3, 3);
    p.drawRoundedRect(QRectF(42, 30, 16, 10), 3, 3);
    p.drawRoundedRect(QRectF(60, 46, 16, 10), 3, 3);
}

void cluster(QPainter &p)
{
    // The order matters: the node at index 3 is the hub that the loop joins to the other three,
    // and indexes 1 and 2 are the lower pair joined by the extra line. The discs are painted last
    // to cover the line ends.
    const QList<QPointF> nodes{{50, 24}, {26, 70}, {74, 70}, {50, 52}};
    p.setPen(glyphPen(5));
    for (int i = 0; i < 3; ++i)
        p.drawLine(nodes.at(3), nodes.at(i));
    p.drawLine(nodes.at(1), nodes.at(2));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    for (const QPointF &node : nodes)
        p.drawEllipse(node, 9, 9);
}

void lightning(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    QPainterPath bolt;
    bolt.moveTo(56, 14);
    bolt.lineTo(26, 56);
    bolt.lineTo(48, 56);
    bolt.lineTo(42, 86);
    bolt.lineTo(74, 42);
    bolt.lineTo(52, 42);
    bolt.closeSubpath();
    p.drawPath(bolt);
}

void cylinder(QPainter &p)
{
    p.setPen(glyphPen(5));
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(QRectF(26, 20, 48, 16));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(26, 28), QPointF(26, 72));
    p.drawLine(QPointF(74, 28), QPointF(74, 72));
    // drawArc() counts in sixteenths of a degree, from three o'clock and counter-clockwise.
    // Starting at 180 degrees and going on for 180 more draws the lower half of the ellipse, the
    // front edge of the cylinder's base; the next arc repeats it at mid-height.
    p.drawArc(QRectF(26, 64, 48, 16), 180 * 16, 180 * 16);
    p.drawArc(QRectF(26, 42, 48, 16), 180 * 16, 180 * 16);
}

void clock(QPainter &p)
{
    p.setPen(glyphPen(7));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(50, 50), 30, 30);
    p.drawLine(QPointF(50, 50), QPointF(50, 30));
    // With the longer hand straight up, this end point lies about 30 degrees below the horizontal
    // on the right, so the clock shows four o'clock.
    p.drawLine(QPointF(50, 50), QPointF(64, 58));
}

// Returns a closure that owns its copies of the hue and the glyph, so it can stay in the table for
// the whole run. The tile must be painted first, because it is opaque. It also leaves its own pen
// and brush on the painter, so a glyph has to set the ones it uses.
Drawing toolIcon(int hue, std::function<void(QPainter &)> glyph)
{
    return [hue, glyph](QPainter &p) {
        tile(p, hue);
        glyph(p);
    };
}

// The rim is derived from the bottom colour, its brightness divided by 1.3, so a new mark has two
// colours to choose. With half the rim's width the disc reaches 45.5 units from the centre, which
// leaves 4.5 free at the edges of the square.
void disc(QPainter &p, const QColor &top, const QColor &bottom)
{
    QLinearGradient fill(0, 6, 0, 94);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), 3));
    p.setBrush(fill);
    p.drawEllipse(QPointF(50, 50), 44, 44);
}

void errorMark(QPainter &p)
{
    disc(p, QColor(245, 95, 85), QColor(185, 25, 20));
    p.setPen(glyphPen(13));
    // The round caps of the 13-wide pen stretch the bar to y 17.5 to 62.5, and the dot below
    // starts at y 66. The gap of 3.5 units is little more than half a pixel at size 16, so a
    // thicker bar or a larger dot would soon join them.
    p.drawLine(QPointF(50, 24), QPointF(50, 56));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawEllipse(QPointF(50, 74), 8, 8);
}

void tickMark(QPainter &p)
{
    disc(p, QColor(110, 210, 95), QColor(35, 140, 40));
    p.setPen(glyphPen(12));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(28, 52);
    tick.lineTo(44, 68);
    tick.lineTo(72, 34);
    p.drawPath(tick);
}

void warningMark(QPainter &p)
{
    QPainterPath triangle;
    triangle.moveTo(50, 6);
    triangle.lineTo(96, 90);
    triangle.lineTo(4, 90);
    triangle.closeSubpath();
    QLinearGradient fill(0, 6, 0, 90);
    fill.setColorAt(0, QColor(255, 215, 80));
    fill.setColorAt(1, QColor(225, 150, 0));
    p.setPen(QPen(QColor(160, 100, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(triangle);
    // The sign is dark here, unlike the white of the other marks, because white would hardly stand
    // out on the yellow.
    p.setPen(glyphPen(11, QColor(60, 40, 0)));
    p.drawLine(QPointF(50, 34), QPointF(50, 62));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 0));
    p.drawEllipse(QPointF(50, 77), 6.5, 6.5);
}

void figure(QPainter &p, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(50, 32), 18, 18);
    QPainterPath body;
    body.moveTo(18, 92);
    // The control points at y 56 pull the curve up to y 65 in the middle (a quarter of 92 plus
    // three quarters of 56). That leaves 15 units free under the head, which ends at y 50.
    body.cubicTo(18, 56, 82, 56, 82, 92);
    body.closeSubpath();
    p.drawPath(body);
}

void person(QPainter &p)
{
    figure(p, QColor(70, 110, 170));
}

// Two people, the one behind lighter: every user of a workstation.
void everyone(QPainter &p)
{
    p.save();
    p.translate(34, 0);
    p.scale(0.66, 0.86);
    figure(p, QColor(130, 160, 205));
    // Undoes the first figure's shift and scale; without it the second figure's would be added on
    // top of them. The figures take up about x 46 to 88 and x 12 to 60, so the front one covers
    // part of the other.
    p.restore();
    p.save();
    p.translate(-2, 8);
    p.scale(0.76, 0.92);
    figure(p, QColor(70, 110, 170));
    p.restore();
}

void project(QPainter &p)
{
    p.setPen(QPen(QColor(60, 60, 80), 4));
    p.setBrush(QColor(235, 235, 245));
    QPainterPath page;
    page.moveTo(20, 6);
    page.lineTo(62, 6);
    page.lineTo(82, 26);
    page.lineTo(82, 94);
    page.lineTo(20, 94);
    page.closeSubpath();
    p.drawPath(page);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 80));
    p.drawRect(QRectF(30, 44, 42, 26));
    // The marks are painted in the page's colour, so they look like holes cut into the dark frame.
    p.setBrush(QColor(235, 235, 245));
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(33 + i * 10, 47, 5, 4));
}

void workflow(QPainter &p)
{
    p.setPen(QPen(QColor(70, 70, 90), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(28, 28), QPointF(72, 50));
    p.drawLine(QPointF(72, 50), QPointF(28, 72));
    // The dots follow the lines so that they cover the line ends and the bend.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 120, 40));
    p.drawEllipse(QPointF(28, 28), 14, 14);
    p.setBrush(QColor(60, 140, 200));
    p.drawEllipse(QPointF(72, 50), 14, 14);
    p.setBrush(QColor(90, 170, 80));
    p.drawEllipse(QPointF(28, 72), 14, 14);
}

void computer(QPainter &p)
{
    p.setPen(QPen(QColor(90, 95, 105), 4));
    QLinearGradient screen(0, 14, 0, 66);
    screen.setColorAt(0, QColor(120, 170, 230));
    screen.setColorAt(1, QColor(40, 80, 150));
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(10, 12, 80, 56), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 175, 185));
    QPainterPath stand;
    stand.moveTo(42, 68);
    stand.lineTo(58, 68);
    stand.lineTo(64, 86);
    stand.lineTo(36, 86);
    stand.closeSubpath();
    p.drawPath(stand);
    p.drawRoundedRect(QRectF(28, 84, 44, 6), 3, 3);
}

void refreshArrow(QPainter &p)
{
    const QColor ink(70, 75, 90);
    p.setPen(QPen(ink, 10, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 100 degrees and runs 290 counter-clockwise to 30 degrees, leaving a gap at
    // the upper right. Its start lies at about (44.4, 18.5), where the arrow head's base stands (x
    // 44, centred on y 19), so the arrow points clockwise into the gap. The flat cap keeps the
    // line from reaching into the head; moving the arc means moving the head too.
    p.drawArc(QRectF(18, 18, 64, 64), 100 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath head;
    head.moveTo(44, 4);
    head.lineTo(66, 19);
    head.lineTo(44, 34);
    head.closeSubpath();
    p.drawPath(head);
}

void infoMark(QPainter &p)
{
    disc(p, QColor(95, 150, 235), QColor(30, 80, 175));
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    p.drawEllipse(QPointF(50, 28), 8, 8);
    p.drawRoundedRect(QRectF(42, 42, 16, 36), 4, 4);
}

void cancelMaintenance(QPainter &p)
{
    spanner(p, QColor(80, 85, 100));
    p.setPen(QPen(QColor(200, 30, 30), 10, Qt::SolidLine, Qt::RoundCap));
    // The cross fills the lower right corner, which the spanner leaves free because it runs from
    // the lower left to the upper right.
    p.drawLine(QPointF(62, 62), QPointF(90, 90));
    p.drawLine(QPointF(90, 62), QPointF(62, 90));
}

void appIcon(QPainter &p)
{
    tile(p, 215);
    computer(p);
    spanner(p, QColor(250, 250, 250));
}

// A small application mark: a disc of the application's hue with its initials.
Drawing applicationMark(int hue, const char *initials)
{
    // The closure keeps the pointer to the initials and not a copy of the text, so the text must
    // live as long as the table does. String literals, as passed in drawings(), do.
    return [hue, initials](QPainter &p) {
        disc(p, QColor::fromHsv(hue, 140, 235), QColor::fromHsv(hue, 230, 140));
        QFont font = p.font();
        font.setBold(true);
        // The size is in drawing units and shrinks with the painter: 40 becomes 6.4 pixels in a
        // 16-pixel picture. Three letters, such as STP, get 30 so that they fit the disc.
        font.setPixelSize(std::strlen(initials) > 2 ? 30 : 40);
        p.setFont(font);
        p.setPen(kGlyph);
        p.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, QString::fromLatin1(initials));
    };
}

// The software update toolbar item: a tray with an arrow coming down into it.
void softwareUpdate(QPainter &p)
{
    tile(p, 205);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    QPainterPath arrow;
    arrow.moveTo(42, 18);
    arrow.lineTo(58, 18);
    arrow.lineTo(58, 46);
    arrow.lineTo(72, 46);
    // The tip at y 68 lies below the tray's upper edge at y 62 and above its floor, so the arrow
    // reads as going into the tray.
    arrow.lineTo(50, 68);
    arrow.lineTo(28, 46);
    arrow.lineTo(42, 46);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.setBrush(Qt::NoBrush);
    p.setPen(glyphPen(7));
    QPainterPath tray;
    tray.moveTo(22, 62);
    tray.lineTo(22, 80);
    tray.lineTo(78, 80);
    tray.lineTo(78, 62);
    p.drawPath(tray);
}

// The count badge's plate: a red lozenge with a white rim, stretched to the size asked for.
void badgePlate(QPainter &p)
{
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, QColor(240, 90, 80));
    fill.setColorAt(1, QColor(190, 20, 20));
    p.setPen(QPen(kGlyph, 8));
    p.setBrush(fill);
    // A radius of 45 is half the side of 90, so in the square pictures that image() makes the
    // plate comes out as a full circle.
    p.drawRoundedRect(QRectF(5, 5, 90, 90), 45, 45);
}

// A package: a brown box with its flaps.
void package(QPainter &p)
{
    p.setPen(QPen(QColor(110, 75, 35), 4));
    p.setBrush(QColor(205, 160, 95));
    p.drawRect(QRectF(16, 34, 68, 54));
    p.setBrush(QColor(225, 185, 120));
    QPolygonF lid;
    lid << QPointF(16, 34) << QPointF(28, 14) << QPointF(72, 14) << QPointF(84, 34);
    p.drawPolygon(lid);
    p.drawLine(QPointF(50, 14), QPointF(50, 88));
}

// The table is built on the first call and only read afterwards, so drawing from several threads
// needs no lock; an entry added at run time would break that. Two names may share one drawing, as
// User-18 and NSUser do.
const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> all{
        {QStringLiteral("Encodemend_Icon"), toolIcon(275, filmStrip)},
        {QStringLiteral("Faultlens_Icon"), toolIcon(0, magnifier)},
        {QStringLiteral("Diff_Finder_Icon"), toolIcon(190, twoPages)},
        {QStringLiteral("Tidyhand_Icon"), toolIcon(150, broom)},
        {QStringLiteral("Mendwick_Icon"), toolIcon(30, [](QPainter &p) { spanner(p, kGlyph); })},
        {QStringLiteral("Purgewright_Icon"), toolIcon(350, trashCan)},
        {QStringLiteral("Final_Cut_Studio_Icon"), toolIcon(240, clapper)},
        {QStringLiteral("Mendwick_Net_Admin"), toolIcon(210, networkClient)},
        {QStringLiteral("Wayfold_Icon"), toolIcon(45, paths)},
        {QStringLiteral("Extendry_Icon"), toolIcon(120, puzzle)},
        {QStringLiteral("Settlewise_Icon"), toolIcon(260, sliders)},
        {QStringLiteral("Qmaster_Icon"), toolIcon(180, cluster)},
        {QStringLiteral("Swiftcure_Icon"), toolIcon(55, lightning)},
        {QStringLiteral("Rigwarden_Icon"), toolIcon(320, cylinder)},
        {QStringLiteral("Chorewheel_Icon"), toolIcon(95, clock)},
        {QStringLiteral("spanner-16"), [](QPainter &p) { spanner(p, QColor(55, 60, 75)); }},
        {QStringLiteral("ErrorIcon"), errorMark},
        {QStringLiteral("TickIcon"), tickMark},
        {QStringLiteral("WarningIcon"), warningMark},
        {QStringLiteral("User-18"), person},
        {QStringLiteral("NSUser"), person},
        {QStringLiteral("NSEveryone"), everyone},
        {QStringLiteral("FCPProj-18"), project},
        {QStringLiteral("Workflow-18"), workflow},
        {QStringLiteral("Computer"), computer},
        {QStringLiteral("Refresh"), refreshArrow},
        {QStringLiteral("Info"), infoMark},
        {QStringLiteral("CancelMaintenance"), cancelMaintenance},
        {QStringLiteral("Mendwick Network Admin"), appIcon},
        {QStringLiteral("Software_Update_Icon"), softwareUpdate},
        {QStringLiteral("Badge"), badgePlate},
        {QStringLiteral("Final_Cut_Pro_Icon_Small"), applicationMark(0, "FC")},
        {QStringLiteral("Motion_Icon_Small"), applicationMark(280, "M")},
        {QStringLiteral("Soundtrack_Pro_Icon_Small"), applicationMark(30, "STP")},
        {QStringLiteral("DVDSP_Icon_Small"), applicationMark(200, "DVD")},
        {QStringLiteral("Color_Icon_Small"), applicationMark(320, "C")},
        {QStringLiteral("LiveType_Icon_Small"), applicationMark(50, "LT")},
        {QStringLiteral("Compressor_Icon_Small"), applicationMark(170, "Cp")},
        {QStringLiteral("Cinema_Tools_Icon_Small"), applicationMark(0, "CT")},
        {QStringLiteral("Qmaster_Icon_Small"), applicationMark(140, "Q")},
        {QStringLiteral("Final_Cut_Server_Icon_Small"), applicationMark(230, "FCS")},
        {QStringLiteral("QuickTime_Icon_Small"), applicationMark(210, "QT")},
        {QStringLiteral("Finder_Icon_Small"), applicationMark(215, "F")},
        {QStringLiteral("Package_Icon_Small"), package},
    };
    return all;
}

} // namespace

QStringList names()
{
    QStringList all = drawings().keys();
    // A hash keeps no useful order, so the names are sorted to give the same list on each run.
    all.sort();
    return all;
}

bool has(const QString &name)
{
    return drawings().contains(name);
}

QImage image(const QString &name, int size)
{
    const auto found = drawings().constFind(name);
    // A size of zero or less is treated like an unknown name, since no image could be painted on.
    if (found == drawings().constEnd() || size <= 0)
        return {};
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawings leave parts of the square unpainted;
    // without the fill those parts would show noise.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the drawings work in their own units: at size 32 the factor is 0.32, and the
    // tile's edge at 5 lands at 1.6 pixels.
    painter.scale(size / 100.0, size / 100.0);
    (*found)(painter);
    return picture;
}

QIcon icon(const QString &name)
{
    if (!has(name))
        return {};
    QIcon all;
    // The picture is drawn anew for each size and not scaled from one bitmap, so small sizes keep
    // smooth edges. The pixmaps tie this function to the GUI thread, while image() needs none.
    for (const int size : {14, 16, 18, 24, 32, 48, 64, 128})
        all.addPixmap(QPixmap::fromImage(image(name, size)));
    return all;
}

QImage clientIcon(const QByteArray &data)
{
    static QHash<QByteArray, QImage> decoded;
    if (data.isEmpty())
        return {};
    const auto found = decoded.constFind(data);
    if (found != decoded.constEnd())
        return *found;
    // Icons come and go with workstations: a bound keeps a long run's table small.
    if (decoded.size() > 4096)
        decoded.clear();
    QImage picture = QImage::fromData(data);
    // The aspect ratio is kept, so a picture of 128 x 64 becomes 16 x 8; a caller must not count
    // on a square result.
    if (!picture.isNull())
        picture = picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A null image is stored as well, so data that is no picture is not decoded again at each
    // repaint. As the bound is tested before the insertion, the table can reach 4097 entries, and
    // the next new icon then empties it.
    decoded.insert(data, picture);
    return picture;
}

} // namespace ConsoleImages
