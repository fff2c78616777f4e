#include "app/PopoverPlacement.h"

namespace pellix::PopoverPlacement {

QPoint anchor(const QRect& trayIconGeometry, const QPoint& cursor) {
    return trayIconGeometry.isValid() ? trayIconGeometry.center() : cursor;
}

QRect clampInto(const QRect& rect, const QRect& area) {
    QRect result = rect;
    // Right and bottom first, so that when the popover is larger than the area its top-left corner wins.
    if (result.right() > area.right()) {
        result.moveRight(area.right());
    }
    if (result.bottom() > area.bottom()) {
        result.moveBottom(area.bottom());
    }
    if (result.left() < area.left()) {
        result.moveLeft(area.left());
    }
    if (result.top() < area.top()) {
        result.moveTop(area.top());
    }
    return result;
}

QRect place(const QPoint& anchor, const QRect& trayIconGeometry, const QSize& size, const QRect& available) {
    const QRect icon = trayIconGeometry.isValid() ? trayIconGeometry : QRect(anchor, QSize(1, 1));
    QRect rect(QPoint(0, 0), size);
    // The panel that holds the tray lies outside the available area; its side decides where the popover opens.
    if (anchor.y() < available.top()) {
        rect.moveCenter(QPoint(anchor.x(), 0));
        rect.moveTop(available.top());
    } else if (anchor.y() > available.bottom()) {
        rect.moveCenter(QPoint(anchor.x(), 0));
        rect.moveBottom(available.bottom());
    } else if (anchor.x() < available.left()) {
        rect.moveCenter(QPoint(0, anchor.y()));
        rect.moveLeft(available.left());
    } else if (anchor.x() > available.right()) {
        rect.moveCenter(QPoint(0, anchor.y()));
        rect.moveRight(available.right());
    } else {
        // A tray inside the free area (a panel that reserves no space, or the cursor): open below the icon in
        // the upper half of the screen and above it in the lower half.
        rect.moveCenter(QPoint(anchor.x(), 0));
        if (anchor.y() < available.center().y()) {
            rect.moveTop(icon.bottom() + 1);
        } else {
            rect.moveBottom(icon.top() - 1);
        }
    }
    return clampInto(rect, available);
}

} // namespace pellix::PopoverPlacement
