#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/SettingsWindow.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/settings/SettingsWindowView.h"

namespace pellix {
namespace {

TEST(SettingsWindow, OffersCloseOnlyAndTakesALowWorkAreaWithItsSectionsScrolling) {
    test::AppStateFixture fixture;
    auto* window = new SettingsWindow(fixture.state(), Catppuccin::frappe());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";

    window->placeIn(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(window->size(), QSize(480, 520));
    EXPECT_EQ(window->geometry().center(), QRect(0, 0, 1920, 1080).center());

    const QRect low(0, 30, 1024, 400);
    window->placeIn(low);
    window->show();
    window->grab();
    EXPECT_TRUE(low.contains(window->frameGeometry())) << "the window manager's frame included";
    EXPECT_EQ(window->width(), 480);
    EXPECT_GE(window->height(), 360);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    QScrollBar* bar = window->content().scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const QLabel* footer = window->content().footer();
    EXPECT_TRUE(window->rect().contains(QRect(footer->mapTo(window, QPoint(0, 0)), footer->size())))
        << "the version line at the end is reachable";
    window->close();
}

} // namespace
} // namespace pellix
