/*
 * Gives a plain widget a background through its palette and scales a colour's alpha.
 */
#include "views/popover/WidgetBackground.h"

#include <QPalette>
#include <QWidget>

namespace pellix {

void setWidgetBackground(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QColor withOpacity(QColor color, qreal opacity) {
    // Multiplies rather than replaces: an alpha of 0.5 at opacity 0.4 becomes 0.2.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace pellix
