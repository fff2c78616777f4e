/*
 * Builds the two colour sets as function-local statics: each is made on its first call and
 * returned by reference. The initialisers are positional, so their order must follow the fields of
 * Palette.
 */
#include "theme/Palette.h"

namespace pellix::Catppuccin {

namespace {

QColor hex(QRgb rgb) {
    // Any alpha in the value is ignored and the colour is opaque.
    return QColor::fromRgb(rgb);
}

} // namespace

const Palette& frappe() {
    static const Palette palette{
        hex(0x303446), hex(0x414559), hex(0xc6d0f5), hex(0xa5adce), hex(0x838ba7), hex(0x51576d),
        hex(0xe78284), hex(0xa6d189), hex(0xe5c890), hex(0x8caaee), hex(0xca9ee6), hex(0xf4b8e4),
        hex(0x81c8be), hex(0xef9f76), hex(0xbabbf1), hex(0x99d1db), hex(0xb5bfe2),
    };
    return palette;
}

const Palette& latte() {
    static const Palette palette{
        hex(0xeff1f5), hex(0xe6e9ef), hex(0x4c4f69), hex(0x6c6f85), hex(0x8c8fa1), hex(0xccd0da),
        hex(0xd20f39), hex(0x40a02b), hex(0xdf8e1d), hex(0x1e66f5), hex(0x8839ef), hex(0xea76cb),
        hex(0x179299), hex(0xfe640b), hex(0x7287fd), hex(0x179299), hex(0x5c5f77),
    };
    return palette;
}

} // namespace pellix::Catppuccin
