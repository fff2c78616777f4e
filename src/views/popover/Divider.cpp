/*
 * Paints a line one pixel high in the theme's border colour, as wide as its layout lets it be.
 */
#include "views/popover/Divider.h"

#include <QPainter>

namespace pellix {

Divider::Divider(const Catppuccin::Palette& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_theme.border);
}

} // namespace pellix
