#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

class AppState;

// The settings window's root: a scrolling column of the settings sections with a version footer.
class SettingsWindowView : public QWidget {
    Q_OBJECT

public:
    SettingsWindowView(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent = nullptr);

private:
    AppState& m_appState;
    Catppuccin::Palette m_palette;
};

} // namespace pellix
