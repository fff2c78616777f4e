#pragma once

#include <functional>
#include <vector>

#include "theme/Palette.h"

class QWidget;

namespace pellix {

class AppState;

// One section of the settings window's column: how to build it, and whether it belongs only to a signed-in
// account (shown while AppState::account() is set, built afresh each time it appears).
struct SettingsSection {
    bool needsAccount = false;
    std::function<QWidget*(AppState& appState, const Catppuccin::Palette& theme)> make;
};

// The sections in the order the window shows them, top to bottom.
const std::vector<SettingsSection>& settingsSections();

} // namespace pellix
