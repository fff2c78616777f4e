#include "views/popover/PushConfirmationPopup.h"

#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "views/kit/FieldLineEdit.h"
#include "views/kit/KeyboardFocus.h"
#include "views/popover/PushConfirmationView.h"

namespace pellix {

PushConfirmationPopup::PushConfirmationPopup(PushConfirmationView* view, QWidget* anchor)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint), m_view(view),
      m_keyboardFocus(new KeyboardFocus(this, view->theme())) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1 + shadowWidth, 1 + shadowWidth);
    // The window follows the dialog's height both ways: a literal removed gives its line back.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view);
    layout->activate();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        if (at.y() + height() > area.bottom()) {
            m_bottom = anchor->mapToGlobal(QPoint(0, 0)).y() - 4;
            at.setY(*m_bottom - height());
        }
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    // Set before showing: a popup gives the keyboard to the control that holds its focus.
    view->literalField()->setFocus(Qt::PopupFocusReason);
    show();
}

void PushConfirmationPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Catppuccin::Palette& theme = m_view->theme();
    const QRect card = rect().adjusted(0, 0, -shadowWidth, -shadowWidth);
    // The window is opaque (a translucent one needs a compositor), so the shadow is the list's `bg` darkened,
    // fading out over a few pixels below and to the right of the card.
    painter.fillRect(rect(), theme.bg);
    for (int step = 0; step < shadowWidth; ++step) {
        const float keep = 0.6f + 0.12f * float(step);
        const QColor shade =
            QColor::fromRgbF(theme.bg.redF() * keep, theme.bg.greenF() * keep, theme.bg.blueF() * keep);
        painter.fillRect(QRect(card.right() + 1 + step, card.top() + shadowWidth, 1, card.height()), shade);
        painter.fillRect(QRect(card.left() + shadowWidth, card.bottom() + 1 + step, card.width(), 1), shade);
    }
    painter.setPen(theme.border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(card.adjusted(0, 0, -1, -1));
}

void PushConfirmationPopup::resizeEvent(QResizeEvent* event) {
    if (m_bottom) {
        move(x(), *m_bottom - height());
    }
    QFrame::resizeEvent(event);
}

void PushConfirmationPopup::closeEvent(QCloseEvent* event) {
    emit closed();
    QFrame::closeEvent(event);
}

} // namespace pellix
