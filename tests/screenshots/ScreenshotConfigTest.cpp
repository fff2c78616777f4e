/*
 * Checks how command line arguments become a screenshot configuration, or none when screenshots
 * are not asked for. A table covers the folder, the theme and the scale, including values that are
 * ignored in favour of the defaults: both themes and a scale of 2. Two further calls show that the
 * search starts at the very first argument and that the argc/argv entry point gives a result as
 * well.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "screenshots/ScreenshotConfig.h"

using namespace pellix;
using Theme = ScreenshotConfig::ThemeChoice;

namespace {

// When `screenshots` is false, the fields after it are not compared, so those rows leave them
// empty.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments; // after the program path
    bool screenshots;
    QString folder;
    std::vector<Theme> themes;
    double scale; // NaN: expect not-a-number
};

// The order matters, since the vectors are compared element by element: dark comes before light.
const std::vector<Theme> both{Theme::dark, Theme::light};

} // namespace

TEST(ScreenshotConfig, ReadsTheCommandLine) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // Options are found by searching, not by consuming arguments. In "--screenshots --theme light"
    // the word "--theme" is taken as the folder and still found as the theme option, so the theme
    // is light. A scale must be a number from its first character to its last: "1.5x" and " 1"
    // give 2, while "0x1.8p1" is 1.5 times 2, so 3. Zero checks are not made here: -1, infinity
    // and not-a-number pass through as they are.
    const ArgumentsCase cases[] = {
        {"no flag", {"--scale", "3"}, false, {}, {}, 0},
        {"flag last", {"--theme", "dark", "--screenshots"}, false, {}, {}, 0},
        {"defaults", {"--screenshots", "out"}, true, "out", both, 2},
        {"folder is taken whatever it says", {"--screenshots", "--theme", "light"}, true, "--theme", {Theme::light}, 2},
        {"light only", {"--screenshots", "o", "--theme", "light"}, true, "o", {Theme::light}, 2},
        {"dark only, options first",
         {"--scale", "1.5", "--theme", "dark", "--screenshots", "o"},
         true,
         "o",
         {Theme::dark},
         1.5},
        {"theme is case-sensitive", {"--screenshots", "o", "--theme", "Dark"}, true, "o", both, 2},
        {"theme last", {"--screenshots", "o", "--theme"}, true, "o", both, 2},
        {"first match wins",
         {"--screenshots", "a", "--screenshots", "b", "--scale", "3", "--scale", "4"},
         true,
         "a",
         both,
         3},
        {"trailing slash kept", {"--screenshots", "out/"}, true, "out/", both, 2},
        {"exponent", {"--screenshots", "o", "--scale", "1e0"}, true, "o", both, 1},
        {"sign", {"--screenshots", "o", "--scale", "+2.5"}, true, "o", both, 2.5},
        {"hexadecimal", {"--screenshots", "o", "--scale", "0x1.8p1"}, true, "o", both, 3},
        {"infinity", {"--screenshots", "o", "--scale", "inf"}, true, "o", both, inf},
        {"overflow reads as infinity", {"--screenshots", "o", "--scale", "1e999"}, true, "o", both, inf},
        {"not a number", {"--screenshots", "o", "--scale", "nan"}, true, "o", both, nan},
        {"negative", {"--screenshots", "o", "--scale", "-1"}, true, "o", both, -1},
        {"word", {"--screenshots", "o", "--scale", "big"}, true, "o", both, 2},
        {"trailing junk", {"--screenshots", "o", "--scale", "1.5x"}, true, "o", both, 2},
        {"leading space", {"--screenshots", "o", "--scale", " 1"}, true, "o", both, 2},
        {"leading tab", {"--screenshots", "o", "--scale", "\t1"}, true, "o", both, 2},
        {"empty", {"--screenshots", "o", "--scale", ""}, true, "o", both, 2},
        {"comma is no decimal point", {"--screenshots", "o", "--scale", "1,5"}, true, "o", both, 2},
        {"scale last", {"--screenshots", "o", "--scale"}, true, "o", both, 2},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The program path comes first, as on a real command line.
        std::vector<std::string> arguments{"/usr/bin/corvane-pellix"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::optional<ScreenshotConfig> config = ScreenshotConfig::fromArguments(arguments);
        // Asserted, because the lines below dereference the result when it is expected.
        ASSERT_EQ(config.has_value(), c.screenshots);
        if (!config) {
            continue;
        }
        EXPECT_EQ(config->outputDir, c.folder);
        EXPECT_EQ(config->themes, c.themes);
        // Not-a-number never equals itself, so it needs a check of its own.
        if (std::isnan(c.scale)) {
            EXPECT_TRUE(std::isnan(config->scale));
        } else {
            EXPECT_EQ(config->scale, c.scale);
        }
    }
}

TEST(ScreenshotConfig, SearchesFromTheProgramPathOn) {
    // The flag is the only argument here, with no folder after it, so there is no configuration.
    EXPECT_FALSE(ScreenshotConfig::fromArguments({"--screenshots"}).has_value());
    // The flag sits where the program path would be and is still found, so index 0 is not skipped.
    const char* argv[] = {"--screenshots", "x"};
    const std::optional<ScreenshotConfig> config = ScreenshotConfig::fromCommandLine(2, argv);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->outputDir, "x");
}
