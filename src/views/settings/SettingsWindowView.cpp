#include "views/settings/SettingsWindowView.h"

namespace pellix {

SettingsWindowView::SettingsWindowView(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_palette(palette) {
    setFixedSize(480, 520);
}

} // namespace pellix
