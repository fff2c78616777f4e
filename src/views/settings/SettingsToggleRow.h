#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

#include "theme/Palette.h"

namespace pellix {

class ToggleSwitch;

// A switch with a label and a one-line description, as the notification and provider sections show them.
// The row keeps no copy of the flag: it shows what setValue() last gave it, and a flip only calls
// `onChange`; the switch moves when the owner of the flag has changed it and the row is told so.
class SettingsToggleRow : public QWidget {
    Q_OBJECT

public:
    SettingsToggleRow(const QString& label, const QString& description, bool isEnabled,
                      std::function<void(bool)> onChange, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    void setValue(bool isEnabled);
    bool value() const { return m_isEnabled; }

    ToggleSwitch* toggle() const { return m_toggle; }
    QLabel* label() const { return m_label; }
    QLabel* description() const { return m_description; }

private:
    Catppuccin::Palette m_theme;
    std::function<void(bool)> m_onChange;
    bool m_isEnabled = false;
    QLabel* m_label;
    QLabel* m_description;
    ToggleSwitch* m_toggle;
};

} // namespace pellix
