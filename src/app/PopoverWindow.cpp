#include "app/PopoverWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/PopoverPlacement.h"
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
    : QWidget(parent, popoverFlags()), m_content(new MenuBarPopover(appState, palette, this)) {
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedSize(windowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content, 0, Qt::AlignCenter);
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
    if (!compositorPlacesWindows()) {
        const QPoint anchor = PopoverPlacement::anchor(trayIconGeometry, QCursor::pos());
        QScreen* screen = QGuiApplication::screenAt(anchor);
        if (!screen) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen) {
            // The size stays as it is; only the position follows the screen.
            const QRect rect =
                PopoverPlacement::place(anchor, trayIconGeometry, windowSize, screen->availableGeometry());
            move(rect.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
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
