#pragma once

#include <functional>

#include "theme/Palette.h"
#include "views/kit/ActionButton.h"

namespace pellix {

class TwoStepConfirm;

// "Reset to Defaults", which turns into "Reset to defaults?" in yellow on the first tap; a tap on that
// within 3 seconds runs the action.
class ResetButton : public ActionButton {
    Q_OBJECT

public:
    ResetButton(std::function<void()> action, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    TwoStepConfirm& confirm() const { return *m_confirm; }

private:
    Catppuccin::Palette m_theme;
    std::function<void()> m_resetAction;
    TwoStepConfirm* m_confirm;
};

} // namespace pellix
