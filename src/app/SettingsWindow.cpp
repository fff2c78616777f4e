#include "app/SettingsWindow.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "views/kit/Dismissible.h"
#include "views/kit/KeyboardFocus.h"
#include "views/settings/SettingsWindowView.h"

namespace pellix {

SettingsWindow::SettingsWindow(AppState& appState, const Catppuccin::Palette& palette)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_appState(appState), m_keyboardFocus(new KeyboardFocus(this, palette)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(windowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContent(new SettingsWindowView(appState, palette, this));
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &SettingsWindow::closeInnermost);
    }
}

void SettingsWindow::closeInnermost() {
    if (Dismissible* open = Dismissible::innermost(this)) {
        // A close key never takes typed text down with the window: what is open goes first, as its Cancel would.
        open->dismiss();
        return;
    }
    // Closing, as with the title bar's button, only closes: the program lives on in the tray.
    close();
}

void SettingsWindow::placeIn(const QRect& available) {
    m_area = available;
    fitIntoArea();
}

void SettingsWindow::fitIntoArea() {
    if (!m_area) {
        return;
    }
    // The frame is the window manager's and known only once the window is shown, and with some window managers
    // only after that (openbox reports it once it has framed the mapped window): until then count none, and fit
    // again whenever the frame turns out otherwise.
    m_countedFrame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    setFixedSize(windowSize.boundedTo(m_area->size() - m_countedFrame));
    m_content->setFixedSize(size());
    QRect rect(QPoint(0, 0), size() + m_countedFrame);
    rect.moveCenter(m_area->center());
    move(rect.topLeft());
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitIntoArea();
}

bool SettingsWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A window manager that frames the window after mapping it moves the window into the frame then.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize) && isVisible() &&
        frameGeometry().size() - size() != m_countedFrame) {
        fitIntoArea();
    }
    return handled;
}

void SettingsWindow::bringToFront() {
    if (isVisible() && !windowHandle()->isExposed()) {
        // Minimised, or left on another workspace (window managers unmap those windows, and may refuse to
        // activate them there): withdrawn and shown afresh, it comes up where the user is now.
        hide();
    }
    // A window shown while its state says minimised comes up minimised (window managers also report a window
    // left on another workspace so); the fixed size stays.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void SettingsWindow::applyTheme(const Catppuccin::Palette& palette) {
    const int scrolled = m_content->scrollArea()->verticalScrollBar()->value();
    m_keyboardFocus->setTheme(palette);
    setContent(new SettingsWindowView(m_appState, palette, this));
    m_content->scrollArea()->verticalScrollBar()->setValue(scrolled);
}

void SettingsWindow::setContent(SettingsWindowView* content) {
    if (m_content) {
        // A theme change can arrive while one of the old view's own handlers runs.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_content->setFixedSize(size());
    layout()->addWidget(m_content);
    if (isVisible()) {
        m_content->show();
    }
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit closing(this);
    }
}

} // namespace pellix
