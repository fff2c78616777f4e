/*
 * Paints the thin line between settings sections in a widget of fixed height.
 */
#include "views/settings/SectionDivider.h"

#include <QPainter>

namespace pellix {

SectionDivider::SectionDivider(const Catppuccin::Palette& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void SectionDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The height is 2 * 16 + 1 = 33, so the line lies in the pixel row at y = 16.
    painter.fillRect(QRectF(0, spaceAround, width(), 0.5), m_theme.border);
}

} // namespace pellix
