#include "views/kit/HoverButton.h"

#include <QEnterEvent>

namespace pellix {

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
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

} // namespace pellix
