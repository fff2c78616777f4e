/*
 * Draws a selectable text chip and sizes it from its font and padding. The chip does not change
 * its own selection here: the owner calls setSelected(), and labelColor() turns that state and the
 * hover into the colour painted.
 */
#include "views/kit/ChoiceChip.h"

#include <QPainter>

#include "views/kit/MonoFont.h"

namespace pellix {

ChoiceChip::ChoiceChip(const QString& label, const QColor& selectedColor, const Catppuccin::Palette& theme,
                       int paddingY, QWidget* parent)
    : HoverButton(parent), m_theme(theme), m_selectedColor(selectedColor), m_paddingY(paddingY) {
    setText(label);
    setFont(monoFont(10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoiceChip::setSelected(bool selected) {
    // An unchanged state causes no repaint, so an owner may set every chip of a row each time.
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

void ChoiceChip::setSelectedColor(const QColor& color) {
    if (color != m_selectedColor) {
        m_selectedColor = color;
        update();
    }
}

QColor ChoiceChip::labelColor() const {
    if (m_selected) {
        return m_selectedColor;
    }
    return isHovered() ? m_theme.text : m_theme.textMuted;
}

QSize ChoiceChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding counts on both sides: a label 30 wide and 12 high with `paddingY` 2 gives 42 by 16.
    return {metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * m_paddingY};
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(labelColor());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace pellix
