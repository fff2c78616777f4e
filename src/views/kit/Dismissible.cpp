/*
 * Tracks which panels are open in a window and picks the one to cancel first. setOpen() records
 * the order of opening, innermost() finds the candidates among the window's child objects, and
 * dismiss() runs the panel's callback, which is itself responsible for closing it.
 */
#include "views/kit/Dismissible.h"

#include <QApplication>
#include <QWidget>

namespace pellix {

namespace {

bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

} // namespace

Dismissible::Dismissible(QWidget* panel, std::function<void()> dismiss)
    : QObject(panel), m_panel(panel), m_dismiss(std::move(dismiss)) {}

void Dismissible::setOpen(bool open) {
    if (open && !m_open) {
        // One counter serves all panels, so their numbers compare directly. Opening an already
        // open panel keeps its place; closing and reopening moves it to last.
        static quint64 openings = 0;
        m_openedAt = ++openings;
    }
    m_open = open;
}

void Dismissible::dismiss() {
    if (m_dismiss) {
        m_dismiss();
    }
}

Dismissible* Dismissible::innermost(QWidget* window) {
    Dismissible* focused = nullptr;
    Dismissible* latest = nullptr;
    for (Dismissible* candidate : window->findChildren<Dismissible*>()) {
        QWidget* panel = candidate->m_panel;
        if (!candidate->m_open || !panel->isVisibleTo(window)) {
            continue;
        }
        // Of two that hold the focus, one lies inside the other.
        if (holdsFocus(panel) && (!focused || focused->m_panel->isAncestorOf(panel))) {
            // With focus in an editor inside an open panel, both hold it, and the editor wins
            // whichever is found first.
            focused = candidate;
        }
        if (!latest || candidate->m_openedAt > latest->m_openedAt) {
            latest = candidate;
        }
    }
    return focused ? focused : latest;
}

void Dismissible::returnFocus(QWidget* closing, QWidget* opener) {
    if (closing && opener && holdsFocus(closing)) {
        opener->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace pellix
