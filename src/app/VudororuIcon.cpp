#include "app/VudororuIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <algorithm>
#include <numbers>

namespace pellix {

namespace {

// The star is designed on an 18-unit square with y growing upwards.
constexpr double kDesignSize = 18.0;
// How far the rim reaches beyond the star's edge, in design units: about a pixel and a half at the common tray
// sizes, enough to read as an outline on a panel of the ink's own colour.
constexpr double kRimWidth = 1.2;

QPainterPath starPath() {
    constexpr double s = kDesignSize;
    constexpr double c = s / 2.0;
    QPainterPath path;
    path.moveTo(c, c + 0.45 * s);
    path.lineTo(c + 0.05 * s, c + 0.1 * s);
    path.lineTo(c + 0.45 * s, c);
    path.lineTo(c + 0.1 * s, c - 0.05 * s);
    path.lineTo(c, c - 0.45 * s);
    path.lineTo(c - 0.05 * s, c - 0.1 * s);
    path.lineTo(c - 0.45 * s, c);
    path.lineTo(c - 0.1 * s, c + 0.05 * s);
    path.closeSubpath();
    return path;
}

class VudororuIconEngine final : public QIconEngine {
public:
    VudororuIconEngine(double angle, const VudororuStyle& style) : m_angle(angle), m_style(style) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        paintVudororu(*painter, rect, m_angle, m_style);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new VudororuIconEngine(m_angle, m_style); }
    QString key() const override { return QStringLiteral("vudororu"); }

private:
    double m_angle;
    VudororuStyle m_style;
};

} // namespace

void paintVudororu(QPainter& painter, const QRectF& target, double angle, const VudororuStyle& style) {
    const double side = std::min(target.width(), target.height());
    if (side <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Into the design square with y pointing up, then turned about its centre; in that frame a negative angle
    // turns clockwise on screen.
    painter.translate(target.center().x() - side / 2.0, target.center().y() + side / 2.0);
    painter.scale(side / kDesignSize, -side / kDesignSize);
    painter.translate(kDesignSize / 2.0, kDesignSize / 2.0);
    painter.rotate(angle * 180.0 / std::numbers::pi);
    painter.translate(-kDesignSize / 2.0, -kDesignSize / 2.0);

    // The rim is the star's outline stroked wide under the fill; round joins keep it from spiking at the tips.
    QPen rim(style.rim, 2.0 * kRimWidth);
    rim.setJoinStyle(Qt::RoundJoin);
    const QPainterPath star = starPath();
    painter.strokePath(star, rim);
    painter.setBrush(style.ink);
    painter.drawPath(star);
    constexpr double holeDiameter = 0.08 * kDesignSize;
    painter.setBrush(style.rim);
    painter.drawEllipse(QRectF(kDesignSize / 2.0 - holeDiameter / 2.0, kDesignSize / 2.0 - holeDiameter / 2.0,
                               holeDiameter, holeDiameter));
    painter.restore();
}

QIcon makeVudororuIcon(double angle, const VudororuStyle& style) {
    return QIcon(new VudororuIconEngine(angle, style));
}

VudororuStyle vudororuStyle(ColorScheme scheme) {
    const QColor light(0xf4, 0xf5, 0xf8);
    const QColor dark(0x1b, 0x1c, 0x26);
    return scheme == ColorScheme::dark ? VudororuStyle{light, dark} : VudororuStyle{dark, light};
}

} // namespace pellix
