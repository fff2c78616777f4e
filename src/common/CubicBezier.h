#pragma once

#include <QEasingCurve>
#include <QPointF>

namespace pellix {

// The easing of a cubic Bézier from (0, 0) to (1, 1) through the two control points, as motion curves are
// usually given.
inline QEasingCurve cubicBezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace pellix
