#include "app/VudororuSpin.h"

#include <QEasingCurve>
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/CubicBezier.h"

namespace pellix {

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;
// Trays redraw the whole icon for every frame; thirty frames a second look smooth at this size.
constexpr qint64 kFrameIntervalMs = 33;

QEasingCurve launchEasing() {
    // The cubic Bézier with control points (0, 0.4) and (0.2, 1.0): a fast start and a long, slow finish.
    return cubicBezier(QPointF(0.0, 0.4), QPointF(0.2, 1.0));
}

} // namespace

VudororuSpin::VudororuSpin(QObject* parent) : QObject(parent) {
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setAngle(value.toDouble(), false); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // The launch spin ends at its last angle (three whole turns, so upright again) and stays there.
        setAngle(m_animation.endValue().toDouble(), true);
    });
}

double VudororuSpin::launchAngle(double seconds) {
    const double progress = std::clamp(seconds * 1000.0 / launchDurationMs, 0.0, 1.0);
    return -launchTurns * kTurn * launchEasing().valueForProgress(progress);
}

double VudororuSpin::continuousAngle(double seconds) {
    const double periods = seconds * 1000.0 / continuousPeriodMs;
    return -kTurn * (periods - std::floor(periods));
}

void VudororuSpin::startLaunch() {
    start(Kind::launch);
}

void VudororuSpin::startContinuous() {
    start(Kind::continuous);
}

void VudororuSpin::start(Kind kind) {
    m_animation.stop();
    m_kind = kind;
    m_animation.setStartValue(0.0);
    if (kind == Kind::launch) {
        m_animation.setEndValue(-launchTurns * kTurn);
        m_animation.setDuration(launchDurationMs);
        m_animation.setEasingCurve(launchEasing());
        m_animation.setLoopCount(1);
    } else {
        ++m_continuousStarts;
        m_animation.setEndValue(-kTurn);
        m_animation.setDuration(continuousPeriodMs);
        m_animation.setEasingCurve(QEasingCurve::Linear);
        m_animation.setLoopCount(-1);
    }
    setAngle(0.0, true);
    m_animation.start();
}

void VudororuSpin::remove() {
    m_animation.stop();
    m_kind = Kind::none;
    setAngle(0.0, true);
}

void VudororuSpin::setAngle(double angle, bool force) {
    if (!force && m_lastFrame.isValid() && m_lastFrame.elapsed() < kFrameIntervalMs) {
        m_angle = angle;
        return;
    }
    m_lastFrame.start();
    m_angle = angle;
    emit angleChanged(angle);
}

} // namespace pellix
