#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

class AppState;

// The popover's root: onboarding until a signing key exists, the main column afterwards.
class MenuBarPopover : public QWidget {
    Q_OBJECT

public:
    MenuBarPopover(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent = nullptr);

private:
    AppState& m_appState;
    Catppuccin::Palette m_palette;
};

} // namespace pellix
