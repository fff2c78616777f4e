#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace pellix {

// Something a window holds open inside itself, an inline editor or a confirmation panel, that the window's
// close keys (Escape, Ctrl+W) cancel before they close the window, so a close key never drops what was typed
// into it. Made as a child of the widget that shows it, it counts while it is open and that widget shows.
class Dismissible : public QObject {
    Q_OBJECT

public:
    // `dismiss` does what the panel's own "Cancel" does; it may do nothing while the panel offers no Cancel.
    Dismissible(QWidget* panel, std::function<void()> dismiss);

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    QWidget* panel() const { return m_panel; }
    void dismiss();

    // What a close key in `window` cancels first: the innermost open one that holds the keyboard focus, else
    // the one opened last; none while nothing is open.
    static Dismissible* innermost(QWidget* window);

    // When `closing` holds the keyboard focus, hands it to `opener`, the control that opened it. Called before
    // `closing` hides: Qt would pass the focus on to whatever comes next and scroll the window there.
    static void returnFocus(QWidget* closing, QWidget* opener);

private:
    QWidget* m_panel;
    std::function<void()> m_dismiss;
    bool m_open = false;
    // When it opened, against the others: the last opened goes first when none holds the focus.
    quint64 m_openedAt = 0;
};

} // namespace pellix
