#pragma once

#include <QColor>
#include <optional>

#include "theme/Palette.h"

namespace pellix {

enum class ColorScheme { dark, light };

// Picks the palette of a window's root from the desktop's colour scheme.
namespace ThemeModifier {

// Frappé for dark, Latte for light.
const Catppuccin::Palette& palette(ColorScheme scheme);

// The desktop portal's "color-scheme" value (1 prefers dark, 2 prefers light, 0 no preference) decides when
// it states a preference; else the lightness of the application palette's window colour; dark when neither
// is known.
ColorScheme chooseColorScheme(std::optional<uint> portalValue, std::optional<QColor> windowColor);

} // namespace ThemeModifier
} // namespace pellix
