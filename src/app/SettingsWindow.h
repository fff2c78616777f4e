#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

class AppState;
class SettingsWindowView;

// The settings window: titled "Settings", 480 × 520, closable but neither resizable nor minimisable. It is
// deleted once closed; the next request builds a fresh one.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowSize{480, 520};

    SettingsWindow(AppState& appState, const Catppuccin::Palette& palette);

    SettingsWindowView& content() const { return *m_content; }

signals:
    // Emitted as the window closes, before it is deleted.
    void closing(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SettingsWindowView* m_content;
};

} // namespace pellix
