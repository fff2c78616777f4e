/*
 * Checks how a storage record becomes coloured fills and legend text. The geometry and colour
 * tests call the static fills() and colorFor() with a palette, while the legend and amounts are
 * read from a built bar. With categories there is one segment for each, sized by its percentage;
 * without them there is one fill, sized by used against limit.
 */
#include <gtest/gtest.h>

#include "theme/Palette.h"
#include "views/popover/StorageUsageBar.h"

namespace pellix {
namespace {

const Catppuccin::Palette& theme = Catppuccin::frappe();

// The display texts are fixed and do not depend on the byte counts, so amountsText() can be
// compared with "used / limit" whatever the numbers are.
StorageUsage usage(qint64 used, qint64 limit, std::optional<std::vector<StorageCategory>> categories = std::nullopt) {
    return StorageUsage{used, QStringLiteral("used"), limit, QStringLiteral("limit"), std::move(categories)};
}

TEST(StorageUsageBar, SingleFillColourAndWidth) {
    struct Case {
        qint64 used;
        qint64 limit;
        QColor colour;
        qreal width; // of a 200 px bar
    };
    // The width is 200 * used / limit, so 749 of 1000 gives 149.8. Yellow starts at exactly 75 %
    // and red at exactly 90 %. The width stays between 2 and 200, and a limit of zero or below, or
    // a negative use, is drawn like an empty quota.
    const Case cases[] = {
        {0, 1000, theme.green, 2},        {749, 1000, theme.green, 149.8}, {750, 1000, theme.yellow, 150},
        {899, 1000, theme.yellow, 179.8}, {900, 1000, theme.red, 180},     {5000, 1000, theme.red, 200},
        {10, 0, theme.green, 2},          {10, -1, theme.green, 2},        {-10, 1000, theme.green, 2},
    };
    for (const Case& c : cases) {
        const auto fills = StorageUsageBar::fills(usage(c.used, c.limit), 200, theme);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].color, c.colour) << c.used << " of " << c.limit;
        EXPECT_DOUBLE_EQ(fills[0].x, 0);
        EXPECT_NEAR(fills[0].width, c.width, 1e-9) << c.used << " of " << c.limit;
    }
}

TEST(StorageUsageBar, CategorySegmentsFollowTheirPercentages) {
    const std::vector<StorageCategory> categories{
        {QStringLiteral("Sessions"), 1, QStringLiteral("1 MB"), 50},
        {QStringLiteral("Plans"), 1, QStringLiteral("2 KB"), 0},
        {QStringLiteral("sessions"), 1, QStringLiteral("3 KB"), 10},
        {QStringLiteral("Search"), 1, QStringLiteral("4 KB"), 25},
    };
    // The bytes do not matter: a nearly full quota still draws the segments by percentage.
    const auto fills = StorageUsageBar::fills(usage(990, 1000, categories), 200, theme);
    ASSERT_EQ(fills.size(), 4u);
    const QColor colours[] = {theme.blue, theme.green, theme.textDim, theme.mauve};
    // Half of 200 is 100, and 0 % still gets a width of 1. Each start is the sum of the widths
    // before it: 100, then 100 + 1 = 101, then 101 + 20 = 121.
    const qreal widths[] = {100, 1, 20, 50};
    const qreal starts[] = {0, 100, 101, 121};
    for (size_t i = 0; i < fills.size(); ++i) {
        EXPECT_EQ(fills[i].color, colours[i]) << i;
        EXPECT_DOUBLE_EQ(fills[i].width, widths[i]) << i;
        EXPECT_DOUBLE_EQ(fills[i].x, starts[i]) << i;
    }

    StorageUsageBar bar(usage(990, 1000, categories), theme);
    EXPECT_TRUE(bar.hasLegend());
    EXPECT_EQ(bar.legendTexts(), (QStringList{QStringLiteral("Sessions 1 MB"), QStringLiteral("Plans 2 KB"),
                                              QStringLiteral("sessions 3 KB"), QStringLiteral("Search 4 KB")}));
    EXPECT_EQ(bar.amountsText(), QStringLiteral("used / limit"));
}

TEST(StorageUsageBar, CategoryColours) {
    // Names match by exact case: "Sessions" is blue, but "sessions" gets the dim colour, as
    // unknown and empty names do.
    const std::pair<const char*, QColor> cases[] = {
        {"Sessions", theme.blue},    {"Plans", theme.green},   {"Skills", theme.yellow}, {"Search", theme.mauve},
        {"sessions", theme.textDim}, {"Other", theme.textDim}, {"", theme.textDim},
    };
    for (const auto& [name, colour] : cases) {
        EXPECT_EQ(StorageUsageBar::colorFor(QString::fromUtf8(name), theme), colour) << name;
    }
}

TEST(StorageUsageBar, NoLegendWithoutCategories) {
    // An absent list and an empty one must behave alike.
    for (const auto& categories : {std::optional<std::vector<StorageCategory>>(),
                                   std::optional<std::vector<StorageCategory>>(std::vector<StorageCategory>{})}) {
        StorageUsageBar bar(usage(1, 10, categories), theme);
        EXPECT_FALSE(bar.hasLegend());
        EXPECT_TRUE(bar.legendTexts().isEmpty());
        EXPECT_EQ(StorageUsageBar::fills(bar.usage(), 100, theme).size(), 1u);
    }
    // A new record replaces the legend of the old one.
    StorageUsageBar bar(
        usage(1, 10, std::vector<StorageCategory>{{QStringLiteral("Plans"), 1, QStringLiteral("1 B"), 1}}), theme);
    EXPECT_TRUE(bar.hasLegend());
    bar.setUsage(usage(1, 10));
    EXPECT_FALSE(bar.hasLegend());
    EXPECT_TRUE(bar.legendTexts().isEmpty());
}

} // namespace
} // namespace pellix
