/*
 * Draws a ring of fading spokes and turns it one step per timer tick. Painting and the timer drive
 * each other: a paint starts an idle timer, a tick moves m_step on and asks for a repaint, and a
 * tick that finds nothing visible, or a hide event, stops the timer. The step survives a stop, so
 * the turn resumes where it was.
 */
#include "views/kit/Spinner.h"

#include <QPainter>
#include <QTimerEvent>
#include <QtMath>

namespace pellix {

namespace {
constexpr int spokeCount = 8;
}

Spinner::Spinner(const Catppuccin::Palette& theme, int frameSize, qreal scale, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_frameSize(frameSize), m_scale(scale) {
    setFixedSize(frameSize, frameSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer.timerId()) {
        advance();
        return;
    }
    QWidget::timerEvent(event);
}

void Spinner::advance() {
    if (!isVisible() || visibleRegion().isEmpty()) {
        // The next paint, when it scrolls back into view or its window opens again, starts it once more.
        m_timer.stop();
        return;
    }
    m_step = (m_step + 1) % spokeCount;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    if (!m_timer.isActive()) {
        m_timer.start(stepMs, this);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = normalDiameter * m_scale / 2.0;
    const QPointF centre = QRectF(rect()).center();
    QPen pen(m_theme.textMuted);
    pen.setWidthF(qMax(1.0, radius * 0.28));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokeCount; ++i) {
        // The spoke at the current step is brightest; the ones behind it fade out.
        const int age = (m_step - i + spokeCount) % spokeCount;
        QColor colour = m_theme.textMuted;
        // Age 0 has alpha 1.0; age 7, the spoke just ahead of the current one, has 1 - 0.8 * 7 / 8
        // = 0.3.
        colour.setAlphaF(1.0f - 0.8f * float(age) / spokeCount);
        pen.setColor(colour);
        painter.setPen(pen);
        // Spoke 0 points up, and as y grows downwards, rising indices run clockwise.
        const qreal angle = 2 * M_PI * i / spokeCount - M_PI / 2;
        const QPointF direction(qCos(angle), qSin(angle));
        painter.drawLine(centre + direction * radius * 0.45, centre + direction * radius);
    }
}

void Spinner::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace pellix
