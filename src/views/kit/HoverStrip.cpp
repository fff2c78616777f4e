/*
 * Turns pointer and key events into a hover fill and click signals. Enter, leave and hide go
 * through setHovered(), which repaints and signals only on a real change, and painting asks
 * currentBackground() for the fill. A mouse click needs a left press that reached the strip,
 * remembered in m_pressed until the left release or a hide.
 */
#include "views/kit/HoverStrip.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pellix {

HoverStrip::HoverStrip(const Catppuccin::Palette& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {}

void HoverStrip::setStateBackground(const std::optional<QColor>& background) {
    m_stateBackground = background;
    update();
}

std::optional<QColor> HoverStrip::currentBackground() const {
    if (m_stateBackground) {
        return m_stateBackground;
    }
    if (m_hovered) {
        QColor hover = m_theme.textMuted;
        hover.setAlphaF(0.1f);
        return hover;
    }
    return std::nullopt;
}

void HoverStrip::paintEvent(QPaintEvent*) {
    if (const std::optional<QColor> background = currentBackground()) {
        QPainter(this).fillRect(rect(), *background);
    }
}

void HoverStrip::setHovered(bool hovered) {
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    update();
    emit hoveredChanged(hovered);
}

void HoverStrip::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void HoverStrip::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void HoverStrip::hideEvent(QHideEvent* event) {
    // A window that closes under the pointer sends no leave; the highlight must not greet the next opening.
    setHovered(false);
    // Otherwise a press cut short by hiding could turn a later release into a click.
    m_pressed = false;
    QWidget::hideEvent(event);
}

void HoverStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // An accepted press stops here instead of going on to the parent, and its release comes to
        // the strip too.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HoverStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        // Releasing outside the strip drops the click, though the release is still consumed.
        if (rect().contains(event->position().toPoint())) {
            emit clicked();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HoverStrip::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool activates = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    // A held key clicks once, and the keypad's Enter counts although it carries the keypad
    // modifier.
    if (activates && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pellix
