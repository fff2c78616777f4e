#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QVariantAnimation>

namespace pellix {

// The one animation slot of the tray icon: the launch spin and the continuous spin take turns in it, and
// starting either replaces whatever runs there. Reports the angle to draw at (radians, negative turns
// clockwise); without a spin the icon rests at angle 0.
class VudororuSpin : public QObject {
    Q_OBJECT

public:
    enum class Kind { none, launch, continuous };

    static constexpr int launchDurationMs = 2000;
    static constexpr int continuousPeriodMs = 667;
    static constexpr int launchTurns = 3;

    explicit VudororuSpin(QObject* parent = nullptr);

    // Three turns in two seconds, fast at first and slow at the end; the icon then rests at its end angle.
    void startLaunch();
    // One turn every 0.667 s until removed.
    void startContinuous();
    // Empties the slot: the icon is back at rest at once.
    void remove();

    Kind kind() const { return m_kind; }
    double angle() const { return m_angle; }
    // How many continuous spins were started since construction (a running one is never restarted).
    int continuousStarts() const { return m_continuousStarts; }

    // The angle of each spin `seconds` after it started.
    static double launchAngle(double seconds);
    static double continuousAngle(double seconds);

signals:
    // At most about 30 times a second while a spin runs, and once when it ends or is removed.
    void angleChanged(double angle);

private:
    void start(Kind kind);
    void setAngle(double angle, bool force);

    QVariantAnimation m_animation;
    Kind m_kind = Kind::none;
    double m_angle = 0.0;
    int m_continuousStarts = 0;
    QElapsedTimer m_lastFrame;
};

} // namespace pellix
