#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

class QWidget;

namespace pellix {

// The second step of a destructive control: the first tap arms it, a tap within the window confirms, and the
// window running out or the owner leaving the screen disarms it. The timer belongs to the owner, so nothing
// fires after the owner is gone. Owners expose it so tests can shorten the window.
class TwoStepConfirm : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultWindow{3000};

    explicit TwoStepConfirm(QWidget* owner, std::chrono::milliseconds window = defaultWindow);

    bool isArmed() const { return m_armed; }
    // Arms and returns false when disarmed; disarms and returns true (act now) when armed.
    bool tap();
    void disarm();
    // Arms for `window` only (what was left of an arming its owner's predecessor made).
    void armFor(std::chrono::milliseconds window);

    std::chrono::milliseconds window() const { return m_window; }
    void setWindow(std::chrono::milliseconds window) { m_window = window; }

signals:
    void armedChanged(bool armed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setArmed(bool armed);

    std::chrono::milliseconds m_window;
    QTimer m_timer;
    bool m_armed = false;
};

} // namespace pellix
