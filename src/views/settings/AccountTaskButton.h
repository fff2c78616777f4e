#pragma once

#include <QWidget>
#include <functional>

#include "theme/Palette.h"

class QLabel;

namespace pellix {

class ActionButton;
class Spinner;

// A button of the signed-out account form ("Generate keys & register", "Login") that gives way to a small
// spinner and a working text while its task runs, so one control never runs two tasks at once.
class AccountTaskButton : public QWidget {
    Q_OBJECT

public:
    AccountTaskButton(const QString& label, const QColor& color, const QString& workingText,
                      std::function<void()> action, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isWorking() const { return m_working; }
    void setWorking(bool working);
    ActionButton* button() const { return m_button; }
    QLabel* workingText() const { return m_workingText; }

private:
    ActionButton* m_button;
    QWidget* m_progress;
    QLabel* m_workingText;
    bool m_working = false;
};

} // namespace pellix
