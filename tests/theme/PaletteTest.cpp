/*
 * Compares selected colours of both palettes with literal RGB values, reading each through a
 * pointer to member so that one table row covers the same field in both.
 */
#include <gtest/gtest.h>

#include "theme/Palette.h"

namespace pellix {
namespace {

struct PaletteSpot {
    const char* name;
    QColor Catppuccin::Palette::*field;
    QRgb frappe;
    QRgb latte;
};

TEST(PaletteTest, SpotValuesOfBothPalettes) {
    const PaletteSpot spots[] = {
        {"bg", &Catppuccin::Palette::bg, 0x303446, 0xeff1f5},
        {"text", &Catppuccin::Palette::text, 0xc6d0f5, 0x4c4f69},
        {"border", &Catppuccin::Palette::border, 0x51576d, 0xccd0da},
        {"red", &Catppuccin::Palette::red, 0xe78284, 0xd20f39},
        {"magenta", &Catppuccin::Palette::magenta, 0xf4b8e4, 0xea76cb},
        {"cyan", &Catppuccin::Palette::cyan, 0x81c8be, 0x179299},
        {"teal", &Catppuccin::Palette::teal, 0x99d1db, 0x179299},
        {"brightWhite", &Catppuccin::Palette::brightWhite, 0xb5bfe2, 0x5c5f77},
    };
    for (const PaletteSpot& spot : spots) {
        SCOPED_TRACE(spot.name);
        const QColor frappe = Catppuccin::frappe().*spot.field;
        const QColor latte = Catppuccin::latte().*spot.field;
        // rgb() puts an opaque alpha in the top byte, so 0xff303446 has to be masked to equal
        // 0x303446.
        EXPECT_EQ(frappe.rgb() & 0xffffff, spot.frappe);
        EXPECT_EQ(latte.rgb() & 0xffffff, spot.latte);
        // Needs its own check, because rgb() reports full opacity whatever the colour's real alpha
        // is.
        EXPECT_EQ(frappe.alpha(), 255);
        // QColor's equality also compares the spec, so an HSV colour with the same RGB value would
        // still be unequal.
        EXPECT_EQ(frappe.spec(), QColor::Rgb);
    }
}

} // namespace
} // namespace pellix
