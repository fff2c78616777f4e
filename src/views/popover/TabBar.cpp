/*
 * Lays out one equally wide button for each tab and keeps their selection in step with the view
 * model. A click only sets the model's tab; its change signal then leads to showSelection(), so
 * changes made elsewhere show up the same way.
 */
#include "views/popover/TabBar.h"

#include <QHBoxLayout>

#include "views/popover/TabButton.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

TabBar::TabBar(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState) {
    setWidgetBackground(this, theme.bg);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const AppState::Tab tab : AppState::allTabs()) {
        auto* button = new TabButton(tab, tab == m_appState.selectedTab(), theme, this);
        connect(button, &TabButton::clicked, this, [this, tab] { m_appState.setSelectedTab(tab); });
        layout->addWidget(button, 1);
        // The buttons belong to this widget as their parent; the vector merely refers to them.
        m_buttons.push_back(button);
    }
    connect(&m_appState, &AppState::selectedTabChanged, this, &TabBar::showSelection);
}

TabButton* TabBar::button(AppState::Tab tab) const {
    for (TabButton* button : m_buttons) {
        if (button->tab() == tab) {
            return button;
        }
    }
    // Null means that no button was made for this tab.
    return nullptr;
}

void TabBar::showSelection() {
    for (TabButton* button : m_buttons) {
        button->setSelected(button->tab() == m_appState.selectedTab());
    }
}

} // namespace pellix
