/*
 * Draws a two-state button by hand: sizeHint() turns normalSize and the scale into whole pixels,
 * and paintEvent() centres a track of that size in the widget and puts the knob at the end that
 * isChecked() picks. A disabled switch is painted at half opacity.
 */
#include "views/kit/ToggleSwitch.h"

#include <QPainter>

namespace pellix {

ToggleSwitch::ToggleSwitch(const Catppuccin::Palette& theme, qreal scale, QWidget* parent)
    : HoverButton(parent), m_theme(theme), m_scale(scale) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {qRound(normalSize.width() * m_scale), qRound(normalSize.height() * m_scale)};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = sizeHint();
    QRectF track(QPointF(0, 0), size);
    track.moveCenter(QRectF(rect()).center());
    const qreal radius = track.height() / 2;
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    QColor off = m_theme.textMuted;
    off.setAlphaF(0.35f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? m_theme.green : off);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = qMax(1.0, 2.0 * m_scale);
    const qreal knob = track.height() - 2 * inset;
    // At scale 1 the track is 38 x 22, the inset 2 and the knob 18, so the knob starts 2 px from
    // the track's left edge when off and 38 - 2 - 18 = 18 px when on.
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(QColor(Qt::white)); // the knob is white in both palettes, as on the desktop
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

} // namespace pellix
