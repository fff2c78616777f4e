#include "views/popover/MenuBarPopover.h"

#include <QApplication>
#include <QVBoxLayout>

#include "api/AuthService.h"
#include "viewmodel/AppState.h"
#include "views/kit/MonoFont.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {

// The key can change while one of the screen's own handlers runs; the old screen goes once it has returned.
void retire(QWidget* screen) {
    if (screen) {
        screen->hide();
        screen->deleteLater();
    }
}

} // namespace

MenuBarPopover::MenuBarPopover(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_palette(palette) {
    setFixedSize(420, 500);
    setFont(monoFont(13));
    setWidgetBackground(this, m_palette.bg);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_appState.auth(), &AuthService::signingKeyChanged, this, &MenuBarPopover::showContent);
    showContent();
}

void MenuBarPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_closedFocus && isAncestorOf(m_closedFocus)) {
        // Before the window takes the keyboard, so the control is the one that gets it.
        m_closedFocus->setFocus(Qt::PopupFocusReason);
    }
    m_closedFocus = nullptr;
}

void MenuBarPopover::hideEvent(QHideEvent* event) {
    // A popup that closes with no other window of ours to return to keeps the keyboard focus, and the text
    // cursor of its search field would go on blinking (waking the program) for as long as the popover is shut.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        m_closedFocus = focus;
        focus->clearFocus();
    }
    QWidget::hideEvent(event);
}

void MenuBarPopover::showContent() {
    const bool hasKey = m_appState.auth().hasSigningKey();
    if (hasKey && !m_mainColumn) {
        retire(m_onboarding);
        m_onboarding = nullptr;
        m_mainColumn = new PopoverMainColumn(m_appState, m_palette, this);
        m_layout->addWidget(m_mainColumn);
    } else if (!hasKey && !m_onboarding) {
        retire(m_mainColumn);
        m_mainColumn = nullptr;
        m_onboarding = new OnboardingView(m_appState, m_palette, this);
        m_layout->addWidget(m_onboarding);
    }
}

} // namespace pellix
