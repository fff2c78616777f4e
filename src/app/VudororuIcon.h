#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace pellix {

// The shuriken of the tray icon: a four-point star with a pinwheel twist and a small hole in its middle.
// Trays pick the pixel size, so the icon draws itself at whatever size is asked rather than scaling a bitmap.
//
// `angle` is in radians in the usual mathematical sense (negative turns clockwise), as the spins produce it.
// Linux trays do not tint icons the way template images are tinted elsewhere, so the caller chooses the ink
// (the star) and the hole colours to suit the panel.
struct VudororuStyle {
    QColor ink = Qt::black;
    QColor hole = Qt::white;

    bool operator==(const VudororuStyle&) const = default;
};

// Draws the star into `target` (square or not: it is centred in the largest square that fits).
void paintVudororu(QPainter& painter, const QRectF& target, double angle, const VudororuStyle& style);

// An icon that draws the star turned by `angle` at every size it is asked for.
QIcon makeVudororuIcon(double angle, const VudororuStyle& style);

// The ink that stands out on the desktop's panels: the application palette's text colour, with the window
// colour for the hole.
VudororuStyle vudororuStyleFromPalette();

} // namespace pellix
