#pragma once

#include <QColor>

namespace pellix::Catppuccin {

// The seventeen named colours every view draws with. A window's root picks one palette and hands it to each
// child; no view reads a global palette.
struct Palette {
    QColor bg;
    QColor bgSurface;
    QColor text;
    QColor textDim;
    QColor textMuted;
    QColor border;
    QColor red;
    QColor green;
    QColor yellow;
    QColor blue;
    QColor mauve;
    QColor magenta;
    QColor cyan;
    QColor peach;
    QColor lavender;
    QColor teal;
    QColor brightWhite;

    bool operator==(const Palette&) const = default;
};

// The dark palette (Frappé); also the palette of any view that was given none.
const Palette& frappe();
// The light palette (Latte).
const Palette& latte();

} // namespace pellix::Catppuccin
