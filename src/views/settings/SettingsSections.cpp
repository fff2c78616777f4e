/*
 * Holds the table from which the settings window builds its column. Each entry pairs the account
 * flag with a factory, and three small templates adapt section constructors to the one signature
 * the table needs.
 */
#include "views/settings/SettingsSections.h"

#include "viewmodel/AppState.h"
#include "views/settings/DefaultsSettingsSection.h"
#include "views/settings/NotificationsSettingsSection.h"
#include "views/settings/ProvidersSettingsSection.h"
#include "views/settings/RedactionSettingsSection.h"

namespace pellix {

namespace {

// The factories differ in what they pass on: the whole AppState, its config or its sync. The new
// widget has no parent yet, so the caller must give it one.
template <typename Section>
QWidget* withAppState(AppState& appState, const Catppuccin::Palette& theme) {
    return new Section(appState, theme);
}

template <typename Section>
QWidget* withConfig(AppState& appState, const Catppuccin::Palette& theme) {
    return new Section(appState.config(), theme);
}

template <typename Section>
QWidget* withSync(AppState& appState, const Catppuccin::Palette& theme) {
    return new Section(appState.sync(), theme);
}

} // namespace

// Built on the first call and unchanged after it. The window matches its slots to these entries by
// index, so the order must stay fixed while it runs.
const std::vector<SettingsSection>& settingsSections() {
    // The account section goes first; the export and account destruction sections (needsAccount) go last.
    static const std::vector<SettingsSection> sections = {
        {false, withConfig<DefaultsSettingsSection>},
        {false, withAppState<ProvidersSettingsSection>},
        {false, withSync<NotificationsSettingsSection>},
        {false, withConfig<RedactionSettingsSection>},
    };
    return sections;
}

} // namespace pellix
