#include "views/popover/SymbolButton.h"

#include <QPainter>

namespace pellix {

SymbolButton::SymbolButton(Symbol symbol, int pointSize, const QColor& color, std::optional<QColor> hoverColor,
                           QWidget* parent)
    : HoverButton(parent), m_symbol(symbol), m_pointSize(pointSize), m_color(color),
      m_hoverColor(std::move(hoverColor)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QColor SymbolButton::effectiveColor() const {
    return isHovered() && m_hoverColor ? *m_hoverColor : m_color;
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, m_symbol, QRectF(rect()), effectiveColor());
}

} // namespace pellix
