#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

class AppState;
class SectionErrorText;
class SettingsToggleRow;

// "Providers": which assistant tools' sessions are looked for. A flip writes the "providers" table and starts
// a new session scan, so the list follows at once.
class ProvidersSettingsSection : public QWidget {
    Q_OBJECT

public:
    ProvidersSettingsSection(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    SettingsToggleRow* claudeRow() const { return m_claude; }
    SettingsToggleRow* copilotRow() const { return m_copilot; }
    SectionErrorText* errorText() const { return m_error; }

private:
    void change(const QString& provider, bool enabled);
    void refresh();

    AppState& m_appState;
    SettingsToggleRow* m_claude;
    SettingsToggleRow* m_copilot;
    SectionErrorText* m_error;
};

} // namespace pellix
