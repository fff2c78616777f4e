/*
 * Paints the star from a fixed table of points in a 100-unit square, scaled to the widget, and
 * then a dot in its middle.
 */
#include "views/popover/VudororuView.h"

#include <QPainter>
#include <algorithm>
#include <array>

namespace pellix {

namespace {

// The star in a 100-unit square: tips 45 units from the centre (50, 50), each tip skewed a little clockwise.
constexpr std::array<QPointF, 8> starPoints{{
    {50, 5},
    {55, 40},
    {95, 50},
    {60, 55},
    {50, 95},
    {45, 60},
    {5, 50},
    {40, 45},
}};

} // namespace

VudororuView::VudororuView(int side, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_theme(theme) {
    setFixedSize(side, side);
    // Leaves the area around the star unpainted, so what lies behind shows through.
    setAttribute(Qt::WA_TranslucentBackground);
}

QPainterPath VudororuView::starPath(qreal width, qreal height) {
    // The smaller side sets the scale: 40 by 16 gives 0.16, so the top tip (50, 5) lands at (8,
    // 0.8). The star starts at the top left corner and is not centred in a longer side.
    const qreal unit = std::min(width, height) / 100.0;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(starPoints[0] * unit);
    for (size_t i = 1; i < starPoints.size(); ++i) {
        path.lineTo(starPoints[i] * unit);
    }
    path.closeSubpath();
    return path;
}

void VudororuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.textMuted);
    painter.drawPath(starPath(width(), height()));
    const qreal unit = std::min(width(), height()) / 100.0;
    // The hole is painted in the background colour rather than cut out. It spans units 46 to 54,
    // which is 3.2 px across at a side of 40.
    painter.setBrush(m_theme.bg);
    painter.drawEllipse(QRectF(46 * unit, 46 * unit, 8 * unit, 8 * unit));
}

} // namespace pellix
