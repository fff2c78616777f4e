/*
 * Holds an armed flag and the single-shot timer that ends it. tap(), armFor(), the timeout and the
 * owner's Hide event all change the flag through setArmed(), so armedChanged is emitted only on a
 * real change.
 */
#include "views/kit/TwoStepConfirm.h"

#include <QEvent>
#include <QWidget>

namespace pellix {

TwoStepConfirm::TwoStepConfirm(QWidget* owner, std::chrono::milliseconds window) : QObject(owner), m_window(window) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { setArmed(false); });
    if (owner) {
        owner->installEventFilter(this);
    }
}

bool TwoStepConfirm::tap() {
    if (m_armed) {
        // Disarming first stops the timer and sends armedChanged(false) before the caller acts on
        // the returned true.
        disarm();
        return true;
    }
    m_timer.start(m_window);
    setArmed(true);
    return false;
}

void TwoStepConfirm::armFor(std::chrono::milliseconds window) {
    m_timer.start(window);
    setArmed(true);
}

void TwoStepConfirm::disarm() {
    m_timer.stop();
    setArmed(false);
}

void TwoStepConfirm::setArmed(bool armed) {
    if (m_armed == armed) {
        return;
    }
    m_armed = armed;
    emit armedChanged(armed);
}

bool TwoStepConfirm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Hide) {
        disarm();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pellix
