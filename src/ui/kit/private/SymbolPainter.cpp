/*
 * Looks a symbol up by name in a fixed table and runs the drawing function stored with it. paint()
 * maps the 16-unit grid onto the caller's box first, so the functions work in grid units and know
 * nothing of the real size. They share the painter's state: pen, brush and composition mode stay
 * as the last step left them until paint() restores the painter. Shapes with a cut-out depend on
 * order, because clearing removes only what is already on the layer.
 */
#include "SymbolPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <array>

namespace corvane::symbols {

namespace {

// Every shape is laid out on a 16-unit square, the grid of the desktop's
// symbolic icons, and scaled to the box.
constexpr qreal grid = 16;
// In grid units, so lines thicken with the box: at 32 pixels a stroke is 1.5 * 32 / 16 = 3 pixels
// wide.
constexpr qreal stroke = 1.5;
// Shapes are drawn as an opaque mask; the caller tints the whole layer.
const QColor ink = Qt::black;

enum class Glyph {
    none,
    check,
    cross,
    exclamation,
    question,
    minus,
    plus,
    ellipsis,
};

// The brush is emptied as well, because ellipses, paths and rounded rectangles drawn next would
// otherwise be filled with whatever brush an earlier step left.
void strokePen(QPainter &p, qreal width = stroke)
{
    QPen pen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

void polyline(QPainter &p, std::initializer_list<QPointF> points)
{
    const QPolygonF polygon{QList<QPointF>(points)};
    p.drawPolyline(polygon);
}

// The pen comes back as it was, but the brush is left empty rather than restored, which suits
// callers that have set up with strokePen().
void dot(QPainter &p, QPointF centre, qreal radius)
{
    const QPen pen = p.pen();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(centre, radius, radius);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

// Sets neither the line pen nor the composition mode, so the same strokes draw a mark inside an
// outlined circle or cut it out of a filled disc, as circled() has prepared.
void glyph(QPainter &p, Glyph g)
{
    switch (g) {
    case Glyph::none:
        return;
    case Glyph::check:
        polyline(p, {{4.75, 8.25}, {7, 10.5}, {11.25, 5.75}});
        return;
    case Glyph::cross:
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        return;
    case Glyph::exclamation:
        p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
        dot(p, {8, 11.25}, 1.0);
        return;
    case Glyph::question: {
        QPainterPath hook;
        hook.moveTo(5.75, 6.25);
        // The control points at 3.6 only pull the curve upwards: its top lies at (2 * 6.25 + 6 *
        // 3.6) / 8, about 4.26.
        hook.cubicTo(5.75, 3.6, 10.25, 3.6, 10.25, 6.25);
        hook.cubicTo(10.25, 7.75, 8, 7.6, 8, 9.1);
        p.drawPath(hook);
        dot(p, {8, 11.5}, 0.95);
        return;
    }
    case Glyph::minus:
        p.drawLine(QPointF(4.75, 8), QPointF(11.25, 8));
        return;
    case Glyph::plus:
        p.drawLine(QPointF(8, 4.75), QPointF(8, 11.25));
        p.drawLine(QPointF(4.75, 8), QPointF(11.25, 8));
        return;
    case Glyph::ellipsis:
        for (const qreal x : {4.75, 8.0, 11.25})
            dot(p, {x, 8}, 1.1);
        return;
    }
}

// Both forms have the same outer edge: the outline's radius of 6.75 plus half its 1.5 stroke gives
// the disc's 7.5.
void circled(QPainter &p, Glyph g, bool filled)
{
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 8), 7.5, 7.5);
        // The glyph is cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // While clearing, the pen's shape counts and its colour does not. This must follow the
        // disc, which was drawn without a pen.
        strokePen(p, 1.6);
        glyph(p, g);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    strokePen(p);
    p.drawEllipse(QPointF(8, 8), 6.75, 6.75);
    glyph(p, g);
}

// Each side is a curve whose control point sits close to the centre, which draws the sides inwards
// and leaves sharp tips. For r = 5.75, k is 0.92 and a side's midpoint lies about 1.9 units from
// the centre on both axes. A larger factor makes the star fatter.
void fourPointStar(QPainter &p, QPointF c, qreal r)
{
    const qreal k = r * 0.16;
    QPainterPath star;
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    star.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    star.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    star.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    p.fillPath(star, ink);
}

void sparkles(QPainter &p)
{
    fourPointStar(p, {6.25, 9.5}, 5.75);
    fourPointStar(p, {12.25, 3.75}, 3.0);
    fourPointStar(p, {12.75, 12.75}, 2.0);
}

void arrowLeft(QPainter &p)
{
    strokePen(p);
    p.drawLine(QPointF(2.75, 8), QPointF(13.25, 8));
    polyline(p, {{7.25, 3.5}, {2.75, 8}, {7.25, 12.5}});
}

void branch(QPainter &p)
{
    strokePen(p);
    p.drawLine(QPointF(8, 14.5), QPointF(8, 9));
    p.drawLine(QPointF(8, 9), QPointF(3.75, 3.75));
    p.drawLine(QPointF(8, 9), QPointF(12.25, 3.75));
    polyline(p, {{3.5, 7}, {3.5, 3.5}, {7, 3.5}});
    polyline(p, {{9, 3.5}, {12.5, 3.5}, {12.5, 7}});
}

void chart(QPainter &p)
{
    strokePen(p);
    polyline(p, {{2.25, 2}, {2.25, 13.75}, {14, 13.75}});
    polyline(p, {{4.75, 10.75}, {7.5, 7.25}, {9.75, 9.25}, {13.25, 4.5}});
}

void upDownChevrons(QPainter &p)
{
    strokePen(p);
    polyline(p, {{5, 6.25}, {8, 3.25}, {11, 6.25}});
    polyline(p, {{5, 9.75}, {8, 12.75}, {11, 9.75}});
}

void creditCard(QPainter &p)
{
    strokePen(p);
    p.drawRoundedRect(QRectF(1.75, 3.25, 12.5, 9.5), 1.75, 1.75);
    // fillRect() ignores the pen, so the stripe ends exactly at the middle of the card's outline,
    // with no round caps sticking out.
    p.fillRect(QRectF(1.75, 5.5, 12.5, 1.75), ink);
    p.drawLine(QPointF(4.25, 10), QPointF(7, 10));
}

void laptop(QPainter &p)
{
    strokePen(p);
    p.drawRoundedRect(QRectF(3, 3, 10, 7.25), 1, 1);
    // The heavier base still fits the grid: its round caps add 0.875 at each end, reaching from
    // 0.375 to 15.625.
    strokePen(p, 1.75);
    p.drawLine(QPointF(1.25, 12.75), QPointF(14.75, 12.75));
}

void lightbulb(QPainter &p, bool filled)
{
    QPainterPath bulb;
    bulb.moveTo(5.75, 11.5);
    bulb.lineTo(5.75, 10.15);
    // The circle has its centre at (8, 6.25) and a radius of 4.5. Angles run anticlockwise from
    // the right, so 240 degrees is the point (5.75, 10.15) where the neck ends, and the sweep of
    // -300 goes clockwise over the top to (10.25, 10.15). Changing the rectangle or the angles
    // alone would put a kink in the neck.
    bulb.arcTo(QRectF(3.5, 1.75, 9, 9), 240, -300);
    bulb.lineTo(10.25, 11.5);
    bulb.closeSubpath();
    // The outline is stroked in both forms, so the filled bulb is as large as the empty one.
    if (filled)
        p.fillPath(bulb, ink);
    strokePen(p);
    p.drawPath(bulb);
    p.drawLine(QPointF(6.25, 13.25), QPointF(9.75, 13.25));
    p.drawLine(QPointF(7, 15), QPointF(9, 15));
}

void personMinus(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(6.25, 4.75), 2.75, 2.75);
    QPainterPath body;
    body.moveTo(1, 14.5);
    body.lineTo(1, 12.75);
    body.cubicTo(1, 8.5, 11.5, 8.5, 11.5, 12.75);
    body.lineTo(11.5, 14.5);
    body.closeSubpath();
    p.fillPath(body, ink);
    // The pen was switched off for the filled head and body, so it has to be set again before the
    // line.
    strokePen(p, 1.75);
    p.drawLine(QPointF(11.5, 4.75), QPointF(15, 4.75));
}

void layers(QPainter &p)
{
    strokePen(p);
    // Only the top sheet is closed. The two below are open lines, each 3.25 units further down, so
    // their hidden back edges are not drawn.
    const QPolygonF top({{8, 1.75}, {14.25, 4.75}, {8, 7.75}, {1.75, 4.75}});
    p.drawPolygon(top);
    polyline(p, {{1.75, 8}, {8, 11}, {14.25, 8}});
    polyline(p, {{1.75, 11.25}, {8, 14.25}, {14.25, 11.25}});
}

void trayFull(QPainter &p)
{
    strokePen(p);
    QPainterPath tray;
    tray.moveTo(1.75, 8.75);
    tray.lineTo(1.75, 12.25);
    tray.quadTo(1.75, 13.5, 3, 13.5);
    tray.lineTo(13, 13.5);
    tray.quadTo(14.25, 13.5, 14.25, 12.25);
    tray.lineTo(14.25, 8.75);
    p.drawPath(tray);
    // Starts and ends on the two open ends of the tray's path, which closes the outline visually.
    polyline(p, {{1.75, 8.75}, {5, 8.75}, {6, 10.5}, {10, 10.5}, {11, 8.75}, {14.25, 8.75}});
    for (const qreal y : {2.0, 4.25, 6.5})
        p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
}

// A person of head and shoulders, filled; `gap` widens the shape so that it
// can be cut out of whatever stands behind it.
void person(QPainter &p, QPointF head, qreal radius, qreal shoulderHalf, qreal bottom, qreal gap = 0)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(head, radius + gap, radius + gap);
    // The gap lifts the shoulders while it widens the sides. For the front figure of twoPeople(),
    // top is 5.5 + 2.5 + 1.25 = 9.25, or 8.15 with a gap of 1.1, and the sides move from 1.25 and
    // 10.75 to 0.15 and 11.85.
    const qreal top = head.y() + radius + 1.25 - gap;
    const qreal left = head.x() - shoulderHalf - gap;
    const qreal right = head.x() + shoulderHalf + gap;
    QPainterPath body;
    body.moveTo(left, bottom + gap);
    body.lineTo(left, top + shoulderHalf * 0.75);
    body.cubicTo(left, top - 0.5, right, top - 0.5, right, top + shoulderHalf * 0.75);
    body.lineTo(right, bottom + gap);
    body.closeSubpath();
    p.fillPath(body, ink);
}

// A person standing in front of others: cut a margin round them out of the
// people behind, then draw them.
void personInFront(QPainter &p, QPointF head, qreal radius, qreal shoulderHalf, qreal bottom)
{
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    person(p, head, radius, shoulderHalf, bottom, 1.1);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    person(p, head, radius, shoulderHalf, bottom);
}

// Two people: the workspace's team.
void twoPeople(QPainter &p)
{
    // The figure behind has to come first, since the one in front clears its margin out of what is
    // already there.
    person(p, {11, 4.25}, 2.1, 3.5, 12);
    personInFront(p, {6, 5.5}, 2.5, 4.75, 15);
}

// Three people: the members, one in front of two.
void threePeople(QPainter &p)
{
    person(p, {3.5, 5}, 1.9, 3, 12.5);
    person(p, {12.5, 5}, 1.9, 3, 12.5);
    personInFront(p, {8, 6}, 2.4, 4.5, 15);
}

// A disc with its hands cut out.
void clockFilled(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(8, 8), 7.5, 7.5);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    strokePen(p, 1.6);
    polyline(p, {{8, 3.75}, {8, 8}, {11, 9.75}});
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Two links of a chain, laid across the square, with a small badge at the
// lower right cut free of them.
void chainWithBadge(QPainter &p, Glyph badge)
{
    // The shift and the turn apply to the links alone; after restore() the badge is placed upright
    // in plain grid units.
    p.save();
    p.translate(6.75, 6.75);
    p.rotate(-45);
    strokePen(p);
    // The corner radius is half the height, which makes the ends fully round. The links overlap by
    // 1.5 units around the origin, from -0.75 to 0.75.
    p.drawRoundedRect(QRectF(-6.25, -2.25, 7, 4.5), 2.25, 2.25);
    p.drawRoundedRect(QRectF(-0.75, -2.25, 7, 4.5), 2.25, 2.25);
    p.restore();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The cleared disc is 0.75 wider in radius than the badge drawn next, which leaves an empty
    // ring between badge and chain.
    p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawEllipse(QPointF(12, 12), 3.75, 3.75);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    strokePen(p, 1.4);
    // The bar is common to both badges and plus adds the upright, so any other glyph comes out as
    // a minus.
    p.drawLine(QPointF(10, 12), QPointF(14, 12));
    if (badge == Glyph::plus)
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The function is a plain pointer, so shapes that take more arguments are wrapped in lambdas,
// which must not capture anything.
struct PaintedSymbol {
    QStringView name;
    void (*draw)(QPainter &);
};

void cross(QPainter &p)
{
    strokePen(p, 1.75);
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

// The size must match the number of rows. Too many rows do not compile, but too few leave an entry
// with an empty name and a null function, which paint() would call for an empty symbol.
const std::array<PaintedSymbol, 30> paintedSymbols{{
    {u"circle", [](QPainter &p) { circled(p, Glyph::none, false); }},
    {u"circle.fill", [](QPainter &p) { circled(p, Glyph::none, true); }},
    {u"checkmark.circle", [](QPainter &p) { circled(p, Glyph::check, false); }},
    {u"checkmark.circle.fill", [](QPainter &p) { circled(p, Glyph::check, true); }},
    {u"xmark.circle", [](QPainter &p) { circled(p, Glyph::cross, false); }},
    {u"xmark.circle.fill", [](QPainter &p) { circled(p, Glyph::cross, true); }},
    {u"exclamationmark.circle", [](QPainter &p) { circled(p, Glyph::exclamation, false); }},
    {u"exclamationmark.circle.fill", [](QPainter &p) { circled(p, Glyph::exclamation, true); }},
    {u"questionmark.circle", [](QPainter &p) { circled(p, Glyph::question, false); }},
    {u"minus.circle", [](QPainter &p) { circled(p, Glyph::minus, false); }},
    {u"plus.circle.fill", [](QPainter &p) { circled(p, Glyph::plus, true); }},
    {u"ellipsis.circle", [](QPainter &p) { circled(p, Glyph::ellipsis, false); }},
    {u"sparkles", sparkles},
    {u"arrow.left", arrowLeft},
    {u"arrow.triangle.branch", branch},
    {u"chart.line.uptrend.xyaxis", chart},
    {u"chevron.up.chevron.down", upDownChevrons},
    {u"creditcard", creditCard},
    {u"laptopcomputer", laptop},
    {u"lightbulb", [](QPainter &p) { lightbulb(p, false); }},
    {u"lightbulb.fill", [](QPainter &p) { lightbulb(p, true); }},
    {u"person.badge.minus", personMinus},
    {u"square.3.layers.3d", layers},
    {u"tray.full", trayFull},
    {u"xmark", cross},
    {u"person.2", twoPeople},
    {u"person.3", threePeople},
    {u"clock.fill", clockFilled},
    {u"link.badge.plus", [](QPainter &p) { chainWithBadge(p, Glyph::plus); }},
    {u"link.badge.minus", [](QPainter &p) { chainWithBadge(p, Glyph::minus); }},
}};

// Names must match exactly, including case. The pointer leads into the constant table, so it stays
// valid.
const PaintedSymbol *find(QStringView symbol)
{
    for (const PaintedSymbol &entry : paintedSymbols) {
        if (entry.name == symbol)
            return &entry;
    }
    return nullptr;
}

} // namespace

bool draws(QStringView symbol)
{
    return find(symbol) != nullptr;
}

// An unknown name returns before the painter is touched.
bool paint(QPainter &painter, QStringView symbol, const QRectF &box)
{
    const PaintedSymbol *entry = find(symbol);
    if (!entry)
        return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Scaling comes after the move, so the box's offset is not scaled itself. For a box of 32 by
    // 32 at (10, 20), the grid's centre (8, 8) lands on (26, 36).
    painter.scale(box.width() / grid, box.height() / grid);
    entry->draw(painter);
    painter.restore();
    return true;
}

} // namespace corvane::symbols
