#include "views/settings/SettingsToggleRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "views/kit/ToggleSwitch.h"
#include "views/settings/SettingsText.h"

namespace pellix {

namespace {
// The desktop's small switch beside the normal 38 x 22 one.
constexpr qreal smallSwitchScale = 0.8;
} // namespace

SettingsToggleRow::SettingsToggleRow(const QString& label, const QString& description, bool isEnabled,
                                     std::function<void(bool)> onChange, const Catppuccin::Palette& theme,
                                     QWidget* parent)
    : QWidget(parent), m_theme(theme), m_onChange(std::move(onChange)), m_label(settingsLabel(label, 11, theme.text)),
      m_description(settingsLabel(description, 9, theme.textDim)), m_toggle(new ToggleSwitch(theme, smallSwitchScale)) {
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_label);
    texts->addWidget(m_description);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(texts);
    row->addStretch(1);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);

    connect(m_toggle, &ToggleSwitch::clicked, this, [this](bool checked) {
        // The switch has already moved by itself; it goes back to what the owner holds unless the owner
        // takes the new value and tells the row.
        m_toggle->setChecked(m_isEnabled);
        if (m_onChange) {
            m_onChange(checked);
        }
    });
    setValue(isEnabled);
}

void SettingsToggleRow::setValue(bool isEnabled) {
    m_isEnabled = isEnabled;
    m_toggle->setChecked(isEnabled);
    styleLabel(m_label, 11, isEnabled ? m_theme.text : m_theme.textMuted);
}

} // namespace pellix
