#include <gtest/gtest.h>

#include "app/PopoverPlacement.h"

namespace pellix {
namespace {

const QSize kPopover(420, 500);

struct PlacementCase {
    const char* name;
    QRect available;
    QRect icon;    // empty: the tray reports no geometry
    QPoint cursor; // used only without icon geometry
    QRect expected;
};

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, LandsInsideTheFreeAreaBesideTheIcon) {
    const PlacementCase& c = GetParam();
    const QPoint anchor = PopoverPlacement::anchor(c.icon, c.cursor);
    const QRect placed = PopoverPlacement::place(anchor, c.icon, kPopover, c.available);
    EXPECT_EQ(placed, c.expected);
    EXPECT_EQ(placed.size(), kPopover);
    if (c.available.width() >= kPopover.width() && c.available.height() >= kPopover.height()) {
        EXPECT_TRUE(c.available.contains(placed));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlacementTable,
    ::testing::Values(
        // A 24-pixel panel along the top of a 1920 × 1080 screen.
        PlacementCase{
            "TopPanelRightCorner", QRect(0, 24, 1920, 1056), QRect(1800, 2, 20, 20), {}, QRect(1500, 24, 420, 500)},
        PlacementCase{"TopPanelMiddle", QRect(0, 24, 1920, 1056), QRect(950, 2, 20, 20), {}, QRect(750, 24, 420, 500)},
        PlacementCase{"TopPanelLeftCorner", QRect(0, 24, 1920, 1056), QRect(4, 2, 20, 20), {}, QRect(0, 24, 420, 500)},
        PlacementCase{
            "BottomPanel", QRect(0, 0, 1920, 1040), QRect(1800, 1050, 20, 20), {}, QRect(1500, 540, 420, 500)},
        PlacementCase{"LeftPanel", QRect(40, 0, 1880, 1080), QRect(10, 300, 20, 20), {}, QRect(40, 60, 420, 500)},
        PlacementCase{"RightPanelNearTheBottom",
                      QRect(0, 0, 1880, 1080),
                      QRect(1890, 1050, 20, 20),
                      {},
                      QRect(1460, 580, 420, 500)},
        // A second screen to the right of the first, with its own top panel.
        PlacementCase{
            "SecondScreen", QRect(1920, 24, 1280, 1000), QRect(3150, 2, 20, 20), {}, QRect(2780, 24, 420, 500)},
        // A tray inside the free area (its panel reserves no space): below the icon, or above it low down.
        PlacementCase{
            "PanelWithoutStrutTop", QRect(0, 0, 1920, 1080), QRect(1800, 2, 20, 20), {}, QRect(1500, 22, 420, 500)},
        PlacementCase{"PanelWithoutStrutBottom",
                      QRect(0, 0, 1920, 1080),
                      QRect(900, 1058, 20, 20),
                      {},
                      QRect(700, 558, 420, 500)},
        // No geometry from the tray: the cursor stands in for the icon.
        PlacementCase{"CursorUpperHalf", QRect(0, 0, 1920, 1080), QRect(), QPoint(100, 10), QRect(0, 11, 420, 500)},
        PlacementCase{"CursorLowerHalf", QRect(0, 0, 1920, 1080), QRect(), QPoint(1000, 1000),
                      QRect(791, 500, 420, 500)},
        PlacementCase{"CursorUnderTopPanel", QRect(0, 24, 1920, 1056), QRect(), QPoint(1910, 5),
                      QRect(1500, 24, 420, 500)},
        // A screen smaller than the popover: its top-left part shows.
        PlacementCase{"TinyScreen", QRect(0, 0, 400, 300), QRect(), QPoint(200, 150), QRect(0, 0, 420, 500)}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(PopoverAnchor, IsTheIconCentreOrElseTheCursor) {
    EXPECT_EQ(PopoverPlacement::anchor(QRect(100, 0, 21, 21), QPoint(5, 5)), QPoint(110, 10));
    EXPECT_EQ(PopoverPlacement::anchor(QRect(), QPoint(5, 5)), QPoint(5, 5));
    EXPECT_EQ(PopoverPlacement::anchor(QRect(100, 0, 0, 0), QPoint(5, 5)), QPoint(5, 5));
}

} // namespace
} // namespace pellix
