#pragma once

#include <functional>

#include "views/kit/ChoiceChip.h"

namespace pellix {

// One sync-state choice of the filter bar: a chip with 3 px above and below, `blue` while selected, that runs
// `action` when tapped. Only the text itself takes taps, not its padding.
class FilterPill : public ChoiceChip {
    Q_OBJECT

public:
    FilterPill(const QString& label, bool isSelected, const Catppuccin::Palette& theme, std::function<void()> action,
               QWidget* parent = nullptr);

    // Where the text is drawn; the part of the pill that takes taps.
    QRect textRect() const;

protected:
    bool hitButton(const QPoint& pos) const override;

private:
    std::function<void()> m_action;
};

} // namespace pellix
