#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include "theme/ThemeModifier.h"

class QPainter;

namespace pellix {

// The shuriken of the tray icon: a four-point star with a pinwheel twist and a small hole in its middle.
// Trays pick the pixel size, so the icon draws itself at whatever size is asked rather than scaling a bitmap.
//
// `angle` is in radians in the usual mathematical sense (negative turns clockwise), as the spins produce it.
// Linux trays do not tint icons the way template images are tinted elsewhere, and the program cannot see the
// panel's colour: the star is inked in one colour and ringed in a far lighter or darker one, so that on any
// panel one of the two stands out. The hole shows the ring's colour.
struct VudororuStyle {
    QColor ink = Qt::black;
    QColor rim = Qt::white;

    bool operator==(const VudororuStyle&) const = default;
};

// Draws the star into `target` (square or not: it is centred in the largest square that fits).
void paintVudororu(QPainter& painter, const QRectF& target, double angle, const VudororuStyle& style);

// An icon that draws the star turned by `angle` at every size it is asked for.
QIcon makeVudororuIcon(double angle, const VudororuStyle& style);

// Light ink on a dark rim for a dark colour scheme, dark ink on a light rim for a light one.
VudororuStyle vudororuStyle(ColorScheme scheme);

} // namespace pellix
