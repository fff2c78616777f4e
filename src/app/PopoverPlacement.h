#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pellix {

// Where the popover goes, as arithmetic over rectangles so it can be checked without a desktop.
namespace PopoverPlacement {

// The point the popover hangs from: the middle of the tray icon when the tray reports where the icon is,
// otherwise the cursor (trays that place icons themselves report nothing).
QPoint anchor(const QRect& trayIconGeometry, const QPoint& cursor);

// The popover's rectangle of `size` for a tray icon at `trayIconGeometry` (may be empty: then `anchor` alone
// counts) on a screen whose area free of panels is `available`. The popover opens away from the panel that
// holds the tray, centred on the icon along the panel, and is then moved wholly into `available`; a popover
// larger than that area keeps its size and shows its top-left part.
QRect place(const QPoint& anchor, const QRect& trayIconGeometry, const QSize& size, const QRect& available);

// `rect` moved (never resized) so that as much of it as possible lies inside `area`, top-left first.
QRect clampInto(const QRect& rect, const QRect& area);

} // namespace PopoverPlacement

} // namespace pellix
