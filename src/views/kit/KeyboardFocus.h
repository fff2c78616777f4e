#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <optional>

#include "theme/Palette.h"

class QButtonGroup;
class QWidget;

namespace pellix {

// Keyboard use of one window. Tab and Shift+Tab go through the window's controls in the order its layouts
// show them, top to bottom and left to right, also for controls made after the others (a list's new rows, an
// editor that opens), and scroll the control they reach into view. The control that has the focus shows a
// 2 px ring in the palette's `blue`, a little outside its edges: a text field whenever it has the focus, any
// other control while the keyboard brought the focus there (a click leaves no ring behind).
//
// The buttons of one QButtonGroup are choices of which one is chosen (a privacy, an expiry) and make a single
// stop, as a group of radio buttons does on every desktop: Tab and Shift+Tab enter it on the chosen chip (a
// ChoiceChip that is selected, or a checked button), on its first when none is, and leave it for the controls
// outside it. Within it the arrow keys move the keyboard, Left and Up back, Right and Down on, and stop at its
// ends; they choose nothing, so nothing is written until Space or Enter presses the chip.
//
// Made with the window as its parent; the ring is a child of the window drawn over everything else in it. The
// window opens with the keyboard on itself, not on its first control.
class KeyboardFocus : public QObject {
    Q_OBJECT

public:
    static constexpr int ringWidth = 2;
    // Between a control's edge and the ring.
    static constexpr int ringGap = 1;

    KeyboardFocus(QWidget* window, const Catppuccin::Palette& theme);

    // While `control` has the focus its ring goes around `frame`, one of its parents: for a field drawn inside
    // a box of its own, with an icon or a button beside the text.
    static void drawRingAround(QWidget* control, QWidget* frame);

    void setTheme(const Catppuccin::Palette& theme);
    QColor ringColor() const;
    // Where the ring is drawn in the window right now; none while it is not.
    std::optional<QRect> ringRect() const;
    // The controls Tab goes through, in order.
    QList<QWidget*> tabChain() const;

    // The helper of `widget`'s window; none for a window made without one.
    static KeyboardFocus* of(const QWidget* widget);
    // Whether `control` has the focus and shows it: as the ring goes, a text field whenever it has the focus,
    // another control only while the keyboard brought the focus there. In a window without a helper, whenever it
    // has the focus.
    static bool hasKeyboard(const QWidget* control);
    // Puts the keyboard on `control` as if the keyboard had brought it there, ring and all: for controls built
    // anew in place of ones that had it. Nothing scrolls, since the old control had its place in view.
    static void giveKeyboard(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls of `order` (the window's widgets in layout order) that Tab stops at.
    QList<QWidget*> tabChainOf(const QList<QWidget*>& order) const;
    void moveFocus(bool forward);
    void moveInGroup(const QButtonGroup* group, bool forward);
    void focusByKeyboard(QWidget* next, Qt::FocusReason reason);
    void followFocus(QWidget* focus);
    void placeRing();
    bool isInWindow(QObject* object) const;

    QWidget* m_window;
    QWidget* m_ring;
    QPointer<QWidget> m_focus;
    // The focused control and the widgets that hold it: their moves move the ring.
    QList<QPointer<QWidget>> m_followed;
    bool m_byKeyboard = false;
};

} // namespace pellix
