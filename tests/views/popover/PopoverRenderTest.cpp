/*
 * Paints the popover in the dark and the light palette and checks single pixels of the picture
 * against the palette's colours. For each palette it first shows the popover without key and
 * token, then with an account, storage figures and a long error, so the fixed size is tested with
 * a full column too.
 */
#include <QImage>
#include <gtest/gtest.h>

#include "support/gui/AppStateFixture.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/TabBar.h"
#include "views/popover/TabButton.h"

namespace pellix {
namespace {

using test::AppStateFixture;

// Renders the popover as the window shows it; with PELLIX_SHOT_DIR set, also keeps the pictures there for
// a look by eye.
QImage render(MenuBarPopover& popover, const QString& name) {
    popover.show();
    return test::renderShot(&popover, name);
}

TEST(PopoverRender, PaintsEachScreenInItsPalette) {
    const std::pair<const char*, const Catppuccin::Palette*> palettes[] = {{"dark", &Catppuccin::frappe()},
                                                                           {"light", &Catppuccin::latte()}};
    for (const auto& [suffix, theme] : palettes) {
        {
            // The inner block ends this fixture and its popover before the second fixture of the
            // same round is made.
            AppStateFixture::Setup setup;
            setup.withKey = false;
            setup.withToken = false;
            AppStateFixture fixture(setup);
            MenuBarPopover popover(fixture.state(), *theme);
            const QImage image = render(popover, QStringLiteral("onboarding-") + QLatin1String(suffix));
            EXPECT_EQ(image.size(), QSize(420, 500));
            // This pixel and the next lie two in from opposite corners of a 420 by 500 picture:
            // 419 - 2 is 417 and 499 - 2 is 497. Together they show that the background reaches
            // both ends.
            EXPECT_EQ(image.pixelColor(2, 2), theme->bg) << suffix;
            EXPECT_EQ(image.pixelColor(417, 497), theme->bg) << suffix;
        }
        AppStateFixture fixture;
        AppState& state = fixture.state();
        state.setAccount(Account{QStringLiteral("SHA256:abcdefghijklmnop"), QStringLiteral("ada"), std::nullopt});
        // The figures agree with each other: 500, 150 and 50 MB add up to 700, and their shares of
        // 50, 15 and 5 percent to 70 of the 1000 MB.
        state.setStorageUsage(
            StorageUsage{700, QStringLiteral("700 MB"), 1000, QStringLiteral("1 GB"),
                         std::vector<StorageCategory>{{QStringLiteral("Sessions"), 1, QStringLiteral("500 MB"), 50},
                                                      {QStringLiteral("Plans"), 1, QStringLiteral("150 MB"), 15},
                                                      {QStringLiteral("Search"), 1, QStringLiteral("50 MB"), 5}}});
        state.setError(QStringLiteral("Server error 503: the service is down for maintenance, try later"));
        MenuBarPopover popover(state, *theme);
        const QImage image = render(popover, QStringLiteral("main-") + QLatin1String(suffix));
        EXPECT_EQ(image.size(), QSize(420, 500));
        EXPECT_EQ(image.pixelColor(2, 2), theme->bg) << suffix;
        TabButton* selected = popover.mainColumn()->tabBar()->button(AppState::Tab::sessions);
        // The picture uses the popover's coordinates, so the point has to be mapped out of the
        // button. Close to its corner it hits the button's fill and not its text.
        const QPoint inside = selected->mapTo(&popover, QPoint(2, 2));
        EXPECT_EQ(image.pixelColor(inside), theme->bgSurface) << suffix;
    }
}

} // namespace
} // namespace pellix
