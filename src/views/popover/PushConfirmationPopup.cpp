#include "views/popover/PushConfirmationPopup.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "views/popover/PushConfirmationView.h"

namespace pellix {

PushConfirmationPopup::PushConfirmationPopup(PushConfirmationView* view, QWidget* anchor)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint), m_view(view) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        if (at.y() + height() > area.bottom()) {
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
        }
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    show();
}

void PushConfirmationPopup::closeEvent(QCloseEvent* event) {
    emit closed();
    QFrame::closeEvent(event);
}

} // namespace pellix
