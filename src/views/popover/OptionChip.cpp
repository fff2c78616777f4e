/*
 * Runs the action given at construction each time the chip is clicked; an empty action is allowed
 * and makes a click do nothing.
 */
#include "views/popover/OptionChip.h"

namespace pellix {

OptionChip::OptionChip(const QString& label, const QColor& color, std::function<void()> action,
                       const Catppuccin::Palette& theme, QWidget* parent)
    : ChoiceChip(label, color, theme, 2, parent), m_action(std::move(action)) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
}

} // namespace pellix
