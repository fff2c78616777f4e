/*
 * Draws a single symbol as a button without frame or label.
 */
#include "views/settings/SymbolTapButton.h"

#include <QPainter>

namespace pellix {

SymbolTapButton::SymbolTapButton(Symbol symbol, const QColor& color, int pointSize, QWidget* parent)
    : HoverButton(parent), m_symbol(symbol), m_color(color), m_pointSize(pointSize) {
    // Fixed in both directions, so a layout keeps it at sizeHint(): a size of 10 gives a 10 x 10
    // tap area, which the symbol is painted into.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SymbolTapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, m_symbol, QRectF(rect()), m_color);
}

} // namespace pellix
