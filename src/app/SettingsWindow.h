#pragma once

#include <QRect>
#include <QWidget>
#include <optional>

#include "theme/Palette.h"

namespace pellix {

class AppState;
class KeyboardFocus;
class SettingsWindowView;

// The settings window: titled "Settings", 480 × 520, closable but neither resizable, minimisable nor
// maximisable. Escape and Ctrl+W close it too once nothing is open in it; before that each cancels the innermost
// open editor or panel. Tab goes through its controls. It is deleted once closed; the next request builds a
// fresh one.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowSize{480, 520};

    SettingsWindow(AppState& appState, const Catppuccin::Palette& palette);

    // Sizes the window for a screen whose free area is `available` (it never grows beyond it, frame included;
    // its sections scroll) and centres it there.
    void placeIn(const QRect& available);
    // Shows the window in front of the others with the keyboard, also when the user had minimised it (window
    // managers that draw a minimise button whatever the window asks) or left it on another workspace.
    void bringToFront();
    // Rebuilds the view in `palette`, at the same scroll position.
    void applyTheme(const Catppuccin::Palette& palette);

    SettingsWindowView& content() const { return *m_content; }
    KeyboardFocus& keyboardFocus() const { return *m_keyboardFocus; }

signals:
    // Emitted as the window closes, before it is deleted.
    void closing(QWidget* window);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // What a close key does: cancels the innermost thing open in the window, or closes the window.
    void closeInnermost();
    void setContent(SettingsWindowView* content);
    void fitIntoArea();

    AppState& m_appState;
    SettingsWindowView* m_content = nullptr;
    KeyboardFocus* m_keyboardFocus;
    std::optional<QRect> m_area;
    // The window manager's frame as the last fit counted it.
    QSize m_countedFrame{0, 0};
};

} // namespace pellix
