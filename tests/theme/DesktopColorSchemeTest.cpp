/*
 * Checks how DesktopColorScheme chooses between dark and light from two sources: the application
 * palette's window colour and the setting a desktop portal reports. Portal value 1 means dark and
 * 2 light, while 0 or no setting leaves the choice to the palette. Messages arrive only while the
 * event loop runs, so the tests spin or sync before they check a result that depends on one.
 */
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <utility>

#include "support/EventLoop.h"
#include "support/gui/FakePortal.h"
#include "theme/DesktopColorScheme.h"

namespace pellix {
namespace {

using test::FakePortal;
using test::spinUntil;

// Sets the application palette's window colour for one test and puts the old palette back.
class ApplicationWindowColor {
public:
    // The member is initialised before the body runs, so it holds the palette from before the
    // change. Tests declare this object ahead of the scheme, which is therefore destroyed before
    // the old palette returns.
    explicit ApplicationWindowColor(const QColor& color) : m_saved(QGuiApplication::palette()) { set(color); }
    ~ApplicationWindowColor() { QGuiApplication::setPalette(m_saved); }
    void set(const QColor& color) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Window, color);
        QGuiApplication::setPalette(palette);
    }

private:
    QPalette m_saved;
};

TEST(DesktopColorScheme, StartsFromTheApplicationPaletteAndTakesThePortalsAnswerWithoutWaiting) {
    // Black opposes the portal's 2, so the two sources give different results. With a white window
    // the scheme would start light and there would be no change to wait for.
    ApplicationWindowColor window(Qt::black);
    FakePortal portal(2);
    DesktopColorScheme scheme(portal.client());
    QSignalSpy changes(&scheme, &DesktopColorScheme::colorSchemeChanged);
    // The constructor returned before the portal answered.
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::dark);
    ASSERT_TRUE(spinUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::light);
    EXPECT_EQ(scheme.palette(), Catppuccin::latte());
    EXPECT_EQ(portal.reads(), 1);
}

TEST(DesktopColorScheme, FollowsTheColorSchemeTheDesktopAnnounces) {
    ApplicationWindowColor window(Qt::white);
    FakePortal portal(std::nullopt);
    DesktopColorScheme scheme(portal.client());
    // Waits until the portal has been asked, so that the check below covers the missing setting
    // and not just the starting state.
    ASSERT_TRUE(spinUntil([&] { return portal.reads() == 1; }));
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::light) << "no setting: the application palette decides";
    QSignalSpy changes(&scheme, &DesktopColorScheme::colorSchemeChanged);

    struct Step {
        const char* group;
        const char* key;
        uint value;
        ColorScheme expected;
    };
    // Starting from light, the expected signal count after each row is 1, 1, 1, 2, 3, 4. The
    // second and third rows carry 2, which would turn the scheme light if the key or the group
    // were ignored.
    const Step steps[] = {
        {"org.freedesktop.appearance", "color-scheme", 1, ColorScheme::dark},
        {"org.freedesktop.appearance", "accent-color", 2, ColorScheme::dark},
        {"org.gnome.desktop.interface", "color-scheme", 2, ColorScheme::dark},
        {"org.freedesktop.appearance", "color-scheme", 2, ColorScheme::light},
        // No preference: back to the application palette's white window.
        {"org.freedesktop.appearance", "color-scheme", 1, ColorScheme::dark},
        {"org.freedesktop.appearance", "color-scheme", 0, ColorScheme::light},
    };
    int expectedChanges = 0;
    ColorScheme last = scheme.colorScheme();
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.group) + " " + step.key + " " + std::to_string(step.value));
        portal.announce(QString::fromLatin1(step.group), QString::fromLatin1(step.key), step.value);
        // Rows that change nothing emit no signal to wait for, so the sync is what shows that the
        // announcement has been handled.
        ASSERT_TRUE(portal.sync());
        // std::exchange stores the new expectation and returns the previous one, so the count
        // rises only when the two differ.
        expectedChanges += step.expected != std::exchange(last, step.expected) ? 1 : 0;
        EXPECT_EQ(scheme.colorScheme(), step.expected);
        EXPECT_EQ(changes.count(), expectedChanges) << "one signal per real change";
    }
}

TEST(DesktopColorScheme, AnAnswerToTheFirstReadArrivingAfterAChangeIsOldNews) {
    FakePortal portal(2);
    // The held reply carries 2, light, and the later announcement 1, dark, so the final scheme
    // shows which of them won.
    portal.holdNextRead();
    DesktopColorScheme scheme(portal.client());
    ASSERT_TRUE(spinUntil([&] { return portal.hasHeldRead(); }));
    portal.announceColorScheme(1);
    ASSERT_TRUE(spinUntil([&] { return scheme.colorScheme() == ColorScheme::dark; }));
    // Checking right after this would prove nothing, since the reply could still be under way. The
    // two waits below make sure it has arrived.
    portal.answerHeldRead();
    ASSERT_TRUE(spinUntil([&] { return portal.reads() == 1 && !portal.hasHeldRead(); }));
    // The reply travels the same ordered connection as the announcements.
    ASSERT_TRUE(portal.sync());
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::dark);
}

TEST(DesktopColorScheme, WithoutABusTheApplicationPaletteDecidesAndIsFollowed) {
    // Dark and light greys, 32 and 240 out of 255, lie far apart, so the expected schemes do not
    // hinge on a borderline lightness.
    ApplicationWindowColor window(QColor(0x20, 0x20, 0x20));
    DesktopColorScheme scheme{QDBusConnection(QString())};
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::dark);
    QSignalSpy changes(&scheme, &DesktopColorScheme::colorSchemeChanged);
    // The spy is already listening, so the one signal awaited next comes from this palette change.
    window.set(QColor(0xf0, 0xf0, 0xf0));
    ASSERT_TRUE(spinUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(scheme.colorScheme(), ColorScheme::light);
}

} // namespace
} // namespace pellix
