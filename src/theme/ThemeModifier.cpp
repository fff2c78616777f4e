/*
 * Maps a scheme to its palette and settles the scheme from the desktop's hints, keeping no state.
 */
#include "theme/ThemeModifier.h"

namespace pellix::ThemeModifier {

const Catppuccin::Palette& palette(ColorScheme scheme) {
    return scheme == ColorScheme::light ? Catppuccin::latte() : Catppuccin::frappe();
}

ColorScheme chooseColorScheme(std::optional<uint> portalValue, std::optional<QColor> windowColor) {
    if (portalValue == 1u) {
        return ColorScheme::dark;
    }
    if (portalValue == 2u) {
        return ColorScheme::light;
    }
    // Reached for 0, an unknown number or none; window colour #f0f0f0 has lightness 0.94, hence
    // light.
    if (windowColor && windowColor->isValid()) {
        return windowColor->lightnessF() >= 0.5 ? ColorScheme::light : ColorScheme::dark;
    }
    return ColorScheme::dark;
}

} // namespace pellix::ThemeModifier
