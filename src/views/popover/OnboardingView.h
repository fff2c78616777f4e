#pragma once

#include <QWidget>
#include <optional>

#include "theme/Palette.h"

class QAbstractButton;

namespace pellix {

class AppState;
class ElidedLabel;
class Spinner;

// The first-run screen: logo, name, one sentence and "Get Started", which creates or loads the identity and
// signs in. The popover root replaces it with the main column as soon as a key is loaded.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    OnboardingView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isWorking() const { return m_isWorking; }
    const std::optional<QString>& errorText() const { return m_error; }
    QAbstractButton* getStartedButton() const { return m_button; }
    ElidedLabel* errorLabel() const { return m_errorLabel; }

private:
    void onboard();
    void setWorking(bool working);
    void setError(std::optional<QString> error);

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    bool m_isWorking = false;
    std::optional<QString> m_error;
    QAbstractButton* m_button = nullptr;
    Spinner* m_spinner = nullptr;
    ElidedLabel* m_errorLabel = nullptr;
};

} // namespace pellix
