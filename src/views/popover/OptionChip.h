#pragma once

#include <functional>

#include "views/kit/ChoiceChip.h"

namespace pellix {

// One choice of a row of option chips (privacy, expiry) that runs `action` when tapped.
class OptionChip : public ChoiceChip {
    Q_OBJECT

public:
    OptionChip(const QString& label, const QColor& color, std::function<void()> action,
               const Catppuccin::Palette& theme, QWidget* parent = nullptr);

private:
    std::function<void()> m_action;
};

} // namespace pellix
