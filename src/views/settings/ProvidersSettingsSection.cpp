/*
 * Puts the provider flags of the settings on two switches and writes flips back. A flip goes
 * through change(), which stores the flag, shows a failure under the rows and then starts a
 * session scan. In the other direction the settings' change signals lead to refresh(), so a flag
 * changed elsewhere shows here too.
 */
#include "views/settings/ProvidersSettingsSection.h"

#include <QVBoxLayout>

#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "viewmodel/AppState.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsText.h"
#include "views/settings/SettingsToggleRow.h"

namespace pellix {

ProvidersSettingsSection::ProvidersSettingsSection(AppState& appState, const Catppuccin::Palette& theme,
                                                   QWidget* parent)
    : QWidget(parent), m_appState(appState),
      m_claude(new SettingsToggleRow(
          QStringLiteral("Claude Code"), QStringLiteral("Sessions from ~/.claude/"), appState.config().providerClaude(),
          [this](bool on) { change(QStringLiteral("claude"), on); }, theme)),
      m_copilot(new SettingsToggleRow(
          QStringLiteral("VS Code Copilot"), QStringLiteral("Copilot Chat sessions"),
          appState.config().providerCopilot(), [this](bool on) { change(QStringLiteral("copilot"), on); }, theme)),
      m_error(new SectionErrorText(theme)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Providers"), theme));
    column->addWidget(m_claude);
    column->addWidget(m_copilot);
    column->addWidget(m_error);
    ConfigService& config = appState.config();
    // Both signals share one slot that re-reads both flags, so it does not matter which of them
    // changed.
    connect(&config, &ConfigService::providerClaudeChanged, this, &ProvidersSettingsSection::refresh);
    connect(&config, &ConfigService::providerCopilotChanged, this, &ProvidersSettingsSection::refresh);
}

void ProvidersSettingsSection::change(const QString& provider, bool enabled) {
    // Clears the message of an earlier flip first, so a message that shows afterwards belongs to
    // this one.
    m_error->setError(std::nullopt);
    try {
        m_appState.config().setProviderEnabled(provider, enabled);
    } catch (const std::exception& failure) {
        // The exception stops here because it must not travel up through Qt's event handling,
        // which does not support that.
        m_error->setError(failureMessage(failure));
    }
    // Also after a failed write: the flag in memory has changed, and the list should follow it.
    m_appState.sessionDiscovery().scan();
}

void ProvidersSettingsSection::refresh() {
    m_claude->setValue(m_appState.config().providerClaude());
    m_copilot->setValue(m_appState.config().providerCopilot());
}

} // namespace pellix
