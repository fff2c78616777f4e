/*
 * Sends each tap to a TwoStepConfirm and runs the action only when its tap() returns true, while
 * armedChanged switches the label and colour.
 */
#include "views/settings/ResetButton.h"

#include "views/kit/TwoStepConfirm.h"

namespace pellix {

ResetButton::ResetButton(std::function<void()> action, const Catppuccin::Palette& theme, QWidget* parent)
    : ActionButton(QStringLiteral("Reset to Defaults"), theme.textMuted, {}, parent), m_theme(theme),
      m_resetAction(std::move(action)), m_confirm(new TwoStepConfirm(this)) {
    // Set here and not passed to the base class, because the handler needs m_confirm, which is
    // created after the base.
    setAction([this] {
        if (m_confirm->tap() && m_resetAction) {
            m_resetAction();
        }
    });
    connect(m_confirm, &TwoStepConfirm::armedChanged, this, [this](bool armed) {
        setLabel(armed ? QStringLiteral("Reset to defaults?") : QStringLiteral("Reset to Defaults"));
        setColor(armed ? m_theme.yellow : m_theme.textMuted);
    });
}

} // namespace pellix
