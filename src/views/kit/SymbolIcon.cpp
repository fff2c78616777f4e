/*
 * Builds each symbol as one fillable path on a 24-unit grid and paints it at the wanted size.
 * Small helpers make lines, discs and arrows, stroked() turns lines into areas, and joined() or
 * cutOut() combine them; shape() picks the recipe for a symbol. paint() chooses the stroke width,
 * maps the grid onto the target box and fills the path, and the widget's paintEvent calls it with
 * the stored symbol, colour and weight. A separate table translates between symbols and their
 * dotted names.
 */
#include "views/kit/SymbolIcon.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QtMath>
#include <array>
#include <utility>

namespace pellix {

namespace {

// Side of the square that the coordinates below are written in, with y growing downwards; paint()
// scales it to pixels.
constexpr qreal grid = 24.0;

// Searched in both directions, by value and by text, so the order of the rows does not matter. A
// new symbol needs a row here, with the array size raised to match, as well as a case in shape().
// An entry counted in the size but left out of the list would hold a null name.
const std::array<std::pair<Symbol, const char*>, 26> names{{
    {Symbol::arrowClockwise, "arrow.clockwise"},
    {Symbol::arrowClockwiseCircle, "arrow.clockwise.circle"},
    {Symbol::arrowDownCircleFill, "arrow.down.circle.fill"},
    {Symbol::arrowTriangle2Circlepath, "arrow.triangle.2.circlepath"},
    {Symbol::arrowTriangleBranch, "arrow.triangle.branch"},
    {Symbol::arrowUpCircle, "arrow.up.circle"},
    {Symbol::arrowUpForward, "arrow.up.forward"},
    {Symbol::checkmark, "checkmark"},
    {Symbol::checkmarkCircleFill, "checkmark.circle.fill"},
    {Symbol::checkmarkSquareFill, "checkmark.square.fill"},
    {Symbol::chevronDown, "chevron.down"},
    {Symbol::chevronRight, "chevron.right"},
    {Symbol::circle, "circle"},
    {Symbol::docOnDoc, "doc.on.doc"},
    {Symbol::docText, "doc.text"},
    {Symbol::exclamationmarkTriangleFill, "exclamationmark.triangle.fill"},
    {Symbol::folder, "folder"},
    {Symbol::gearshape, "gearshape"},
    {Symbol::hourglass, "hourglass"},
    {Symbol::magnifyingglass, "magnifyingglass"},
    {Symbol::pencil, "pencil"},
    {Symbol::square, "square"},
    {Symbol::trash, "trash"},
    {Symbol::xmark, "xmark"},
    {Symbol::xmarkCircle, "xmark.circle"},
    {Symbol::xmarkCircleFill, "xmark.circle.fill"},
}};

// Returns the area a pen of this width would cover, so the result is filled and not drawn with a
// pen. The winding rule keeps places where the stroke crosses itself filled; the default odd-even
// rule could leave holes there.
QPainterPath stroked(const QPainterPath& path, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath outline = stroker.createStroke(path);
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

// Needs at least one point, since the first is read unconditionally. The path stays open; callers
// that want a closed outline call closeSubpath() themselves.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) {
        path.lineTo(*it);
    }
    return path;
}

QPainterPath disc(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Joins outlines without boolean operations: with the winding rule overlapping parts simply stay filled.
QPainterPath joined(std::initializer_list<QPainterPath> parts) {
    // addPath() brings in the parts' outlines but not their fill rules, so the rule set here
    // governs the whole.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QPainterPath& part : parts) {
        path.addPath(part);
    }
    return path;
}

// An arc round `centre` from `startDeg` over `sweepDeg` (counter-clockwise positive, as QPainterPath counts)
// with a filled arrowhead at its end, pointing the way the arc runs.
QPainterPath arcArrow(QPointF centre, qreal radius, qreal startDeg, qreal sweepDeg, qreal width, qreal head) {
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, sweepDeg);
    const qreal end = qDegreesToRadians(startDeg + sweepDeg);
    // Angles count counter-clockwise from three o'clock while y grows downwards, hence the minus
    // before the sine.
    const QPointF tip(centre.x() + radius * qCos(end), centre.y() - radius * qSin(end));
    const qreal sign = sweepDeg < 0 ? -1.0 : 1.0;
    // The direction of travel at the arc's end. For a clockwise sweep ending at 0 degrees, sign is
    // -1 and the tangent is (0, 1): at three o'clock the arrow points down.
    const QPointF tangent(-qSin(end) * sign, -qCos(end) * sign);
    const QPointF normal(-tangent.y(), tangent.x());
    QPainterPath arrowhead;
    // The point lies 0.7 head beyond the arc's end and the base 0.4 behind it, so the arrowhead is
    // 1.1 head long, 1.3 head wide and covers the stroke's round cap.
    arrowhead.moveTo(tip + tangent * head * 0.7);
    arrowhead.lineTo(tip - tangent * head * 0.4 + normal * head * 0.65);
    arrowhead.lineTo(tip - tangent * head * 0.4 - normal * head * 0.65);
    arrowhead.closeSubpath();
    return joined({stroked(arc, width), arrowhead});
}

QPainterPath clockwiseArrow(QPointF centre, qreal radius, qreal width) {
    // Runs from 30 degrees clockwise to -270, which is the top, so the arrowhead points right into
    // the 60-degree gap. With a width of 2 the head is 4.8.
    return arcArrow(centre, radius, 30, -300, width, width * 2.4);
}

QPainterPath checkStroke() {
    return polyline({{7, 12.5}, {10.5, 16}, {17, 8}});
}

QPainterPath crossStroke(qreal inset) {
    QPainterPath path = polyline({{inset, inset}, {grid - inset, grid - inset}});
    // Added as a second subpath, so no line joins the two diagonals. The result has no area of its
    // own and must be stroked.
    path.addPath(polyline({{grid - inset, inset}, {inset, grid - inset}}));
    return path;
}

QPainterPath roundedSquare(qreal inset, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(inset, inset, grid - 2 * inset, grid - 2 * inset), radius, radius);
    return path;
}

// A filled shape with a glyph cut out of it, a little wider than the glyph's own stroke so it reads.
QPainterPath cutOut(const QPainterPath& filled, const QPainterPath& glyph, qreal width) {
    // Subtracting removes the area itself, so the background shows through the glyph whatever
    // colour the symbol has. Adding the glyph with joined() would leave it filled.
    return filled.subtracted(stroked(glyph, width * 1.15));
}

} // namespace

// The match is exact, including case.
std::optional<Symbol> symbolNamed(const QString& name) {
    for (const auto& [symbol, text] : names) {
        if (name == QLatin1String(text)) {
            return symbol;
        }
    }
    return std::nullopt;
}

QString symbolName(Symbol symbol) {
    for (const auto& [candidate, text] : names) {
        if (candidate == symbol) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

QPainterPath SymbolIcon::shape(Symbol symbol, qreal w) {
    const QPointF centre(12, 12);
    // There is no default case, so compilers that check switches over enums can report a symbol
    // without a drawing. The empty path at the end is for a value outside the enum.
    switch (symbol) {
    case Symbol::arrowClockwise:
        return clockwiseArrow({12, 13}, 7.5, w);
    case Symbol::arrowClockwiseCircle:
        // Outlined circles have radius 10 and filled ones 11: a stroke of 2 reaches 1 beyond its
        // line, so both end at 11. The widest stroke paint() asks for, 2.6 * 1.15 = 2.99, reaches
        // about 11.5 and still fits the grid's half of 12.
        return joined({stroked(disc(centre, 10), w), clockwiseArrow({12, 12.5}, 4.5, w * 0.9)});
    case Symbol::arrowDownCircleFill:
        return cutOut(disc(centre, 11),
                      joined({polyline({{12, 6.5}, {12, 17}}), polyline({{7.5, 12.5}, {12, 17}, {16.5, 12.5}})}), w);
    case Symbol::arrowTriangle2Circlepath:
        // Two arcs half a turn apart, from 160 to 40 degrees and from -20 to -140. Each leaves 60
        // degrees before the next begins, which gives the arrowheads room.
        return joined({arcArrow(centre, 8, 160, -120, w, w * 2.4), arcArrow(centre, 8, -20, -120, w, w * 2.4)});
    case Symbol::arrowTriangleBranch:
        return stroked(
            joined({polyline({{12, 21}, {12, 13}, {7, 7.5}, {7, 3.5}}), polyline({{12, 13}, {17, 7.5}, {17, 3.5}}),
                    polyline({{4, 6.5}, {7, 3.5}, {10, 6.5}}), polyline({{14, 6.5}, {17, 3.5}, {20, 6.5}})}),
            w);
    case Symbol::arrowUpCircle:
        return joined({stroked(disc(centre, 10), w),
                       stroked(joined({polyline({{12, 17}, {12, 7}}), polyline({{8, 11}, {12, 7}, {16, 11}})}), w)});
    case Symbol::arrowUpForward:
        return stroked(joined({polyline({{6.5, 17.5}, {17, 7}}), polyline({{8.5, 7}, {17, 7}, {17, 15.5}})}), w);
    case Symbol::checkmark:
        return stroked(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6}}), w);
    case Symbol::checkmarkCircleFill:
        return cutOut(disc(centre, 11), checkStroke(), w);
    case Symbol::checkmarkSquareFill:
        return cutOut(roundedSquare(2, 4), checkStroke(), w);
    case Symbol::chevronDown:
        return stroked(polyline({{5, 9}, {12, 16}, {19, 9}}), w);
    case Symbol::chevronRight:
        return stroked(polyline({{9, 5}, {16, 12}, {9, 19}}), w);
    case Symbol::circle:
        return stroked(disc(centre, 10), w);
    case Symbol::docOnDoc: {
        QPainterPath front;
        front.addRoundedRect(QRectF(4, 7.5, 11.5, 14), 2, 2);
        // The back sheet is an open line that starts on the front sheet's top edge (y 7.5) and
        // ends on its right edge (x 4 + 11.5 = 15.5), so nothing of it is drawn across the front
        // sheet.
        return stroked(joined({front, polyline({{8.5, 7.5}, {8.5, 2.5}, {20, 2.5}, {20, 17}, {15.5, 17}})}), w);
    }
    case Symbol::docText: {
        QPainterPath page = polyline({{5.5, 2.5}, {14, 2.5}, {18.5, 7}, {18.5, 21.5}, {5.5, 21.5}});
        page.closeSubpath();
        return stroked(joined({page, polyline({{14, 2.5}, {14, 7}, {18.5, 7}}), polyline({{8.5, 11.5}, {15.5, 11.5}}),
                               polyline({{8.5, 14.5}, {15.5, 14.5}}), polyline({{8.5, 17.5}, {13, 17.5}})}),
                       w);
    }
    case Symbol::exclamationmarkTriangleFill: {
        // The wide stroke with round joins rounds the triangle's corners, but it is only a band
        // along the edges. The plain triangle added below fills the middle, and simplified()
        // merges the two before the mark is cut out.
        QPainterPath triangle = stroked(
            [] {
                QPainterPath outline = polyline({{12, 3}, {21.5, 20}, {2.5, 20}});
                outline.closeSubpath();
                return outline;
            }(),
            w * 1.5);
        triangle.addPath(polyline({{12, 3}, {21.5, 20}, {2.5, 20}}));
        QPainterPath filled = triangle.simplified();
        QPainterPath mark = joined({stroked(polyline({{12, 8.5}, {12, 13.5}}), w * 1.15), disc({12, 16.8}, w * 0.75)});
        return filled.subtracted(mark);
    }
    case Symbol::folder: {
        QPainterPath outline =
            polyline({{2.5, 6}, {2.5, 4}, {9, 4}, {11, 6.5}, {21.5, 6.5}, {21.5, 19.5}, {2.5, 19.5}});
        outline.closeSubpath();
        return stroked(joined({outline, polyline({{2.5, 9.5}, {21.5, 9.5}})}), w);
    }
    case Symbol::gearshape: {
        constexpr int teeth = 8;
        QPainterPath gear;
        for (int i = 0; i < teeth * 4; ++i) {
            // Each tooth: rise, top, fall, valley.
            const qreal angle = 2 * M_PI * (i - 0.5) / (teeth * 4);
            // Points 1 and 2 of each four lie on the outer radius, 0 and 3 on the inner. The first
            // tooth has its top from about 5.6 to 16.9 degrees and its feet at -5.6 and 28.1; the
            // next one follows 45 degrees on.
            const qreal radius = (i % 4 == 1 || i % 4 == 2) ? 10.5 : 8.0;
            const QPointF point(12 + radius * qCos(angle), 12 + radius * qSin(angle));
            if (i == 0) {
                gear.moveTo(point);
            } else {
                gear.lineTo(point);
            }
        }
        gear.closeSubpath();
        return joined({stroked(gear, w * 0.9), stroked(disc(centre, 3.5), w * 0.9)});
    }
    case Symbol::hourglass: {
        // The outline passes through (12, 12) twice, which pinches the two bulbs together at the
        // waist.
        QPainterPath glass = polyline(
            {{7, 3}, {17, 3}, {17, 5.5}, {12, 12}, {17, 18.5}, {17, 21}, {7, 21}, {7, 18.5}, {12, 12}, {7, 5.5}});
        glass.closeSubpath();
        return stroked(glass, w);
    }
    case Symbol::magnifyingglass:
        // The lens's line crosses the diagonal at 10 + 6.5 * 0.707, about 14.6, so a handle
        // starting at 15 overlaps the ring's stroke and leaves no gap.
        return joined({stroked(disc({10, 10}, 6.5), w), stroked(polyline({{15, 15}, {20.5, 20.5}}), w * 1.3)});
    case Symbol::pencil: {
        QPainterPath body = polyline({{15.5, 4.5}, {19.5, 8.5}, {8.5, 19.5}, {3.5, 20.5}, {4.5, 15.5}});
        body.closeSubpath();
        // The short line across the body ends on its two long edges: x + y is 20 along one and 28
        // along the other.
        return stroked(joined({body, polyline({{13, 7}, {17, 11}})}), w);
    }
    case Symbol::square:
        return stroked(roundedSquare(2.5, 4), w);
    case Symbol::trash:
        // The can is left open at the top, where the lid's line at y 6 closes it.
        return stroked(joined({polyline({{3.5, 6}, {20.5, 6}}), polyline({{9, 6}, {9, 3}, {15, 3}, {15, 6}}),
                               polyline({{5.5, 6}, {6.8, 21}, {17.2, 21}, {18.5, 6}}), polyline({{10, 10}, {10, 17}}),
                               polyline({{14, 10}, {14, 17}})}),
                       w);
    case Symbol::xmark:
        return stroked(crossStroke(5.5), w);
    case Symbol::xmarkCircle:
        return joined({stroked(disc(centre, 10), w), stroked(crossStroke(8.5), w)});
    case Symbol::xmarkCircleFill:
        return cutOut(disc(centre, 11), crossStroke(8), w);
    }
    return {};
}

void SymbolIcon::paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color, QFont::Weight weight) {
    const qreal side = qMin(box.width(), box.height());
    // An empty box would give a scale of zero or less.
    if (side <= 0) {
        return;
    }
    // Small symbols get relatively thicker strokes so they stay legible at 9 to 13 px.
    const qreal strokeWidth = (weight >= QFont::DemiBold ? 2.6 : 2.0) * (side < 14 ? 1.15 : 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Must come before the scaling, as the offset is in the caller's units. A box of 20 x 12 at
    // the origin has side 12, so the drawing starts at (4, 0) with a scale of 0.5.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shape(symbol, strokeWidth));
    painter.restore();
}

SymbolIcon::SymbolIcon(Symbol symbol, const QColor& color, int pointSize, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(color), m_pointSize(pointSize) {
    setFixedSize(pointSize, pointSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Like the other setters it only schedules a repaint; the widget's size stays fixed by the point
// size given at construction.
void SymbolIcon::setSymbol(Symbol symbol) {
    m_symbol = symbol;
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    m_color = color;
    update();
}

void SymbolIcon::setOpacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

void SymbolIcon::setWeight(QFont::Weight weight) {
    m_weight = weight;
    update();
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Multiplies with any alpha the colour already has.
    painter.setOpacity(m_opacity);
    paint(painter, m_symbol, rect(), m_color, m_weight);
}

} // namespace pellix
