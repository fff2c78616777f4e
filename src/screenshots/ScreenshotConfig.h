#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace pellix {

// What a screenshot run renders, read from the command line.
struct ScreenshotConfig {
    enum class ThemeChoice { dark, light };

    // Exactly as typed: neither checked nor normalised.
    QString outputDir;
    std::vector<ThemeChoice> themes{ThemeChoice::dark, ThemeChoice::light};
    // Pixels per point of the images.
    double scale = 2.0;

    // "--screenshots DIR" asks for screenshot mode; "--theme dark|light" narrows the themes (any other word
    // keeps both) and "--scale" takes a number read in the C locale (an unreadable one keeps 2). Options may
    // come in any order; `arguments` starts with the program path. None when screenshot mode is not asked for.
    static std::optional<ScreenshotConfig> fromArguments(const std::vector<std::string>& arguments);
    // The same over main()'s arguments; safe before any Qt application object exists.
    static std::optional<ScreenshotConfig> fromCommandLine(int argc, const char* const* argv);

    static QString rawValue(ThemeChoice theme);
};

} // namespace pellix
