#pragma once

#include <QWidget>
#include <functional>

#include "theme/Palette.h"

namespace pellix {

class ElidedLabel;
class SymbolButton;

// The red strip that shows the popover's one error message (at most two lines) with a cross to dismiss it.
class ErrorBanner : public QWidget {
    Q_OBJECT

public:
    ErrorBanner(const QString& message, std::function<void()> dismiss, const Catppuccin::Palette& theme,
                QWidget* parent = nullptr);

    void setMessage(const QString& message);
    ElidedLabel* messageLabel() const { return m_message; }
    SymbolButton* dismissButton() const { return m_dismiss; }

private:
    ElidedLabel* m_message = nullptr;
    SymbolButton* m_dismiss = nullptr;
};

} // namespace pellix
