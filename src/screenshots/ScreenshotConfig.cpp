/*
 * Turns command-line arguments into a screenshot configuration. Each option is looked up
 * separately by valueAfter(), which is why their order does not matter. Only a missing folder
 * yields no configuration; a theme or scale that cannot be used leaves the default in place.
 */
#include "screenshots/ScreenshotConfig.h"

#include <algorithm>
#include <cstdlib>
#include <locale.h>

namespace pellix {

namespace {

// The argument after the first exact match of `option`, or none when the option is missing or last.
std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, const std::string& option) {
    const auto found = std::find(arguments.begin(), arguments.end(), option);
    // The end test must come first, since std::next may not step past the end.
    if (found == arguments.end() || std::next(found) == arguments.end()) {
        return std::nullopt;
    }
    return *std::next(found);
}

// Needs a non-empty text because of front(); parseNumber() checks that first. strtod would skip
// leading space, so " 2" has to be refused here.
bool startsWithSpace(const std::string& text) {
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

// strtod in the POSIX locale over the whole text, whatever locale the process has set.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty() || startsWithSpace(text)) {
        return std::nullopt;
    }
    // Created once and kept for the life of the process.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (posix == locale_t(nullptr)) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, posix);
    // Every character must be consumed: "2x" stops at the x and is refused. Zero, negatives, "inf"
    // and "nan" do pass; ScreenshotCapture then rejects the resulting image size.
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<ScreenshotConfig> ScreenshotConfig::fromArguments(const std::vector<std::string>& arguments) {
    const std::optional<std::string> folder = valueAfter(arguments, "--screenshots");
    if (!folder) {
        return std::nullopt;
    }
    ScreenshotConfig config;
    config.outputDir = QString::fromLocal8Bit(folder->data(), qsizetype(folder->size()));
    if (const std::optional<std::string> theme = valueAfter(arguments, "--theme")) {
        if (*theme == "dark") {
            config.themes = {ThemeChoice::dark};
        } else if (*theme == "light") {
            config.themes = {ThemeChoice::light};
        }
    }
    if (const std::optional<std::string> scale = valueAfter(arguments, "--scale")) {
        config.scale = parseNumber(*scale).value_or(config.scale);
    }
    return config;
}

std::optional<ScreenshotConfig> ScreenshotConfig::fromCommandLine(int argc, const char* const* argv) {
    // A negative argc counts as 0, giving an empty range.
    return fromArguments(std::vector<std::string>(argv, argv + std::max(argc, 0)));
}

QString ScreenshotConfig::rawValue(ThemeChoice theme) {
    return theme == ThemeChoice::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace pellix
