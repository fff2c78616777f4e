#pragma once

#include <QWidget>
#include <vector>

#include "theme/Palette.h"
#include "viewmodel/AppState.h"

namespace pellix {

class TabButton;

// The strip of the four tabs, bound to the selected tab of the view model.
class TabBar : public QWidget {
    Q_OBJECT

public:
    TabBar(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    TabButton* button(AppState::Tab tab) const;

private:
    void showSelection();

    AppState& m_appState;
    std::vector<TabButton*> m_buttons;
};

} // namespace pellix
