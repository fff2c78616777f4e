#pragma once

#include "theme/Palette.h"

namespace pellix::test {

// The two palettes every view is drawn in, named for failure messages and picture names.
struct NamedPalette {
    const char* name;
    const Catppuccin::Palette* palette;
};

inline const NamedPalette bothPalettes[] = {{"dark", &Catppuccin::frappe()}, {"light", &Catppuccin::latte()}};

} // namespace pellix::test
