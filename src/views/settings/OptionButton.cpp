/*
 * Draws a text chip with no frame or background, whose selected and hover states show only in the
 * colour of its label. The setters and the enter and leave handlers store a state and request a
 * repaint; paintEvent() then asks effectiveColor() for the result.
 */
#include "views/settings/OptionButton.h"

#include <QPainter>

#include "views/kit/MonoFont.h"

namespace pellix {

namespace {
constexpr int paddingX = 6;
constexpr int paddingY = 2;
} // namespace

OptionButton::OptionButton(const QString& label, const QColor& color, const Catppuccin::Palette& theme, QWidget* parent)
    : QAbstractButton(parent), m_theme(theme), m_color(color) {
    setText(label);
    setFont(monoFont(10));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OptionButton::setSelected(bool selected) {
    if (m_isSelected != selected) {
        m_isSelected = selected;
        update();
    }
}

void OptionButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

QColor OptionButton::effectiveColor() const {
    // Selection wins over hover, so a selected chip keeps its own colour under the pointer.
    if (m_isSelected) {
        return m_color;
    }
    return m_hovered ? m_theme.text : m_theme.textMuted;
}

QSize OptionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding counts on both sides: a label 30 px wide and 12 px high gives 42 by 16.
    return {metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

void OptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(effectiveColor());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void OptionButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OptionButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pellix
