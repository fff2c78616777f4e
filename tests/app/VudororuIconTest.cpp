#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "app/VudororuIcon.h"
#include "app/VudororuSpin.h"

namespace pellix {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(VudororuSpinAngles, FollowTheirCurves) {
    struct Case {
        double seconds;
        double launch;
        double continuous;
    };
    // The launch eases out: a third of a turn is gone well before a tenth of the time.
    const Case cases[] = {
        {0.0, 0.0, 0.0},
        {2.0, -6 * kPi, -2 * kPi * std::fmod(2.0 / 0.667, 1.0)},
        {5.0, -6 * kPi, -2 * kPi * std::fmod(5.0 / 0.667, 1.0)},
        {0.3335, VudororuSpin::launchAngle(0.3335), -kPi},
        {0.667, VudororuSpin::launchAngle(0.667), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(VudororuSpin::launchAngle(c.seconds), c.launch, 1e-9);
        EXPECT_NEAR(VudororuSpin::continuousAngle(c.seconds), c.continuous, 1e-6);
    }
    EXPECT_LT(VudororuSpin::launchAngle(0.2), -2 * kPi);
    EXPECT_GT(VudororuSpin::launchAngle(1.0), -6 * kPi);
    // Never turns back.
    double previous = 0.0;
    for (int ms = 0; ms <= 2000; ms += 50) {
        const double angle = VudororuSpin::launchAngle(ms / 1000.0);
        EXPECT_LE(angle, previous + 1e-12) << ms;
        previous = angle;
    }
}

bool inked(const QImage& image, QPoint at) {
    const QRgb pixel = image.pixel(at);
    return qAlpha(pixel) > 128 && qRed(pixel) < 60;
}

bool anyInked(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (inked(image, QPoint(x, y))) {
                return true;
            }
        }
    }
    return false;
}

QImage render(double angle) {
    QImage image(180, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintVudororu(painter, QRectF(0, 0, 180, 180), angle, VudororuStyle{});
    return image;
}

TEST(VudororuIcon, TipsOnTheAxesAtRestAndTurnedClockwise) {
    // Sample points on a 180-pixel icon: inside the top tip, inside the right tip, the first of them turned a
    // sixteenth of a turn clockwise about the centre, and the centre. (A quarter turn maps the star onto itself,
    // so only turns that are not multiples of it tell the direction.)
    const QPoint top(89, 30), right(150, 90), topTurned(112, 34), centre(90, 90);
    const QImage rest = render(0.0);
    EXPECT_TRUE(inked(rest, top));
    EXPECT_TRUE(inked(rest, right));
    EXPECT_FALSE(inked(rest, topTurned));
    EXPECT_FALSE(inked(rest, centre)) << "the hole in the middle";

    const QImage turned = render(-kPi / 8);
    EXPECT_TRUE(inked(turned, topTurned));
    EXPECT_FALSE(inked(turned, top));
    EXPECT_FALSE(inked(render(kPi / 8), topTurned)) << "positive angles turn the other way";
    EXPECT_TRUE(inked(render(-kPi / 2), top)) << "a quarter turn looks like rest";
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the icon's square that, drawn on `panel`, stands out from it by at least 3:1 (what a user
// needs to make out a shape).
double standingOut(const QIcon& icon, int side, const QColor& panel) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(side, side)));
    painter.end();
    int distinct = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            distinct += contrast(image.pixelColor(x, y), panel) >= 3.0 ? 1 : 0;
        }
    }
    return double(distinct) / (side * side);
}

TEST(VudororuIcon, StandsOutOnDarkAndLightPanelsInEitherColorScheme) {
    // Panels the icon meets: black and near-black (GNOME's top bar), a dark blue-grey, a mid grey, and the
    // light panels of light desktops.
    const QColor panels[] = {QColor(0x00, 0x00, 0x00), QColor(0x1d, 0x1d, 0x1d), QColor(0x30, 0x34, 0x46),
                             QColor(0x77, 0x77, 0x77), QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xff, 0xff)};
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (double angle : {0.0, -kPi / 8}) {
            const QIcon icon = makeVudororuIcon(angle, vudororuStyle(scheme));
            for (const QColor& panel : panels) {
                for (int side : {16, 22}) {
                    SCOPED_TRACE(panel.name().toStdString() + (scheme == ColorScheme::dark ? " dark " : " light ") +
                                 std::to_string(side) + " px, angle " + std::to_string(angle));
                    EXPECT_GE(standingOut(icon, side, panel), 0.10);
                }
            }
        }
    }
    // The measure tells the fault apart: a star inked like the panel, with nothing around it, is lost on it.
    const QColor nearBlack(0x1d, 0x1d, 0x1d);
    EXPECT_LT(standingOut(makeVudororuIcon(0.0, VudororuStyle{Qt::black, Qt::black}), 22, nearBlack), 0.02);
}

TEST(VudororuIcon, DrawsAtEverySizeAsked) {
    // Without a rim, so that the antialiased edge of a thin tip reads as ink.
    const QIcon icon = makeVudororuIcon(0.0, VudororuStyle{Qt::black, Qt::transparent});
    for (int side : {16, 18, 22, 48}) {
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(image.size(), QSize(side, side));
        const QRect topTip(side * 2 / 5, side / 10, side / 5, side / 5);
        EXPECT_TRUE(anyInked(image, topTip)) << side;
        EXPECT_FALSE(inked(image, QPoint(side - 2, 1))) << side;
    }
}

} // namespace
} // namespace pellix
