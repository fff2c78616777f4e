#pragma once

#include "views/kit/HoverStrip.h"

namespace pellix {

class AppState;
class Spinner;
class SymbolIcon;

// "Open Dashboard": asks the service for a one-time log-in address and opens it in the browser. The request
// belongs to the view model, not to this row: the browser opens (or the failure reaches the banner) even
// when the popover was closed meanwhile.
class WebLoginButton : public HoverStrip {
    Q_OBJECT

public:
    WebLoginButton(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isLoading() const { return m_isLoading; }

private:
    void openDashboard();
    void setLoading(bool loading);

    AppState& m_appState;
    bool m_isLoading = false;
    Spinner* m_spinner = nullptr;
    SymbolIcon* m_arrow = nullptr;
};

} // namespace pellix
