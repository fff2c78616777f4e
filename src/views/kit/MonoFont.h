#pragma once

#include <QFont>

// How the views are built (every widget in views/ follows this):
// - Colours: a widget that draws in palette colours takes `const Catppuccin::Palette& theme` in its constructor,
//   after its model arguments and before `QWidget* parent`, and keeps a copy in `m_theme`; it hands the same
//   palette to the children it creates. Nothing reads a global palette or QWidget::palette() for colours.
//   Widgets that are given one explicit colour (ActionButton, SymbolIcon) take that QColor instead.
// - Fonts: every text uses monoFont() at the pixel size the design gives for it.
// - Text from files or the service is plain text; highlighting goes through ElidedLabel's format ranges.
// - Addresses open only through UrlOpener.

namespace pellix {

inline constexpr const char* monoFontFamily = "JetBrains Mono";

// "JetBrains Mono" at `pixelSize` pixels (the design's points at scale 1).
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace pellix
