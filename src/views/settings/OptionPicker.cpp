/*
 * Builds a row of chips from a list of options and keeps their highlight in step with a value
 * owned elsewhere. A tap only reports the chip's value through the callback; the highlight and the
 * hint move when setSelected() is called. Chips and options are parallel lists, entry i of one
 * belonging to entry i of the other, and both setSelected() and chip() rely on that.
 */
#include "views/settings/OptionPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>

#include "views/settings/OptionButton.h"
#include "views/settings/SettingsText.h"

namespace pellix {

OptionPicker::OptionPicker(Kind kind, const QString& label, QList<Option> options,
                           std::function<void(const QString&)> onChange, const Catppuccin::Palette& theme,
                           QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_onChange(std::move(onChange)),
      m_hint(settingsLabel(QString(), 9, theme.textDim)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QLabel* title = settingsLabel(label, 10, theme.textMuted);
    title->setFixedWidth(50);
    row->addWidget(title);
    auto* group = new QButtonGroup(this);
    // Runs over the member because the parameter has been moved from.
    for (const Option& option : m_options) {
        const QColor color = kind == Kind::privacy ? colorForPrivacy(option.value, theme) : theme.blue;
        auto* chip = new OptionButton(option.label, color, theme);
        // The value is captured by copy, while m_selected is read at tap time, so the comparison
        // uses the latest selection. With an empty callback taps do nothing.
        connect(chip, &OptionButton::clicked, this, [this, value = option.value] {
            if (value != m_selected && m_onChange) {
                m_onChange(value);
            }
        });
        m_chips << chip;
        group->addButton(chip);
        row->addWidget(chip);
    }
    m_hint->setContentsMargins(4, 0, 0, 0);
    row->addWidget(m_hint);
    row->addStretch(1);
    m_hint->hide();
}

// The match is exact and case-sensitive: "Private" falls through to blue, like an unknown level.
QColor OptionPicker::colorForPrivacy(const QString& privacy, const Catppuccin::Palette& theme) {
    if (privacy == QLatin1String("private")) {
        return theme.red;
    }
    if (privacy == QLatin1String("secret")) {
        return theme.yellow;
    }
    if (privacy == QLatin1String("public")) {
        return theme.green;
    }
    return theme.blue;
}

void OptionPicker::setSelected(const QString& selected, const std::optional<QString>& effectiveHint) {
    m_selected = selected;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setSelected(m_options[i].value == selected);
    }
    m_hint->setText(effectiveHint ? QStringLiteral("(%1)").arg(*effectiveHint) : QString());
    // Visibility depends on whether a hint was given, not on its text: an empty string still shows
    // as "()".
    m_hint->setVisible(effectiveHint.has_value());
}

OptionButton* OptionPicker::chip(const QString& value) const {
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (m_options[i].value == value) {
            return m_chips[i];
        }
    }
    return nullptr;
}

QString OptionPicker::hintText() const {
    return m_hint->text();
}

} // namespace pellix
