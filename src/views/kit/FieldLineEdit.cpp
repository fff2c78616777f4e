/*
 * Paints a rounded field and lets QLineEdit draw its text over it. The constructor turns off the
 * frame and makes the palette's base transparent, so the fill painted first stays visible.
 */
#include "views/kit/FieldLineEdit.h"

#include <QPainter>

#include "views/kit/MonoFont.h"

namespace pellix {

FieldLineEdit::FieldLineEdit(const Catppuccin::Palette& theme, int pixelSize, QWidget* parent)
    : QLineEdit(parent), m_theme(theme), m_outline(theme.border) {
    setFrame(false);
    setFont(monoFont(pixelSize));
    setTextMargins(6, 3, 6, 3);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field draws its own background; the line edit paints only text, cursor and selection on top.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, theme.text);
    colours.setColor(QPalette::PlaceholderText, theme.textMuted);
    colours.setColor(QPalette::Highlight, theme.blue);
    colours.setColor(QPalette::HighlightedText, theme.bg);
    setPalette(colours);
}

void FieldLineEdit::setOutlineColor(const QColor& color) {
    if (m_outline != color) {
        m_outline = color;
        update();
    }
}

void FieldLineEdit::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class opens its own, since a widget takes
        // only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen outline(m_outline);
        outline.setWidthF(0.5);
        painter.setPen(outline);
        painter.setBrush(m_theme.bgSurface);
        // Moved in by half the 0.5 px pen, so the widget's edge does not clip the stroke.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    }
    QLineEdit::paintEvent(event);
}

} // namespace pellix
