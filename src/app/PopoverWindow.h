#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

#include "theme/Palette.h"

class QScrollArea;

namespace pellix {

class AppState;
class KeyboardFocus;
class MenuBarPopover;

// The popover: a frameless window of 420 × 500 without a taskbar entry, holding the popover's root view.
//
// On X11 it is a popup, as menus are: it is placed exactly where we put it and closes as soon as the user
// clicks anywhere outside it, including on the tray icon (that click is not passed on, so it closes rather
// than reopens). On Wayland, where a popup needs a parent window and the compositor places windows, it is a
// frameless tool window that closes when the application loses focus.
//
// While it has the keyboard, Ctrl+, opens the settings, Ctrl+Q quits and Escape closes it; Tab goes through
// its controls.
class PopoverWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowSize{420, 500};

    PopoverWindow(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent = nullptr);

    // Shows the popover beside the tray icon at `trayIconGeometry` (or at the cursor when that is empty),
    // inside the free area of the screen under it, and gives it the keyboard.
    void showAt(const QRect& trayIconGeometry);
    // Sizes the popover for a screen whose free area is `available` and places it there: a lower area than
    // the popover's gives it that height, and its list gets less room (the whole view scrolls when even its
    // fixed parts do not fit).
    void placeIn(const QRect& available, const QRect& trayIconGeometry, const QPoint& anchor);

    // Rebuilds the view in `palette`; what the view shows lives in the view model, so nothing is lost.
    void applyTheme(const Catppuccin::Palette& palette);

    MenuBarPopover& content() const { return *m_content; }
    QScrollArea& scrollArea() const { return *m_scroll; }
    KeyboardFocus& keyboardFocus() const { return *m_keyboardFocus; }
    // Whether the compositor, not we, decides where windows go.
    static bool compositorPlacesWindows();

signals:
    void hidden();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setContent(MenuBarPopover* content);
    void fitContent();

    AppState& m_appState;
    QScrollArea* m_scroll;
    MenuBarPopover* m_content = nullptr;
    KeyboardFocus* m_keyboardFocus;
};

} // namespace pellix
