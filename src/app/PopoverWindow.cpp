#include "app/PopoverWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "app/PopoverPlacement.h"
#include "viewmodel/AppState.h"
#include "views/kit/KeyboardFocus.h"
#include "views/popover/MenuBarPopover.h"

namespace pellix {

namespace {

Qt::WindowFlags popoverFlags() {
    if (PopoverWindow::compositorPlacesWindows()) {
        return Qt::Tool | Qt::FramelessWindowHint;
    }
    return Qt::Popup | Qt::FramelessWindowHint;
}

} // namespace

PopoverWindow::PopoverWindow(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent)
    : QWidget(parent, popoverFlags()), m_appState(appState), m_scroll(new QScrollArea(this)),
      m_keyboardFocus(new KeyboardFocus(this, palette)) {
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedSize(windowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only a small screen makes the whole view scroll; Tab scrolls to the control it reaches.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_scroll);
    setContent(new MenuBarPopover(appState, palette));

    // The keys hinted in the footer; the popover's own window, so they act wherever its focus is.
    const auto addKey = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { m_appState.requestOpenSettings(); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_appState.requestQuit(); });
    addKey(QKeySequence(Qt::Key_Escape), [this] { close(); });

    if (compositorPlacesWindows()) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive && isVisible()) {
                close();
            }
        });
    }
}

bool PopoverWindow::compositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void PopoverWindow::showAt(const QRect& trayIconGeometry) {
    const QPoint anchor = PopoverPlacement::anchor(trayIconGeometry, QCursor::pos());
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        placeIn(screen->availableGeometry(), trayIconGeometry, anchor);
    }
    show();
    raise();
    activateWindow();
}

void PopoverWindow::placeIn(const QRect& available, const QRect& trayIconGeometry, const QPoint& anchor) {
    const QSize size = windowSize.boundedTo(available.size());
    setFixedSize(size);
    fitContent();
    if (!compositorPlacesWindows()) {
        move(PopoverPlacement::place(anchor, trayIconGeometry, size, available).topLeft());
    }
}

void PopoverWindow::applyTheme(const Catppuccin::Palette& palette) {
    const bool hadFocus = isActiveWindow();
    m_keyboardFocus->setTheme(palette);
    setContent(new MenuBarPopover(m_appState, palette));
    if (hadFocus) {
        m_content->setFocus();
    }
}

void PopoverWindow::setContent(MenuBarPopover* content) {
    if (QWidget* old = m_scroll->takeWidget()) {
        // A theme change can arrive while one of the old view's own handlers runs.
        old->hide();
        old->deleteLater();
    }
    m_content = content;
    m_content->installEventFilter(this);
    m_scroll->setWidget(m_content);
    fitContent();
}

void PopoverWindow::fitContent() {
    // The view takes the window's height as long as its fixed parts fit; below that it keeps their height
    // and scrolls, beside the scroll bar.
    const int needed = m_content->layout() ? m_content->layout()->minimumSize().height() : 0;
    const bool fits = needed <= height();
    m_scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    if (fits) {
        m_content->setFixedSize(size());
    } else {
        m_content->setFixedSize(width() - m_scroll->verticalScrollBar()->sizeHint().width(), needed);
    }
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // A banner coming or going changes what the fixed parts need.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        fitContent();
    }
    return QWidget::eventFilter(watched, event);
}

bool PopoverWindow::event(QEvent* event) {
    // A tool window does not close by itself when another window takes the focus; a popup does.
    if (event->type() == QEvent::WindowDeactivate && compositorPlacesWindows() && isVisible()) {
        close();
    }
    return QWidget::event(event);
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit hidden();
}

} // namespace pellix
