#pragma once

#include <QWidget>

#include "theme/Palette.h"

class QVBoxLayout;

namespace pellix {

class AppState;
class FooterButton;
class UpdateBanner;
class WebLoginButton;

// The bottom of the main column: the update banner when there is news, then "Settings", "Open Dashboard"
// and "Quit".
class FooterView : public QWidget {
    Q_OBJECT

public:
    FooterView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // The banner while one is shown, else null.
    UpdateBanner* updateBanner() const { return m_banner; }
    FooterButton* settingsButton() const { return m_settings; }
    WebLoginButton* dashboardButton() const { return m_dashboard; }
    FooterButton* quitButton() const { return m_quit; }

private:
    void showUpdate();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    QVBoxLayout* m_column = nullptr;
    UpdateBanner* m_banner = nullptr;
    QWidget* m_bannerDivider = nullptr;
    FooterButton* m_settings = nullptr;
    WebLoginButton* m_dashboard = nullptr;
    FooterButton* m_quit = nullptr;
};

} // namespace pellix
