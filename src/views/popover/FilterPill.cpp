/*
 * Builds a selectable chip whose click runs a stored callback, and narrows the area that takes the
 * mouse to the text.
 */
#include "views/popover/FilterPill.h"

namespace pellix {

FilterPill::FilterPill(const QString& label, bool isSelected, const Catppuccin::Palette& theme,
                       std::function<void()> action, QWidget* parent)
    : ChoiceChip(label, theme.blue, theme, 3, parent), m_action(std::move(action)) {
    setSelected(isSelected);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty action is allowed: the click then does nothing.
        if (m_action) {
            m_action();
        }
    });
}

QRect FilterPill::textRect() const {
    return rect().adjusted(paddingX, paddingY(), -paddingX, -paddingY());
}

bool FilterPill::hitButton(const QPoint& pos) const {
    return textRect().contains(pos);
}

} // namespace pellix
