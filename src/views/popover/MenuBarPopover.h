#pragma once

#include <QPointer>
#include <QWidget>

#include "theme/Palette.h"

class QVBoxLayout;

namespace pellix {

class AppState;
class OnboardingView;
class PopoverMainColumn;

// The popover's root: onboarding until a signing key exists, the main column afterwards. It follows the
// identity by itself, so the main column appears as soon as onboarding has created or loaded the key.
class MenuBarPopover : public QWidget {
    Q_OBJECT

public:
    MenuBarPopover(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent = nullptr);

    // Exactly one of the two exists at a time.
    OnboardingView* onboarding() const { return m_onboarding; }
    PopoverMainColumn* mainColumn() const { return m_mainColumn; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showContent();

    AppState& m_appState;
    Catppuccin::Palette m_palette;
    QVBoxLayout* m_layout = nullptr;
    OnboardingView* m_onboarding = nullptr;
    PopoverMainColumn* m_mainColumn = nullptr;
    // The control that had the keyboard when the popover closed, given it back at the next opening.
    QPointer<QWidget> m_closedFocus;
};

} // namespace pellix
