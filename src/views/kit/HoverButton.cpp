#include "views/kit/HoverButton.h"

#include <QEnterEvent>
#include <QKeyEvent>

namespace pellix {

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
}

void HoverButton::setHovered(bool hovered) {
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    update();
    emit hoveredChanged(hovered);
}

void HoverButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void HoverButton::hideEvent(QHideEvent* event) {
    // A window that closes under the pointer sends no leave; the highlight must not greet the next opening.
    setHovered(false);
    QAbstractButton::hideEvent(event);
}

void HoverButton::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own; Enter presses a focused button as on any desktop.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace pellix
