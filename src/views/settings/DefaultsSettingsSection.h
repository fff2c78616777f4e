#pragma once

#include <QWidget>
#include <array>

#include "theme/Palette.h"

namespace pellix {

class ConfigService;
class OptionPicker;
class SectionErrorText;

// "Defaults": the privacy and expiry that pushes use when nothing else is chosen, once globally and once
// each for sessions and plans (which may defer to the global pair). A chip sets the value and writes it into
// the settings file in the same step.
class DefaultsSettingsSection : public QWidget {
    Q_OBJECT

public:
    enum class Row { globalPrivacy, globalExpires, sessionPrivacy, sessionExpires, planPrivacy, planExpires };

    DefaultsSettingsSection(ConfigService& config, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    OptionPicker* picker(Row row) const { return m_pickers[size_t(row)]; }
    SectionErrorText* errorText() const { return m_error; }

private:
    void choose(Row row, const QString& value);
    void refresh();

    ConfigService& m_config;
    std::array<OptionPicker*, 6> m_pickers{};
    SectionErrorText* m_error;
};

} // namespace pellix
