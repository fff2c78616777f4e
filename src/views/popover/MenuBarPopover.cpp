#include "views/popover/MenuBarPopover.h"

namespace pellix {

MenuBarPopover::MenuBarPopover(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_palette(palette) {
    setFixedSize(420, 500);
}

} // namespace pellix
