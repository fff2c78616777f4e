#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/PopoverWindow.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/popover/FooterButton.h"
#include "views/popover/FooterView.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"

namespace pellix {
namespace {

// Where the footer's last row is drawn, in the popover window's coordinates, as the scroll area shows it.
QRect quitRowOnScreen(const PopoverWindow& popover) {
    const FooterButton* quit = popover.content().mainColumn()->footer()->quitButton();
    return QRect(quit->mapTo(&popover, QPoint(0, 0)), quit->size());
}

TEST(PopoverWindow, ALowWorkAreaGetsALowerPopoverWithItsFooterInView) {
    struct Case {
        int areaHeight;
        int expectedHeight;
    };
    const Case cases[] = {{800, 500}, {500, 500}, {420, 420}, {360, 360}};
    test::AppStateFixture fixture;
    PopoverWindow popover(fixture.state(), Catppuccin::frappe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areaHeight);
        const QRect area(0, 24, 1280, c.areaHeight);
        const QRect icon(1250, 0, 24, 24);
        popover.placeIn(area, icon, icon.center());
        popover.show();
        popover.grab(); // lays everything out as drawn
        EXPECT_EQ(popover.size(), QSize(420, c.expectedHeight));
        EXPECT_TRUE(area.contains(popover.geometry()));
        EXPECT_EQ(popover.scrollArea().verticalScrollBar()->maximum(), 0) << "only the list gives up room";
        EXPECT_TRUE(popover.rect().contains(quitRowOnScreen(popover)));
        EXPECT_EQ(popover.content().width(), popover.scrollArea().viewport()->width()) << "nothing cut at the right";
    }
}

TEST(PopoverWindow, BelowItsFixedPartsThePopoverScrollsToItsFooter) {
    test::AppStateFixture fixture;
    PopoverWindow popover(fixture.state(), Catppuccin::latte());
    const QRect area(0, 0, 1024, 200);
    popover.placeIn(area, QRect(), QPoint(500, 100));
    popover.show();
    popover.grab();
    EXPECT_EQ(popover.size(), QSize(420, 200));
    QScrollBar* bar = popover.scrollArea().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_FALSE(popover.rect().contains(quitRowOnScreen(popover)));
    bar->setValue(bar->maximum());
    EXPECT_TRUE(popover.rect().contains(quitRowOnScreen(popover)));
    EXPECT_EQ(popover.content().width(), popover.scrollArea().viewport()->width()) << "nothing cut at the right";
}

} // namespace
} // namespace pellix
