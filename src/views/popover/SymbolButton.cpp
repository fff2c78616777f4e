/*
 * Draws a symbol as a button that can change colour under the pointer. Enter and leave events set
 * m_hovered and ask for a repaint, and paintEvent takes its colour from effectiveColor.
 */
#include "views/popover/SymbolButton.h"

#include <QEnterEvent>
#include <QPainter>

namespace pellix {

SymbolButton::SymbolButton(Symbol symbol, int pointSize, const QColor& color, std::optional<QColor> hoverColor,
                           QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_pointSize(pointSize), m_color(color),
      m_hoverColor(std::move(hoverColor)) {
    // Neither a click nor the Tab key moves the keyboard focus here, so it stays where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QColor SymbolButton::effectiveColor() const {
    // Without a hover colour the normal one is used throughout.
    return m_hovered && m_hoverColor ? *m_hoverColor : m_color;
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, m_symbol, QRectF(rect()), effectiveColor());
}

void SymbolButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pellix
